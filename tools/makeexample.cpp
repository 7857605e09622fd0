// Writes the synthetic example dataset (stacks, references, known fraction map, batch script, README)
// into a folder, ready for `Quillomark -b OUTDIR/example.bat -x`.
//
//   make-example OUTDIR

#include "tools/exampledata.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 || args.at(1).isEmpty() || args.at(1).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: make-example OUTDIR\n");
        return 2;
    }
    QString error;
    if (!example::writeExample(args.at(1), error)) {
        std::fprintf(stderr, "make-example: %s\n", qPrintable(error));
        return 1;
    }
    const QString dir = QDir::cleanPath(QDir(args.at(1)).absolutePath());
    std::printf("Example written to %s\nRun it with: Quillomark -b %s/%s -x\n", qPrintable(dir),
                qPrintable(dir), example::kScript);
    return 0;
}

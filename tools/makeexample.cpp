// Writes the synthetic example dataset (stacks, references, known fraction map, batch script, README)
// into a folder, ready for `Quillomark -e -b OUTDIR/example.bat -x`, and says how to run it.
//
//   make-example [--size WIDTHxHEIGHTxIMAGES] OUTDIR
//
// The default size is the small example of `make demo` (64x64x60); a larger one, such as 512x512x100,
// is the dataset of the whole-job benchmark.

#include "tools/exampledata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: make-example [--size WIDTHxHEIGHTxIMAGES] OUTDIR\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    example::Size size;
    QString error;
    if (args.size() == 3 && args.at(0) == QLatin1String("--size")) {
        if (!example::parseSize(args.at(1), size, error)) {
            std::fprintf(stderr, "make-example: %s\n", qPrintable(error));
            return 2;
        }
        args = args.mid(2);
    }
    if (args.size() != 1 || args.at(0).isEmpty() || args.at(0).startsWith(QLatin1Char('-')))
        return usage();
    if (!example::writeExample(args.at(0), error, size)) {
        std::fprintf(stderr, "make-example: %s\n", qPrintable(error));
        return 1;
    }
    const QString dir = QDir::cleanPath(QDir(args.at(0)).absolutePath());
    // The program of the same tree: make-example is built into its tools/ folder.
    QString program =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Quillomark"));
    if (!QFileInfo(program).isExecutable())
        program = QStringLiteral("Quillomark");
    std::printf("%s", qPrintable(example::runHint(dir, program)));
    return 0;
}

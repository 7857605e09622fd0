// Derives the earlier builds' forms that are the current forms with a few edits (tools/derivedforms.h)
// and writes them into their build folders, or, with --check, fails when a committed one is not what the
// current forms derive.
//
//   derive-forms [--check] FORMS_DIR BUILDS_DIR      (from the tree's top: derive-forms forms builds)

#include "tools/derivedforms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

namespace {

bool readFile(const QString &path, QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bytes = f.readAll();
    return true;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
// short write leaves any earlier file untouched; the size comparison catches a partial write.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // "--check" counts only as the very first argument; in any later place it is taken as a
    // positional argument.
    const bool check = !args.isEmpty() && args.first() == QLatin1String("--check");
    if (check)
        args.removeFirst();
    // The dash test turns away an unknown option where FORMS_DIR should be, e.g. "--chek builds",
    // which would otherwise pass as two folders.
    if (args.size() != 2 || args.at(0).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: derive-forms [--check] FORMS_DIR BUILDS_DIR\n");
        return 2;
    }
    const QDir forms(args.at(0));
    const QDir builds(args.at(1));
    int failures = 0;
    // Each derivation is handled on its own: a failure is reported and counted, and the loop goes
    // on, so one run lists every problem. The exit status is 1 if any failed and 2 for bad usage.
    for (const derivedforms::Derivation &d : derivedforms::derivations()) {
        const QString source = forms.filePath(d.form);
        const QString target = builds.filePath(d.build + QLatin1Char('/') + d.form);
        QByteArray in;
        if (!readFile(source, in)) {
            std::fprintf(stderr, "derive-forms: cannot read %s\n", qPrintable(source));
            ++failures;
            continue;
        }
        QString error;
        const QByteArray out = derivedforms::deriveFile(d, in, error);
        // deriveFile signals failure only by an empty result, with the reason in error.
        if (out.isEmpty()) {
            std::fprintf(stderr, "derive-forms: %s\n", qPrintable(error));
            ++failures;
            continue;
        }
        if (check) {
            QByteArray committed;
            // A missing committed file counts as a mismatch, just like differing bytes; in check
            // mode nothing is ever written.
            if (!readFile(target, committed) || committed != out) {
                std::fprintf(stderr,
                             "derive-forms: %s is not what %s derives: run derive-forms %s %s and commit "
                             "the result\n",
                             qPrintable(target), qPrintable(source), qPrintable(forms.path()),
                             qPrintable(builds.path()));
                ++failures;
            }
            continue;
        }
        // mkpath also succeeds when the build folder already exists. Each written path is printed
        // on stdout.
        if (!QDir().mkpath(QFileInfo(target).path()) || !writeFile(target, out)) {
            std::fprintf(stderr, "derive-forms: cannot write %s\n", qPrintable(target));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(target));
    }
    return failures == 0 ? 0 : 1;
}

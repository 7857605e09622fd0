// The configuration file with its INCLUDE lines. The input holds up to three files "a", "b" and "c",
// separated by lines "%%%"; "ha" is a hard link to "a" (a second name of one file, which no cycle test
// sees). They lie in the directory that is current while they are read, so "INCLUDE b" reaches the
// second. Start-up reads "a".

#include "fuzz/fuzzsupport.h"

#include "core/cfg.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::initApp();
    const QDir dir(qmk::fuzz::scratchDir());
    static const bool linked = [&dir] {
        qmk::fuzz::writeInput(QStringLiteral("a"), nullptr, 0);
        return ::link(QFile::encodeName(dir.filePath("a")).constData(),
                      QFile::encodeName(dir.filePath("ha")).constData()) == 0;
    }();
    Q_UNUSED(linked);

    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const char *const names[] = {"a", "b", "c"};
    int from = 0;
    for (int i = 0; i < 3; ++i) {
        int end = i < 2 ? input.indexOf("\n%%%\n", from) : -1;
        if (end < 0)
            end = from > input.size() ? from : int(input.size());
        const QByteArray part = input.mid(from, end - from);
        qmk::fuzz::writeInput(QLatin1String(names[i]), reinterpret_cast<const uint8_t *>(part.constData()),
                              size_t(part.size()));
        from = end + 5;
    }

    // Relative names are the program's current directory's: the scratch folder while the file is read.
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    Cfg cfg;
    cfg.readFile(QStringLiteral("a"), qmk::Build::current());
    QDir::setCurrent(oldCwd);
    cfg.valueOf(QStringLiteral("ErrPoints"), QString());
    cfg.valuesOf(QStringLiteral("INCLUDE"));
    return 0;
}

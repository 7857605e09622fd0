// The configuration file with its INCLUDE lines, read at start-up under the current build's rules and the
// 2023-10-05 build's: the current build reads "config.cfg" beside the program, the earlier ones in the
// working directory, and the 2023-10-05 build announces each file it reads (the two builds between read
// as it does, without the announcement). The input holds up to three files "a", "b" and "c",
// separated by lines "%%%". They lie in the directory that is current while they are read, which is the
// program's directory too, so "INCLUDE b" reaches the second. Further names reach "a" through links, none
// of which is a name a cycle test may trust: "config.cfg" and "la" are symbolic links to it, "d" one to
// the directory itself ("INCLUDE d/d/a"), and "ha" a hard link (a second name of one file, which no cycle
// test sees). Start-up reads "config.cfg", that is "a".

#include "fuzz/fuzzsupport.h"

#include "core/cfg.h"
#include "mainwindow/startup.h"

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
        const auto name = [&dir](const char *n) { return QFile::encodeName(dir.filePath(QLatin1String(n))); };
        bool ok = ::link(name("a").constData(), name("ha").constData()) == 0;
        for (const char *n : {"config.cfg", "la"})
            ok = ::symlink("a", name(n).constData()) == 0 && ok;
        return ::symlink(".", name("d").constData()) == 0 && ok;
    }();
    Q_UNUSED(linked);

    const QList<QByteArray> parts = qmk::fuzz::inputParts(data, size, 3);
    const char *const names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i)
        qmk::fuzz::writeInput(QLatin1String(names[i]),
                              reinterpret_cast<const uint8_t *>(parts[i].constData()),
                              size_t(parts[i].size()));

    // Relative names are the program's current directory's: the scratch folder while the files are read.
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    for (const qmk::Build build : {qmk::Build::current(), qmk::Build::b20231005()}) {
        Cfg cfg;
        readStartupSettings(cfg, dir.path(), build);
        cfg.valueOfAnyCase(QStringLiteral("ErrPoints"), QString());
        cfg.valuesOf(QStringLiteral("BATCH"));
    }
    QDir::setCurrent(oldCwd);
    return 0;
}

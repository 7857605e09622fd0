// The command line (Cfg::readArgs) and the start-up settings worked out from it: the input is the
// argument vector as the kernel hands it over, words ended by NUL bytes, the program path first. A
// "-c" or "-config" option names a configuration file to read; since the fuzzer would name files of this
// machine with it, those lines are only read into the store here (the cfg target reads configurations).
// Without them, start-up reads "config.cfg" of the scratch folder, which holds a plain configuration.

#include "fuzz/fuzzsupport.h"

#include "core/cfg.h"
#include "mainwindow/startup.h"

#include <QByteArray>
#include <QDir>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::initApp();
    const QDir dir(qmk::fuzz::scratchDir());
    static const bool written = [] {
        const QByteArray cfg = "DataRoot /data\nbatch :echo start\nShowAnalyzer2Button 1\n";
        qmk::fuzz::writeInput(QStringLiteral("config.cfg"),
                              reinterpret_cast<const uint8_t *>(cfg.constData()), size_t(cfg.size()));
        return true;
    }();
    Q_UNUSED(written);

    // Each word ends with a NUL; the last one is ended here when the input does not end it.
    QByteArray words(reinterpret_cast<const char *>(data), int(size));
    if (words.isEmpty() || !words.endsWith('\0'))
        words.append('\0');
    std::vector<char *> argv;
    for (int at = 0; at < words.size(); at = words.indexOf('\0', at) + 1)
        argv.push_back(words.data() + at);
    const int argc = int(argv.size());
    argv.push_back(nullptr);

    Cfg cfg;
    cfg.readArgs(argc, argv.data());
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    if (!cfg.keys.contains(QStringLiteral("-c")) && !cfg.keys.contains(QStringLiteral("-config"))) {
        for (const qmk::Build build : qmk::kAllBuilds) {
            Cfg withFile = cfg;
            readStartupSettings(withFile, dir.path(), build);
        }
    }
    QDir::setCurrent(oldCwd);
    return 0;
}

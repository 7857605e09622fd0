#include "mainwindow/startup.h"

#include "batch/batchkeywords.h"
#include "core/cfg.h"
#include "core/diagnostics.h"
#include "core/filenames.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/palettes.h"
#include "core/resources.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>

namespace {

// On exactly when the text reads as the decimal integer 1.
bool isOne(const QString &text)
{
    return text.toInt(nullptr, 10) == 1;
}

} // namespace

void limitMallocArenas()
{
#ifdef M_ARENA_MAX
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY)
        return;
    mallopt(M_ARENA_MAX, int(std::clamp<rlim_t>(space.rlim_cur >> 30, 1, 1024)));
#endif
}

bool enoughMemoryToRun()
{
    const qint64 left = qmk::availableMemory();
    if (left >= kLeastRoomToRun)
        return true;
    qCWarning(lcQmk).noquote()
        << QStringLiteral("The program ends: %1 bytes of memory are left to it, less than the %2 it "
                          "needs to run")
               .arg(left)
               .arg(kLeastRoomToRun);
    return false;
}

void initGlobals(qmk::Build build)
{
    // Before any name is read: the command line's, the configuration's, the folders'.
    qmk::installFileNameCodec();
    BatchRoot = StartupSettings::defaultRoot();
    DataRoot = StartupSettings::defaultRoot();
    ShowAnalyzer2Button = false;
    initColorTables();
    initBatchKeywords(build);
}

StartupSettings readStartupSettings(Cfg &cfg, const QString &appDir, qmk::Build build)
{
    StartupSettings s;
    const auto holds = [&cfg](const QString &key) { return cfg.keys.contains(key); };

    // Beside the program, canonical when it is there; the earlier builds take the relative name as it is,
    // so the working directory's file is read.
    QString path = QStringLiteral("config.cfg");
    if (build.findsConfigBesideProgram()) {
        const QFileInfo beside(QDir(appDir).filePath(path));
        path = beside.exists() ? beside.canonicalFilePath() : beside.absoluteFilePath();
    }
    // A file named on the command line was asked for; the default one is only looked for, and its absence
    // is no error.
    const bool named = holds(QStringLiteral("-c")) || holds(QStringLiteral("-config"));
    path = cfg.valueOf(QStringLiteral("-c"), path);
    path = cfg.valueOf(QStringLiteral("-config"), path);
    s.configPath = path;
    const bool announce = build.announcesStartup();
    if (announce)
        qCDebug(lcQmk) << "cfg file" << path;
    cfg.readFile(path, build, named ? Cfg::IfAbsent::Error : Cfg::IfAbsent::NoError);

    s.dataRoot = cfg.valueOf(QStringLiteral("DataRoot"), s.dataRoot);
    s.dataRoot = cfg.valueOf(QStringLiteral("-d"), s.dataRoot);
    s.batchRoot = cfg.valueOf(QStringLiteral("BatchRoot"), s.batchRoot);
    s.batchRoot = cfg.valueOf(QStringLiteral("-br"), s.batchRoot);

    const QString keyA2B = QStringLiteral("ShowAnalyzer2Button");
    s.showAnalyzer2Button =
        isOne(cfg.valueOf(keyA2B, s.showAnalyzer2Button ? QStringLiteral("1") : QStringLiteral("0")));
    if (holds(QStringLiteral("-showA2B")))
        s.showAnalyzer2Button = isOne(cfg.valueOf(QStringLiteral("-showA2B"), QStringLiteral("0")));

    if (announce) {
        qCDebug(lcQmk) << "show analyzer 2" << s.showAnalyzer2Button;
        qCDebug(lcQmk) << "Keys of Cfg::" << cfg.keys;
        qCDebug(lcQmk) << holds(keyA2B) << cfg.valueOf(keyA2B, QString());
    }

    s.english = holds(QStringLiteral("-e"));
    // Without "-b", or with "-b" and no name, no batch file is loaded.
    s.batchFile = cfg.valueOf(QStringLiteral("-b"), QString());
    s.run = holds(QStringLiteral("-x"));
    return s;
}

bool installTranslation(QCoreApplication &app, QTranslator &translator, const QString &appDir)
{
    initResources();
    // The name is a resource path, so the compiled-in file is read whatever appDir holds.
    if (!translator.load(QStringLiteral(":Quillomark_ja_JP"), appDir))
        return false;
    app.installTranslator(&translator);
    return true;
}

QString qtTranslationsDir()
{
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
}

bool installQtTranslation(QCoreApplication &app, QTranslator &translator, const QString &dir)
{
    // Only the base module's: the program's dialogs and buttons are all of it.
    if (!translator.load(QStringLiteral("qtbase_ja"), dir))
        return false;
    app.installTranslator(&translator);
    return true;
}

int endOfRunStatus(int loopStatus)
{
    const int errors = qmk::errorLineCount();
    if (errors > 0)
        qCInfo(lcQmkRun).noquote()
            << QStringLiteral("This run had %1 error line%2").arg(errors).arg(errors == 1 ? "" : "s");
    if (loopStatus != 0)
        return loopStatus;
    return errors > 0 ? 1 : 0;
}

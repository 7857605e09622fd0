// The program: start-up defaults, command line and configuration file, translation, the main window and
// the event loop.

#include "batch/batchctrl.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "core/globals.h"
#include "mainwindow/body.h"
#include "mainwindow/metatypes.h"
#include "mainwindow/startup.h"

#include <QApplication>
#include <QDebug>
#include <QTranslator>

#include <cstdio>
#include <memory>

namespace {

// The debug stream is standard error, whatever the platform's logging would choose.
void toStandardError(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, msg)));
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int main(int argc, char **argv)
{
    limitMallocArenas();
    qInstallMessageHandler(toStandardError);
    // Under a tight address-space limit the toolkit's own start would run out and abort: refused first.
    if (!roomToRun())
        return 1;
    const qmk::Build build = qmk::thisBuild();
    qmk::setActiveBuild(build);
    initGlobals(build);
    GlobalCfg.readArgs(argc, argv);

    // The earlier builds choose the style before the application object exists.
    const QString style = QStringLiteral("Fusion");
    if (build.setsStyleBeforeApplication())
        QApplication::setStyle(style);
    QApplication app(argc, argv);
    QTranslator translator;
    if (!build.setsStyleBeforeApplication())
        QApplication::setStyle(style);
    registerMetaTypes();

    const QString appDir = QApplication::applicationDirPath();
    if (build.announcesStartup())
        qDebug() << appDir;
    const StartupSettings settings = readStartupSettings(GlobalCfg, appDir, build);
    DataRoot = settings.dataRoot;
    BatchRoot = settings.batchRoot;
    ShowAnalyzer2Button = settings.showAnalyzer2Button;
    if (!settings.english)
        installTranslation(app, translator, appDir);

    const auto body = std::make_unique<Body>();
    if (!body->readyToRun())
        return 1;
    QObject::connect(body.get(), &Body::finishing, &app, &QApplication::closeAllWindows);
    body->show();
    if (!settings.batchFile.isEmpty())
        body->batchCtrl->setBatchFile(settings.batchFile);
    // Behind the configuration's "batch" lines, which run to their end first.
    if (settings.run)
        body->batchCtrl->queueCmdsSlot();

    return app.exec();
}

#include "mainwindow/program.h"

#include "batch/batchctrl.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "core/diagnostics.h"
#include "core/globals.h"
#include "mainwindow/body.h"
#include "mainwindow/metatypes.h"
#include "mainwindow/startup.h"

#include <QApplication>
#include <QDebug>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The debug stream is standard error, whatever the platform's logging would choose.
void toStandardError(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    qmk::countMessage(type, context);
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, msg)));
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int runProgram(int argc, char **argv, const ProgramSteps &steps)
{
    limitMallocArenas();
    qInstallMessageHandler(toStandardError);
    // The lines as the program words them; QT_MESSAGE_PATTERN may still ask for the severity or category.
    qSetMessagePattern(QStringLiteral("%{message}"));
    // Under a tight address-space limit the toolkit's own start would run out and abort: refused first.
    if (!enoughMemoryToRun())
        return endOfRunStatus();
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
    QTranslator qtTranslator;
    if (!build.setsStyleBeforeApplication())
        QApplication::setStyle(style);
    registerMetaTypes();

    const QString appDir = QApplication::applicationDirPath();
    if (build.announcesStartup())
        qCDebug(lcQmk) << appDir;
    const StartupSettings settings = readStartupSettings(GlobalCfg, appDir, build);
    DataRoot = settings.dataRoot;
    BatchRoot = settings.batchRoot;
    ShowAnalyzer2Button = settings.showAnalyzer2Button;
    if (!settings.english) {
        installTranslation(app, translator, appDir);
        installQtTranslation(app, qtTranslator);
    }

    auto body = std::make_unique<Body>();
    // Whatever the window says as it goes comes before the run's last line.
    const auto end = [&body](int status) {
        body.reset();
        return endOfRunStatus(status);
    };
    // Each thread that did not start has said so; a script would wait for it for ever.
    if (!body->threadsStarted()) {
        qCWarning(lcQmk) << "The program ends: a thread it needs could not start";
        return end(0);
    }
    // The window's own allocations must still find room once it is built.
    if (!enoughMemoryToRun())
        return end(0);
    QObject::connect(body.get(), &Body::finishing, &app, &QApplication::closeAllWindows);
    body->show();
    const bool loaded = settings.batchFile.isEmpty() || body->batchCtrl->setBatchFile(settings.batchFile);
    if (settings.run) {
        // Nobody may be there to close a window that would wait for ever.
        if (!loaded)
            return end(0);
        // Behind the configuration's "batch" lines, which run to their end first.
        body->batchCtrl->queueCmdsSlot();
    }
    if (steps.started)
        steps.started(*body);

    int status = app.exec();
    if (steps.ended)
        status = steps.ended(*body, status);
    return end(status);
}

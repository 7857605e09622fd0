#include "mainwindow/program.h"

#include "batch/batchctrl.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "core/checkedfile.h"
#include "core/diagnostics.h"
#include "core/globals.h"
#include "core/ondemand.h"
#include "mainwindow/body.h"
#include "mainwindow/metatypes.h"
#include "mainwindow/startup.h"

#include <QApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QTranslator>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// The signals that end a run as closing its window does.
constexpr int kEndSignals[] = {SIGHUP, SIGINT, SIGTERM};

// Shared with the signal handler: the first end signal's number (0 while none came), and the pipe whose
// byte wakes the event loop for it.
std::atomic<int> g_endSignal{0};
int g_wakePipe[2] = {-1, -1};

extern "C" void onEndSignal(int sig)
{
    int none = 0;
    if (!g_endSignal.compare_exchange_strong(none, sig)) {
        // A second signal: the run ends now, with only what a signal handler may do. A save under way
        // loses its part file; everything it has put in place stays.
        removePartFilesAtOnce();
        qmk::sayFixedError("A second signal ended the run at once");
        ::_exit(128 + sig);
    }
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t wrote = ::write(g_wakePipe[1], &byte, 1);
    errno = saved;
}

QString signalName(int sig)
{
    switch (sig) {
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QStringLiteral("SIGTERM");
    }
}

// Hands SIGHUP, SIGINT and SIGTERM to the event loop, where the run can end safely: the handler notes the
// first and writes a byte to a pipe that a socket notifier watches (a second one ends the program at once).
// Where the pipe cannot be made the signals keep their default action. arrived says whether it said the
// run's end.
class EndSignals {
public:
    explicit EndSignals(std::function<bool(int)> arrived) : m_arrived(std::move(arrived))
    {
        if (g_wakePipe[0] < 0 && ::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(g_wakePipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            char bytes[16];
            while (::read(g_wakePipe[0], bytes, sizeof bytes) > 0) {
            }
            if (!m_called && received() != 0) {
                m_called = true;
                m_said = m_arrived(received());
            }
        });
        struct sigaction action {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int sig : kEndSignals)
            ::sigaction(sig, &action, nullptr);
    }

    // The first end signal's number; 0 while none came.
    static int received() { return g_endSignal.load(); }
    // Whether the event loop has handed it on, and its line was said.
    bool said() const { return m_said; }

private:
    std::function<bool(int)> m_arrived;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_called = false;
    bool m_said = false;
};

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

    std::unique_ptr<Body> body;
    // A signal ends the run as closing the window does, with the signal's status.
    const EndSignals endSignals([&body](int sig) {
        if (!body)
            return false;
        const bool said = body->endRun(QStringLiteral("Signal %1").arg(signalName(sig)), true, true);
        body->close();
        QCoreApplication::quit();
        return said;
    });

    const QString appDir = QApplication::applicationDirPath();
    if (build.announcesStartup())
        qCDebug(lcQmk) << appDir;
    const StartupSettings settings = readStartupSettings(GlobalCfg, appDir, build);
    DataRoot = settings.dataRoot;
    BatchRoot = settings.batchRoot;
    ShowAnalyzer2Button = settings.showAnalyzer2Button;
    // Without a screen nobody can close the window: a run must end by its script.
    const bool screen = qmk::platformHasScreen();
    if (settings.run && !screen && settings.batchFile.isEmpty()) {
        qCWarning(lcQmk) << "The program ends: \"-x\" without a script (\"-b FILE\") has nothing to run, and "
                            "without a screen its window could not be closed";
        return endOfRunStatus();
    }
    if (!settings.english) {
        installTranslation(app, translator, appDir);
        installQtTranslation(app, qtTranslator);
    }

    body = std::make_unique<Body>();
    // Whatever the window says as it goes comes before the run's last line. A signal that came meanwhile
    // gives the run its status; one the event loop did not hand on is said here.
    const auto end = [&body, &endSignals](int status) {
        body.reset();
        if (const int sig = EndSignals::received()) {
            if (!endSignals.said())
                qCWarning(lcQmk).noquote() << QStringLiteral("Signal %1 ended the run").arg(signalName(sig));
            status = 128 + sig;
        }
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
        // Without a screen the end of the script (its last line, ":end") ends the run as "quit" would.
        if (!screen) {
            const quint64 script = body->batchCtrl->lastScript();
            Body *b = body.get();
            QObject::connect(b->batchCtrl, &BatchCtrl::scriptEnded, b, [b, script](quint64 ended) {
                if (ended != script)
                    return;
                b->endRun(QStringLiteral("The end of the script"), false);
                emit b->finishing();
            });
        }
    }
    if (steps.started)
        steps.started(*body);

    int status = app.exec();
    if (const int sig = EndSignals::received())
        status = 128 + sig;
    if (steps.ended)
        status = steps.ended(*body, status);
    return end(status);
}

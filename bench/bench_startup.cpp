// Start-up: the main window from its construction to its first painted frame, and the whole program from
// process start through a configuration whose only line is "batch quit" to its end.
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "mainwindow/body.h"
#include "mainwindow/metatypes.h"
#include "mainwindow/startup.h"

#include "ui_Body.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Notes the first paint of the widget it watches.
class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void BM_WindowToFirstFrame(benchmark::State &state)
{
    initGlobals(qmk::thisBuild());
    GlobalCfg = Cfg();
    for (auto _ : state) {
        Body body;
        FirstPaint paint;
        body.ui->dispA->installEventFilter(&paint);
        body.show();
        while (!paint.painted)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_WindowToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_ProgramStartToQuit(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile cfg(dir.filePath("quit.cfg"));
    if (!cfg.open(QIODevice::WriteOnly) || cfg.write("batch quit\n") < 0)
        state.SkipWithError("no configuration file");
    cfg.close();
    for (auto _ : state) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels); // its output goes straight to ours
        p.start(QStringLiteral(QMK_PROGRAM), {"-c", cfg.fileName()});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            state.SkipWithError("the program did not end with code 0");
    }
}
BENCHMARK(BM_ProgramStartToQuit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

// The round trip of batch lines: 1,000 equal lines on a one-image stack, each read and interpreted on the
// batch thread, executed by the main window and reported done before the next is read. Items per second
// are script lines per second. "seek_image 0" shows the image again (its colour bar is repainted);
// "zoom_in" without a selection does nothing at all, so its figure is the executor's and interpreter's
// own cost per line.
#include "batch/batchctrl.h"
#include "bench/benchwindow.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "mainwindow/body.h"
#include "mainwindow/startup.h"

#include "ui_BatchCtrl.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {

constexpr int kLines = 1000;

void BM_LinesRoundTrip(benchmark::State &state, const char *line)
{
    initGlobals(qmk::thisBuild());
    GlobalCfg = Cfg();
    Body body;
    auto *image = new TiffData;
    image->fileName = QStringLiteral("one.tif");
    image->fill(64, 64, 1, [](int x, int y) { return double(1000 + x + y); });
    body.loadedI1(LoadedImage(image), 0);

    QStringList script;
    for (int i = 0; i < kLines; ++i)
        script << QString::fromLatin1(line);
    int done = 0;
    QEventLoop loop;
    QObject::connect(&body, &Body::finishBatchExec, &loop, [&done, &loop] {
        if (++done == kLines)
            loop.quit();
    });
    // A script that stalls is an error, not a slow result.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });

    for (auto _ : state) {
        done = 0;
        watchdog.start(60000);
        body.batchCtrl->dispatchCmds(script);
        if (loop.exec() != 0) {
            state.SkipWithError("the script did not run to its end");
            break;
        }
        state.PauseTiming();
        watchdog.stop();
        body.batchCtrl->ui->BatchLogs->clear(); // the progress log grows by a line per command
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK_CAPTURE(BM_LinesRoundTrip, seek_image, "seek_image 0")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LinesRoundTrip, zoom_in, "zoom_in")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}

// The main window's image stacks of 2048 x 2048 images: recolouring a stack of 100 images after a
// colour-bar change ("Set All"), eagerly image by image and as the window does it; the step to another
// image; and the resident memory with two stacks of 100 images loaded through the loader threads and
// shown. The memory case comes first: run it alone (--benchmark_filter=TwoStacks) for a clean peak. Last,
// a load of 100 images of 512 x 512 cleared during the load, and the next load.
#include "bench/benchwindow.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "core/colorcuts.h"
#include "display/colorbar.h"
#include "images/tiffdata.h"
#include "images/tiffwriter.h"
#include "mainwindow/body.h"
#include "mainwindow/startup.h"

#include "ui_Body.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr int kImages = 100;

// Resident and peak resident size of this process in MB, from /proc/self/status.
double statusMB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // A file of /proc has no size: read it whole rather than up to its end.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

std::unique_ptr<Body> newWindow()
{
    initGlobals(qmk::thisBuild());
    GlobalCfg = Cfg();
    return std::make_unique<Body>();
}

TiffData *newImage(int i)
{
    auto *t = new TiffData;
    t->fileName = QStringLiteral("mem-%1.tif").arg(i);
    t->fill(kSide, kSide, 1, [i](int x, int y) { return double((x * 7 + y * 13 + i * 101) & 0xffff); });
    return t;
}

// A window whose I1 stack holds the images, handed over as the loader hands them; the last is on screen.
std::unique_ptr<Body> windowWithStack(int n)
{
    auto b = newWindow();
    for (int i = 0; i < n; ++i)
        b->loadedI1(LoadedImage(newImage(i)), i);
    b->finishedLoadI1Files();
    return b;
}

bool waitForLoads(Body &b)
{
    QElapsedTimer t;
    t.start();
    while (b.i1Loads.inFlight() > 0 || b.i0Loads.inFlight() > 0) {
        if (t.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Two stacks of 100 images read from files by the loader threads, the I1 images shown as they arrive
// (ShowLatest), then every image of both stacks shown once. Counters: resident size with the window
// alone, with both stacks loaded and shown, its peak, and the size if every image kept a display image.
void BM_TwoStacksLoadedAndShown(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("frame.tif");
    std::vector<uint16_t> px(size_t(kSide) * kSide);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint16_t((i * 2654435761u) >> 16);
    if (!TiffWriter().write16(file, kSide, kSide, px.data())) {
        state.SkipWithError("no image file");
        return;
    }
    px = std::vector<uint16_t>();
    const QStringList files = QVector<QString>(kImages, file).toList();
    for (auto _ : state) {
        auto b = newWindow();
        b->show();
        QCoreApplication::processEvents();
        state.counters["window_MB"] = statusMB("VmRSS:");
        b->readI1Files(files, true);
        b->readI0Files(files, true);
        if (!waitForLoads(*b) || b->i1Datas.size() != kImages || b->i0Datas.size() != kImages) {
            state.SkipWithError("the stacks did not load");
            return;
        }
        for (int i = 0; i < kImages; ++i)
            b->showData(i);
        b->ui->ShowI0->setChecked(true);
        for (int i = 0; i < kImages; ++i)
            b->showData(i);
        QCoreApplication::processEvents();
        state.counters["loaded_and_shown_MB"] = statusMB("VmRSS:");
        state.counters["peak_MB"] = statusMB("VmHWM:");
        const ColorCuts cuts = b->ui->CBar->snapshot();
        for (QVector<TiffData *> *stack : {&b->i1Datas, &b->i0Datas}) {
            for (TiffData *t : *stack)
                t->makeImage(cuts);
        }
        state.counters["all_display_images_MB"] = statusMB("VmRSS:");
    }
}
BENCHMARK(BM_TwoStacksLoadedAndShown)->Unit(benchmark::kSecond)->Iterations(1);

// The literal rebuild: every image of the stack recoloured at once, one after the other.
void BM_SetAllEveryImageAtOnce(benchmark::State &state)
{
    auto b = windowWithStack(kImages);
    for (auto _ : state) {
        const ColorCuts cuts = b->ui->CBar->snapshot();
        for (TiffData *t : b->i1Datas)
            t->makeImage(cuts);
    }
}
BENCHMARK(BM_SetAllEveryImageAtOnce)->Unit(benchmark::kMillisecond);

// What the window does: the image on screen now, the others when they are shown.
void BM_SetAll(benchmark::State &state)
{
    auto b = windowWithStack(kImages);
    for (auto _ : state)
        b->cBarUpdated();
}
BENCHMARK(BM_SetAll)->Unit(benchmark::kMillisecond);

// A step of the slider: the next image coloured, the one before dropping its display image.
void BM_ShowNextImage(benchmark::State &state)
{
    auto b = windowWithStack(kImages);
    int i = 0;
    for (auto _ : state)
        b->showData(i++ % kImages);
}
BENCHMARK(BM_ShowNextImage)->Unit(benchmark::kMillisecond);

// User and system time of every thread of this process.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// 100 images of 512 x 512 as separate files, for the loads below.
QStringList writeSmallStack(const QTemporaryDir &dir)
{
    constexpr int side = 512;
    std::vector<uint16_t> px(size_t(side) * side);
    QStringList files;
    for (int i = 0; i < kImages; ++i) {
        for (size_t k = 0; k < px.size(); ++k)
            px[k] = uint16_t(((k + size_t(i)) * 2654435761u) >> 16);
        files << dir.filePath(QStringLiteral("small-%1.tif").arg(i, 3, 10, QLatin1Char('0')));
        if (!TiffWriter().write16(files.last(), side, side, px.data()))
            return {};
    }
    return files;
}

// Time from a Clear to the end of the next load of the stack, the images only stored as they arrive. The
// load cleared has sent its first image (argument 1) or has just been asked for (2); with 0 no load is
// cleared, for comparison. Counter: the process's CPU time per iteration, both loads' decoding included.
void BM_LoadAfterClear(benchmark::State &state)
{
    const int clearedLoad = int(state.range(0));
    QTemporaryDir dir;
    const QStringList files = writeSmallStack(dir);
    if (files.isEmpty()) {
        state.SkipWithError("no image files");
        return;
    }
    auto b = newWindow();
    b->ui->SelectI1Files->showLatestBox()->setChecked(false);
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        if (clearedLoad > 0)
            b->readI1Files(files, true);
        if (clearedLoad == 1) {
            while (b->i1Datas.isEmpty())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        QElapsedTimer t;
        t.start();
        b->clearI1Files();
        b->readI1Files(files, true);
        if (!waitForLoads(*b) || b->i1Datas.size() != kImages) {
            state.SkipWithError("the stack did not load");
            return;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) * 1e-9);
    }
    state.counters["process_cpu_ms"] =
        benchmark::Counter(1000.0 * (processCpuSeconds() - cpuBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadAfterClear)->Arg(1)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}

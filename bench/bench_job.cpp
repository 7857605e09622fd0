// The whole job, in process, as the example's batch script runs it on a 512 x 512 x 100 dataset
// (make-example --size 512x512x100: two references): both stacks loaded by pattern, the LCF scan over
// the whole image in one-pixel bins, the coefficient maps saved as text and as 16-bit TIFF. The script
// runs through the batch window and the main window, shown offscreen, stage by stage; the counters give
// each stage's seconds. Beside it: both stacks loaded at once (two requests, as two panels send them)
// and a bare libtiff read loop over the same 200 files on a given number of threads: libtiff's default
// read through a mapping of the file, a read without it, and one into buffers in huge pages as the loader's.
// The cpu_ms counters are the processor time of every thread. With QMK_PERF_CONTROL set to perf's control
// and acknowledgement FIFOs ("ctl,ack", as tools/profilescan.sh passes them), perf records the whole job's
// scan stage alone.
//
// QMK_JOB_SIZE (WIDTHxHEIGHTxIMAGES, as make-example takes it) runs the whole job at another size: a small
// one lets tools/profilescan.sh's test finish in seconds.
//
// Arguments: the job's fit threads (0: as the program chooses them); the loads' image side (100 images
// of side x side per stack); the read loop's threads (0: the CPUs the process may run on) and side.
#include "analysis/analyzed2dres.h"
#include "analysis/analyzeproc.h"
#include "analysis/analyzer.h"
#include "batch/batchctrl.h"
#include "bench/benchwindow.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "core/cores.h"
#include "core/diagnostics.h"
#include "core/zeroedarray.h"
#include "mainwindow/body.h"
#include "mainwindow/startup.h"
#include "tools/exampledata.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr example::Size kSize{512, 512, 100};

// The dataset, written once, and its script cut into stages.
struct Job {
    example::Size size;
    QTemporaryDir dir;
    QString error;
    QStringList load, scan, save; // the script's command lines of each stage
    QStringList files;            // every image file of both stacks
};

QStringList commandLines(const QString &path)
{
    QStringList lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString l = in.readLine();
        if (!l.trimmed().isEmpty() && !l.startsWith(QLatin1Char('#')))
            lines << l;
    }
    return lines;
}

// The whole job's size: kSize unless QMK_JOB_SIZE names another; empty error when it is usable.
example::Size wholeJobSize(QString &error)
{
    example::Size size = kSize;
    const QString named = QString::fromLocal8Bit(qgetenv("QMK_JOB_SIZE"));
    if (!named.isEmpty() && !example::parseSize(named, size, error))
        error = QStringLiteral("QMK_JOB_SIZE: %1").arg(error);
    return size;
}

// The dataset of a size, written on first use (the job's own, the stacks alone at larger sides).
Job &job(const example::Size &size)
{
    static std::map<std::tuple<int, int, int>, std::unique_ptr<Job>> jobs;
    std::unique_ptr<Job> &made = jobs[std::make_tuple(size.width, size.height, size.images)];
    if (made)
        return *made;
    made = std::make_unique<Job>();
    Job &j = *made;
    j.size = size;
    const bool written = [&] {
        if (!j.dir.isValid() || !example::writeExample(j.dir.path(), j.error, size))
            return false;
        // Loading up to the I1 stack's line, the scan up to its start line, then the saving.
        QStringList *stage = &j.load;
        // QMK_JOB_MLCF=1 fits by MLCF instead (for the byte comparison of maps).
        const bool mlcf = qgetenv("QMK_JOB_MLCF") == "1";
        for (QString l : commandLines(j.dir.filePath(example::kScript))) {
            if (mlcf && l.startsWith(QLatin1String("analyzer_set_LCF_mode")))
                l = QStringLiteral("analyzer_set_LCF_mode 1");
            *stage << l;
            if (l.startsWith(QLatin1String("load_I1_files_of_pattern")))
                stage = &j.scan;
            else if (l.startsWith(QLatin1String("analyzer_exec_LCF")))
                stage = &j.save;
        }
        for (const char *stack : {example::kI1Dir, example::kI0Dir}) {
            const QDir d(j.dir.filePath(stack));
            for (const QString &name : d.entryList({QStringLiteral("*.tif")}, QDir::Files, QDir::Name))
                j.files << d.filePath(name);
        }
        return true;
    }();
    if (!written && j.error.isEmpty())
        j.error = QStringLiteral("no dataset");
    return j;
}

// The largest miss of the saved fraction map of species A (lcf-0.dat) against the fractions the dataset
// was made from, over a grid of pixels: a check that the job fitted every pixel, not a time.
double largestMiss(const Job &j)
{
    QFile f(j.dir.filePath(QStringLiteral("%1/lcf-0.dat").arg(example::kResultsDir)));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    QTextStream in(&f);
    double worst = 0;
    int y = 0;
    while (!in.atEnd()) {
        const QStringList v = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (v.isEmpty())
            continue;
        if (v.size() != j.size.width)
            return -1;
        for (int x = 0; x < j.size.width; x += 7)
            worst = std::max(worst, std::fabs(v[x].toDouble() - example::fractionA(x, y, j.size)));
        ++y;
    }
    return y == j.size.height ? worst : -1;
}

// With QMK_DUMP_MAPS naming a folder, every LCF map of the job goes there as its raw doubles
// (lcf-K.raw), so that two builds' maps can be compared byte for byte; not a time.
void dumpMaps(const Body &b)
{
    const QByteArray to = qgetenv("QMK_DUMP_MAPS");
    if (to.isEmpty())
        return;
    for (int k = 0; k < b.lcfMaps.size(); ++k) {
        const Analyzed2DRes *m = b.lcfMaps[k];
        QFile f(QDir(QString::fromLocal8Bit(to)).filePath(QStringLiteral("lcf-%1.raw").arg(k)));
        if (!m->data || !f.open(QIODevice::WriteOnly))
            continue;
        f.write(reinterpret_cast<const char *>(m->data.get()),
                qint64(sizeof(double)) * m->cond.width * m->cond.height);
    }
}

std::unique_ptr<Body> newWindow()
{
    initGlobals(qmk::thisBuild());
    GlobalCfg = Cfg();
    auto b = std::make_unique<Body>();
    b->show();
    QCoreApplication::processEvents();
    return b;
}

// Processor seconds of the whole process so far (every thread, user and system).
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Runs the lines as a script through the batch window and waits until each has been reported done;
// seconds, or -1 when the script stalled. cpu gets the processor seconds the process spent meanwhile.
double runStage(Body &b, const QStringList &lines, double &cpu)
{
    int done = 0;
    QEventLoop loop;
    const QMetaObject::Connection c = QObject::connect(&b, &Body::finishBatchExec, &loop, [&] {
        if (++done == lines.size())
            loop.quit();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    watchdog.start(10 * 60 * 1000);
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    b.batchCtrl->dispatchCmds(lines);
    const int rc = loop.exec();
    const double s = t.nsecsElapsed() * 1e-9;
    cpu = cpuSeconds() - cpu0;
    QObject::disconnect(c);
    return rc == 0 ? s : -1;
}

// Turns perf's recording on or off ("enable", "disable") when QMK_PERF_CONTROL names its FIFOs, and waits
// until perf has done it.
void perfControl(const char *command)
{
    static const QStringList fifos =
        QString::fromLocal8Bit(qgetenv("QMK_PERF_CONTROL")).split(QLatin1Char(','));
    if (fifos.size() != 2)
        return;
    QFile ctl(fifos[0]), ack(fifos[1]);
    if (!ctl.open(QIODevice::WriteOnly) || !ack.open(QIODevice::ReadOnly)) {
        qWarning("QMK_PERF_CONTROL: cannot open %s", qPrintable(fifos.join(QLatin1Char(','))));
        return;
    }
    ctl.write(command);
    ctl.write("\n");
    ctl.flush();
    ack.readLine();
}

void BM_WholeJob(benchmark::State &state)
{
    QString sizeError;
    const example::Size size = wholeJobSize(sizeError);
    if (!sizeError.isEmpty()) {
        state.SkipWithError(qPrintable(sizeError));
        return;
    }
    Job &j = job(size);
    if (!j.error.isEmpty()) {
        state.SkipWithError(qPrintable(j.error));
        return;
    }
    double load = 0, scan = 0, save = 0, scanCpu = 0;
    int threads = 0;
    for (auto _ : state) {
        auto b = newWindow();
        if (state.range(0) > 0)
            b->analyzer->worker->setFitThreads(int(state.range(0)));
        threads = b->analyzer->worker->fitThreads();
        double cpu[3] = {0, 0, 0};
        const int errorsBefore = qmk::errorLineCount();
        const double l = runStage(*b, j.load, cpu[0]);
        perfControl("enable");
        const double s = l < 0 ? -1 : runStage(*b, j.scan, cpu[1]);
        perfControl("disable");
        const double v = s < 0 ? -1 : runStage(*b, j.save, cpu[2]);
        if (v < 0) {
            state.SkipWithError("the script did not run to its end");
            return;
        }
        // A run that said an error line ends with status 1: it measured something else than the job.
        if (qmk::errorLineCount() > errorsBefore) {
            state.SkipWithError("the job said an error line");
            return;
        }
        state.SetIterationTime(l + s + v);
        dumpMaps(*b);
        load += l;
        scan += s;
        save += v;
        scanCpu += cpu[1];
    }
    const double n = double(state.iterations());
    state.counters["load_s"] = load / n;
    state.counters["scan_s"] = scan / n;
    state.counters["save_s"] = save / n;
    state.counters["fit_threads"] = threads;
    // The scan's processor time per bin, all threads together: the cost of a bin on one core.
    state.counters["scan_cpu_us_per_bin"] = scanCpu / n / (double(size.width) * size.height) * 1e6;
    state.counters["maxMiss"] = largestMiss(j);
}
BENCHMARK(BM_WholeJob)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

bool loadsInFlight(Body &b)
{
    return b.i1Loads.inFlight() > 0 || b.i0Loads.inFlight() > 0;
}

// Both stacks requested at once through the window, as the two data-file panels send them, until both
// loads have ended.
void BM_LoadBothStacks(benchmark::State &state)
{
    Job &j = job({int(state.range(0)), int(state.range(0)), kSize.images});
    if (!j.error.isEmpty()) {
        state.SkipWithError(qPrintable(j.error));
        return;
    }
    const QStringList i1 = j.files.filter(QStringLiteral("/I1/"));
    const QStringList i0 = j.files.filter(QStringLiteral("/I0/"));
    auto b = newWindow();
    double cpu = 0;
    for (auto _ : state) {
        const double cpu0 = cpuSeconds();
        b->readI1Files(i1, true);
        b->readI0Files(i0, true);
        while (loadsInFlight(*b))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (b->i1Datas.size() != i1.size() || b->i0Datas.size() != i0.size()) {
            state.SkipWithError("the stacks did not load");
            return;
        }
        cpu += cpuSeconds() - cpu0;
    }
    state.SetItemsProcessed(state.iterations() * j.files.size());
    // Processor time of every thread, the freeing of the stacks loaded before included.
    state.counters["cpu_ms"] = cpu / double(state.iterations()) * 1e3;
}
// At the job's side and at 2048 (1.68 GB of samples).
BENCHMARK(BM_LoadBothStacks)
    ->Arg(512)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// How the bare loop reads: libtiff's default (the file mapped, its strips copied from the mapping into a
// buffer from malloc); each strip read into such a buffer without the mapping; or read into a buffer in huge
// pages where the system grants them, as the loader's images are.
enum class Bare { Mapped, Unmapped, UnmappedHugePages };

// One 16-bit strip image read whole into a new buffer of its own; false when it is not one.
bool readBare(const QString &name, ZeroedArray<unsigned char> &kept, Bare how)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(name).constData(), how == Bare::Mapped ? "r" : "rm");
    if (!tif)
        return false;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    const size_t bytes = size_t(w) * h * 2;
    if (how == Bare::UnmappedHugePages)
        kept = zeroedArray<unsigned char>(bytes, false);
    else
        kept = ZeroedArray<unsigned char>(static_cast<unsigned char *>(std::malloc(bytes)), ZeroedFree());
    unsigned char *out = kept.get();
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    tmsize_t at = 0;
    bool ok = out != nullptr;
    for (tstrip_t s = 0; s < strips && ok; ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(tif, s, out + at, tmsize_t(bytes) - at);
        ok = n >= 0;
        at += n;
    }
    TIFFClose(tif);
    return ok;
}

// The bare read loop: every file of both stacks opened with libtiff and its pixels read into a buffer
// of its own (kept until all are read, as a stack keeps them), the files shared among the threads.
void libtiffReadLoop(benchmark::State &state, Bare how)
{
    Job &j = job({int(state.range(1)), int(state.range(1)), kSize.images});
    if (!j.error.isEmpty()) {
        state.SkipWithError(qPrintable(j.error));
        return;
    }
    const int threads = state.range(0) > 0 ? int(state.range(0)) : qmk::availableCores();
    double cpu = 0;
    for (auto _ : state) {
        const double cpu0 = cpuSeconds();
        std::vector<ZeroedArray<unsigned char>> kept(size_t(j.files.size()));
        std::atomic<int> next{0};
        std::atomic<bool> ok{true};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i = next++; i < j.files.size(); i = next++)
                    if (!readBare(j.files[i], kept[size_t(i)], how))
                        ok = false;
            });
        for (std::thread &t : pool)
            t.join();
        if (!ok) {
            state.SkipWithError("a file did not read");
            return;
        }
        kept.clear();
        cpu += cpuSeconds() - cpu0;
    }
    state.SetItemsProcessed(state.iterations() * j.files.size());
    state.counters["threads"] = threads;
    state.counters["cpu_ms"] = cpu / double(state.iterations()) * 1e3;
}

void BM_LibtiffReadLoop(benchmark::State &state)
{
    libtiffReadLoop(state, Bare::Mapped);
}
// Threads, side.
BENCHMARK(BM_LibtiffReadLoop)
    ->Args({1, 512})
    ->Args({2, 512})
    ->Args({0, 512})
    ->Args({0, 2048})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_LibtiffReadLoopUnmapped(benchmark::State &state)
{
    libtiffReadLoop(state, Bare::Unmapped);
}
BENCHMARK(BM_LibtiffReadLoopUnmapped)
    ->Args({0, 512})
    ->Args({0, 2048})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_LibtiffReadLoopHugePages(benchmark::State &state)
{
    libtiffReadLoop(state, Bare::UnmappedHugePages);
}
BENCHMARK(BM_LibtiffReadLoopHugePages)
    ->Args({0, 512})
    ->Args({0, 2048})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // libtiff's warnings about the files' own tags would only drown the figures.
    TIFFSetWarningHandler(nullptr);
    return runWindowBenchmarks(argc, argv);
}

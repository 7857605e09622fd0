// The LCF scan, the program's main job: a 256 x 256 area at one-pixel bins over stacks of 100 I1 and 100
// I0 images, fitted against 3 references. Measured through the main window and the worker as a user runs
// it (at 1, 2, 4 and 8 fit threads, and on as many CPUs), against the bare work of the same bins in a plain
// loop on one thread (the bin's spectrum, its normalisation, the fit), and against one queued request per bin
// (the design the scan does not use) over the first rows.
#include "analysis/analyzeproc.h"
#include "analysis/analyzer.h"
#include "analysis/fitcore.h"
#include "analysis/fitrequests.h"
#include "analysis/lcfreference.h"
#include "bench/benchwindow.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "core/cores.h"
#include "mainwindow/body.h"
#include "mainwindow/startup.h"
#include "tools/synthedge.h"

#include "ui_Analyzer.h"
#include "ui_Body.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kSide = 256;
constexpr int kImages = 100;
constexpr int kBins = kSide * kSide;
constexpr double kI0 = 30000;

// Three species with edges a few eV apart and straight, parallel base lines.
struct Species {
    double e0, jump, a, b;
    double mu(double e) const { return a + b * (e - 9000) + jump * synth::stepAt(e, e0); }
};
const Species kSpecies[3] = {{9000, 1.2, 0.2, 1e-4}, {9003, 0.8, 0.4, -2e-5}, {9007, 1.0, 0.3, 5e-5}};

double energyOf(int i)
{
    return 8900 + 2.0 * i;
}

// The fractions mixed into pixel (x, y), one per species.
void fractions(int x, int y, double f[3])
{
    f[0] = 0.1 + 0.5 * x / (kSide - 1);
    f[1] = 0.1 + 0.3 * y / (kSide - 1);
    f[2] = 1 - f[0] - f[1];
}

// The LCF coefficient of species 0 at (x, y): its share of the mixture's edge jump.
double coefficient0(int x, int y)
{
    double f[3];
    fractions(x, y, f);
    double jump = 0;
    for (int k = 0; k < 3; ++k)
        jump += f[k] * kSpecies[k].jump;
    return f[0] * kSpecies[0].jump / jump;
}

QString writeRef(const QString &name, const Species &s)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    QTextStream out(&f);
    for (double e = 8800; e <= 9200; e += 0.5)
        out << QString::number(e, 'f', 1) << ' ' << QString::number(s.mu(e), 'g', 17) << '\n';
    return name;
}

// The window with its stacks filled in memory as after a load (16-bit counts, the I0 stack in use), the
// three references in rows 0 to 2, the whole image selected and one-pixel bins.
Body &window()
{
    static QTemporaryDir dir;
    static Body *body = [] {
        initGlobals(qmk::thisBuild());
        GlobalCfg = Cfg();
        auto *b = new Body;
        for (int i = 0; i < kImages; ++i) {
            const double e = energyOf(i);
            auto *i1 = new TiffData;
            i1->fill(kSide, kSide, 1, [e](int x, int y) {
                double f[3];
                fractions(x, y, f);
                double mu = 0;
                for (int k = 0; k < 3; ++k)
                    mu += f[k] * kSpecies[k].mu(e);
                return kI0 * std::exp(-mu);
            });
            i1->energy = e;
            b->i1Datas.append(i1);
            auto *i0 = new TiffData;
            i0->fill(kSide, kSide, 1, [](int, int) { return kI0; });
            i0->energy = e;
            b->i0Datas.append(i0);
        }
        b->imgWidth = kSide;
        b->imgHeight = kSide;
        b->ui->UseI0->setChecked(true);
        b->ui->HWidth->setText(QStringLiteral("0"));
        b->ui->VWidth->setText(QStringLiteral("0"));
        b->ui->dispA->selectedArea = QRectF(0, 0, kSide, kSide);
        b->ui->dispA->selectionValid = true;
        for (int k = 0; k < 3; ++k)
            b->analyzer->setLCFStd(k, true, 0,
                                   writeRef(dir.filePath(QStringLiteral("ref%1.dat").arg(k)), kSpecies[k]),
                                   QStringLiteral("0"));
        return b;
    }();
    return *body;
}

void countBins(benchmark::State &state, int binsPerIteration)
{
    state.counters["bins/s"] =
        benchmark::Counter(double(binsPerIteration), benchmark::Counter::kIsIterationInvariantRate);
}

// The largest miss of the fitted coefficient of species 0 over the area, as a check that the bins were
// fitted (not a time).
double largestMiss(Body &b)
{
    const Analyzed2DRes *m = b.analyzer->lcfrs[0]->maps[1];
    double worst = 0;
    for (int y = 0; y < kSide; y += 17)
        for (int x = 0; x < kSide; x += 13)
            worst = std::max(worst, std::fabs(m->valueAt(m->data.get(), x, y) - coefficient0(x, y)));
    return worst;
}

// The bare work of every bin in a plain loop on one thread: its spectrum, its normalisation, its fit.
void BM_BareLoop(benchmark::State &state)
{
    Body &b = window();
    const QVector<qmk::LcfRefSnapshot> refs = LCFReference::snapshots(b.analyzer->lcfrs);
    const SuggestElm sElm = b.getSuggestElm();
    qmk::LcfEngine engine;
    qmk::LcfSampleArrays sample;
    qmk::LcfOutcome out;
    double worst = 0;
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const XafsSpectrum xs(b.spectrumAtBand(x, y, 0, 0), QStringLiteral("Body-AaP"), 1, 0, sElm);
                lcfSampleOf(xs, sample);
                engine.run(qmk::LcfMethod::Lcf, sample, refs, 0, 30000, out);
                if (x % 13 == 0 && y % 17 == 0)
                    worst = std::max(worst, std::fabs(out.coefs.value(0) - coefficient0(x, y)));
            }
    }
    countBins(state, kBins);
    state.counters["maxMiss"] = worst;
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// One LCF scan over the selected area, as a press of the button starts it, to its end.
void scanOnce(Body &b)
{
    QEventLoop loop;
    QObject::connect(&b, &Body::scanEnded, &loop, &QEventLoop::quit);
    b.startLCF2DAnalysis();
    loop.exec();
}

// The scan as the user starts it, with the worker's fit threads set to the argument (0: as the program
// sets them).
void BM_Scan(benchmark::State &state)
{
    Body &b = window();
    static const int programThreads = b.analyzer->worker->fitThreads();
    const int threads = state.range(0) > 0 ? int(state.range(0)) : programThreads;
    b.analyzer->worker->setFitThreads(threads);
    for (auto _ : state)
        scanOnce(b);
    countBins(state, kBins);
    state.counters["threads"] = threads;
    state.counters["maxMiss"] = largestMiss(b);
}
// Bins per second at 1, 2, 4 and 8 fit threads, and at the number the program chooses.
BENCHMARK(BM_Scan)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(3);

// Every thread of the process, those made later included, on the first n of the CPUs in `from` (all of
// them when n is 0), as `taskset` would start the program.
void pinTo(const cpu_set_t &from, int n)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && (n == 0 || taken < n); ++cpu) {
        if (CPU_ISSET(cpu, &from)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    }
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks)
        sched_setaffinity(pid_t(task.toInt()), sizeof set, &set);
}

// The process on the first n CPUs it may run on while this lives, then on all of them again; false, with
// the benchmark skipped, when it may run on fewer.
class PinnedToCpus {
public:
    PinnedToCpus(benchmark::State &state, int n)
    {
        CPU_ZERO(&all);
        sched_getaffinity(0, sizeof all, &all);
        pinned = CPU_COUNT(&all) >= n;
        if (pinned)
            pinTo(all, n);
        else
            state.SkipWithError("fewer CPUs than asked for");
    }
    ~PinnedToCpus()
    {
        if (pinned)
            pinTo(all, 0);
    }
    PinnedToCpus(const PinnedToCpus &) = delete;
    PinnedToCpus &operator=(const PinnedToCpus &) = delete;
    explicit operator bool() const { return pinned; }

private:
    cpu_set_t all;
    bool pinned = false;
};

// Runs at 1, 2, 4 and 8 CPUs, three times each.
void onOneToEightCores(benchmark::internal::Benchmark *b)
{
    b->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
}

// The scan with the process on the argument's number of CPUs and the fit threads the program chooses
// for them: the scan's gain from the cores it may use, every thread's work counted (with one CPU, the
// window's spectra and the worker's fits share it).
void BM_ScanOnCores(benchmark::State &state)
{
    Body &b = window();
    const PinnedToCpus pinned(state, int(state.range(0)));
    if (!pinned)
        return;
    b.analyzer->worker->setFitThreads(AnalyzeProc::fitThreadsFor(qmk::availableCores()));
    for (auto _ : state)
        scanOnce(b);
    countBins(state, kBins);
    state.counters["cores"] = qmk::availableCores();
    state.counters["maxMiss"] = largestMiss(b);
}
BENCHMARK(BM_ScanOnCores)->Apply(onOneToEightCores);

// The machine's own gain from its CPUs, beside BM_ScanOnCores: a fixed number of logarithms (16 times as
// many as the scan's spectra take) split among as many plain threads as CPUs, the process pinned the same
// way. Nothing is shared, so the scan cannot gain more than this from the CPUs it is given.
void BM_ArithmeticOnCores(benchmark::State &state)
{
    const int cpus = int(state.range(0));
    const PinnedToCpus pinned(state, cpus);
    if (!pinned)
        return;
    constexpr long kLogs = 16L * kBins * kImages;
    std::vector<double> sums(size_t(cpus) * 8); // a cache line per thread
    const auto work = [&sums, cpus](int t) {
        double s = 0;
        for (long i = t; i < kLogs; i += cpus)
            s += std::log(1.0 + double(i));
        sums[size_t(t) * 8] = s;
    };
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 1; t < cpus; ++t)
            threads.emplace_back(work, t);
        work(0);
        for (std::thread &t : threads)
            t.join();
    }
    benchmark::DoNotOptimize(sums.data());
    state.counters["cores"] = cpus;
}
BENCHMARK(BM_ArithmeticOnCores)->Apply(onOneToEightCores);

// One queued request per bin, as a scan bin by bin would send them: the bin's spectrum normalised in this
// thread, fitted (with its fit curve) in the worker, the next bin sent when the completion is back.
// Over the first 16 rows.
void BM_RequestPerBin(benchmark::State &state)
{
    Body &b = window();
    constexpr int kRows = 16;
    for (auto _ : state) {
        AnalyzeCond c;
        b.setupAnalyzeCond(c);
        b.analyzer->setContAccess(true);
        QEventLoop loop;
        const QMetaObject::Connection conn = QObject::connect(b.analyzer, &Analyzer::finished, &loop, [&] {
            if (!c.next() || c.cy >= kRows) {
                loop.quit();
                return;
            }
            b.analyzeAtPoint(c);
        });
        b.analyzeAtPoint(c);
        loop.exec();
        QObject::disconnect(conn);
        b.analyzer->setContAccess(false);
    }
    countBins(state, kRows * kSide);
}
BENCHMARK(BM_RequestPerBin)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// The worker's part alone at the argument's number of fit threads: every row's spectra, built
// beforehand, normalised and fitted as the scan hands them over (one request per row, answered in this
// thread).
void BM_FitRows(benchmark::State &state)
{
    Body &b = window();
    QVector<int> xs;
    for (int x = 0; x < kSide; ++x)
        xs.append(x);
    static QVector<BinSpectra> rows = [&] {
        QVector<BinSpectra> r(kSide);
        for (int y = 0; y < kSide; ++y)
            b.spectraAlongRow(xs, y, 0, 0, r[y]);
        return r;
    }();
    AnalyzeProc worker;
    worker.setFitThreads(int(state.range(0)));
    worker.contAccess = true;
    ScanRowRequest req;
    req.lcf.refs = LCFReference::snapshots(b.analyzer->lcfrs);
    req.lcf.sE0 = 0;
    req.lcf.eE0 = 30000;
    req.lcf.sElm = b.getSuggestElm();
    double sum = 0;
    QObject::connect(&worker, &AnalyzeProc::rowAnalyzed,
                     [&sum](const ScanRowResult &r) { sum += r.lcfBin(0).coefs[0]; });
    for (auto _ : state)
        for (int y = 0; y < kSide; ++y) {
            req.spectra = rows[y];
            worker.analyzeScanRow(req);
        }
    benchmark::DoNotOptimize(sum);
    countBins(state, kBins);
}
BENCHMARK(BM_FitRows)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Building the spectra alone: bin by bin, and a row of bins image by image (over the whole area).
void BM_SpectraBinByBin(benchmark::State &state)
{
    Body &b = window();
    for (auto _ : state)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                benchmark::DoNotOptimize(b.spectrumAtBand(x, y, 0, 0));
    countBins(state, kBins);
}
BENCHMARK(BM_SpectraBinByBin)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpectraRowByRow(benchmark::State &state)
{
    Body &b = window();
    QVector<int> xs;
    for (int x = 0; x < kSide; ++x)
        xs.append(x);
    BinSpectra row;
    for (auto _ : state)
        for (int y = 0; y < kSide; ++y) {
            b.spectraAlongRow(xs, y, 0, 0, row, int(state.range(0)));
            benchmark::DoNotOptimize(row.mu.data());
        }
    countBins(state, kBins);
}
// At the argument's number of threads.
BENCHMARK(BM_SpectraRowByRow)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}

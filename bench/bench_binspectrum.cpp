// The spectrum of one bin, the inner loop of every area analysis, against a bare loop summing the same
// pixels; and one mouse move over the image (two profiles, read-outs, the bin's spectrum and its analysis
// request). Stacks of 100 images of 2048 x 2048 16-bit pixels, I1 and I0 (1.6 GB). Beside them, the
// spectra of a scan row over stacks of the whole job's size.
#include "bench/benchwindow.h"
#include "analysis/fitrequests.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "images/selectdatafiles.h"
#include "mainwindow/body.h"
#include "mainwindow/startup.h"

#include "ui_Body.h"
#include "ui_SelectDataFiles.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr int kImages = 100;
constexpr int kHalf = 10; // bins of 21 x 21 pixels

// The program-wide values as start-up leaves them, once for every window.
void startUp()
{
    static const bool done = [] {
        initGlobals(qmk::thisBuild());
        GlobalCfg = Cfg();
        return true;
    }();
    (void)done;
}

// The window, its stacks filled in memory as after a load, with the first I1 image shown.
Body &window()
{
    static Body *body = [] {
        startUp();
        auto *b = new Body;
        for (QVector<TiffData *> *stack : {&b->i1Datas, &b->i0Datas}) {
            for (int i = 0; i < kImages; ++i) {
                auto *d = new TiffData;
                d->fill(kSide, kSide, 1, [i](int x, int y) { return (x * 7 + y * 13 + i) & 0x3fff; });
                d->energy = 8900 + 2 * i;
                stack->append(d);
            }
        }
        b->imgWidth = kSide;
        b->imgHeight = kSide;
        b->ui->SelectI1Files->ui->Selected->addItem(QStringLiteral("0"));
        b->ui->HWidth->setText(QString::number(kHalf));
        b->ui->VWidth->setText(QString::number(kHalf));
        return b;
    }();
    return *body;
}

// The bin centres a scan would visit, the same for every benchmark.
struct Walk {
    int x = kHalf;
    int y = 1000;
    void next()
    {
        x += 2 * kHalf + 1;
        if (x >= kSide - kHalf)
            x = kHalf;
    }
};

// The floor: the same 21 x 21 pixels of every I1 image summed by a bare loop, one sum per image.
void BM_BareBinSums(benchmark::State &state)
{
    const QVector<TiffData *> &stack = window().i1Datas;
    std::vector<double> sums(stack.size());
    Walk w;
    for (auto _ : state) {
        for (int i = 0; i < stack.size(); ++i) {
            double sum = 0;
            for (int r = w.y - kHalf; r <= w.y + kHalf; ++r) {
                const auto *row = static_cast<const uint16_t *>(stack[i]->rows[r]);
                double rowSum = 0;
                for (int c = w.x - kHalf; c <= w.x + kHalf; ++c)
                    rowSum += row[c];
                sum += rowSum;
            }
            sums[i] = sum;
        }
        benchmark::DoNotOptimize(sums.data());
        w.next();
    }
}
BENCHMARK(BM_BareBinSums)->Unit(benchmark::kMicrosecond);

// The bin's spectrum: without I0 it sums exactly the floor's pixels; with I0 (argument 1) each point also
// sums the two I0 images its energy lies between.
void BM_SpectrumAtBand(benchmark::State &state)
{
    Body &b = window();
    b.ui->UseI0->setChecked(state.range(0) != 0);
    Walk w;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.spectrumAtBand(w.x, w.y, kHalf, kHalf));
        w.next();
    }
}
BENCHMARK(BM_SpectrumAtBand)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One mouse move with the I1 stack shown and I0 in use: the view places the cursor and the window builds
// the bin's spectrum (shown, raw and sent for analysis), both profiles and the read-outs.
void BM_MouseMove(benchmark::State &state)
{
    Body &b = window();
    b.ui->UseI0->setChecked(true);
    b.ui->dispA->hasRealMousePos = true;
    Walk w;
    for (auto _ : state) {
        b.ui->dispA->realMousePos = QPointF(w.x, w.y);
        b.cursorX = w.x;
        b.cursorY = w.y;
        b.showXafsSpectrum();
        b.onMouseMovedInDispA();
        w.next();
    }
}
BENCHMARK(BM_MouseMove)->Unit(benchmark::kMillisecond);

// The stacks of the whole job (100 images of 512 x 512 16-bit pixels, as the example's), the I0 stack in
// use; their energies are set by the benchmark that uses them.
constexpr int kRowSide = 512;

Body &rowWindow()
{
    static Body *body = [] {
        startUp();
        auto *b = new Body;
        for (int i = 0; i < kImages; ++i) {
            auto *i0 = new TiffData;
            i0->fill(kRowSide, kRowSide, 1, [](int x, int y) { return 30000 - (x + y) % 1000; });
            b->i0Datas.append(i0);
            auto *i1 = new TiffData;
            i1->fill(kRowSide, kRowSide, 1,
                     [i](int x, int y) { return 9000 + ((x * 7 + y * 13 + i) & 0xfff); });
            b->i1Datas.append(i1);
        }
        b->imgWidth = kRowSide;
        b->imgHeight = kRowSide;
        b->ui->UseI0->setChecked(true);
        return b;
    }();
    return *body;
}

// A scan row's spectra on one thread, as a scan builds them into the list of an earlier row: 512 bins of
// 2 half + 1 pixels square (the first argument), the I0 images at the I1 images' energies or, with the
// second argument 1, half way between; with the third argument 1 both stacks were loaded in falling
// energy, which the spectra take in rising energy. cpu_per_bin is the CPU time per bin, in seconds.
void BM_RowSpectra(benchmark::State &state)
{
    Body &b = rowWindow();
    const int half = int(state.range(0));
    const double i0Offset = state.range(1) ? 1.0 : 0.0;
    const bool falling = state.range(2) != 0;
    for (int i = 0; i < kImages; ++i) {
        const int step = falling ? kImages - 1 - i : i;
        b.i1Datas[i]->energy = 8900 + 2 * step;
        b.i0Datas[i]->energy = 8900 + 2 * step + i0Offset;
    }
    QVector<int> xs;
    for (int x = 0; x < kRowSide; ++x)
        xs.append(x);
    BinSpectra row;
    int y = 0;
    for (auto _ : state) {
        b.spectraAlongRow(xs, y, half, half, row);
        benchmark::DoNotOptimize(row.mu.data());
        y = (y + 1) % kRowSide;
    }
    state.counters["cpu_per_bin"] = benchmark::Counter(
        kRowSide, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RowSpectra)
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({0, 0, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}

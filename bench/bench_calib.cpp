// A whole calibration run over an area of 256 x 256 one-pixel bins of a stack of 100 images, by the edge
// difference and by the inner-product search, stepping through the event loop as the window does; and the
// energy-shift map file of a 2048 x 2048 image written and read.
#include "bench/benchwindow.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "mainwindow/body.h"
#include "mainwindow/calibctrl.h"
#include "mainwindow/startup.h"

#include "ui_Body.h"
#include "ui_CalibCtrl.h"

#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSide = 256;
constexpr int kImages = 100;
constexpr int kMapSide = 2048;

// A smooth edge step of 1 over 12 eV at 9000 + shift eV on a straight base line.
double mu(double e, double shift)
{
    const double t = std::clamp((e - 9000 - shift + 6) / 12, 0.0, 1.0);
    return 0.2 + 1e-4 * (e - 9000) + t * t * (3 - 2 * t);
}

// A window built as start-up builds it, without stacks.
Body *newWindow()
{
    initGlobals(qmk::thisBuild());
    GlobalCfg = Cfg();
    return new Body;
}

// The stack of 16-bit images at 8950 eV on in 1 eV steps whose pixels' edges lie up to 3 eV apart, the
// standard at the unshifted edge, one-pixel bins over the whole image.
Body &calibWindow()
{
    static Body *body = [] {
        Body *b = newWindow();
        for (int i = 0; i < kImages; ++i) {
            const double e = 8950 + i;
            auto *d = new TiffData;
            d->fill(kSide, kSide, 1, [e](int x, int y) {
                return std::round(40000 * std::exp(-mu(e, 3.0 * std::sin(0.05 * x + 0.03 * y))));
            });
            d->energy = e;
            b->i1Datas.append(d);
        }
        b->imgWidth = kSide;
        b->imgHeight = kSide;
        b->ui->UseI0->setChecked(false);
        b->ui->dispA->viewW = QRectF(0, 0, kSide, kSide);
        b->ui->HWidth->setText(QStringLiteral("0"));
        b->ui->VWidth->setText(QStringLiteral("0"));
        Spectrum standard;
        for (double e = 8850; e <= 9150; e += 0.5)
            standard.addPoint(e, mu(e, 0));
        b->stdSpectrum = XafsSpectrum(standard, QStringLiteral("std"), 1, 0, SuggestElm());
        return b;
    }();
    return *body;
}

// One run from the start request to the end of its last bin.
void BM_CalibrationRun(benchmark::State &state)
{
    Body &b = calibWindow();
    (state.range(0) ? b.calibCtrl->ui->CalibTypeInnerP : b.calibCtrl->ui->CalibTypeDMidX)->setChecked(true);
    QEventLoop loop;
    QObject::connect(&b, &Body::calibrationEnded, &loop, &QEventLoop::quit);
    for (auto _ : state) {
        b.execCalibration();
        loop.exec();
    }
    state.counters["bins/s"] =
        benchmark::Counter(double(b.calibCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CalibrationRun)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A window with a 2048 x 2048 shift map at 9000 eV, Si(111), and a folder for its file.
Body &mapWindow()
{
    static Body *body = [] {
        Body *b = newWindow();
        b->imgWidth = kMapSide;
        b->imgHeight = kMapSide;
        b->calibCond = AnalyzeCond(kMapSide, kMapSide, 0, 0, 0, 0, kMapSide, kMapSide, -1, -1);
        b->eShiftMap.setCond(b->calibCond);
        for (int y = 0; y < kMapSide; ++y)
            for (int x = 0; x < kMapSide; ++x)
                b->eShiftMap.setData(x, y, 0, 0, 3.0 * std::sin(0.01 * x) * std::cos(0.013 * y));
        b->stdSpectrum.addPoint(9000, 1);
        b->stdSpectrum.midx = 9000;
        return b;
    }();
    return *body;
}

QString mapFile()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("bench.emp"));
}

void BM_WriteEmp(benchmark::State &state)
{
    Body &b = mapWindow();
    for (auto _ : state)
        b.saveEMap(mapFile());
}
BENCHMARK(BM_WriteEmp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadEmp(benchmark::State &state)
{
    Body &b = mapWindow();
    b.saveEMap(mapFile());
    for (auto _ : state)
        b.loadEMap(mapFile());
}
BENCHMARK(BM_ReadEmp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}

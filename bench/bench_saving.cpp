// Saving result maps: one 2048 x 2048 map as text and as 16-bit TIFF, and nine maps of an LCF result as
// the save_data command writes them, text and TIFF with the colour bar beside each TIFF.
#include "analysis/analyzed2dres.h"
#include "bench/benchwindow.h"
#include "display/colorbar.h"
#include "images/tiffwriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <ctime>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kSide = 2048;

// A 2048 x 2048 map of one-pixel bins holding values with six significant digits and more, as fits give.
Analyzed2DRes &filledMap()
{
    static Analyzed2DRes *map = [] {
        auto *m = new Analyzed2DRes("bench");
        m->setCond(AnalyzeCond(kSide, kSide, 0, 0, 0, 0, kSide, kSide, -1, -1));
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
                m->setData(x, y, 0, 0, 0.1234567 * x - 3.3 * y + 1e-3 * x * y);
        return m;
    }();
    return *map;
}

QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

// The map as a text file: a matrix of values (arg 0) or lines of x, y and value (arg 1).
void BM_SaveMapAsText(benchmark::State &state)
{
    Analyzed2DRes &m = filledMap();
    const bool asList = state.range(0) != 0;
    const QFileInfo file(dir().filePath(QStringLiteral("map.dat")));
    for (auto _ : state)
        m.saveAsText(file, true, asList);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    state.SetLabel(asList ? "x,y,value lines" : "matrix");
}
BENCHMARK(BM_SaveMapAsText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The map as a 16-bit TIFF: its grey buffer, then the file, as the main window writes it.
void BM_SaveMapAsTiff(benchmark::State &state)
{
    Analyzed2DRes &m = filledMap();
    const QString file = dir().filePath(QStringLiteral("map.tif"));
    TiffWriter writer;
    for (auto _ : state) {
        std::unique_ptr<quint16[]> grey(m.tiffDataForSave(false, 0, 0, false));
        benchmark::DoNotOptimize(writer.write16(file, kSide, kSide, grey.get()));
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SaveMapAsTiff)->Unit(benchmark::kMillisecond);

// Nine 2048 x 2048 result maps of an LCF of every pixel (three references give seven: each one's amount
// and coefficient, and the fit quality; a script saves some of them, some twice as text and TIFF). Values
// as a fit gives them: fractions near 0.2 to 0.8 with every digit of a double, thousandths for the
// seventh, the fit quality.
std::vector<std::unique_ptr<Analyzed2DRes>> &lcfResult()
{
    static std::vector<std::unique_ptr<Analyzed2DRes>> maps = [] {
        std::vector<std::unique_ptr<Analyzed2DRes>> made;
        for (int k = 0; k < 9; ++k) {
            auto m = std::make_unique<Analyzed2DRes>(QStringLiteral("lcf-%1").arg(k));
            m->setCond(AnalyzeCond(kSide, kSide, 0, 0, 0, 0, kSide, kSide, -1, -1));
            const double scale = k == 6 ? 1e-3 : 1.0;
            for (int y = 0; y < kSide; y++) {
                for (int x = 0; x < kSide; x++) {
                    // A hash of the pixel for the digits: a fit's values share no pattern.
                    const std::uint32_t h = std::uint32_t(x * 73856093u ^ y * 19349663u ^ k * 83492791u);
                    const double noise = double(h % 1000003u) / 1000003.0;
                    m->setData(x, y, 0, 0, scale * (0.2 + 0.4 * x / kSide + 0.2 * noise));
                }
            }
            made.push_back(std::move(m));
        }
        return made;
    }();
    return maps;
}

// The nine maps saved as save_data writes them after an LCF scan: the first five as text (blank-separated
// values), the other four as 16-bit TIFF on a fixed 0 to 1 scale, each with its colour bar. Every
// iteration writes new files, as the first save after a scan does. Counters: seconds of the text and of
// the TIFF saves, and the processor seconds they took.
void BM_SaveNineMaps(benchmark::State &state)
{
    std::vector<std::unique_ptr<Analyzed2DRes>> &maps = lcfResult();
    ColorBar bar;
    bar.setDataRange(0, 1);
    bar.paintCBar();
    const QImage barImage = bar.cbar.toImage();
    QTemporaryDir out;
    double text = 0, tiff = 0, cpu = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(out.path()).removeRecursively();
        QDir().mkpath(out.path());
        state.ResumeTiming();
        const std::clock_t cpu0 = std::clock(); // every thread of the process
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < 5; ++k)
            ok &= maps[size_t(k)]->saveAsText(QFileInfo(out.filePath(QStringLiteral("lcf-%1.dat").arg(k))),
                                              false, false);
        const qint64 t1 = t.nsecsElapsed();
        for (int k = 5; k < 9; ++k) {
            const std::unique_ptr<quint16[]> grey(maps[size_t(k)]->tiffDataForSave(true, 0, 1, false));
            TiffWriter w;
            ok &= w.write16(out.filePath(QStringLiteral("lcf-%1.tif").arg(k)), kSide, kSide, grey.get());
            ok &= w.writeImage(out.filePath(QStringLiteral("lcf%1-cBar.tif").arg(k)), barImage);
        }
        text += t1 * 1e-9;
        tiff += (t.nsecsElapsed() - t1) * 1e-9;
        cpu += double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    }
    if (!ok)
        state.SkipWithError("a map was not saved");
    state.counters["text_s"] = text / double(state.iterations());
    state.counters["tiff_s"] = tiff / double(state.iterations());
    // Processor seconds of all threads together: the work, whatever else the machine runs meanwhile.
    state.counters["cpu_s"] = cpu / double(state.iterations());
}
BENCHMARK(BM_SaveNineMaps)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}

#include "analysis/analyzed2dres.h"
#include "images/tiffwriter.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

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

} // namespace

BENCHMARK_MAIN();

#include "analysis/analyzed2dres.h"
#include "core/palettes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kSide = 2048;

// A 2048 x 2048 map of one-pixel bins holding a gradient.
Analyzed2DRes &filledMap()
{
    static Analyzed2DRes *map = [] {
        initColorTables();
        auto *m = new Analyzed2DRes("bench");
        m->setCond(AnalyzeCond(kSide, kSide, 0, 0, 0, 0, kSide, kSide, -1, -1));
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
                m->setData(x, y, 0, 0, x + y);
        return m;
    }();
    return *map;
}

void BM_GenImg(benchmark::State &state)
{
    Analyzed2DRes &m = filledMap();
    for (auto _ : state) {
        m.markChanged();
        m.genImg();
        benchmark::DoNotOptimize(m.img());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_GenImg)->Unit(benchmark::kMillisecond);

// A map that did not change since its last image is not coloured again.
void BM_GenImgUnchanged(benchmark::State &state)
{
    Analyzed2DRes &m = filledMap();
    m.genImg();
    for (auto _ : state) {
        m.genImg();
        benchmark::DoNotOptimize(m.img());
    }
}
BENCHMARK(BM_GenImgUnchanged);

void BM_SetDataBins(benchmark::State &state)
{
    Analyzed2DRes &m = filledMap();
    for (auto _ : state) {
        AnalyzeCond c(kSide, kSide, 2, 2, 0, 0, kSide, kSide, -1, -1);
        c.restart();
        do
            m.setData(c.cx, c.cy, c.halfWidth, c.halfHeight, c.cx);
        while (c.next());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SetDataBins)->Unit(benchmark::kMillisecond);

constexpr int kScanSide = 512;

// The nine maps of an LCF scan with four reference rows.
std::vector<std::unique_ptr<Analyzed2DRes>> scanMaps()
{
    std::vector<std::unique_ptr<Analyzed2DRes>> maps;
    for (int i = 0; i < 9; ++i)
        maps.push_back(std::make_unique<Analyzed2DRes>(QStringLiteral("map %1").arg(i)));
    return maps;
}

// Every map set up for the whole image, as the scan's start does it.
void setUpScan(const std::vector<std::unique_ptr<Analyzed2DRes>> &maps)
{
    static const AnalyzeCond cond(kScanSide, kScanSide, 0, 0, 0, 0, kScanSide, kScanSide, -1, -1);
    for (const auto &m : maps)
        m->setCond(cond);
}

// The maps of an LCF scan set up at its start (two per reference row of four, and the fit quality) over
// a 512 x 512 image, then the bins of two used rows and the fit quality written over it as a scan
// writes them: the set-up's cost, and what it leaves for the writes.
void BM_ScanMapsSetUpAndFilled(benchmark::State &state)
{
    const auto maps = scanMaps();
    for (auto _ : state) {
        setUpScan(maps);
        for (int k : {0, 1, 4, 5, 8})
            for (int y = 0; y < kScanSide; ++y)
                for (int x = 0; x < kScanSide; ++x)
                    maps[size_t(k)]->setData(x, y, 0, 0, x + y);
    }
    state.SetItemsProcessed(state.iterations() * kScanSide * kScanSide);
}
BENCHMARK(BM_ScanMapsSetUpAndFilled)->Unit(benchmark::kMillisecond);

void BM_ScanMapsSetUp(benchmark::State &state)
{
    const auto maps = scanMaps();
    for (auto _ : state)
        setUpScan(maps);
}
BENCHMARK(BM_ScanMapsSetUp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

#include "analysis/analyzed2dres.h"
#include "core/globals.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();

#include "core/xafsspectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// 200 points across an edge at 8980 eV on Victoreen-shaped base lines, as a bin spectrum of a scan.
Spectrum binSpectrum()
{
    Spectrum s;
    for (int i = 0; i < 200; ++i) {
        const double E = 8880 + i * 1.5;
        const double l = 12398.424360387684 / E;
        const double base = 0.1 + l * l * l * (0.05 - 0.01 * l);
        s.addPoint(E, base + 0.8 * (0.5 + 0.5 * std::tanh((E - 8980) / 2)) + 0.002 * std::sin(i * 1.7));
    }
    return s;
}

// A beamline scan of 1426 points over 7000..7427.5 eV with its edge at 7112 eV; the first `repeats` of
// every 200th energy are measured twice, as a scan that pauses and resumes records them.
Spectrum longScan(int repeats)
{
    Spectrum s;
    int added = 0;
    for (int i = 0; added < 1426; ++i) {
        const double E = 7000 + i * 0.3;
        const double mu = 0.5 - 1e-4 * (E - 7000) + 1.2 * (0.5 + 0.5 * std::tanh((E - 7112) / 2)) +
                          0.002 * std::sin(i * 1.7);
        const int copies = (i % 200 == 100 && i / 200 < repeats) ? 2 : 1;
        for (int c = 0; c < copies && added < 1426; ++c, ++added)
            s.addPoint(E, mu);
    }
    return s;
}

void normalize(benchmark::State &state, const Spectrum &s, int mode, bool suggest)
{
    SuggestElm sElm;
    sElm.useElm = suggest;
    sElm.edgeEV = 8979;
    for (auto _ : state) {
        XafsSpectrum x(s, QStringLiteral("bin"), mode, 0, sElm);
        benchmark::DoNotOptimize(x.midx);
        benchmark::DoNotOptimize(x.dMut);
    }
}

void BM_NormalizeStraight(benchmark::State &state)
{
    normalize(state, binSpectrum(), 1, false);
}
void BM_NormalizeStraightSuggested(benchmark::State &state)
{
    normalize(state, binSpectrum(), 1, true);
}
void BM_NormalizeVictoreen(benchmark::State &state)
{
    normalize(state, binSpectrum(), 0, false);
}
void BM_NormalizeVictoreenSuggested(benchmark::State &state)
{
    normalize(state, binSpectrum(), 0, true);
}
// Repeated energies must not take the edge search off its fast path.
void BM_NormalizeLongScan(benchmark::State &state)
{
    normalize(state, longScan(0), 1, false);
}
void BM_NormalizeLongScanRepeatedEnergies(benchmark::State &state)
{
    normalize(state, longScan(6), 1, false);
}

// A scan's bin: the normalisation on the row's arrays into the fit's (mu - pre) / (post - pre) values, the
// work storage kept from bin to bin.
void BM_NormalizeBinArrays(benchmark::State &state)
{
    const Spectrum s = binSpectrum();
    std::vector<double> x, y, norm(size_t(s.points.size()));
    for (const QPointF &p : s.points) {
        x.push_back(p.x());
        y.push_back(p.y());
    }
    EdgeNormalization e;
    VictLine pre, post;
    const SuggestElm sElm;
    for (auto _ : state) {
        pre.reset();
        post.reset();
        e.setPoints(x.data(), y.data(), int(x.size()), false, 0);
        e.run(int(state.range(0)), EdgeNormalization::preEndOf(sElm), EdgeNormalization::postStartOf(sElm),
              sElm, pre, post);
        for (int i = 0; i < e.size(); ++i)
            norm[size_t(i)] = e.preBaseAt(i);
        benchmark::DoNotOptimize(norm.data());
        benchmark::DoNotOptimize(e.dMut);
    }
}

void BM_ValueAt(benchmark::State &state)
{
    const Spectrum s = binSpectrum();
    double E = 8880;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.valueAt(E));
        E = E > 9180 ? 8880 : E + 0.37;
    }
}

} // namespace

BENCHMARK(BM_NormalizeStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalizeStraightSuggested)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalizeVictoreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalizeVictoreenSuggested)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalizeLongScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalizeLongScanRepeatedEnergies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalizeBinArrays)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValueAt);

BENCHMARK_MAIN();

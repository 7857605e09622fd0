/*
 * Times LcfEngine::run fitting a sample to reference curves on two fixtures, by LCF and MLCF and,
 * for the scan bin, also LcfOld. Setup builds three arctan-step references and one 200-point
 * sample mixed from them. ScanBin builds two references with energy grids and eight samples of
 * different fractions that the timed loop takes in turn. Each fixture is built once, outside the
 * timed loop, and one engine and outcome are reused for every call.
 */
#include "analysis/fitcore.h"
#include "tools/synthedge.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace qmk;

namespace {

double step(double e, double e0)
{
    // Rises from 0 to 1 and is 0.5 at e0; the 2 eV divisor sets the width, so at e = e0 + 2 the
    // value is 0.75.
    return 0.5 + std::atan((e - e0) / 2) / 3.14159265358979323846;
}

// A 200-point sample on a 1 eV grid mixed from three references on a 0.7 eV grid.
struct Setup {
    LcfSampleArrays sample;
    QVector<LcfRefSnapshot> refs;

    Setup()
    {
        const double e0s[] = {8980, 8984, 8990};
        const double jumps[] = {1.0, 0.7, 1.3};
        const double w[] = {0.2, 0.5, 0.3};
        for (int k = 0; k < 3; ++k) {
            auto c = QSharedPointer<LcfRefCurves>::create();
            // The energy is a running sum of 0.7 steps, so the last point depends on rounding;
            // minX and maxX are widened from the points actually pushed.
            for (double e = 8850; e <= 9150; e += 0.7) {
                c->preX.push_back(e);
                c->preBase.push_back(step(e, e0s[k]));
                c->postX.push_back(e);
                // Post base is the pre base minus 1, so the two base lines stay 1 apart at every
                // energy.
                c->postBase.push_back(step(e, e0s[k]) - 1);
                c->minX = std::min(c->minX, e);
                c->maxX = std::max(c->maxX, e);
            }
            LcfRefSnapshot s;
            s.row = k;
            s.used = true;
            s.curves = c;
            refs.append(s);
        }
        // The sample's edge jump is the weighted sum: 0.2*1.0 + 0.5*0.7 + 0.3*1.3 = 0.94.
        double jump = 0;
        for (int k = 0; k < 3; ++k)
            jump += w[k] * jumps[k];
        for (int i = 0; i < 200; ++i) {
            const double e = 8885 + i;
            // mu carries a sloping background (about 1.19 at 8885 eV) that norm leaves out;
            // dividing by jump brings norm's plateau to 1 far above the edges.
            double mu = 0.3 + 1e-4 * e, norm = 0;
            for (int k = 0; k < 3; ++k) {
                mu += w[k] * jumps[k] * step(e, e0s[k]);
                norm += w[k] * jumps[k] * step(e, e0s[k]) / jump;
            }
            sample.x.push_back(e);
            sample.y.push_back(mu);
            sample.normX.push_back(e);
            sample.normY.push_back(norm);
        }
        sample.jump = jump;
    }
};

void runFit(benchmark::State &state, LcfMethod method)
{
    Setup s;
    LcfEngine engine;
    LcfOutcome out;
    for (auto _ : state) {
        // The 0 to 30000 eV window spans every sample and reference energy.
        engine.run(method, s.sample, s.refs, 0, 30000, out);
        benchmark::DoNotOptimize(out.coefs.data());
    }
}

void BM_LcfFit200Points3Refs(benchmark::State &state)
{
    runFit(state, LcfMethod::Lcf);
}
void BM_MlcfFit200Points3Refs(benchmark::State &state)
{
    runFit(state, LcfMethod::Mlcf);
}

// The whole job's bin: 100 sample points 2 eV apart from 8900 eV, two references on a 0.5 eV grid from
// 8850 to 9150 eV (every sample energy one of their points), the panel's window 0 to 30000 eV. The bins
// of a scan share their energies, so the references' values are looked up once; a few samples of
// different fractions take turns, as neighbouring pixels do.
struct ScanBin {
    static constexpr int kSamples = 8;
    LcfSampleArrays samples[kSamples];
    QVector<LcfRefSnapshot> refs;

    ScanBin()
    {
        const double e0s[] = {8979, 8984};
        for (int k = 0; k < 2; ++k) {
            auto c = QSharedPointer<LcfRefCurves>::create();
            for (int p = 0; p <= 600; ++p) {
                const double e = 8850 + 0.5 * p;
                c->preX.push_back(e);
                c->preBase.push_back(synth::stepAt(e, e0s[k]));
                c->postX.push_back(e);
                c->postBase.push_back(synth::stepAt(e, e0s[k]) - 1);
            }
            c->minX = c->preX.front();
            c->maxX = c->preX.back();
            // Unlike Setup, these references also carry grids built from their energies.
            c->preGrid = CurveGrid::of(c->preX);
            c->postGrid = CurveGrid::of(c->postX);
            LcfRefSnapshot s;
            s.row = k;
            s.used = true;
            s.curves = c;
            refs.append(s);
        }
        for (int j = 0; j < kSamples; ++j) {
            LcfSampleArrays &s = samples[j];
            // Species A's fraction runs from 0.2 at j = 0 to 0.76 at j = 7.
            const double f = 0.2 + 0.08 * j;
            for (int i = 0; i < 100; ++i) {
                const double e = 8900 + 2 * i;
                const double norm = f * synth::stepAt(e, e0s[0]) + (1 - f) * synth::stepAt(e, e0s[1]);
                s.x.push_back(e);
                // The raw curve is a linear background plus 0.8 times norm, matching the jump of
                // 0.8 stored below.
                s.y.push_back(0.2 - 2.5e-4 * (e - 8980) + 0.8 * norm);
                s.normX.push_back(e);
                s.normY.push_back(norm);
            }
            s.jump = 0.8;
        }
    }
};

void runScanBin(benchmark::State &state, LcfMethod method)
{
    ScanBin s;
    LcfEngine engine;
    LcfOutcome out;
    int j = 0;
    for (auto _ : state) {
        engine.run(method, s.samples[j], s.refs, 0, 30000, out);
        benchmark::DoNotOptimize(out.coefs.data());
        // Cycling through the eight samples keeps consecutive calls from fitting the same data.
        j = (j + 1) % ScanBin::kSamples;
    }
}

void BM_LcfScanBin100Points2Refs(benchmark::State &state)
{
    runScanBin(state, LcfMethod::Lcf);
}
void BM_LcfOldScanBin100Points2Refs(benchmark::State &state)
{
    runScanBin(state, LcfMethod::LcfOld);
}
void BM_MlcfScanBin100Points2Refs(benchmark::State &state)
{
    runScanBin(state, LcfMethod::Mlcf);
}

} // namespace

BENCHMARK(BM_LcfFit200Points3Refs);
BENCHMARK(BM_MlcfFit200Points3Refs);
BENCHMARK(BM_LcfScanBin100Points2Refs);
BENCHMARK(BM_LcfOldScanBin100Points2Refs);
BENCHMARK(BM_MlcfScanBin100Points2Refs);

BENCHMARK_MAIN();

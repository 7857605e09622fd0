#include "analysis/fitcore.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace qmk;

namespace {

double step(double e, double e0)
{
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
            for (double e = 8850; e <= 9150; e += 0.7) {
                c->preX.push_back(e);
                c->preBase.push_back(step(e, e0s[k]));
                c->postX.push_back(e);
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
        double jump = 0;
        for (int k = 0; k < 3; ++k)
            jump += w[k] * jumps[k];
        for (int i = 0; i < 200; ++i) {
            const double e = 8885 + i;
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

} // namespace

BENCHMARK(BM_LcfFit200Points3Refs);
BENCHMARK(BM_MlcfFit200Points3Refs);

BENCHMARK_MAIN();

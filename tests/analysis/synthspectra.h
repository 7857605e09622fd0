#pragma once

#include "tools/synthedge.h"

// Synthetic reference spectra with a known answer: the edge of synth::stepAt between straight,
// parallel base lines. Mixtures w A + (1 - w) B have the LCF fraction w J_A / (w J_A + (1 - w) J_B).
namespace synth {

struct Ref {
    double e0, jump, a, b; // mu = a + b E + jump * step(E)
    double mu(double e) const { return a + b * e + jump * stepAt(e, e0); }
};

inline const Ref kA{9000, 1.5, 0.2, 1e-4};
inline const Ref kB{9002, 0.6, 0.5, -2e-5};

inline double fractionA(double w)
{
    return w * kA.jump / (w * kA.jump + (1 - w) * kB.jump);
}

} // namespace synth

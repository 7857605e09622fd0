#pragma once

#include <cmath>

// The absorption edge of the synthetic spectra that the example generator and the tests build: known
// shapes with a known answer.
namespace synth {

inline constexpr double kPi = 3.14159265358979323846;

// Rises from 0 to 1 over E0 - 3 .. E0 + 3 with a white line just above the edge; exactly 0 below and
// exactly 1 above the edge region. Two such edges a few eV apart keep all structure within 10 eV of any
// edge estimate, so the base lines that normalisation fits are the straight lines themselves.
inline double stepAt(double e, double e0)
{
    const double u = (e - e0 + 3) / 6;
    double s = u <= 0 ? 0 : (u >= 1 ? 1 : 0.5 - 0.5 * std::cos(kPi * u));
    const double w = (e - e0 - 1) / 2;
    if (std::fabs(w) < 1)
        s += 0.4 * (0.5 + 0.5 * std::cos(kPi * w));
    return s;
}

} // namespace synth

#pragma once

#include <cmath>
#include <limits>

// Small number helpers of the spectra, fits and views.

// Inline: the spectra and fits interpolate millions of times per scan.
inline double linearInterpolate(double x, double x1, double y1, double x2, double y2)
{
    if (x1 == x2)
        return (y1 + y2) * 0.5;
    return (y2 - y1) / (x2 - x1) * (x - x1) + y1;
}

inline double nonNegative(double x)
{
    return x > 0 ? x : 0;
}

// A non-finite or huge double never reaches an int conversion: NaN gives 0, the rest is clamped.
inline int truncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

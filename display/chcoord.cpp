/*
 * Maps positions between screen pixels and real data values for a chart, with a screen window, an
 * inner plot window inside it and a real-value window. The clamped conversions keep results inside
 * the real range, whichever way round its ends are given. The edge-zone tests flag positions
 * within a fraction of a window's span from either side. tickStep, niceRange and ticks choose axis
 * tick spacings and positions. setScreenWindow resets the inner window to the whole screen, so
 * margins apply only when setInnerWindow is called after it.
 */
#include "display/chcoord.h"

#include "core/numbers.h"

#include <algorithm>

namespace {

double clampBetween(double v, double a, double b)
{
    // std::clamp needs its low bound first, so min and max order the ends; this lets a reversed
    // range, such as a y axis running downwards, be used as given.
    return std::clamp(v, std::min(a, b), std::max(a, b));
}

bool inEdgeZone(double v, double a, double b, double fraction)
{
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    const double zone = fraction * (hi - lo);
    // Example: a 0 to 100 window with fraction 0.1 flags values below 10 or above 90.
    return v < lo + zone || v > hi - zone;
}

} // namespace

void ChCoord::setScreenWindow(double x0, double y0, double x1, double y1)
{
    sx0 = x0;
    sy0 = y0;
    sx1 = x1;
    sy1 = y1;
    ix0 = x0;
    iy0 = y0;
    ix1 = x1;
    iy1 = y1;
}

void ChCoord::setInnerWindow()
{
    // Margins are truncated to whole pixels. Example: sx0 0, sx1 801 and marginLeft 0.1 give 80.1,
    // so ix0 is 80.
    ix0 = sx0 + truncToInt(marginLeft * (sx1 - sx0));
    ix1 = sx1 - truncToInt((sx1 - sx0) * marginRight);
    iy0 = sy0 + truncToInt(marginY0 * (sy1 - sy0));
    iy1 = sy1 - truncToInt((sy1 - sy0) * marginY1);
}

void ChCoord::setInnerWindowRect(double x0, double y0, double x1, double y1)
{
    ix0 = x0;
    iy0 = y0;
    ix1 = x1;
    iy1 = y1;
}

void ChCoord::setRealWindow(double x0, double y0, double x1, double y1)
{
    rx0 = x0;
    ry0 = y0;
    rx1 = x1;
    ry1 = y1;
}

void ChCoord::setRealXRange(double x0, double x1)
{
    rx0 = x0;
    rx1 = x1;
}

void ChCoord::setRealYRange(double y0, double y1)
{
    ry0 = y0;
    ry1 = y1;
}

double ChCoord::s2rxClamped(double sx) const
{
    return clampBetween(s2rx(sx), rx0, rx1);
}

double ChCoord::s2ryClamped(double sy) const
{
    return clampBetween(s2ry(sy), ry0, ry1);
}

bool ChCoord::inInnerEdgeZoneX(double x) const
{
    return inEdgeZone(x, ix0, ix1, innerEdgeZone);
}

bool ChCoord::inInnerEdgeZoneY(double y) const
{
    return inEdgeZone(y, iy0, iy1, innerEdgeZone);
}

bool ChCoord::inScreenEdgeZoneX(double x) const
{
    return inEdgeZone(x, sx0, sx1, screenEdgeZone);
}

bool ChCoord::inScreenEdgeZoneY(double y) const
{
    return inEdgeZone(y, sy0, sy1, screenEdgeZone);
}

double ChCoord::tickStep(double base, double minPixels) const
{
    const double s = (ix1 - ix0) / (rx1 - rx0);
    static const double factors[] = {1, 2, 5};
    double decade = 1;
    // Tries base × 1, 2 and 5 for each decade from 1 to 10^7 and takes the first step wider than
    // minPixels. Example: 2 pixels per unit, base 1 and minPixels 30 give 20 (40 pixels).
    for (int j = 0; j <= 7; j++, decade *= 10) {
        for (double f : factors) {
            const double step = base * decade * f;
            if (step * s > minPixels)
                return step;
        }
    }
    return base * 1e8;
}

void ChCoord::niceRange(double a, double b, double &step, double &first, double &last)
{
    // An interval without a usable span (not finite, empty or too small to take a decade of) gets a
    // single tick at its start, or none when the start is not a number.
    if (!std::isfinite(a) || !std::isfinite(b)) {
        step = 1;
        first = 1;
        last = 0;
        return;
    }
    if (b < a)
        std::swap(a, b);
    const double span = b - a;
    const double unit0 = span > 0 ? std::pow(10.0, std::floor(std::log10(span))) : 0;
    if (!(unit0 > 0) || !std::isfinite(unit0)) {
        step = 1;
        first = a;
        last = a;
        return;
    }
    static const double T[] = {0.2, 0.2, 0.5, 0.5, 1, 1, 1, 2, 2};
    double unit = unit0;
    // span / unit0 lies in [1, 10), so i runs from 0 to 8. Example: a 0 and b 3.7 give unit0 1, i
    // 2, step 0.5, first 0 and last 3.5.
    const int i = truncToInt(span / unit0) - 1;
    if (i >= 0 && i <= 8)
        unit = unit0 * T[i];
    step = unit;
    // The first and last multiples of the step that lie inside [a, b].
    first = std::ceil(a / step) * step;
    last = std::floor(b / step) * step;
}

QVector<double> ChCoord::ticks(double a, double b)
{
    double step, first, last;
    niceRange(a, b, step, first, last);
    QVector<double> result;
    if (!(first <= last))
        return result;
    // A span of one decade unit holds at most 51 ticks; the cap only guards against rounding.
    const double n = std::min(std::floor((last - first) / step + 1e-9), 1000.0);
    for (int k = 0; k <= int(n); k++)
        result.append(first + k * step);
    return result;
}

/*
 * Implements the bin cursor. The constructor clips the area to the image, bounds the half sizes
 * and picks positive steps, then restart puts the centre on the first bin. next moves the centre
 * along a row and, past x1, back to the row start one step down, setting newRow. countAlong counts
 * the same centres the walk visits.
 */
#include "analysis/analyzecond.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Larger than any detector; keeps every sum of positions and steps inside int.
constexpr int kMaxHalfSize = 1 << 24;

// Saturates a 64-bit sum to the int range instead of letting it wrap.
int clampToInt(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// An area end truncated toward zero and clipped to 0..limit; NaN counts as 0.
int areaEnd(double v, int limit)
{
    if (std::isnan(v))
        return 0;
    const double clipped = std::clamp(v, 0.0, double(std::max(limit, 0)));
    return int(clipped);
}

int halfSize(int h)
{
    // Taken in 64 bits so the magnitude of INT_MIN cannot overflow; e.g. -3 gives 3.
    const std::int64_t a = std::llabs(std::int64_t(h));
    return int(std::min<std::int64_t>(a, kMaxHalfSize));
}

int countAlong(int from, int to, int half, int step)
{
    // Room past the first centre, from + half, still below to; with from 0, to 10, half 1, step 3:
    // room 8, count 8 / 3 + 1 = 3 (centres 1, 4, 7).
    const std::int64_t room = std::int64_t(to) - from - half - 1;
    if (room < 0)
        return 1;
    return clampToInt(room / std::max(step, 1) + 1);
}

} // namespace

AnalyzeCond::AnalyzeCond(int width, int height, int halfWidth, int halfHeight, double x, double y, double w,
                         double h, int dx, int dy)
    : width(width), height(height), halfWidth(halfSize(halfWidth)), halfHeight(halfSize(halfHeight))
{
    x0 = areaEnd(x, width);
    x1 = areaEnd(x + w, width);
    if (x0 > x1)
        std::swap(x0, x1);
    y0 = areaEnd(y, height);
    y1 = areaEnd(y + h, height);
    if (y0 > y1)
        std::swap(y0, y1);
    // Without a step, bins lie side by side: a half width of 2 gives a step of 5.
    this->dx = dx > 0 ? dx : 2 * this->halfWidth + 1;
    this->dy = dy > 0 ? dy : 2 * this->halfHeight + 1;
    restart();
}

void AnalyzeCond::restart()
{
    cx = clampToInt(std::int64_t(x0) + halfWidth);
    cy = clampToInt(std::int64_t(y0) + halfHeight);
    newRow = true;
}

bool AnalyzeCond::next()
{
    newRow = false;
    // Steps set by hand to 0 or less would never end a walk.
    const std::int64_t nx = std::int64_t(cx) + std::max(dx, 1);
    if (nx < x1) {
        cx = int(nx);
        return true;
    }
    cx = clampToInt(std::int64_t(x0) + halfWidth);
    newRow = true;
    const std::int64_t ny = std::int64_t(cy) + std::max(dy, 1);
    // Compared unclamped, so a row beyond INT_MAX still ends the walk.
    cy = clampToInt(ny);
    return ny < y1;
}

void AnalyzeCond::fillBand(double *buffer, double value) const
{
    if (!buffer || width <= 0 || height <= 0)
        return;
    const std::int64_t hw = std::llabs(std::int64_t(halfWidth));
    const std::int64_t hh = std::llabs(std::int64_t(halfHeight));
    // Clipped to the buffer, so a bin at the edge writes only its pixels inside.
    const std::int64_t xa = std::max<std::int64_t>(cx - hw, 0);
    const std::int64_t xb = std::min<std::int64_t>(cx + hw, width - 1);
    const std::int64_t ya = std::max<std::int64_t>(cy - hh, 0);
    const std::int64_t yb = std::min<std::int64_t>(cy + hh, height - 1);
    for (std::int64_t yy = ya; yy <= yb; yy++) {
        double *row = buffer + yy * width;
        for (std::int64_t xx = xa; xx <= xb; xx++)
            row[xx] = value;
    }
}

int AnalyzeCond::binsPerRow() const
{
    return countAlong(x0, x1, halfWidth, dx);
}

int AnalyzeCond::binRows() const
{
    return countAlong(y0, y1, halfHeight, dy);
}

#pragma once

#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>

// Numbers typed into line edits: text that is not a finite number reads 0, so a mistyped field never
// carries NaN or an infinity into a computation or an integer conversion.
inline double fieldNumber(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

inline int fieldInt(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

// A number truncated toward zero to an int for display; NaN reads 0 and the rest is clamped to the int
// range first, so no conversion overflows.
inline int truncatedInt(double v)
{
    if (std::isnan(v))
        return 0;
    return int(std::trunc(std::clamp(v, double(INT_MIN), double(INT_MAX))));
}

// A number as the panels write it into a field: general format, six significant digits.
inline QString fieldText(double v)
{
    return QString::number(v, 'g', 6);
}

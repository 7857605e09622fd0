#pragma once

#include <QString>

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

// A number as the panels write it into a field: general format, six significant digits.
inline QString fieldText(double v)
{
    return QString::number(v, 'g', 6);
}

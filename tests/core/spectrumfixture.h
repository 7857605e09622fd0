#pragma once

#include "core/spectrum.h"

// A spectrum of the given points, added in order.
inline Spectrum spectrumOf(const QVector<QPointF> &pts)
{
    Spectrum s;
    for (const QPointF &p : pts)
        s.addPoint(p.x(), p.y());
    return s;
}

#pragma once

#include "core/spectrum.h"

#include <QByteArray>

#include <cmath>

// A spectrum of the given points, added in order.
inline Spectrum spectrumOf(const QVector<QPointF> &pts)
{
    Spectrum s;
    for (const QPointF &p : pts)
        s.addPoint(p.x(), p.y());
    return s;
}

// A plain spectrum file's text: an edge of 1 (a tanh step at 8950 eV) on a 1 eV grid from first to last eV.
// Its first edge estimate is 8949 eV, so its pre-edge lines are fitted to the points below 8939 eV and its
// post-edge lines to those from 8959 eV to the last but one.
inline QByteArray tanhEdgeText(int first, int last)
{
    QByteArray text;
    for (int e = first; e <= last; ++e)
        text += QByteArray::number(e) + ' ' + QByteArray::number(0.2 + 0.5 * std::tanh(e - 8950.0), 'g', 17) +
                '\n';
    return text;
}

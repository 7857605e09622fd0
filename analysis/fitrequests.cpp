#include "analysis/fitrequests.h"

void splitPoints(const QVector<QPointF> &points, std::vector<double> &x, std::vector<double> &y)
{
    x.clear();
    y.clear();
    for (const QPointF &p : points) {
        x.push_back(p.x());
        y.push_back(p.y());
    }
}

void lcfSampleOf(const XafsSpectrum &s, qmk::LcfSampleArrays &out)
{
    splitPoints(s.points, out.x, out.y);
    splitPoints(s.dNormPreBaseCurve.points, out.normX, out.normY);
    out.shift = s.useShift ? s.shift : 0.0;
    out.dE = s.dE;
    out.jump = s.dMut;
}

QSharedPointer<const qmk::LcfRefCurves> lcfCurvesOf(const XafsSpectrum &ref, double normShift)
{
    auto c = QSharedPointer<qmk::LcfRefCurves>::create();
    splitPoints(ref.dNormPreBaseCurve.points, c->preX, c->preBase);
    splitPoints(ref.dNormPostBaseCurve.points, c->postX, c->postBase);
    c->minX = ref.minX;
    c->maxX = ref.maxX;
    c->normShift = normShift;
    return c;
}

Spectrum BinSpectra::spectrum(int b) const
{
    Spectrum s;
    if (b < 0 || b >= bins() || !hasPoints[b])
        return s;
    const int n = energies.size();
    const double *values = mu.constData() + qint64(b) * n;
    s.points.reserve(n);
    for (int i = 0; i < n; ++i)
        s.addPoint(energies[i], values[i]);
    return s;
}

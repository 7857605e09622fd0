/*
 * Turns spectra into the flat x and y arrays the fitting code reads, and reads a scan row's packed
 * data back one bin at a time. splitPoints does every split. lcfCurvesOf returns a read-only
 * shared copy of a reference's base curves and their grids. lcfBin and spectrum find a bin at a
 * fixed offset in row-wide lists.
 */
#include "analysis/fitrequests.h"

void splitPoints(const QVector<QPointF> &points, std::vector<double> &x, std::vector<double> &y)
{
    const size_t n = size_t(points.size());
    x.resize(n);
    y.resize(n);
    const QPointF *p = points.constData();
    for (size_t i = 0; i < n; ++i) {
        x[i] = p[i].x();
        y[i] = p[i].y();
    }
}

void lcfSampleOf(const XafsSpectrum &s, qmk::LcfSampleArrays &out)
{
    splitPoints(s.points, out.x, out.y);
    splitPoints(s.dNormPreBaseCurve.points, out.normX, out.normY);
    // With the shift off, the fit sees the sample at a shift of 0.
    out.shift = s.useShift ? s.shift : 0.0;
    out.dE = s.dE;
    out.jump = s.dMut;
}

QSharedPointer<const qmk::LcfRefCurves> lcfCurvesOf(const XafsSpectrum &ref, double normShift)
{
    auto c = QSharedPointer<qmk::LcfRefCurves>::create();
    splitPoints(ref.dNormPreBaseCurve.points, c->preX, c->preBase);
    splitPoints(ref.dNormPostBaseCurve.points, c->postX, c->postBase);
    c->preGrid = qmk::CurveGrid::of(c->preX);
    c->postGrid = qmk::CurveGrid::of(c->postX);
    c->minX = ref.minX;
    c->maxX = ref.maxX;
    c->normShift = normShift;
    return c;
}

LcfBinResult ScanRowResult::lcfBin(int b) const
{
    LcfBinResult r;
    if (b < 0 || b >= lcfCount.size())
        return r;
    // Widened before multiplying so a large row cannot overflow int; for example, bin 2 with
    // stride 5 starts at entry 10.
    const qint64 at = qint64(b) * lcfStride;
    r.count = lcfCount[b];
    r.rows = lcfRows.constData() + at;
    r.coefs = lcfCoefs.constData() + at;
    r.amounts = lcfAmounts.constData() + at;
    r.exclusions = lcfExclusions.constData() + at;
    r.z = lcfZ[b];
    return r;
}

Spectrum BinSpectra::spectrum(int b) const
{
    Spectrum s;
    if (b < 0 || b >= bins() || !hasPoints[b])
        return s;
    const int n = energies.size();
    // mu holds the bins one after another: with 100 energies, bin 3's values are mu[300] to
    // mu[399].
    const double *values = mu.constData() + qint64(b) * n;
    s.points.reserve(n);
    for (int i = 0; i < n; ++i)
        s.addPoint(energies[i], values[i]);
    return s;
}

#include "core/spectrum.h"

#include "core/numbers.h"
#include "core/textfile.h"

#include <QFile>
#include <QTextStream>

void Spectrum::resetRange()
{
    minX = kEmptyMin;
    minY = kEmptyMin;
    maxX = kEmptyMax;
    maxY = kEmptyMax;
    minYIndex = kNoMinYIndex;
    maxYIndex = kNoMaxYIndex;
}

void Spectrum::clearPoints()
{
    points.clear();
    resetRange();
}

void Spectrum::resetScalars()
{
    use = true;
    resetRange();
    useShift = false;
    shift = 0;
    spare = 0;
}

template <typename YOf> double Spectrum::lookup(double x, YOf yOf) const
{
    const int n = points.size();
    if (n == 0)
        return 0;
    if (n == 1)
        return yOf(0);
    if (x <= shiftedX(0))
        return linearInterpolate(x, shiftedX(0), yOf(0), shiftedX(1), yOf(1));
    if (x >= shiftedX(n - 1))
        return linearInterpolate(x, shiftedX(n - 2), yOf(n - 2), shiftedX(n - 1), yOf(n - 1));
    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (x < shiftedX(mid))
            hi = mid;
        else
            lo = mid;
    }
    return linearInterpolate(x, shiftedX(lo), yOf(lo), shiftedX(hi), yOf(hi));
}

double Spectrum::valueAt(double x) const
{
    const QPointF *p = points.constData();
    return lookup(x, [p](int i) { return p[i].y(); });
}

double Spectrum::smoothedValueAt(double x) const
{
    if (smoothedY.size() != points.size())
        return 0;
    const double *s = smoothedY.constData();
    return lookup(x, [s](int i) { return s[i]; });
}

void Spectrum::smooth(int n)
{
    if (n < 0)
        n = 0; // a negative half width would index past the end
    const int count = points.size();
    smoothedY.resize(count);
    double *out = smoothedY.data();
    const QPointF *p = points.constData();
    double sum = 0;
    int inWindow = 0;
    for (int i = 0; i <= n && i < count; ++i) {
        sum += p[i].y();
        ++inWindow;
    }
    for (int l = 0; l < count; ++l) {
        out[l] = inWindow > 0 ? sum / inWindow : 0;
        if (l - n >= 0) {
            sum -= p[l - n].y();
            --inWindow;
        }
        if (l + n + 1 < count) {
            sum += p[l + n + 1].y();
            ++inWindow;
        }
    }
}

QStringList Spectrum::lineItems(const QString &line)
{
    return line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool Spectrum::read(const QString &fname)
{
    clearPoints();
    QFile file(fname);
    if (!openRegularFile(file, QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    TextLineReader reader(in);
    QString line;
    while (reader.readLine(line)) {
        const QStringList items = lineItems(line);
        if (items.size() < 2 || items.at(0).startsWith(QLatin1Char('#')))
            continue;
        addPoint(items.at(0).toDouble(), items.at(1).toDouble());
    }
    if (reader.refused())
        clearPoints();
    return !points.isEmpty();
}

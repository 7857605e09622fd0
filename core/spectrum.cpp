#include "core/spectrum.h"

#include "core/numbers.h"
#include "core/textfile.h"

#include <QTextStream>

#include <vector>

double interpolateTheLongWay(double q, double x1, double y1, double x2, double y2)
{
    return linearInterpolate(q, x1, y1, x2, y2);
}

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

double Spectrum::valueAt(double x) const
{
    const QPointF *p = points.constData();
    return curveValueAt(
        points.size(), x, [this](int i) { return shiftedX(i); }, [p](int i) { return p[i].y(); });
}

double Spectrum::smoothedValueAt(double x) const
{
    if (smoothedY.size() != points.size())
        return 0;
    const double *s = smoothedY.constData();
    return curveValueAt(
        points.size(), x, [this](int i) { return shiftedX(i); }, [s](int i) { return s[i]; });
}

void Spectrum::smooth(int n)
{
    const int count = points.size();
    std::vector<double> y(static_cast<size_t>(count));
    const QPointF *p = points.constData();
    for (int i = 0; i < count; ++i)
        y[size_t(i)] = p[i].y();
    smoothedY.resize(count);
    smoothValues(y.data(), count, n, smoothedY.data());
}

QStringList Spectrum::lineItems(const QString &line)
{
    return line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool Spectrum::read(const QString &fname)
{
    clearPoints();
    ReadFile file(fname);
    if (!file.open("Can't open", QIODevice::ReadOnly | QIODevice::Text))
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

/*
 * Reads plain two-column spectrum files into points and looks up values on the curve. read goes
 * through readPlain, which refuses non-finite values and falling energies line by line. Only when
 * the whole file passes does takePoints replace the points and recompute the ranges, so a refused
 * file leaves the spectrum untouched. valueAt and smoothedValueAt interpolate through shiftedX, so
 * the shift applies to every lookup. smooth fills smoothedY, which smoothedValueAt uses only while
 * its length matches the points.
 */
#include "core/spectrum.h"

#include "core/diagnostics.h"
#include "core/numbers.h"
#include "core/textfile.h"

#include <QTextStream>

#include <cmath>
#include <vector>

double interpolateTheLongWay(double q, double x1, double y1, double x2, double y2)
{
    return linearInterpolate(q, x1, y1, x2, y2);
}

void Spectrum::resetRange()
{
    // These are sentinels: any first point lies below kEmptyMin and above kEmptyMax, so widenRange
    // takes it as both extremes.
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
    // The ranges are reset here too; points and smoothedY are left as they are.
    use = true;
    resetRange();
    useShift = false;
    shift = 0;
    spare = 0;
}

double Spectrum::valueAt(double x) const
{
    const QPointF *p = points.constData();
    // Only x is shifted and y is read as stored, so a shift moves the curve along the energy axis.
    return curveValueAt(
        points.size(), x, [this](int i) { return shiftedX(i); }, [p](int i) { return p[i].y(); });
}

double Spectrum::smoothedValueAt(double x) const
{
    // A stale smoothed list, such as one left after new points were read without calling smooth,
    // gives 0 instead of an index past its end.
    if (smoothedY.size() != points.size())
        return 0;
    const double *s = smoothedY.constData();
    return curveValueAt(
        points.size(), x, [this](int i) { return shiftedX(i); }, [s](int i) { return s[i]; });
}

void Spectrum::smooth(int n)
{
    const int count = points.size();
    // y is copied into plain doubles for smoothValues. With n = 1, each value is the mean of a
    // point and its neighbours, and of two points at the ends.
    std::vector<double> y(static_cast<size_t>(count));
    const QPointF *p = points.constData();
    for (int i = 0; i < count; ++i)
        y[size_t(i)] = p[i].y();
    smoothedY.resize(count);
    smoothValues(y.data(), count, n, smoothedY.data());
}

QStringList Spectrum::lineItems(const QString &line)
{
    // simplified turns tabs and runs of blanks into single spaces. SkipEmptyParts makes a blank
    // line give an empty list.
    return line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool Spectrum::fileValue(const QString &item, int line, double &v, QString &fault)
{
    bool ok = false;
    v = item.toDouble(&ok);
    // The parse and finiteness must both hold, so a value that parses to an infinity or NaN is
    // refused like text.
    if (ok && std::isfinite(v))
        return true;
    // A line of text has no place in the reason whole.
    const QString shown = item.size() > 40 ? item.left(40) + QStringLiteral("...") : item;
    fault = QStringLiteral("line %1: \"%2\" is not a finite number").arg(line).arg(shown);
    return false;
}

bool Spectrum::inOrder(const QVector<QPointF> &before, int line, double x, QString &fault)
{
    // The first point always passes, and an energy equal to the one before it passes too.
    if (before.isEmpty() || x >= before.last().x())
        return true;
    fault = QStringLiteral("line %1: energy %2 is below the one before it, %3")
                .arg(line)
                .arg(x, 0, 'g', 10)
                .arg(before.last().x(), 0, 'g', 10);
    return false;
}

void Spectrum::takePoints(const QVector<QPointF> &taken)
{
    setPoints(
        taken.size(), [&taken](int i) { return taken[i].x(); }, [&taken](int i) { return taken[i].y(); });
}

bool Spectrum::readPlain(const QString &fname, QVector<QPointF> &out, QString &fault)
{
    out.clear();
    ReadFile file(fname);
    // The caller's line names the file and this reason: one line for one refusal.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        fault = file.errorString();
        return false;
    }
    QTextStream in(&file);
    TextLineReader reader(in);
    QString line;
    for (int lineNo = 1; reader.readLine(line); ++lineNo) {
        const QStringList items = lineItems(line);
        // Lines of fewer than two items and lines starting with # are skipped anywhere in the
        // file, including between data lines.
        if (items.size() < 2 || items.at(0).startsWith(QLatin1Char('#')))
            continue;
        // A title or the columns' names may stand above the data; once the data has begun, a line of two
        // items is a point, and one that is not is damage.
        bool isNumber = false;
        items.at(0).toDouble(&isNumber);
        // A line that does not start with a number counts as a title only before the first point;
        // after that, fileValue refuses it.
        if (out.isEmpty() && !isNumber)
            continue;
        double x = 0;
        double y = 0;
        if (!fileValue(items.at(0), lineNo, x, fault) || !fileValue(items.at(1), lineNo, y, fault) ||
            !inOrder(out, lineNo, x, fault))
            return false;
        out.append(QPointF(x, y));
    }
    // The refusal is checked after the loop, since readLine returning false may mean either the
    // end of the file or a refused read.
    if (reader.refused()) {
        fault = reader.reason();
        return false;
    }
    if (out.isEmpty()) {
        fault = QStringLiteral("holds no points");
        return false;
    }
    return true;
}

bool Spectrum::refuseRead(const QString &fname, const QString &fault, QString *why)
{
    if (why)
        *why = fault;
    else
        qCWarning(lcQmk) << "Can not read the spectrum file :" << fname << fault;
    return false;
}

bool Spectrum::read(const QString &fname, QString *why)
{
    QVector<QPointF> taken;
    QString fault;
    if (!readPlain(fname, taken, fault))
        return refuseRead(fname, fault, why);
    // This is reached only when the whole file passed, so the old points are replaced all at once.
    takePoints(taken);
    return true;
}

#pragma once

#include "core/numbers.h"

#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cmath>

// linearInterpolate(q, x1, y1, x2, y2) at a q equal to x1, a curve's own point, without its division
// where the result is y1 to the bit: x1 < x2 with a finite slope, whose product with the zero q - x1
// then adds nothing (a y1 of 0 goes the long way, as the sign of that zero would depend on the slope's).
// The long way kept out of line, so that callers do not compute its division on every call.
double interpolateTheLongWay(double q, double x1, double y1, double x2, double y2);
inline double interpolateAtPoint(double q, double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1;
    if (__builtin_expect(
            y1 != 0 && dx > 0 && dx <= 1.7976931348623157e308 && std::fabs(y2 - y1) <= dx * 1e300, 1))
        return y1;
    return interpolateTheLongWay(q, x1, y1, x2, y2);
}

// y at q on a curve of n points whose x and y come from xOf(i) and yOf(i): linear interpolation between the
// bracketing points (found by binary search), linear extrapolation from the first or last two points, the
// only point's y for one point, 0 for none.
template <class XOf, class YOf> double curveValueAt(int n, double q, XOf xOf, YOf yOf)
{
    if (n == 0)
        return 0;
    if (n == 1)
        return yOf(0);
    if (q <= xOf(0))
        return linearInterpolate(q, xOf(0), yOf(0), xOf(1), yOf(1));
    if (q >= xOf(n - 1))
        return linearInterpolate(q, xOf(n - 2), yOf(n - 2), xOf(n - 1), yOf(n - 1));
    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (q < xOf(mid))
            hi = mid;
        else
            lo = mid;
    }
    return linearInterpolate(q, xOf(lo), yOf(lo), xOf(hi), yOf(hi));
}

// The running mean of y over a window of n points on each side (cut at the ends) into out, both of count
// values; each(l, value) sees every value as it is made, so that a caller's own pass over them can share
// this one.
template <class Each> void smoothValues(const double *y, int count, int n, double *out, Each each)
{
    if (n < 0)
        n = 0; // a negative half width would index past the end
    double sum = 0;
    int inWindow = 0;
    for (int i = 0; i <= n && i < count; ++i) {
        sum += y[i];
        ++inWindow;
    }
    for (int l = 0; l < count; ++l) {
        const double v = inWindow > 0 ? sum / inWindow : 0;
        out[l] = v;
        each(l, v);
        if (l - n >= 0) {
            sum -= y[l - n];
            --inWindow;
        }
        if (l + n + 1 < count) {
            sum += y[l + n + 1];
            ++inWindow;
        }
    }
}
inline void smoothValues(const double *y, int count, int n, double *out)
{
    smoothValues(y, count, n, out, [](int, double) {});
}

// One curve of (x, y) points in ascending x (x an energy in eV), with the extremes seen while points
// were added, a smoothed copy of y and an energy shift that every lookup applies to x. Plain value.
class Spectrum {
public:
    static constexpr double kEmptyMin = 1e300;
    static constexpr double kEmptyMax = -1e300;
    static constexpr int kNoMinYIndex = -1879048193; // 0x8FFFFFFF
    static constexpr int kNoMaxYIndex = 1879048193;  // 0x70000001

    bool use = true;
    QVector<QPointF> points;
    double minX = kEmptyMin;
    double minY = kEmptyMin;
    double maxX = kEmptyMax;
    double maxY = kEmptyMax;
    int minYIndex = kNoMinYIndex;
    int maxYIndex = kNoMaxYIndex;
    QVector<double> smoothedY;
    bool useShift = false;
    double shift = 0;
    double spare = 0;

    void resetRange();
    void resetScalars();
    // Drops the points and the ranges seen while they were added.
    void clearPoints();
    // Appends and widens the ranges; strict comparisons keep the earliest of equal extremes.
    void addPoint(double x, double y)
    {
        points.append(QPointF(x, y));
        widenRange(x, y, points.size() - 1);
    }

    // The points become (x(i), y(i)) for i = 0 .. n - 1, with the ranges n calls of addPoint on an empty
    // spectrum leave, in the list's own storage (nothing allocated while it has room).
    template <class X, class Y> void setPoints(int n, X x, Y y)
    {
        clearPoints();
        points.resize(n);
        QPointF *p = points.data();
        for (int i = 0; i < n; ++i) {
            const double xi = x(i);
            const double yi = y(i);
            p[i] = QPointF(xi, yi);
            widenRange(xi, yi, i);
        }
    }

    // The points become those taken, with their ranges.
    void takePoints(const QVector<QPointF> &taken);

    // x of point i as every lookup sees it: minus the shift when the shift is on.
    double shiftedX(int i) const
    {
        const double x = points.constData()[i].x();
        return useShift ? x - shift : x;
    }

    double valueAt(double x) const;
    // Valid once smooth has run on the current points; 0 when the smoothed list does not match them.
    double smoothedValueAt(double x) const;
    void smooth(int n);

    // Plain two-column text file; true when at least one point was read. A refused file leaves the points
    // as they were and gives its reason in why, for the caller to name the file; without why, the line
    // "Can not read the spectrum file :" names it.
    bool read(const QString &fname, QString *why = nullptr);

    // A line of a spectrum file with its whitespace simplified, split at blanks.
    static QStringList lineItems(const QString &line);

protected:
    // The points of a plain spectrum file in file order; false, with the reason, when the file is refused.
    static bool readPlain(const QString &fname, QVector<QPointF> &out, QString &fault);
    // A value of data line `line`: false, with the fault, when the item is not a finite number.
    static bool fileValue(const QString &item, int line, double &v, QString &fault);
    // Whether energy x of data line `line` may follow the points read before it: no energy below the one
    // before it (equal ones are allowed), for the lookups take the points in ascending order.
    static bool inOrder(const QVector<QPointF> &before, int line, double x, QString &fault);
    // False for a refused file: its fault goes to why, for a caller that names the file itself, or without
    // why to the line "Can not read the spectrum file :" with the name.
    static bool refuseRead(const QString &fname, const QString &fault, QString *why);

private:
    // Selects rather than branches: on a noisy spectrum the branches would be mispredicted point after
    // point.
    void widenRange(double x, double y, int index)
    {
        minX = x < minX ? x : minX;
        maxX = x > maxX ? x : maxX;
        const bool lower = y < minY;
        const bool higher = y > maxY;
        minY = lower ? y : minY;
        minYIndex = lower ? index : minYIndex;
        maxY = higher ? y : maxY;
        maxYIndex = higher ? index : maxYIndex;
    }
};

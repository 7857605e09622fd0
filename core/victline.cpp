/*
 * Fits spectrum points over an energy range E1 <= E < E2 by least squares, either to a Victoreen
 * form in the wavelength (mode 0) or to a straight line (any other mode), and keeps the
 * coefficients, the range and an optional residual. A linear line can then be joined to another
 * line beyond one end of its range, by a Bezier curve sampled into points (joinMethod 2) or by a
 * cubic a0..a3 fitted to both ends. fit must come before genJoin, which reads mode, e1, e2 and
 * slope. evaluate and evaluateAt return the join past that end once joinValid is set, and the
 * model elsewhere. reset empties a line but hands its point vectors back.
 */
#include "core/victline.h"

#include "core/diagnostics.h"
#include "core/matrixtool.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The indices a fit visits: E1 <= E < E2, stopping at the first point at or above E2, even in an unsorted
// list. On ascending energies that is the index range [first, last).
struct IndexRange {
    int first, last;
};

// Binary search for the first index where stop holds, which assumes stop is false on a prefix and
// true after it, as on ascending energies; p.n when it never holds.
template <class Stop> int firstWhere(const FitPoints &p, Stop stop)
{
    return int(std::partition_point(p.x, p.x + p.n, [&](double E) { return !stop(E); }) - p.x);
}

IndexRange fitRange(const FitPoints &p, double E1, double E2)
{
    const int last = firstWhere(p, [E2](double E) { return E >= E2; });
    // Written as !(E < E1), the exact negation of the skip test in the unsorted walk below.
    const int first = firstWhere(p, [E1](double E) { return !(E < E1); });
    // With E1 above E2 last can fall before first; max makes the range empty rather than negative.
    return {first, std::max(first, last)};
}

template <typename Add> void forEachInFitRange(const FitPoints &p, double E1, double E2, Add add)
{
    if (p.ascending) {
        const IndexRange r = fitRange(p, E1, E2);
        for (int i = r.first; i < r.last; ++i)
            add(p.x[i], p.y[i]);
        return;
    }
    // Unsorted: points below E1 are skipped, but the first point at or above E2 ends the walk even
    // when later points lie in range.
    for (int i = 0; i < p.n; ++i) {
        const double E = p.x[i];
        if (E >= E2)
            break;
        if (E < E1)
            continue;
        add(E, p.y[i]);
    }
}

// The lines meet within reach of the join (u <= 1) or, for an inverted gap, not far behind it. Nearly
// parallel lines meet far away (u large and negative) and the curve would then reach absurd values.
bool bezierSpanUsable(double u)
{
    // For example X 30 past p over a span q - p of 10 gives u 1.5, which is refused.
    return u >= -1 && u <= 1;
}

} // namespace

void VictLine::reset()
{
    // The three vectors are moved out before the default assignment and moved back emptied, so the
    // assignment does not replace them with fresh ones; every other member returns to its default.
    QVector<QPointF> join = std::move(points);
    QVector<QPointF> control = std::move(controlPoints);
    QVector<double> smoothed = std::move(smoothedY);
    *this = VictLine();
    join.clear();
    control.clear();
    smoothed.clear();
    points = std::move(join);
    controlPoints = std::move(control);
    smoothedY = std::move(smoothed);
}

void VictLine::reserveJoin()
{
    // Sized for one Bezier join, its curve points and four control points, so generating it later
    // need not grow them.
    points.reserve(kBezierPoints);
    controlPoints.reserve(4);
}

bool VictLine::fit(const Spectrum &s, double E1, double E2, int fitMode)
{
    const int n = s.points.size();
    // Copies the shifted energies and the y values into plain arrays, checks once whether the
    // energies ascend, and fits those.
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] = s.shiftedX(i);
        y[size_t(i)] = s.points[i].y();
    }
    return fit(FitPoints{x.data(), y.data(), n, EnergyOrder::of(x.data(), n).ascending}, E1, E2, fitMode);
}

bool VictLine::fit(const FitPoints &p, double E1, double E2, int fitMode)
{
    // Mode and range are kept even when the fit fails: evaluate, the joins and crossesWithin read
    // them.
    mode = fitMode;
    e1 = E1;
    e2 = E2;
    fitOk = mode != 0 ? fitLinear(p, E1, E2) : fitVictoreen(p, E1, E2);
    return fitOk;
}

bool VictLine::fitVictoreen(const FitPoints &p, double E1, double E2)
{
    // p.n counts all points, not those in range; the count in range is checked after the sums.
    if (p.n < 4)
        return false;
    double N = 0, s3 = 0, s4 = 0, s6 = 0, s7 = 0, s8 = 0, sy = 0, s3y = 0, s4y = 0;
    forEachInFitRange(p, E1, E2, [&](double E, double y) {
        // l is the wavelength in Angstrom of energy E; the sums are those of the normal equations
        // for y = c0 + coefD l^3 + coefC l^4.
        const double l = kHcEvAngstrom / E;
        const double l3 = l * l * l;
        const double l4 = l3 * l;
        N += 1;
        s3 += l3;
        s4 += l4;
        s6 += l3 * l3;
        s7 += l3 * l4;
        s8 += l4 * l4;
        sy += y;
        s3y += l3 * y;
        s4y += l4 * y;
    });
    // Three unknowns need three points: fewer would let a singular system pass as a fit.
    if (N < 3)
        return false;
    // In plain arrays: a scan fits two lines per bin in any of its threads, and allocates nothing for them.
    FixedLinearSystem<3> sys;
    sys.setRow(0, {N, s3, s4}, sy);
    sys.setRow(1, {s3, s6, s7}, s3y);
    sys.setRow(2, {s4, s7, s8}, s4y);
    const bool ok = sys.solve();
    // Stored whether or not solve succeeded; ok tells the caller which.
    c0 = sys.unknown(0);
    coefD = sys.unknown(1);
    coefC = sys.unknown(2);
    // The Victoreen residual includes E2 itself (includeEnd true), the linear one does not.
    if (p.residual)
        residual(p, E1, E2, true);
    return ok;
}

bool VictLine::fitLinear(const FitPoints &p, double E1, double E2)
{
    if (p.n < 3)
        return false;
    double N = 0, sy = 0, se = 0, sey = 0, see = 0;
    forEachInFitRange(p, E1, E2, [&](double E, double y) {
        N += 1;
        sy += y;
        se += E;
        sey += E * y;
        see += E * E;
    });
    bool ok = false;
    // Fewer than two points define no line: slope 0 and c0 the sum of y, which is the one y for a
    // single point and 0 for none, and the fit reports failure.
    if (N < 2) {
        slope = 0;
        c0 = sy;
    } else {
        FixedLinearSystem<2> sys;
        // Normal equations of least squares for y = slope E + c0.
        sys.setRow(0, {see, se}, sey);
        sys.setRow(1, {se, N}, sy);
        ok = sys.solve();
        slope = sys.unknown(0);
        c0 = sys.unknown(1);
    }
    if (p.residual)
        residual(p, E1, E2, false);
    return ok;
}

void VictLine::residual(const FitPoints &p, double E1, double E2, bool includeEnd)
{
    // Root mean square of y minus modelAt over the range, into nPoints and rms; rms is 1 when no
    // point is in range.
    double sum = 0;
    int count = 0;
    const auto add = [&](int i) {
        const double d = p.y[i] - modelAt(p.x[i]);
        sum += d * d;
        ++count;
    };
    if (p.ascending) {
        // The points with E1 <= E and E < E2 (E <= E2 with the end) form one index range.
        const int first = firstWhere(p, [E1](double E) { return E >= E1; });
        // With the end, the first index above E2; without it, the first at or above E2.
        const int last = includeEnd ? firstWhere(p, [E2](double E) { return !(E <= E2); })
                                    : firstWhere(p, [E2](double E) { return !(E < E2); });
        for (int i = first; i < last; ++i)
            add(i);
    } else {
        // Unsorted: every point is tested, without the early stop of the fit's walk.
        for (int i = 0; i < p.n; ++i) {
            const double E = p.x[i];
            if (E >= E1 && (includeEnd ? E <= E2 : E < E2))
                add(i);
        }
    }
    nPoints = count;
    rms = count > 0 ? std::sqrt(sum / count) : 1;
}

double VictLine::evaluate(double E) const
{
    // Past the fit range on the join's side (above e2 for a join after the end, below e1
    // otherwise) the join replaces the model: the Bezier points through valueAt for method 2, else
    // the cubic in Horner form.
    if (joinValid && (joinAfterEnd ? E > e2 : E < e1)) {
        if (joinMethod == 2)
            return valueAt(E);
        return a0 + ((a3 * E + a2) * E + a1) * E;
    }
    return modelAt(E);
}

void VictLine::evaluateAt(const double *x, int n, bool ascending, double *out) const
{
    // Without a join, each energy takes the model of the mode: straightAt for a linear fit,
    // modelAt for a Victoreen one.
    if (!joinValid) {
        if (mode != 0) {
            for (int i = 0; i < n; ++i)
                out[i] = straightAt(x[i]);
        } else {
            for (int i = 0; i < n; ++i)
                out[i] = modelAt(x[i]);
        }
        return;
    }
    // Energies that ascend meet the join's points in order: its bracket moves forward instead of being
    // searched for every energy, which finds the same bracket where the join's energies never decrease.
    const int m = points.size();
    const QPointF *j = points.constData();
    // The walk needs ascending input, a Bezier join of at least two points and no useShift; the
    // loop then checks that the join's energies never decrease.
    bool walk = ascending && joinMethod == 2 && m >= 2 && !useShift;
    for (int k = 1; walk && k < m; ++k)
        walk = j[k].x() >= j[k - 1].x();
    if (!walk) {
        for (int i = 0; i < n; ++i)
            out[i] = evaluate(x[i]);
        return;
    }
    const double first = j[0].x();
    const double last = j[m - 1].x();
    int lo = 0;
    for (int i = 0; i < n; ++i) {
        const double E = x[i];
        if (!(joinAfterEnd ? E > e2 : E < e1)) {
            out[i] = modelAt(E);
        } else if (E <= first || E >= last) {
            out[i] = valueAt(E);
        } else {
            // lo only moves forward as E ascends; it stops with j[lo].x <= E < j[lo + 1].x, and E
            // < last keeps lo + 1 at most m - 1.
            while (j[lo + 1].x() <= E)
                ++lo;
            out[i] = linearInterpolate(E, j[lo].x(), j[lo].y(), j[lo + 1].x(), j[lo + 1].y());
        }
    }
}

bool VictLine::joinAllowed(const VictLine &other, JoinSide side) const
{
    // Only a linear line joins; on both sides the test is this line's slope above the other's.
    if (mode != 1)
        return false;
    return side == AfterEnd ? other.slope < slope : slope > other.slope;
}

double VictLine::meetingPoint(const VictLine &other, JoinSide side) const
{
    // Where this line meets a line through other's value at the end with other's slope; for
    // example p 10, line value 5 and slope 2, other value 9 and slope 1 give X = 10 - 4 / -1 = 14,
    // where both reach 13.
    if (side == AfterEnd) {
        const double p = e2;
        return p - (other.modelAt(p) - straightAt(p)) / (other.slope - slope);
    }
    const double a = other.e1;
    return a - (straightAt(a) - other.modelAt(a)) / (slope - other.slope);
}

void VictLine::genJoin(const VictLine &other, JoinSide side)
{
    if (joinMethod == 2)
        genBezierJoin(other, side);
    else
        genCorrectedInPost(other, side);
}

void VictLine::genBezierJoin(const VictLine &other, JoinSide side)
{
    joinValid = false;
    if (!joinAllowed(other, side))
        return;
    const double X = meetingPoint(other, side);
    QPointF P0, P1, P2, P3;
    if (side == AfterEnd) {
        const double p = e2;
        const double q = other.e2;
        if (q == p)
            return; // no span to bend over
        const double Lp = straightAt(p);
        const double Op = other.modelAt(p);
        // u is half the meeting point's distance from p in spans of q - p: p 10, q 20, X 14 give u
        // 0.2, k 0.2, and the end lowered by a tenth of the gap Op - Lp.
        const double u = 0.5 * (X - p) / (q - p);
        if (!bezierSpanUsable(u))
            return;
        const double k = 0.1 * u * (q - p);
        const double yq = other.modelAt(q) - u * (Op - Lp) / 2;
        P0 = QPointF(p, Lp);
        // The inner control points lie along each line's slope at distance k from the ends, so the
        // curve leaves P0 with this line's slope and reaches P3 with the other's.
        P1 = QPointF(p + k, Lp + slope * k);
        P2 = QPointF(q - k, yq - other.slope * k);
        P3 = QPointF(q, yq);
    } else {
        const double a = other.e1;
        const double b = e1;
        if (a == b)
            return;
        const double Lb = straightAt(b);
        const double Ob = other.modelAt(b);
        const double u = 0.5 * (X - b) / (a - b);
        if (!bezierSpanUsable(u))
            return;
        const double k = 0.1 * u * (a - b);
        const double y0 = other.modelAt(a) + u * (Lb - Ob) / 2;
        P0 = QPointF(a, y0);
        P1 = QPointF(a - k, y0 - other.slope * k);
        P2 = QPointF(b + k, Lb + slope * k);
        P3 = QPointF(b, Lb);
    }
    // Element by element, so that a line reused bin after bin keeps its storage.
    controlPoints.resize(4);
    controlPoints[0] = P0;
    controlPoints[1] = P1;
    controlPoints[2] = P2;
    controlPoints[3] = P3;

    clearPoints();
    points.reserve(kBezierPoints);
    double t = 0;
    // t is i / 100 up to rounding; the weights are the cubic Bernstein ones of P0 to P3.
    for (int i = 0; i < kBezierPoints; ++i) {
        const double s = 1 - t;
        const double w0 = s * s * s;
        const double w1 = 3 * s * s * t;
        const double w2 = 3 * s * t * t;
        const double w3 = t * t * t;
        addPoint(w0 * P0.x() + w1 * P1.x() + w2 * P2.x() + w3 * P3.x(),
                 w0 * P0.y() + w1 * P1.y() + w2 * P2.y() + w3 * P3.y());
        t += 0.01;
    }
    // Set only after a whole curve: every early return leaves the false set at the start.
    joinValid = true;
    joinAfterEnd = side == AfterEnd;
}

void VictLine::genCorrectedInPost(const VictLine &other, JoinSide side)
{
    joinValid = false;
    if (!joinAllowed(other, side))
        return;
    const double X = meetingPoint(other, side);
    // Rows: slope at the first end, slope at the second, value at the first, value at the second.
    double s1, s2, v1, v2, m, n;
    if (side == AfterEnd) {
        const double p = e2;
        const double q = other.e2;
        const double Lp = straightAt(p);
        const double Op = other.modelAt(p);
        const double Oq = other.modelAt(q);
        // With p 10, q 20, X 14, u is 0.4, and the end slope sq is 0.6 of the other's slope plus
        // 0.4 of this one's.
        const double u = (X - p) / (q - p);
        double vq, sq;
        if (q > X) {
            vq = Oq - (Op - Lp) * u;
            sq = other.slope * (1 - u) + slope * u;
        } else {
            vq = (Oq - Op + straightAt(q) + Lp) / 2;
            sq = other.slope;
        }
        m = p, n = q, s1 = slope, s2 = sq, v1 = Lp, v2 = vq;
    } else {
        const double a = other.e1;
        const double b = e1;
        const double Lb = straightAt(b);
        double h;
        // When the meeting point lies above a, the cubic starts on the other's model at m = 2a -
        // b, as far below a as b lies above it: a 10, b 12 give m 8.
        if (X > a) {
            m = 2 * a - b;
            h = other.modelAt(m);
        } else {
            m = a;
            h = (other.modelAt(a) + straightAt(a) + Lb - other.modelAt(b)) / 2;
        }
        n = b, s1 = other.slope, s2 = slope, v1 = h, v2 = Lb;
    }
    FixedLinearSystem<4> sys;
    // The rows fix the derivative and the value of a3 E^3 + a2 E^2 + a1 E + a0 at m and at n.
    sys.setRow(0, {3 * m * m, 2 * m, 1, 0}, s1);
    sys.setRow(1, {3 * n * n, 2 * n, 1, 0}, s2);
    sys.setRow(2, {m * m * m, m * m, m, 1}, v1);
    sys.setRow(3, {n * n * n, n * n, n, 1}, v2);
    sys.solve();
    // On a failed step the earlier a0..a3 stay and joinValid stays false.
    switch (sys.failedStep()) {
    case 1:
        qCDebug(lcQmk) << "make  LU (2) false in VictLine genCorrectedInPost";
        return;
    case 2:
        qCDebug(lcQmk) << "solve LV (2) false in VictLine genCorrectedInPost";
        return;
    case 3:
        qCDebug(lcQmk) << "solve UV (2) false in VictLine genCorrectedInPost";
        return;
    default:
        break;
    }
    a3 = sys.unknown(0);
    a2 = sys.unknown(1);
    a1 = sys.unknown(2);
    a0 = sys.unknown(3);
    joinValid = true;
    joinAfterEnd = side == AfterEnd;
}

bool VictLine::crossesWithin(const VictLine &other, double lo, double hi) const
{
    // Both lines must be linear fits (mode 1).
    if (mode != 1 || other.mode != 1)
        return false;
    if (slope != other.slope) {
        // Where the lines c0 + slope E meet: c0 1, slope 2 against c0 5, slope 1 give x 4, both at
        // 9; lines of equal slope count only when they coincide.
        const double x = -(c0 - other.c0) / (slope - other.slope);
        return x >= lo && x <= hi;
    }
    return c0 == other.c0;
}

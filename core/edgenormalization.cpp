#include "core/edgenormalization.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest positive rise from k to k + 1 over the window's points k, the first of equal ones.
struct LargestRise {
    int start, end;
    int c = 0;
    double best = 0;
    double previous = 0;
    void see(int l, double v)
    {
        const int k = l - 1;
        if (k >= start && k < end) {
            const double step = v - previous;
            const bool larger = step > best;
            best = larger ? step : best;
            c = larger ? k : c;
        }
        previous = v;
    }
};

} // namespace

void EdgeNormalization::setPoints(const double *rawX, const double *y, int n, bool useShift, double shift)
{
    const double *x = rawX;
    if (useShift) {
        m_ownX.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            m_ownX[size_t(i)] = rawX[i] - shift;
        x = m_ownX.data();
    }
    place(rawX, x, y, n, useShift, shift, EnergyOrder::of(x, n));
}

void EdgeNormalization::setPoints(const double *x, const double *y, int n, const EnergyOrder &order)
{
    place(x, x, y, n, false, 0, order);
}

void EdgeNormalization::place(const double *rawX, const double *x, const double *y, int n, bool useShift,
                              double shift, const EnergyOrder &order)
{
    m_raw = rawX;
    m_x = x;
    m_y = y;
    m_n = n;
    m_useShift = useShift;
    m_shift = shift;
    m_ascending = order.ascending;
    m_strictlyAscending = order.strictly;
}

void EdgeNormalization::setPoints(const Spectrum &s)
{
    const int n = s.points.size();
    m_ownRaw.resize(size_t(n));
    m_ownY.resize(size_t(n));
    const QPointF *p = s.points.constData();
    for (int i = 0; i < n; ++i) {
        m_ownRaw[size_t(i)] = p[i].x();
        m_ownY[size_t(i)] = p[i].y();
    }
    setPoints(m_ownRaw.data(), m_ownY.data(), n, s.useShift, s.shift);
}

void EdgeNormalization::reserve(int n)
{
    for (std::vector<double> *v : {&m_smoothed, &m_preAt, &m_postAt, &m_smAt, &m_rises})
        v->reserve(size_t(std::max(n, 0)));
}

void EdgeNormalization::run(int mode, double preEnd, double postStart, const SuggestElm &sElm, VictLine &pre,
                            VictLine &post, Residuals residuals)
{
    if (m_n == 0)
        return; // there is no first point to estimate the edge from
    // The smoothing and the search for its largest rise in one pass.
    LargestRise rise{0, 0};
    const bool search = edgeWindow(sElm, rise.start, rise.end);
    m_smoothed.resize(size_t(m_n));
    smoothValues(m_y, m_n, 2, m_smoothed.data(), [&rise](int l, double v) { rise.see(l, v); });
    midx = x(search ? rise.c : 0);
    fitBaseLines(midx, mode, preEnd, postStart, pre, post, residuals);
    evaluateLines(pre, post);
    midx = edgeOfEvaluatedLines(m_smoothed.data(), m_n);
    dMut = post.evaluate(midx) - pre.evaluate(midx);
}

void EdgeNormalization::applySuggestion(const SuggestElm &sElm, const VictLine &pre, const VictLine &post)
{
    if (!sElm.useElm)
        return;
    const bool outside = midx < sElm.edgeEV + sElm.dPreE || midx > sElm.edgeEV + sElm.dPostS;
    const bool inNoise = dMut < sElm.jumpFactor * pre.rms && dMut < sElm.jumpFactor * post.rms;
    if (outside || inNoise) {
        midx = sElm.edgeEV;
        dMut = 0;
    }
}

bool EdgeNormalization::edgeWindow(const SuggestElm &sElm, int &start, int &end) const
{
    const int n = m_n;
    start = 0;
    end = n - 1;
    if (sElm.useElm) {
        if (n < 2)
            return false;
        const double s = m_useShift ? m_shift : 0;
        const double lo = sElm.edgeEV + sElm.dPreE + s;
        const double hi = sElm.edgeEV + sElm.dPostS + s;
        const double *raw = m_raw;
        auto mid = [raw](int k) { return (raw[k] + raw[k + 1]) / 2; };
        start = n - 1;
        for (int k = 0; k < n - 1; ++k) {
            if (mid(k) > lo) {
                start = k;
                break;
            }
        }
        if (mid(0) > hi)
            return false;
        end = n - 1;
        for (int k = 1; k < n - 1; ++k) {
            if (mid(k) > hi) {
                end = k;
                break;
            }
        }
    }
    return end > start;
}

bool EdgeNormalization::fitBaseLines(double E0, int mode, double preEnd, double postStart, VictLine &pre,
                                     VictLine &post, Residuals residuals) const
{
    const int n = m_n;
    const FitPoints p{m_x, m_y, n, m_ascending, residuals == Residuals::Measured};
    const bool preOk = pre.fit(p, n > 0 ? x(0) : 0, E0 + preEnd, mode);
    const bool postOk = post.fit(p, E0 + postStart, n > 0 ? x(n - 1) : 0, mode);
    const double gap = post.evaluate(E0) - pre.evaluate(E0);
    if (gap < 0) {
        const double widen = 0.55 * std::fabs(gap);
        pre.c0 += widen;
        pre.a0 += widen;
        post.c0 -= widen;
        post.a0 -= widen;
    }
    pre.genJoin(post, VictLine::AfterEnd);
    post.genJoin(pre, VictLine::BeforeStart);
    return preOk && postOk;
}

void EdgeNormalization::evaluateLines(const VictLine &pre, const VictLine &post)
{
    m_preAt.resize(size_t(m_n));
    m_postAt.resize(size_t(m_n));
    pre.evaluateAt(m_x, m_n, m_ascending, m_preAt.data());
    post.evaluateAt(m_x, m_n, m_ascending, m_postAt.data());
}

double EdgeNormalization::edgeOfEvaluatedLines(const double *sm, int smSize)
{
    const int n = m_n;
    if (n < 3)
        return n > 0 ? x(0) : 0;
    // On energies in ascending order the smoothed lookup at a point's own energy interpolates between the
    // last point of that energy and the next one (at the first energy between the first two points, at
    // the last between the last two): the same arithmetic without the search, which dominates the cost
    // of normalisation. Repeated energies keep that path: points are asked for in order, so the end of
    // each run of equal energies is found once.
    const bool sorted = smSize == n && m_ascending;
    const double *xs = m_x;
    const double first = xs[0];
    const double last = xs[n - 1];
    int runEnd = -1;
    auto smoothedAtPoint = [&](int j) {
        const double q = xs[j];
        if (!sorted) {
            if (smSize != n)
                return 0.0;
            return curveValueAt(
                n, q, [xs](int i) { return xs[i]; }, [sm](int i) { return sm[i]; });
        }
        if (q >= last)
            return linearInterpolate(q, xs[n - 2], sm[n - 2], xs[n - 1], sm[n - 1]);
        int lo = 0; // q is the first energy here, as the energies ascend
        if (q > first) {
            if (runEnd < j) {
                runEnd = j;
                while (xs[runEnd + 1] == q) // stops before the last point, whose energy is larger
                    ++runEnd;
            }
            lo = runEnd;
        }
        // q is the energy of point lo itself.
        return interpolateAtPoint(q, xs[lo], sm[lo], xs[lo + 1], sm[lo + 1]);
    };
    // The smoothed value at every point first, then the search without branches on the data (a noisy
    // spectrum would mispredict them point after point). On energies that strictly ascend every point but
    // the last interpolates towards the next one, which gives its own smoothed value unless the values
    // are zero or too steep (interpolateAtPoint): checked for all points at once, then the values are used
    // where they are.
    const double *at = sm;
    double atLast = 0;
    bool ownValues = sorted && m_strictlyAscending;
    if (ownValues) {
        // A failure flagged in a double by selection alone, which the compiler does in vectors.
        double failed = 0;
        for (int j = 0; j < n - 1; ++j) {
            const double dx = xs[j + 1] - xs[j];
            const bool own = (sm[j] != 0) & (dx > 0) & (dx <= 1.7976931348623157e308) &
                             (std::fabs(sm[j + 1] - sm[j]) <= dx * 1e300);
            failed = own ? failed : 1.0;
        }
        ownValues = failed == 0;
        atLast = linearInterpolate(last, xs[n - 2], sm[n - 2], xs[n - 1], sm[n - 1]);
    }
    if (!ownValues) {
        m_smAt.resize(size_t(n));
        for (int j = 0; j < n; ++j)
            m_smAt[size_t(j)] = smoothedAtPoint(j);
        at = m_smAt.data();
        atLast = at[n - 1];
    }
    // The search in three passes that carry no value from point to point but a maximum: each point's
    // rise where the lines' mean lies strictly between its neighbours (0 elsewhere, and where it does not
    // rise), the largest of them, and the first point that has it, as one walk keeping the first strictly
    // larger rise finds it.
    const double *preAt = m_preAt.data();
    const double *postAt = m_postAt.data();
    m_rises.resize(size_t(n));
    double *rises = m_rises.data();
    const auto riseAt = [&](int i, double lower, double upper) {
        const double m = (postAt[i] + preAt[i]) / 2;
        const double d = upper - lower;
        rises[i] = (m > lower) & (m < upper) & (d > 0) ? d : 0.0;
    };
    for (int i = 1; i < n - 2; ++i)
        riseAt(i, at[i - 1], at[i + 1]);
    riseAt(n - 2, at[n - 3], atLast);
    // Four maxima side by side, so that each comparison waits for the one four points back; no rise is NaN.
    double top[4] = {0, 0, 0, 0};
    int i = 1;
    for (; i + 3 <= n - 2; i += 4)
        for (int k = 0; k < 4; ++k)
            top[k] = rises[i + k] > top[k] ? rises[i + k] : top[k];
    for (; i <= n - 2; ++i)
        top[0] = rises[i] > top[0] ? rises[i] : top[0];
    const double best = std::max(std::max(top[0], top[1]), std::max(top[2], top[3]));
    int b = 0;
    if (best > 0) {
        b = 1;
        while (rises[b] != best)
            ++b;
    }
    return x(b);
}

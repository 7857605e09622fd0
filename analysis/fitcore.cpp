#include "analysis/fitcore.h"

#include "core/matrixtool.h"
#include "core/numbers.h"
#include "core/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace qmk {

namespace {

// Index of the point whose cell contains energy e on the raw axis: the first i whose midpoint to the next
// point lies above e, else the last point (-1 without points).
int cellIndex(const double *x, int n, double e)
{
    for (int i = 0; i + 1 < n; ++i) {
        if ((x[i] + x[i + 1]) / 2 > e)
            return i;
    }
    return n - 1;
}

// Bracket of q strictly inside (x[0], x[n-1]): the last index lo with x[lo] <= q. On a grid (step > 0,
// strictly rising energies) it is the index the step gives, corrected by a point or two. Otherwise `lo`
// is the caller's starting guess: lookups at ascending energies move it forward a step or two instead of
// searching anew.
int bracket(const double *x, int n, double q, int lo, double step)
{
    if (step > 0) {
        lo = int(std::min((q - x[0]) / step, double(n - 2)));
        while (lo > 0 && !(x[lo] <= q))
            --lo;
        while (x[lo + 1] <= q)
            ++lo;
        return lo;
    }
    if (lo < 0 || lo > n - 2 || !(x[lo] <= q)) {
        lo = 0;
        int hi = n - 1;
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (q < x[mid])
                hi = mid;
            else
                lo = mid;
        }
        return lo;
    }
    while (x[lo + 1] <= q)
        ++lo;
    return lo;
}

double valueAt(const double *x, const double *y, int n, double q, int &lo, double step = 0)
{
    if (n <= 0)
        return 0;
    if (n == 1)
        return y[0];
    if (q <= x[0])
        return q == x[0] ? interpolateAtPoint(q, x[0], y[0], x[1], y[1])
                         : linearInterpolate(q, x[0], y[0], x[1], y[1]);
    if (!(q < x[n - 1])) // also a q that is not a number, as the binary search would end there
        return linearInterpolate(q, x[n - 2], y[n - 2], x[n - 1], y[n - 1]);
    lo = bracket(x, n, q, lo, step);
    // Sample energies often fall on a curve's own points (the fit curve's always do).
    return q == x[lo] ? interpolateAtPoint(q, x[lo], y[lo], x[lo + 1], y[lo + 1])
                      : linearInterpolate(q, x[lo], y[lo], x[lo + 1], y[lo + 1]);
}

} // namespace

double arrayValueAt(const double *x, const double *y, int n, double q)
{
    int lo = -1;
    return valueAt(x, y, n, q, lo);
}

CurveGrid CurveGrid::of(const std::vector<double> &x)
{
    CurveGrid g;
    const size_t n = x.size();
    if (n < 2)
        return g;
    double least = 0, most = 0;
    for (size_t i = 1; i < n; ++i) {
        const double gap = x[i] - x[i - 1];
        if (!(gap > 0) || !std::isfinite(gap))
            return g;
        least = i == 1 ? gap : std::min(least, gap);
        most = std::max(most, gap);
    }
    // Gaps of very different sizes would leave the first guess far from the point.
    if (most <= 2 * least)
        g.step = (x[n - 1] - x[0]) / double(n - 1);
    return g;
}

void LcfEngine::run(LcfMethod method, const LcfSampleArrays &s, const QVector<LcfRefSnapshot> &refs,
                    double sE0, double eE0, LcfOutcome &out)
{
    resetOutcome(out);
    // Nothing to fit, or (LCF only) a sample without edge jump: one 0 per row, no curve, no fit quality.
    if (s.x.empty() || refs.size() < 2 || (method == LcfMethod::Lcf && !(s.jump > 0))) {
        out.curveX.clear();
        out.curveY.clear();
        for (const LcfRefSnapshot &r : refs) {
            out.rows.append(r.row);
            out.coefs.append(0);
            out.amounts.append(0);
            out.exclusions.append(LcfExclusion::None);
        }
        return;
    }
    const bool mlcf = method == LcfMethod::Mlcf;
    const Windows w = selectReferences(refs, sE0, eE0);
    lookUpPreCurves(mlcf, s, refs, w, out);
    const bool fitted = solveNormalEquations(mlcf, s, out);
    if (!fitted && !m_used.empty())
        noteReferenceWithoutPoints(s, sE0, eE0, out);
    collectCoefficients(mlcf, s, fitted, out);
    noteExclusions(s, sE0, eE0, fitted, out);
    buildFitCurve(out);
    if (fitted)
        out.z = fitQuality(s, w, out);
}

void LcfSampleArrays::reserve(int points)
{
    for (std::vector<double> *v : {&x, &y, &normX, &normY})
        v->reserve(size_t(std::max(points, 0)));
}

void LcfOutcome::reserve(int points, int refs)
{
    rows.reserve(refs);
    coefs.reserve(refs);
    amounts.reserve(refs);
    exclusions.reserve(refs);
    curveX.reserve(size_t(std::max(points, 0)));
    curveY.reserve(size_t(std::max(points, 0)));
}

int lcfUsedReferences(const QVector<LcfRefSnapshot> &refs)
{
    return int(std::count_if(refs.cbegin(), refs.cend(),
                             [](const LcfRefSnapshot &r) { return r.used && r.curves; }));
}

int lcfOrder(LcfMethod method, int usedReferences)
{
    return usedReferences + LcfEngine::backgroundTerms(method == LcfMethod::Mlcf);
}

void LcfEngine::reserve(int points, int refs, int used, int order)
{
    const size_t n = size_t(std::max(points, 0));
    const size_t all = size_t(std::max(refs, 0));
    const size_t taking = size_t(std::max(used, 0));
    m_used.reserve(all);
    m_offset.reserve(all);
    m_preLo.reserve(all);
    m_postLo.reserve(all);
    m_row.reserve(size_t(std::max(order, 0)));
    m_unknowns.reserve(size_t(std::max(order, 0)));
    m_pre.reserve(n * taking);
    m_post.reserve(n * taking);
    for (std::vector<int> *v : {&m_fitPoints, &m_curvePoints, &m_plan.points, &m_plan.curvePoint})
        v->reserve(n);
    for (std::vector<double> *v : {&m_curveE, &m_atPointBound, &m_preCache.x, &m_plan.normX})
        v->reserve(n);
    if (order > kMostFixedOrder && (!m_sys || m_sys->size() != order))
        m_sys = std::make_unique<LinearSystem>(order);
}

// The fit curve's arrays are left to whoever sizes them next: buildFitCurve, or the early return of run.
void LcfEngine::resetOutcome(LcfOutcome &out)
{
    out.rows.resize(0);
    out.coefs.resize(0);
    out.amounts.resize(0);
    out.exclusions.resize(0);
    out.hasCurve = false;
    out.z = std::numeric_limits<double>::quiet_NaN();
    out.nanQuery = false;
    out.excluded = LcfExclusion::None;
    out.excludedRow = -1;
}

LcfEngine::Windows LcfEngine::selectReferences(const QVector<LcfRefSnapshot> &refs, double sE0, double eE0)
{
    m_used.clear();
    m_offset.clear();
    Windows w{sE0, eE0, 0, 1e300};
    for (const LcfRefSnapshot &r : refs) {
        if (!r.used || !r.curves)
            continue;
        m_used.push_back(&r);
        // The curves' energies are raw energies minus normShift, and a corrected sample energy E stands
        // for the raw reference energy E + shift: the shift is applied exactly once whenever the curves
        // were built.
        m_offset.push_back(r.shift - r.curves->normShift);
        const double a = r.curves->minX - r.shift;
        const double b = r.curves->maxX - r.shift;
        w.fitLo = std::max(w.fitLo, a);
        w.fitHi = std::min(w.fitHi, b);
        w.curveLo = std::max(w.curveLo, a);
        w.curveHi = std::min(w.curveHi, b);
    }
    // Sample energies ascend, so each curve keeps its own bracket between lookups.
    m_preLo.assign(m_used.size(), -1);
    m_postLo.assign(m_used.size(), -1);
    return w;
}

double LcfEngine::lookUp(int k, bool post, double e, LcfOutcome &out)
{
    const double q = e + m_offset[size_t(k)];
    if (std::isnan(q))
        out.nanQuery = true;
    const LcfRefCurves &c = *m_used[size_t(k)]->curves;
    return post ? valueAt(c.postX.data(), c.postBase.data(), int(c.postX.size()), q, m_postLo[size_t(k)],
                          c.postGrid.step)
                : valueAt(c.preX.data(), c.preBase.data(), int(c.preX.size()), q, m_preLo[size_t(k)],
                          c.preGrid.step);
}

namespace {

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

bool LcfEngine::preCacheHolds(const LcfSampleArrays &s, const QVector<LcfRefSnapshot> &refs,
                              const Windows &w) const
{
    const PreCache &c = m_preCache;
    if (!c.valid || c.refs.size() != refs.size() || c.x.size() != s.x.size() ||
        !sameBits(c.shiftAndDE, s.shift + s.dE) || !sameBits(c.w.fitLo, w.fitLo) ||
        !sameBits(c.w.fitHi, w.fitHi) || !sameBits(c.w.curveLo, w.curveLo) ||
        !sameBits(c.w.curveHi, w.curveHi))
        return false;
    for (int i = 0; i < refs.size(); ++i) {
        const LcfRefSnapshot &a = c.refs[i];
        const LcfRefSnapshot &b = refs[i];
        if (a.row != b.row || a.used != b.used || !sameBits(a.shift, b.shift) || a.curves != b.curves)
            return false;
    }
    return s.x.empty() || std::memcmp(c.x.data(), s.x.data(), s.x.size() * sizeof(double)) == 0;
}

void LcfEngine::lookUpPreCurves(bool mlcf, const LcfSampleArrays &s, const QVector<LcfRefSnapshot> &refs,
                                const Windows &w, LcfOutcome &out)
{
    const int N = int(s.x.size());
    const int n = int(m_used.size());
    const double shiftAndDE = s.shift + s.dE;
    PreCache &c = m_preCache;
    if (preCacheHolds(s, refs, w)) {
        out.nanQuery = out.nanQuery || c.nanQuery;
    } else {
        // The (mu - pre) / (post - pre) values of every reference at every sample point that the fit or
        // the curve needs, looked up once.
        m_pre.resize(size_t(N) * size_t(n));
        m_fitPoints.clear();
        m_curvePoints.clear();
        m_curveE.clear();
        m_curveRises = true;
        for (int i = 0; i < N; ++i) {
            const double e = s.x[size_t(i)] - shiftAndDE;
            const bool inFit = w.inFit(e);
            const bool inCurve = w.inCurve(e);
            if (inFit || inCurve) {
                for (int k = 0; k < n; ++k)
                    m_pre[size_t(i) * n + k] = lookUp(k, false, e, out);
            }
            if (inFit)
                m_fitPoints.push_back(i);
            if (inCurve) {
                if (!m_curveE.empty() && !(m_curveE.back() < e))
                    m_curveRises = false;
                m_curvePoints.push_back(i);
                m_curveE.push_back(e);
            }
        }
        m_atPointBound.resize(m_curveE.size());
        for (size_t m = 0; m + 1 < m_curveE.size(); ++m) {
            const double dx = m_curveE[m + 1] - m_curveE[m];
            m_atPointBound[m] = dx > 0 && dx <= 1.7976931348623157e308 ? dx * 1e300 : -1.0;
        }
        ++m_preGeneration;
        c.valid = true;
        c.refs = refs;
        c.x.assign(s.x.begin(), s.x.end());
        c.shiftAndDE = shiftAndDE;
        c.w = w;
        c.nanQuery = out.nanQuery;
        c.hasPost = false;
    }
    if (mlcf && !c.hasPost) {
        // The MLCF curves at the points of the fit window, in sample order from fresh brackets, as the
        // sums take them.
        m_postLo.assign(m_used.size(), -1);
        m_post.resize(size_t(N) * size_t(n));
        for (const int i : m_fitPoints) {
            const double e = s.x[size_t(i)] - shiftAndDE;
            for (int k = 0; k < n; ++k)
                m_post[size_t(i) * n + k] = lookUp(k, true, e, out);
        }
        c.hasPost = true;
        c.nanQuery = out.nanQuery;
    }
}

namespace {

// Two doubles that one instruction adds or multiplies lane by lane: each lane's operation is the
// scalar one, so a sum kept in a lane is the sum kept alone.
typedef double DoublePair __attribute__((vector_size(16)));

// The terms of the normal equations of order N: upper triangle row by row, then the right-hand side
// (factor N: the value y); an odd count ends with a spare term.
template <int N> struct NormalTerms {
    static constexpr int count = N * (N + 1) / 2 + N;
    static constexpr int pairs = (count + 1) / 2;
    int a[2 * pairs] = {};
    int c[2 * pairs] = {};
    constexpr NormalTerms()
    {
        int t = 0;
        for (int i = 0; i < N; ++i) {
            for (int j = i; j < N; ++j) {
                a[t] = i;
                c[t++] = j;
            }
        }
        for (int i = 0; i < N; ++i) {
            a[t] = i;
            c[t++] = N;
        }
        for (; t < 2 * pairs; ++t) {
            a[t] = 0;
            c[t] = 0;
        }
    }
};

} // namespace

// Sums the normal equations of the points in the fit window: each entry of the upper triangle (the
// matrix is symmetric) sums its terms point after point in sample order, whatever holds it. A row is
// the background terms (MLCF: 1 and the energy) and the references' values looked up before.
template <int N, bool Mlcf> void LcfEngine::solveFixed(const LcfSampleArrays &s, LcfOutcome &out)
{
    constexpr int first = Mlcf ? 2 : 0;
    constexpr int n = N - first;
    constexpr NormalTerms<N> terms;
    DoublePair sums[terms.pairs] = {};
    const double shiftAndDE = s.shift + s.dE;
    const double *values = Mlcf ? m_post.data() : m_pre.data();
    const size_t normCount = s.normY.size();
    for (const int i : m_fitPoints) {
        const double *v = values + size_t(i) * size_t(n);
        double r[N + 1];
        if (Mlcf) {
            r[0] = 1;
            r[1] = s.x[size_t(i)] - shiftAndDE;
            r[N] = s.y[size_t(i)];
        } else {
            r[N] = size_t(i) < normCount ? s.normY[size_t(i)] : 0.0;
        }
        for (int k = 0; k < n; ++k)
            r[first + k] = v[k];
        for (int q = 0; q < terms.pairs; ++q) {
            const DoublePair x = {r[terms.a[2 * q]], r[terms.a[2 * q + 1]]};
            const DoublePair y = {r[terms.c[2 * q]], r[terms.c[2 * q + 1]]};
            sums[q] += x * y;
        }
    }
    const auto sum = [&](int t) { return sums[t / 2][t % 2]; };
    FixedLinearSystem<N> sys;
    int t = 0;
    for (int a = 0; a < N; ++a) {
        for (int c = a; c < N; ++c, ++t) {
            sys.A[a][c] = sum(t);
            sys.A[c][a] = sum(t);
        }
    }
    for (int a = 0; a < N; ++a)
        sys.b[a] = sum(t++);
    if (!sys.solve())
        noteSingular(sys.zeroPivot(), Mlcf, out);
    for (int i = 0; i < N; ++i)
        m_unknowns[size_t(i)] = sys.unknown(i);
}

void LcfEngine::solveGeneral(bool mlcf, const LcfSampleArrays &s, LcfOutcome &out)
{
    const int n = int(m_used.size());
    const int first = backgroundTerms(mlcf);
    const int order = n + first;
    if (!m_sys || m_sys->size() != order)
        m_sys = std::make_unique<LinearSystem>(order);
    double **A = m_sys->A;
    double *b = m_sys->b;
    MatrixTool::zeroMatrix(order, A);
    MatrixTool::zeroVector(order, b);
    m_row.resize(size_t(order));
    double *r = m_row.data();
    const double shiftAndDE = s.shift + s.dE;
    const double *values = mlcf ? m_post.data() : m_pre.data();
    for (const int i : m_fitPoints) {
        double y;
        if (mlcf) {
            y = s.y[size_t(i)];
            r[0] = 1;
            r[1] = s.x[size_t(i)] - shiftAndDE;
        } else {
            y = size_t(i) < s.normY.size() ? s.normY[size_t(i)] : 0.0;
        }
        const double *v = values + size_t(i) * size_t(n);
        for (int k = 0; k < n; ++k)
            r[first + k] = v[k];
        for (int a = 0; a < order; ++a) {
            const double ra = r[a];
            double *arow = A[a];
            for (int c = a; c < order; ++c)
                arow[c] += ra * r[c];
            b[a] += ra * y;
        }
    }
    for (int a = 1; a < order; ++a) {
        for (int c = 0; c < a; ++c)
            A[a][c] = A[c][a];
    }
    if (!m_sys->solve())
        noteSingular(m_sys->zeroPivot(), mlcf, out);
    for (int i = 0; i < order; ++i)
        m_unknowns[size_t(i)] = m_sys->unknown(i);
}

void LcfEngine::noteSingular(int zeroPivot, bool mlcf, LcfOutcome &out) const
{
    // A singular system leaves whatever unknowns the substitutions produce; the reference whose column
    // found no pivot is named, the numbers stay.
    const int k = zeroPivot - backgroundTerms(mlcf);
    if (k >= 0 && k < int(m_used.size())) {
        out.excluded = LcfExclusion::Singular;
        out.excludedRow = m_used[size_t(k)]->row;
    }
}

bool LcfEngine::solveNormalEquations(bool mlcf, const LcfSampleArrays &s, LcfOutcome &out)
{
    const int n = int(m_used.size());
    const int order = n + backgroundTerms(mlcf);
    if (m_fitPoints.empty() || n == 0)
        return false;
    m_unknowns.resize(size_t(order));
    // MLCF has two unknowns besides at least one reference.
    const bool fixed = withFixedOrder<kMostFixedOrder>(order, [&](auto fixedOrder) {
        constexpr int N = decltype(fixedOrder)::value;
        if (!mlcf)
            solveFixed<N, false>(s, out);
        else if constexpr (N >= 3)
            solveFixed<N, true>(s, out);
    });
    if (!fixed)
        solveGeneral(mlcf, s, out);
    return true;
}

namespace {

// Whether a point of the sample, taken back by its shift and dE, lies within lo to hi.
bool holdsAPointWithin(const LcfSampleArrays &s, double lo, double hi)
{
    const double shiftAndDE = s.shift + s.dE;
    return std::any_of(s.x.cbegin(), s.x.cend(), [&](double x) {
        const double e = x - shiftAndDE;
        return lo <= e && e <= hi;
    });
}

} // namespace

void LcfEngine::noteReferenceWithoutPoints(const LcfSampleArrays &s, double sE0, double eE0,
                                           LcfOutcome &out) const
{
    double lo = sE0;
    double hi = eE0;
    if (!holdsAPointWithin(s, lo, hi))
        return;
    for (const LcfRefSnapshot *r : m_used) {
        lo = std::max(lo, r->curves->minX - r->shift);
        hi = std::min(hi, r->curves->maxX - r->shift);
        if (!holdsAPointWithin(s, lo, hi)) {
            out.excluded = LcfExclusion::NoPoints;
            out.excludedRow = r->row;
            return;
        }
    }
}

void LcfEngine::noteExclusions(const LcfSampleArrays &s, double sE0, double eE0, bool fitted,
                               LcfOutcome &out) const
{
    const int n = int(m_used.size());
    out.exclusions.fill(LcfExclusion::None, n);
    if (fitted) {
        const int k = out.excluded == LcfExclusion::Singular ? out.rows.indexOf(out.excludedRow) : -1;
        if (k >= 0 && k < n)
            out.exclusions[k] = LcfExclusion::Singular;
        return;
    }
    // Nothing was fitted: no reference took part. Each is told by its own energy range.
    for (int k = 0; k < n; ++k) {
        const LcfRefSnapshot &r = *m_used[size_t(k)];
        const double lo = std::max(sE0, r.curves->minX - r.shift);
        const double hi = std::min(eE0, r.curves->maxX - r.shift);
        out.exclusions[k] = holdsAPointWithin(s, lo, hi) ? LcfExclusion::NoFit : LcfExclusion::NoPoints;
    }
}

void LcfEngine::collectCoefficients(bool mlcf, const LcfSampleArrays &s, bool fitted, LcfOutcome &out) const
{
    const int n = int(m_used.size());
    const int first = backgroundTerms(mlcf);
    for (int k = 0; k < n; ++k) {
        const double c = fitted ? m_unknowns[size_t(first + k)] : 0.0;
        out.rows.append(m_used[size_t(k)]->row);
        out.coefs.append(c);
    }
    if (mlcf) {
        // Negative contributions are dropped; fractions are shares of what remains.
        double sum = 0;
        for (double &c : out.coefs) {
            if (c < 0)
                c = 0;
            if (c > 0)
                sum += c;
        }
        for (double &c : out.coefs) {
            out.amounts.append(c);
            c = sum > 0 ? c / sum : 0.0;
        }
    } else {
        // No jump owes nothing to any reference, whatever the fit of a curve without a jump gave.
        for (double c : out.coefs)
            out.amounts.append(s.jump > 0 ? c * s.jump : 0.0);
    }
}

namespace {

// The fit curve's values at the given sample points (ascending indices): the sum of coefficient times
// reference value, reference after reference. N > 0 fixes the number of references for the compiler.
template <int N>
void curveValues(const int *points, size_t count, const double *pre, size_t n, const double *coefs,
                 double *cy)
{
    const size_t refs = N > 0 ? size_t(N) : n;
    const auto value = [&](const double *p) {
        double v = 0;
        for (size_t k = 0; k < refs; ++k)
            v += coefs[k] * p[k];
        return v;
    };
    if (count > 0 && size_t(points[count - 1] - points[0]) == count - 1) { // a run of points
        const double *p = pre + size_t(points[0]) * refs;
        for (size_t m = 0; m < count; ++m)
            cy[m] = value(p + m * refs);
        return;
    }
    for (size_t m = 0; m < count; ++m)
        cy[m] = value(pre + size_t(points[m]) * refs);
}

} // namespace

void LcfEngine::buildFitCurve(LcfOutcome &out) const
{
    const size_t n = m_used.size();
    const size_t count = m_curvePoints.size();
    out.hasCurve = true;
    out.curveX.assign(m_curveE.begin(), m_curveE.end());
    out.curveY.resize(count);
    const auto fill = [&](auto fixed) {
        curveValues<decltype(fixed)::value>(m_curvePoints.data(), count, m_pre.data(), n,
                                            out.coefs.constData(), out.curveY.data());
    };
    if (!withFixedOrder<4>(int(n), fill))
        fill(std::integral_constant<int, 0>());
}

void LcfEngine::planQuality(const LcfSampleArrays &s, const Windows &w)
{
    QualityPlan &p = m_plan;
    const size_t M = s.normX.size();
    if (p.valid && p.generation == m_preGeneration && sameBits(p.dE, s.dE) && p.normX.size() == M &&
        (M == 0 || std::memcmp(p.normX.data(), s.normX.data(), M * sizeof(double)) == 0))
        return;
    p.points.clear();
    p.curvePoint.clear();
    // The sample's energies usually are the curve's own, met in order: walk along the curve to them. On
    // a strictly rising curve the bracket of a curve point's energy is that point's interval, whatever a
    // search starts from; the last point and everything else take the search.
    const double *cx = m_curveE.data();
    const int nc = int(m_curveE.size());
    int m = 0;
    for (size_t j = 1; j + 1 < M; ++j) {
        const double e = s.normX[j] - s.dE;
        if (!w.inFit(e))
            continue;
        int at = -1;
        if (m_curveRises) {
            while (m < nc && cx[m] < e)
                ++m;
            if (m + 1 < nc && cx[m] == e)
                at = m;
        }
        p.points.push_back(int(j));
        p.curvePoint.push_back(at);
    }
    p.valid = true;
    p.generation = m_preGeneration;
    p.normX.assign(s.normX.begin(), s.normX.end());
    p.dE = s.dE;
}

double LcfEngine::fitQuality(const LcfSampleArrays &s, const Windows &w, const LcfOutcome &out)
{
    // Mean squared relative misfit over the inner points of the normalised sample inside the fit window,
    // compared at the corrected energies on which the curve lies; NaN when no point counts.
    planQuality(s, w);
    const double *cx = out.curveX.data();
    const double *cy = out.curveY.data();
    const int nc = int(out.curveX.size());
    const double *bound = m_atPointBound.data();
    const int *points = m_plan.points.data();
    const int *curvePoint = m_plan.curvePoint.data();
    const int terms = int(m_plan.points.size());
    double sum = 0;
    int bracketLo = -1;
    for (int t = 0; t < terms; ++t) {
        const size_t j = size_t(points[t]);
        const double yj = s.normY[j];
        if (yj == 0) {
            sum += 1;
            continue;
        }
        const int m = curvePoint[t];
        double fit;
        if (m >= 0) {
            // interpolateAtPoint with the gap's part of its test done once per curve
            const double y1 = cy[m];
            const double y2 = cy[m + 1];
            fit = y1 != 0 && std::fabs(y2 - y1) <= bound[m]
                      ? y1
                      : linearInterpolate(s.normX[j] - s.dE, cx[m], y1, cx[m + 1], y2);
        } else {
            fit = valueAt(cx, cy, nc, s.normX[j] - s.dE, bracketLo);
        }
        const double d = (fit - yj) / yj;
        sum += d * d;
    }
    if (terms == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return sum / terms / int(s.x.size());
}

void analyzeElements(const double *x, const double *y, int n, double shift,
                     const QVector<ElemRowSettings> &rows, int mainT, const ElemBackground &bg,
                     ElemsOutcome &out)
{
    QVector<double> *lists[] = {&out.jumps,    &out.dMut0,     &out.dMutN, &out.mutPlus,
                                &out.mutMinus, &out.edgeShift, &out.roi,   &out.nroi};
    out.rows.resize(0);
    for (QVector<double> *l : lists)
        l->resize(0);

    for (const ElemRowSettings &r : rows) {
        // The spectrum's shift moves its energies once: raw energy = E + shift.
        const double muP = arrayValueAt(x, y, n, r.e0 + r.dE + shift);
        const double muM = arrayValueAt(x, y, n, r.e0 - r.dE + shift);
        const double j = muP - muM;
        out.rows.append(r.row);
        out.jumps.append(j);
        if (!(j > r.thDMut)) {
            out.dMut0.append(bg.dMut);
            out.mutPlus.append(bg.dMut);
            out.mutMinus.append(bg.dMut);
            out.edgeShift.append(bg.dE);
            out.roi.append(bg.roi);
            out.nroi.append(bg.nroi);
            continue;
        }
        const int a = cellIndex(x, n, r.e0 - r.dE + shift);
        const int b = cellIndex(x, n, r.e0 + r.dE + shift);
        const double mid = (muP + muM) / 2;
        double sum = 0;
        int cnt = 0;
        for (int i = std::max(a, 0); i < b; ++i) {
            if (y[i] < mid && mid <= y[i + 1]) { // rising crossings only
                sum += ((x[i] - shift) + (x[i + 1] - shift)) / 2;
                ++cnt;
            }
        }
        const double edgeShift = cnt > 0 ? sum / cnt - r.e0 : 0.0;

        const int i0 = cellIndex(x, n, r.roiStart + shift);
        const int i1 = cellIndex(x, n, r.roiEnd + shift);
        double roi = 0;
        if (i1 > i0) {
            double s = 0;
            for (int i = i0; i < i1; ++i)
                s += y[i] - muM;
            roi = s / (i1 - i0);
        }
        double nroi;
        if (r.noNeg && roi < 0) {
            roi = bg.roi;
            nroi = bg.nroi;
        } else {
            nroi = roi / j;
        }
        out.dMut0.append(j);
        out.mutPlus.append(muP);
        out.mutMinus.append(muM);
        out.edgeShift.append(edgeShift);
        out.roi.append(roi);
        out.nroi.append(nroi);
    }
    if (rows.isEmpty())
        return;
    double d = mainT >= 0 && mainT < out.dMut0.size() ? out.dMut0[mainT] : 1.0;
    if (d == 0)
        d = 1;
    for (double v : out.dMut0)
        out.dMutN.append(v / d);
}

double cosine(double sab, double saa, double sbb)
{
    if (!(saa > 0) || !(sbb > 0))
        return 0;
    const double c = sab / std::sqrt(saa * sbb);
    return std::isfinite(c) ? c : 0.0;
}

double elemsCorrelation(const ElemsOutcome &out, const QVector<ElemRowSettings> &rows)
{
    double saa = 0, sbb = 0, sab = 0;
    for (int k = 0; k < out.rows.size() && k < out.dMutN.size(); ++k) {
        const int row = out.rows[k];
        // Row numbers index the settings the request carried, in panel order.
        if (row < 0 || row >= rows.size() || !rows[row].corUse)
            continue;
        const double a = out.dMutN[k];
        const double b = rows[row].stdRatio;
        saa += a * a;
        sbb += b * b;
        sab += a * b;
    }
    return cosine(sab, saa, sbb);
}

} // namespace qmk

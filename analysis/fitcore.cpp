#include "analysis/fitcore.h"

#include "core/matrixtool.h"
#include "core/numbers.h"
#include "core/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
        for (const LcfRefSnapshot &r : refs) {
            out.rows.append(r.row);
            out.coefs.append(0);
            out.amounts.append(0);
        }
        return;
    }
    const bool mlcf = method == LcfMethod::Mlcf;
    const Windows w = selectReferences(refs, sE0, eE0);
    lookUpPreCurves(s, refs, w, out);
    const bool fitted = solveNormalEquations(mlcf, s, w, out);
    if (!fitted && !m_used.empty())
        noteReferenceWithoutPoints(s, sE0, eE0, out);
    collectCoefficients(mlcf, s, fitted, out);
    buildFitCurve(s, w, out);
    if (fitted)
        out.z = fitQuality(s, w, out);
}

void LcfEngine::resetOutcome(LcfOutcome &out)
{
    out.rows.resize(0);
    out.coefs.resize(0);
    out.amounts.resize(0);
    out.hasCurve = false;
    out.curveX.clear();
    out.curveY.clear();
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

void LcfEngine::lookUpPreCurves(const LcfSampleArrays &s, const QVector<LcfRefSnapshot> &refs,
                                const Windows &w, LcfOutcome &out)
{
    if (preCacheHolds(s, refs, w)) {
        out.nanQuery = out.nanQuery || m_preCache.nanQuery;
        return;
    }
    // The (mu - pre) / (post - pre) values of every reference at every sample point that the fit or the
    // curve needs, looked up once.
    const int N = int(s.x.size());
    const int n = int(m_used.size());
    const double shiftAndDE = s.shift + s.dE;
    m_pre.resize(size_t(N) * size_t(n));
    for (int i = 0; i < N; ++i) {
        const double e = s.x[size_t(i)] - shiftAndDE;
        if (w.inFit(e) || w.inCurve(e)) {
            for (int k = 0; k < n; ++k)
                m_pre[size_t(i) * n + k] = lookUp(k, false, e, out);
        }
    }
    PreCache &c = m_preCache;
    c.valid = true;
    c.refs = refs;
    c.x.assign(s.x.begin(), s.x.end());
    c.shiftAndDE = shiftAndDE;
    c.w = w;
    c.nanQuery = out.nanQuery;
}

namespace {

// Adds row r of the normal equations of order N times itself to the upper triangle of A and r times y to
// b. Each entry sums its terms point after point in the same order whatever holds it.
template <int N> struct NormalSums {
    double A[N][N] = {};
    double b[N] = {};
    void add(const double *r, double y, int)
    {
        for (int a = 0; a < N; ++a) {
            const double ra = r[a];
            for (int c = a; c < N; ++c)
                A[a][c] += ra * r[c];
            b[a] += ra * y;
        }
    }
    void store(double **to, double *tb, int) const
    {
        for (int a = 0; a < N; ++a) {
            for (int c = a; c < N; ++c)
                to[a][c] = A[a][c];
            tb[a] = b[a];
        }
    }
};

// Any order: the sums in the system itself.
struct SystemSums {
    double **A;
    double *b;
    void add(const double *r, double y, int order)
    {
        for (int a = 0; a < order; ++a) {
            const double ra = r[a];
            double *arow = A[a];
            for (int c = a; c < order; ++c)
                arow[c] += ra * r[c];
            b[a] += ra * y;
        }
    }
    void store(double **, double *, int) const {}
};

} // namespace

template <class Sums>
int LcfEngine::sumNormalEquations(Sums &sums, bool mlcf, const LcfSampleArrays &s, const Windows &w,
                                  LcfOutcome &out)
{
    const int N = int(s.x.size());
    const int n = int(m_used.size());
    const int first = backgroundTerms(mlcf);
    const int order = n + first;
    double *row = m_row.data();
    const double shiftAndDE = s.shift + s.dE;
    int counted = 0;
    for (int i = 0; i < N; ++i) {
        const double e = s.x[size_t(i)] - shiftAndDE;
        if (!w.inFit(e))
            continue;
        double y;
        if (mlcf) {
            y = s.y[size_t(i)];
            row[0] = 1;
            row[1] = e;
        } else {
            y = size_t(i) < s.normY.size() ? s.normY[size_t(i)] : 0.0;
        }
        // An LCF row is the references' values looked up before, read where they are (a copy read back
        // at once would stall on its own stores).
        const double *r = m_pre.data() + size_t(i) * size_t(n);
        if (mlcf) {
            for (int k = 0; k < n; ++k)
                row[first + k] = lookUp(k, true, e, out);
            r = row;
        }
        sums.add(r, y, order);
        ++counted;
    }
    sums.store(m_sys->A, m_sys->b, order);
    return counted;
}

bool LcfEngine::solveNormalEquations(bool mlcf, const LcfSampleArrays &s, const Windows &w, LcfOutcome &out)
{
    const int n = int(m_used.size());
    const int first = backgroundTerms(mlcf);
    const int order = n + first;
    if (!m_sys || m_sys->size() != order)
        m_sys = std::make_unique<LinearSystem>(order);
    double **A = m_sys->A;
    MatrixTool::zeroMatrix(order, A);
    MatrixTool::zeroVector(order, m_sys->b);
    m_row.resize(size_t(order));
    // The normal matrix is symmetric: its upper triangle is summed and mirrored once below. Small orders
    // sum in local variables, which the compiler keeps in registers.
    int counted = 0;
    const auto fixed = [&](auto sums) { return sumNormalEquations(sums, mlcf, s, w, out); };
    switch (order) {
    case 1:
        counted = fixed(NormalSums<1>());
        break;
    case 2:
        counted = fixed(NormalSums<2>());
        break;
    case 3:
        counted = fixed(NormalSums<3>());
        break;
    case 4:
        counted = fixed(NormalSums<4>());
        break;
    case 5:
        counted = fixed(NormalSums<5>());
        break;
    case 6:
        counted = fixed(NormalSums<6>());
        break;
    default: {
        SystemSums sums{A, m_sys->b};
        counted = sumNormalEquations(sums, mlcf, s, w, out);
        break;
    }
    }
    for (int a = 1; a < order; ++a) {
        for (int b = 0; b < a; ++b)
            A[a][b] = A[b][a];
    }
    if (counted == 0 || n == 0)
        return false;
    // A singular system leaves whatever unknowns the substitutions produce; the reference whose column
    // found no pivot is named, the numbers stay.
    if (!m_sys->solve()) {
        const int k = m_sys->zeroPivot() - first;
        if (k >= 0 && k < n) {
            out.excluded = LcfExclusion::Singular;
            out.excludedRow = m_used[size_t(k)]->row;
        }
    }
    return true;
}

void LcfEngine::noteReferenceWithoutPoints(const LcfSampleArrays &s, double sE0, double eE0,
                                           LcfOutcome &out) const
{
    const double shiftAndDE = s.shift + s.dE;
    double lo = sE0;
    double hi = eE0;
    const auto holdsAPoint = [&] {
        return std::any_of(s.x.cbegin(), s.x.cend(), [&](double x) {
            const double e = x - shiftAndDE;
            return lo <= e && e <= hi;
        });
    };
    if (!holdsAPoint())
        return;
    for (const LcfRefSnapshot *r : m_used) {
        lo = std::max(lo, r->curves->minX - r->shift);
        hi = std::min(hi, r->curves->maxX - r->shift);
        if (!holdsAPoint()) {
            out.excluded = LcfExclusion::NoPoints;
            out.excludedRow = r->row;
            return;
        }
    }
}

void LcfEngine::collectCoefficients(bool mlcf, const LcfSampleArrays &s, bool fitted, LcfOutcome &out) const
{
    const int n = int(m_used.size());
    const int first = backgroundTerms(mlcf);
    for (int k = 0; k < n; ++k) {
        const double c = fitted ? m_sys->unknown(first + k) : 0.0;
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
        const double j = std::max(0.0, s.jump);
        for (double c : out.coefs)
            out.amounts.append(c * j);
    }
}

void LcfEngine::buildFitCurve(const LcfSampleArrays &s, const Windows &w, LcfOutcome &out) const
{
    const int N = int(s.x.size());
    const int n = int(m_used.size());
    const double shiftAndDE = s.shift + s.dE;
    out.hasCurve = true;
    // Sized once and cut to the points the curve covers.
    out.curveX.resize(size_t(N));
    out.curveY.resize(size_t(N));
    double *cx = out.curveX.data();
    double *cy = out.curveY.data();
    const double *coefs = out.coefs.constData();
    size_t m = 0;
    for (int i = 0; i < N; ++i) {
        const double e = s.x[size_t(i)] - shiftAndDE;
        if (!w.inCurve(e))
            continue;
        double v = 0;
        const double *pre = m_pre.data() + size_t(i) * size_t(n);
        for (int k = 0; k < n; ++k)
            v += coefs[k] * pre[k];
        cx[m] = e;
        cy[m] = v;
        ++m;
    }
    out.curveX.resize(m);
    out.curveY.resize(m);
}

double LcfEngine::fitQuality(const LcfSampleArrays &s, const Windows &w, const LcfOutcome &out)
{
    // Mean squared relative misfit over the inner points of the normalised sample inside the fit window,
    // compared at the corrected energies on which the curve lies; NaN when no point counts.
    const int M = int(s.normX.size());
    double sum = 0;
    int terms = 0;
    int bracketLo = -1;
    for (int j = 1; j + 1 < M; ++j) {
        const double e = s.normX[size_t(j)] - s.dE;
        if (!w.inFit(e))
            continue;
        const double yj = s.normY[size_t(j)];
        if (yj == 0) {
            sum += 1;
        } else {
            const double fit =
                valueAt(out.curveX.data(), out.curveY.data(), int(out.curveX.size()), e, bracketLo);
            const double d = (fit - yj) / yj;
            sum += d * d;
        }
        ++terms;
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

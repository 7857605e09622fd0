#include "analysis/fitcore.h"

#include "core/globals.h"
#include "core/matrixtool.h"

#include <algorithm>
#include <cmath>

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

// Bracket of q strictly inside (x[0], x[n-1]): the last index lo with x[lo] <= q. `lo` is the caller's
// starting guess; lookups at ascending energies move it forward a step or two instead of searching anew.
int bracket(const double *x, int n, double q, int lo)
{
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

double valueAt(const double *x, const double *y, int n, double q, int &lo)
{
    if (n <= 0)
        return 0;
    if (n == 1)
        return y[0];
    if (q <= x[0])
        return linearInterpolate(q, x[0], y[0], x[1], y[1]);
    if (!(q < x[n - 1])) // also a q that is not a number, as the binary search would end there
        return linearInterpolate(q, x[n - 2], y[n - 2], x[n - 1], y[n - 1]);
    lo = bracket(x, n, q, lo);
    return linearInterpolate(q, x[lo], y[lo], x[lo + 1], y[lo + 1]);
}

} // namespace

double arrayValueAt(const double *x, const double *y, int n, double q)
{
    int lo = -1;
    return valueAt(x, y, n, q, lo);
}

void LcfEngine::run(LcfMethod method, const LcfSampleArrays &s, const QVector<LcfRefSnapshot> &refs,
                    double sE0, double eE0, LcfOutcome &out)
{
    out.rows.resize(0);
    out.coefs.resize(0);
    out.amounts.resize(0);
    out.hasCurve = false;
    out.curveX.clear();
    out.curveY.clear();
    out.z = std::numeric_limits<double>::quiet_NaN();
    out.nanQuery = false;

    const int N = int(s.x.size());
    const int R = refs.size();
    const bool mlcf = method == LcfMethod::Mlcf;
    auto zeroPerRow = [&] {
        for (int r = 0; r < R; ++r) {
            out.rows.append(refs[r].row);
            out.coefs.append(0);
            out.amounts.append(0);
        }
    };
    // Nothing to fit, or (LCF only) a sample without edge jump: one 0 per row, no curve, no fit quality.
    if (N == 0 || R < 2 || (method == LcfMethod::Lcf && !(s.jump > 0))) {
        zeroPerRow();
        return;
    }

    m_used.clear();
    m_offset.clear();
    double lo = sE0;
    double hi = eE0;
    double t = 0;
    double o = 1e300;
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
        lo = std::max(lo, a);
        hi = std::min(hi, b);
        t = std::max(t, a);
        o = std::min(o, b);
    }
    const int n = int(m_used.size());
    const int first = mlcf ? 2 : 0;
    const int order = n + first;

    // Sample energies ascend, so each curve keeps its own bracket between lookups.
    m_preLo.assign(size_t(n), -1);
    m_postLo.assign(size_t(n), -1);
    auto lookup = [&](int k, bool post, double e) {
        const double q = e + m_offset[size_t(k)];
        if (std::isnan(q))
            out.nanQuery = true;
        const LcfRefCurves &c = *m_used[size_t(k)]->curves;
        return post ? valueAt(c.postX.data(), c.postBase.data(), int(c.postX.size()), q, m_postLo[size_t(k)])
                    : valueAt(c.preX.data(), c.preBase.data(), int(c.preX.size()), q, m_preLo[size_t(k)]);
    };
    // The (mu - pre) / (post - pre) values of every reference at every sample point that the fit or the
    // curve needs, looked up once.
    const double shiftAndDE = s.shift + s.dE;
    m_pre.resize(size_t(N) * size_t(n));
    for (int i = 0; i < N; ++i) {
        const double e = s.x[size_t(i)] - shiftAndDE;
        if ((lo <= e && e <= hi) || (t <= e && e <= o)) {
            for (int k = 0; k < n; ++k)
                m_pre[size_t(i) * n + k] = lookup(k, false, e);
        }
    }

    if (!m_sys || m_sys->size() != order)
        m_sys = std::make_unique<LinearSystem>(order);
    double **A = m_sys->A;
    double *bv = m_sys->b;
    MatrixTool::zeroMatrix(order, A);
    MatrixTool::zeroVector(order, bv);
    m_row.resize(size_t(order));
    int counted = 0;
    for (int i = 0; i < N; ++i) {
        const double e = s.x[size_t(i)] - shiftAndDE;
        if (!(lo <= e && e <= hi))
            continue;
        double y;
        if (mlcf) {
            y = s.y[size_t(i)];
            m_row[0] = 1;
            m_row[1] = e;
        } else {
            y = size_t(i) < s.normY.size() ? s.normY[size_t(i)] : 0.0;
        }
        for (int k = 0; k < n; ++k)
            m_row[size_t(first + k)] = mlcf ? lookup(k, true, e) : m_pre[size_t(i) * n + k];
        // The normal matrix is symmetric: fill its upper triangle here and mirror it once below.
        for (int a = 0; a < order; ++a) {
            const double ra = m_row[size_t(a)];
            double *arow = A[a];
            for (int b = a; b < order; ++b)
                arow[b] += ra * m_row[size_t(b)];
            bv[a] += ra * y;
        }
        ++counted;
    }
    for (int a = 1; a < order; ++a) {
        for (int b = 0; b < a; ++b)
            A[a][b] = A[b][a];
    }
    const bool fitted = counted > 0 && n > 0;
    if (fitted) {
        // A singular system leaves whatever unknowns the substitutions produce; they are not checked.
        m_sys->solve();
    }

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

    out.hasCurve = true;
    for (int i = 0; i < N; ++i) {
        const double e = s.x[size_t(i)] - shiftAndDE;
        if (!(t <= e && e <= o))
            continue;
        double v = 0;
        for (int k = 0; k < n; ++k)
            v += out.coefs[k] * m_pre[size_t(i) * n + k];
        out.curveX.push_back(e);
        out.curveY.push_back(v);
    }

    if (!fitted)
        return;
    // Fit quality: mean squared relative misfit over the inner points of the normalised sample inside the
    // window, compared at the corrected energies on which the curve lies.
    const int M = int(s.normX.size());
    double sum = 0;
    int terms = 0;
    int curveLo = -1;
    for (int j = 1; j + 1 < M; ++j) {
        const double e = s.normX[size_t(j)] - s.dE;
        if (!(lo <= e && e <= hi))
            continue;
        const double yj = s.normY[size_t(j)];
        if (yj == 0) {
            sum += 1;
        } else {
            const double fit =
                valueAt(out.curveX.data(), out.curveY.data(), int(out.curveX.size()), e, curveLo);
            const double d = (fit - yj) / yj;
            sum += d * d;
        }
        ++terms;
    }
    if (terms > 0)
        out.z = sum / terms / N;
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

} // namespace qmk

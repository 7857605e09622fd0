#pragma once

#include "core/matrixtool.h"

#include <QMetaType>
#include <QSharedPointer>
#include <QVector>

#include <limits>
#include <memory>
#include <vector>

// The numerical core of the fitting worker: linear combination fits (LCF, the earlier LCF, MLCF) of one
// sample against reference curves, and the element analysis by edge jumps. It works on contiguous arrays
// and immutable reference snapshots, so it needs no widget and can run in any thread; the worker adapts
// spectra to it and carries the results back.
namespace qmk {

// y at q on ascending x: binary search, linear interpolation inside, linear extrapolation beyond both
// ends, the mean of the two y values where two points share one x; 0 without points.
double arrayValueAt(const double *x, const double *y, int n, double q);

// How the energies of a curve are spaced: strictly rising, about `step` apart (0: not strictly rising,
// or fewer than two points). A look-up on such a curve starts at the index the step gives and needs no
// search.
struct CurveGrid {
    double step = 0;
    static CurveGrid of(const std::vector<double> &x);
};

// The normalised curves of one reference spectrum. Built once when the reference is (re)normalised and
// then shared, never changed, by every request that uses it.
struct LcfRefCurves {
    std::vector<double> preX, preBase;   // (mu - pre) / (post - pre), the LCF basis
    std::vector<double> postX, postBase; // (mu - post) / (post - pre), the MLCF basis
    CurveGrid preGrid, postGrid;         // set with the curves (CurveGrid::of)
    double minX = 1e300;                 // raw energy range of the reference's points
    double maxX = -1e300;
    double normShift = 0; // energy shift in force when the curves were built (their x are raw x minus it)
};

// One reference row as a request sees it: its number in the panel, whether it takes part, its energy
// shift (DeltaE) and its curves.
struct LcfRefSnapshot {
    int row = -1;
    bool used = false;
    double shift = 0;
    QSharedPointer<const LcfRefCurves> curves;
};

// The sample of one fit: raw points, the energies and values of its (mu - pre) / (post - pre) curve, its
// energy shift (0 when off), energy correction dE and edge jump J.
struct LcfSampleArrays {
    std::vector<double> x, y;
    std::vector<double> normX, normY;
    double shift = 0;
    double dE = 0;
    double jump = 0;
    // Room for samples of up to `points` points. May throw std::bad_alloc.
    void reserve(int points);
};

enum class LcfMethod { Lcf, LcfOld, Mlcf };

// Why a used reference could not take part in a fit; its numbers are then whatever the method gives.
enum class LcfExclusion {
    None,
    NoPoints, // with its energy range, no point of the sample lay in the fit window
    Singular, // its curve made the normal equations singular: zero over the window, or a combination of
              // the references before it
    NoFit,    // it could, but the energy ranges of the references together left no point to fit
};

// The references that take part in a fit (used, with curves), and the unknowns of its normal equations.
int lcfUsedReferences(const QVector<LcfRefSnapshot> &refs);
int lcfOrder(LcfMethod method, int usedReferences);

// What one fit produced. rows[k] is the panel row that coefs[k] and amounts[k] belong to.
struct LcfOutcome {
    QVector<int> rows;
    QVector<double> coefs;
    QVector<double> amounts;
    bool hasCurve = false; // false: the caller's fit curve stays as it is
    std::vector<double> curveX, curveY;
    double z = std::numeric_limits<double>::quiet_NaN(); // not a number when nothing was fitted
    bool nanQuery = false; // a reference was looked up at an energy that is not a number
    LcfExclusion excluded = LcfExclusion::None;
    int excludedRow = -1; // the panel row of the first reference that could not take part
    // Entry by entry (rows[k]): why that reference could not take part, None where it did. No entry of a
    // fit that was not made took part.
    QVector<LcfExclusion> exclusions;
    // Room for fits of samples of up to `points` points against `refs` references. May throw
    // std::bad_alloc.
    void reserve(int points, int refs);
};

// Runs the fits; keeps its work arrays between calls so that a scan allocates nothing per bin once the
// sizes have settled.
class LcfEngine {
public:
    LcfEngine() = default;
    LcfEngine(const LcfEngine &) = delete;
    LcfEngine &operator=(const LcfEngine &) = delete;

    void run(LcfMethod method, const LcfSampleArrays &s, const QVector<LcfRefSnapshot> &refs, double sE0,
             double eE0, LcfOutcome &out);
    // Room for runs on samples of up to `points` points against up to `refs` references, `used` of them
    // taking part, in normal equations of up to `order` unknowns (exactly `order` beyond
    // kMostFixedOrder), so that they allocate nothing: a scan takes it before its bins are fitted. May
    // throw std::bad_alloc.
    void reserve(int points, int refs, int used, int order);
    // Normal equations up to this order are solved in fixed-size arrays.
    static constexpr int kMostFixedOrder = 6;

    // MLCF fits a linear background (constant and slope) ahead of the references.
    static int backgroundTerms(bool mlcf) { return mlcf ? 2 : 0; }

private:
    // The sample energies the fit counts (fitLo..fitHi: the request's window within every used
    // reference's range) and those the fit curve covers (curveLo..curveHi: within every used reference).
    struct Windows {
        double fitLo, fitHi;
        double curveLo, curveHi;
        bool inFit(double e) const { return fitLo <= e && e <= fitHi; }
        bool inCurve(double e) const { return curveLo <= e && e <= curveHi; }
    };

    static void resetOutcome(LcfOutcome &out);
    // Keeps the used rows with their lookup offsets and finds the windows.
    Windows selectReferences(const QVector<LcfRefSnapshot> &refs, double sE0, double eE0);
    // Curve value of used reference k at corrected energy e (the MLCF curve when post).
    double lookUp(int k, bool post, double e, LcfOutcome &out);
    // Finds the points in the windows and looks the references up at them, unless the cache holds them.
    void lookUpPreCurves(bool mlcf, const LcfSampleArrays &s, const QVector<LcfRefSnapshot> &refs,
                         const Windows &w, LcfOutcome &out);
    // Accumulates and solves the normal equations; false when nothing was fitted.
    bool solveNormalEquations(bool mlcf, const LcfSampleArrays &s, LcfOutcome &out);
    // The normal equations of order N summed in local variables (registers) and solved in plain arrays.
    template <int N, bool Mlcf> void solveFixed(const LcfSampleArrays &s, LcfOutcome &out);
    // Any order: the sums and the solve in a LinearSystem.
    void solveGeneral(bool mlcf, const LcfSampleArrays &s, LcfOutcome &out);
    void noteSingular(int zeroPivot, bool mlcf, LcfOutcome &out) const;
    // Names the used reference that leaves no point of the sample in the fit window: the window narrows
    // reference by reference as selectReferences narrows it. None when the request's own window holds no
    // point. Called only when nothing was counted.
    void noteReferenceWithoutPoints(const LcfSampleArrays &s, double sE0, double eE0, LcfOutcome &out) const;
    void collectCoefficients(bool mlcf, const LcfSampleArrays &s, bool fitted, LcfOutcome &out) const;
    // The exclusions of the entries collected.
    void noteExclusions(const LcfSampleArrays &s, double sE0, double eE0, bool fitted, LcfOutcome &out) const;
    void buildFitCurve(LcfOutcome &out) const;
    double fitQuality(const LcfSampleArrays &s, const Windows &w, const LcfOutcome &out);

    // The reference values looked up for the last sample, kept while the next sample has the same
    // energies, correction and references: every bin of a scan without an energy-shift map does.
    struct PreCache {
        bool valid = false;
        QVector<LcfRefSnapshot> refs; // holds the curves, so that their addresses stay theirs
        std::vector<double> x;
        double shiftAndDE = 0;
        Windows w{0, 0, 0, 0};
        bool nanQuery = false;
        bool hasPost = false; // m_post is filled (MLCF)
    };
    bool preCacheHolds(const LcfSampleArrays &s, const QVector<LcfRefSnapshot> &refs, const Windows &w) const;

    std::vector<const LcfRefSnapshot *> m_used;
    std::vector<double> m_offset; // per used row: lookup energy = E + offset
    std::vector<double> m_row;
    // Per sample point and used reference, of the cached sample: the LCF curves' values at the points in
    // either window, the MLCF curves' values at those in the fit window.
    std::vector<double> m_pre, m_post;
    std::vector<int> m_fitPoints;   // the cached sample's points in the fit window, in sample order
    std::vector<int> m_curvePoints; // those in the curve's range
    std::vector<double> m_curveE;   // their corrected energies: the fit curve's x
    bool m_curveRises = false;      // which rise strictly
    // Per curve point but the last: where interpolateAtPoint at the point may take the point's own value
    // (a gap of finite positive width), its bound on the rise to the next point, else -1.
    std::vector<double> m_atPointBound;
    PreCache m_preCache;
    unsigned m_preGeneration = 0; // counts the fills of the cache

    // The points the fit quality compares, kept while the normalised sample's energies and correction
    // and the cached points stay the same: each inner point in the fit window with the curve point at
    // its energy that needs no search (-1: look the curve up).
    struct QualityPlan {
        bool valid = false;
        unsigned generation = 0;
        std::vector<double> normX;
        double dE = 0;
        std::vector<int> points, curvePoint;
    };
    void planQuality(const LcfSampleArrays &s, const Windows &w);
    QualityPlan m_plan;
    std::vector<int> m_preLo, m_postLo;
    std::vector<double> m_unknowns; // of the last solve, in the order of the normal equations
    // The normal equations of an order without fixed-size code, kept while the order stays the same.
    std::unique_ptr<LinearSystem> m_sys;
};

// Settings of one element row read for an element request.
struct ElemRowSettings {
    int row = -1;
    double e0 = 0;  // expected edge energy, eV
    double dE = 20; // jump = mu(E0 + dE) - mu(E0 - dE)
    double roiStart = 7000;
    double roiEnd = 7005;
    double thDMut = 0.1; // rows whose jump is not above it get the background values
    bool noNeg = true;   // a negative ROI is replaced by the background
    // The row's part in the correlation of a bin's relative jumps with the standard ratios.
    bool corUse = false;
    double stdRatio = 1.0;
};

// Background values of the element analysis.
struct ElemBackground {
    double dMut = 0;
    double dE = 0;
    double roi = -1;
    double nroi = -1;
};

// Per-row results of one element request, in row order; rows[k] is the panel row of entry k.
struct ElemsOutcome {
    QVector<int> rows;
    QVector<double> jumps; // the measured jump of every row, above its threshold or not
    QVector<double> dMut0, dMutN, mutPlus, mutMinus, edgeShift, roi, nroi;
};

// Element analysis of the raw points (x, y) of a spectrum with energy shift `shift` (0 when off).
// mainT is the position in `rows` of the main target; outside the rows the relative jumps are the jumps.
void analyzeElements(const double *x, const double *y, int n, double shift,
                     const QVector<ElemRowSettings> &rows, int mainT, const ElemBackground &bg,
                     ElemsOutcome &out);

// The cosine of two patterns from their sums of products sab, saa and sbb; 0 where it is not defined.
double cosine(double sab, double saa, double sbb);

// Correlation of an element result's relative jumps with the standard ratios of the rows in use (corUse),
// the rows matched by their numbers; 0 where it is not defined.
double elemsCorrelation(const ElemsOutcome &out, const QVector<ElemRowSettings> &rows);

} // namespace qmk

Q_DECLARE_METATYPE(qmk::LcfMethod)
Q_DECLARE_METATYPE(qmk::ElemRowSettings)

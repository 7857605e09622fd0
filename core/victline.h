#pragma once

#include "core/spectrum.h"

#include <QPointF>
#include <QVector>

// How n energies are ordered: ascending when none is below the one before (so none is NaN), strictly when
// none equals it either. Compared without an early exit, so that several energies go at once.
struct EnergyOrder {
    bool ascending = true;
    bool strictly = true;
    static EnergyOrder of(const double *x, int n)
    {
        // Whether a step goes down or fails to rise, flagged in doubles by selection alone, which the
        // compiler does in vectors.
        double down = 0, flat = 0;
        for (int i = 1; i < n; ++i) {
            down = x[i] >= x[i - 1] ? down : 1.0;
            flat = x[i] > x[i - 1] ? flat : 1.0;
        }
        EnergyOrder o;
        o.ascending = down == 0;
        o.strictly = flat == 0;
        return o;
    }
};

// The points a line is fitted to, as plain arrays: energies as lookups see them (any shift subtracted) and
// values. ascending: the energies never decrease (none is NaN), so that a range of energies is a range of
// indices.
struct FitPoints {
    const double *x = nullptr;
    const double *y = nullptr;
    int n = 0;
    bool ascending = false;
    // Whether the fit measures its residual (rms, nPoints); a caller that never reads it can skip it.
    bool residual = true;
};

// A pre-edge or post-edge line of an absorption spectrum, fitted by least squares as a Victoreen curve
// C0 + lambda^3 (D + C lambda) (lambda = 12398.424360387684 / E) or as a straight line. A straight line may
// carry a join beyond one end of its fit range that bends it towards the other line; its Spectrum part
// holds the points of a Bezier join.
class VictLine : public Spectrum {
public:
    static constexpr double kHcEvAngstrom = 12398.424360387684;
    static constexpr int kBezierPoints = 100;

    bool fitOk = false;
    int mode = 1; // 0 Victoreen, other: straight line
    double c0 = 0;
    double coefD = 0;
    double coefC = 0;
    double slope = 0;
    // Before the first fit that reaches its residual: as for a fit range without points.
    double rms = 1;
    int nPoints = 0;
    double e1 = 0;
    double e2 = 0;
    int joinMethod = 2; // 2 Bezier, other: cubic
    bool joinValid = false;
    bool joinAfterEnd = true;
    double a3 = 0;
    double a2 = 0;
    double a1 = 0;
    double a0 = 0;
    QVector<QPointF> controlPoints;

    // Back to a new line's state, its lists keeping their storage (a line reused bin after bin).
    void reset();
    // Room for a join's curve and control points, so that a line reused bin after bin allocates nothing
    // for them. May throw std::bad_alloc.
    void reserveJoin();
    bool fit(const Spectrum &s, double E1, double E2, int mode);
    bool fit(const FitPoints &p, double E1, double E2, int mode);

    double evaluate(double E) const;
    // evaluate at each of the n energies x into out; ascending as for FitPoints.
    void evaluateAt(const double *x, int n, bool ascending, double *out) const;
    // The fitted model alone, without the join.
    double modelAt(double E) const
    {
        if (mode != 0)
            return straightAt(E);
        const double l = kHcEvAngstrom / E;
        return c0 + l * l * l * (coefD + coefC * l);
    }

    // AfterEnd: called on the pre-edge line with the post-edge line; BeforeStart: called on the post-edge
    // line with the pre-edge line.
    enum JoinSide { AfterEnd, BeforeStart };
    void genJoin(const VictLine &other, JoinSide side);
    void genBezierJoin(const VictLine &other, JoinSide side);
    void genCorrectedInPost(const VictLine &other, JoinSide side);

    bool crossesWithin(const VictLine &other, double lo, double hi) const;

private:
    // False unless this is a straight line and the slopes are in the side's order.
    bool joinAllowed(const VictLine &other, JoinSide side) const;
    double straightAt(double E) const { return slope * E + c0; }
    double meetingPoint(const VictLine &other, JoinSide side) const;
    bool fitVictoreen(const FitPoints &p, double E1, double E2);
    bool fitLinear(const FitPoints &p, double E1, double E2);
    void residual(const FitPoints &p, double E1, double E2, bool includeEnd);
};

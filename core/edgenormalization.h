#pragma once

#include "core/spectrum.h"
#include "core/victline.h"

#include <QMetaType>

#include <vector>

// The suggested element and edge for normalisation: when used, it bounds the edge search and rejects an
// edge outside its window or a jump below the base lines' noise.
struct SuggestElm {
    bool useElm = false;
    int z = 29;
    int edge = 0; // 0 K, 1 LI, 2 LII, 3 LIII; -1 when none is chosen
    double edgeEV = 8984.36029;
    double dPreE = -20.0;
    double dPostS = 20.0;
    double jumpFactor = 1.0;
};

// The normalisation of one absorption spectrum on plain arrays: smoothing, a first edge estimate at the
// largest rise, the pre-edge and post-edge lines fitted on either side of it and joined, both lines at
// every point, the edge between them and the jump there. XafsSpectrum normalises through it, and a scan
// runs it bin after bin on the row's own arrays, its storage kept, so that a bin allocates nothing once
// the sizes have settled.
class EdgeNormalization {
public:
    EdgeNormalization() = default;
    // Its pointers may lead into its own storage.
    EdgeNormalization(const EdgeNormalization &) = delete;
    EdgeNormalization &operator=(const EdgeNormalization &) = delete;

    // Where the pre-edge fit ends above the first estimate, and where the post-edge one starts.
    static double preEndOf(const SuggestElm &sElm) { return sElm.useElm ? sElm.dPreE : -10; }
    static double postStartOf(const SuggestElm &sElm) { return sElm.useElm ? sElm.dPostS : 10; }

    // The n points: raw energies (the suggestion's window is placed on them), values, and the shift the
    // other steps subtract from the energies when useShift is on. The arrays must outlive the steps.
    void setPoints(const double *rawX, const double *y, int n, bool useShift, double shift);
    // Unshifted points whose energies' order the caller has already found (a scan row's, shared by its
    // bins).
    void setPoints(const double *x, const double *y, int n, const EnergyOrder &order);
    // A spectrum's points, copied.
    void setPoints(const Spectrum &s);
    // Room for the steps on n points given by a caller's arrays, so that they allocate nothing: a scan
    // takes it for its rows' points before their bins are normalised. May throw std::bad_alloc.
    void reserve(int n);

    // The whole normalisation of the points with the lines (reused as they stand: see fitBaseLines): midx
    // and dMut, before the suggestion's check (applySuggestion). Without residuals the lines keep their
    // rms and nPoints as they were: for a caller that reads neither (the suggestion's check reads rms).
    enum class Residuals { Measured, Skipped };
    void run(int mode, double preEnd, double postStart, const SuggestElm &sElm, VictLine &pre, VictLine &post,
             Residuals residuals = Residuals::Measured);
    // Back to the suggested edge with no jump when the edge lies outside the suggestion's window or the
    // jump within the lines' noise.
    void applySuggestion(const SuggestElm &sElm, const VictLine &pre, const VictLine &post);

    // Steps of run.
    bool fitBaseLines(double E0, int mode, double preEnd, double postStart, VictLine &pre, VictLine &post,
                      Residuals residuals = Residuals::Measured) const;
    void evaluateLines(const VictLine &pre, const VictLine &post);
    // The energy of the point whose neighbours' smoothed values (sm, smSize of them: none matches unless
    // there is one per point) straddle the mean of the lines there with the largest rise.
    double edgeOfEvaluatedLines(const double *sm, int smSize);

    int size() const { return m_n; }
    // Energy i as the lines see it (shift subtracted), and value i.
    double x(int i) const { return m_x[i]; }
    double y(int i) const { return m_y[i]; }
    const double *smoothed() const { return m_smoothed.data(); }
    double preAt(int i) const { return m_preAt[size_t(i)]; }
    double postAt(int i) const { return m_postAt[size_t(i)]; }
    // (mu - pre) / (post - pre) at point i, once the lines are evaluated.
    double preBaseAt(int i) const
    {
        const double P = m_preAt[size_t(i)];
        return (m_y[i] - P) / (m_postAt[size_t(i)] - P);
    }

    double midx = 0;
    double dMut = 0;

private:
    // The window of the first edge estimate, the largest positive rise of the smoothed values: the rises
    // from point start up to end, bounded by midpoints between points so that the window starts at the
    // point nearest each of the suggestion's bounds; false when there is no rise to compare.
    bool edgeWindow(const SuggestElm &sElm, int &start, int &end) const;
    void place(const double *rawX, const double *x, const double *y, int n, bool useShift, double shift,
               const EnergyOrder &order);

    const double *m_raw = nullptr;
    const double *m_x = nullptr;
    const double *m_y = nullptr;
    int m_n = 0;
    bool m_useShift = false;
    double m_shift = 0;
    bool m_ascending = false;         // the shifted energies never decrease
    bool m_strictlyAscending = false; // and no two are equal
    std::vector<double> m_ownRaw, m_ownX, m_ownY;
    std::vector<double> m_smoothed, m_preAt, m_postAt;
    std::vector<double> m_smAt;  // the smoothed values the edge search compares, at every point
    std::vector<double> m_rises; // the edge search's rise at every point
};

Q_DECLARE_METATYPE(SuggestElm)

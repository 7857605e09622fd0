#pragma once

#include "core/spectrum.h"
#include "core/victline.h"

#include <QMetaType>
#include <QString>

class QTextStream;

// The suggested element and edge for normalisation: when used, it bounds the edge search and rejects an
// edge outside its window or a jump below the base lines' noise.
struct SuggestElm {
    bool useElm = false;
    int z = 29;
    int edge = 0; // 0 K, 1 LI, 2 LII, 3 LIII
    double edgeEV = 8984.36029;
    double dPreE = -20.0;
    double dPostS = 20.0;
    double jumpFactor = 1.0;
};

// An absorption spectrum mu(E) with its pre-edge and post-edge lines, edge energy E0 (midx), edge jump J
// (dMut) and four normalised curves. Plain value, copied across threads.
class XafsSpectrum : public Spectrum {
public:
    int plainFormat = 1; // 1 plain text or given points, 0 "9809" scan file
    QString name;
    SuggestElm sElm;
    VictLine pre;
    VictLine post;
    int fitMode = 1; // 1 straight lines, 0 Victoreen
    double preStart = -1000;
    double preEnd = -10;
    double postStart = 10;
    double postEnd = 1000;
    Spectrum i0Curve;
    Spectrum i1Curve;
    Spectrum normPostBaseCurve;  // (mu - post) / J
    Spectrum dNormPostBaseCurve; // (mu - post) / (post - pre)
    Spectrum normCurve;          // (mu - post) / J + 1
    Spectrum dNormPreBaseCurve;  // (mu - pre) / (post - pre)
    double dE = 0;
    double midx = 0;
    double dMut = 0;

    XafsSpectrum();
    XafsSpectrum(const Spectrum &data, const QString &name, int fitMode, double dE, const SuggestElm &sElm);

    void init(const QString &name, const SuggestElm &sElm);
    // Which normalised curves a normalisation builds: all four, or only dNormPreBaseCurve, the one the
    // LCF of a scan's bin reads.
    enum class Curves { All, PreBase };
    // Only on a spectrum with at least one point.
    void normalize(int mode, Curves curves = Curves::All);
    // Makes this spectrum what XafsSpectrum(the n points (x[i], y[i]), name, fitMode, dE, sElm) is, with
    // only the given curves built, in its own storage: a scan keeps one per thread, so that a bin
    // allocates nothing once the sizes have settled.
    void setNormalized(const double *x, const double *y, int n, const QString &name, int fitMode, double dE,
                       const SuggestElm &sElm, Curves curves);
    void normalizeIfData(int mode);
    bool fitBaseLines(double E0, int mode);
    double findEdge();
    double doubleNormalizedPreBase(double E) const;

    static bool is9809(QTextStream &in);
    static bool isPlainText(const QString &fname);
    bool load(const QString &fname);
    bool read9809(const QString &fname);
    bool save(const QString &fname, bool subtractDE) const;

private:
    int firstEdgeEstimate() const;
    // The pre-edge and post-edge lines at every point's energy, into m_preAt and m_postAt.
    void evaluateLines();
    // findEdge on lines already evaluated.
    double edgeOfEvaluatedLines() const;
    void rebuildCurves(Curves curves);
    void clearDerived();

    // Scratch of a normalisation: each line's value at every point, so that each is evaluated once.
    QVector<double> m_preAt, m_postAt;
};

Q_DECLARE_METATYPE(SuggestElm)
Q_DECLARE_METATYPE(XafsSpectrum)
Q_DECLARE_METATYPE(XafsSpectrum *)

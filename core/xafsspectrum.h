#pragma once

#include "core/edgenormalization.h"
#include "core/spectrum.h"
#include "core/victline.h"

#include <QMetaType>
#include <QString>

class QTextStream;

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
    // Only on a spectrum with at least one point.
    void normalize(int mode);
    void normalizeIfData(int mode);
    bool fitBaseLines(double E0, int mode);
    double findEdge();
    double doubleNormalizedPreBase(double E) const;

    static bool is9809(QTextStream &in);
    static bool isPlainText(const QString &fname);
    // Reads a plain or "9809" file in place of the points, leaving nothing derived from the ones before.
    // A refused file leaves the spectrum as it was; its reason goes to why, or, without why, to a line
    // that names the file.
    bool load(const QString &fname, QString *why = nullptr);
    // The fewest points the base lines of this mode are fitted to (0 Victoreen form, else straight).
    static int leastPointsToNormalize(int mode);
    // load, for a standard or reference that is normalised with mode next: a file of fewer points than
    // that needs is refused as well.
    bool loadToNormalize(const QString &fname, int mode, QString *why);
    // The "9809" reader on its own: as load, but a refused file's reason goes to why for the caller to say
    // (without why, the line "Can not read the spectrum file :" names it).
    bool read9809(const QString &fname, QString *why = nullptr);
    bool save(const QString &fname, bool subtractDE) const;

private:
    // The points of a "9809" scan file: mu, I0 and I1 at each energy.
    struct ScanPoints {
        QVector<QPointF> mu;
        QVector<QPointF> i0;
        QVector<QPointF> i1;
    };
    static bool readScan(const QString &fname, ScanPoints &scan, QString &fault);
    bool loadAtLeast(const QString &fname, int least, QString *why);
    void takeScan(const ScanPoints &scan);
    void rebuildCurves(const EdgeNormalization &e);
    void clearDerived();
};

Q_DECLARE_METATYPE(XafsSpectrum)
Q_DECLARE_METATYPE(XafsSpectrum *)

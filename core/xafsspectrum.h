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
    // load for a standard or reference, normalised with mode: a file whose base lines cannot be fitted in
    // that mode (normalisationFault) is refused as well, and the spectrum stays as it was.
    bool loadToNormalize(const QString &fname, int mode, QString *why);
    // Normalises again with mode where its base lines can be fitted in it; otherwise leaves the spectrum,
    // its normalisation included, as it was and gives the reason in why.
    bool normalizeChecked(int mode, QString *why);
    // Why this spectrum, as normalised with mode, has no base lines to stand on: fewer points than that mode
    // fits, or too few in its pre-edge or post-edge fit range for its line; empty when both lines were
    // fitted.
    QString normalisationFault(int mode) const;
    // The "9809" reader on its own: as load, but a refused file's reason goes to why for the caller to say
    // (without why, the line "Can not read the spectrum file :" names it).
    bool read9809(const QString &fname, QString *why = nullptr);
    bool save(const QString &fname, bool subtractDE) const;

private:
    // What a spectrum file holds: its points and, for a "9809" scan, I0 and I1 at each energy, with the
    // lines its reading has to say once the file is taken (errors: points left out or given mu 1; notes).
    struct FileContent {
        bool plain = true;
        QVector<QPointF> mu;
        QVector<QPointF> i0;
        QVector<QPointF> i1;
        QStringList errors;
        QStringList notes;
    };
    static bool readContent(const QString &fname, FileContent &content, QString &fault);
    static bool readScan(const QString &fname, FileContent &scan, QString &fault);
    static void sayReadLines(const FileContent &content);
    void takeContent(const FileContent &content);
    void rebuildCurves(const EdgeNormalization &e);
    void clearDerived();
};

Q_DECLARE_METATYPE(XafsSpectrum)
Q_DECLARE_METATYPE(XafsSpectrum *)

#pragma once

#include "analysis/fitcore.h"
#include "core/xafsspectrum.h"

#include <QMetaType>
#include <QVector>

#include <limits>
#include <vector>

// The values that travel between the analysis panel and the fitting worker. A request holds copies of
// everything the worker reads (the sample, the reference rows' curves and settings, the element rows'
// settings and the background values), so edits in the GUI thread never race a running fit; a result
// names the rows its entries belong to.

// An LCF or MLCF request: the sample and every reference row of the panel, in panel order.
struct LcfRequest {
    quint64 seq = 0;
    XafsSpectrum s;
    QVector<qmk::LcfRefSnapshot> refs;
    bool isMLCF = false;
    double sE0 = 0; // fitting window, eV
    double eE0 = 30000;
    SuggestElm sElm; // normalises the fit curve
};

// The answer to an LcfRequest. rows[k] is the panel row of coefs[k] and amounts[k].
struct LcfResult {
    quint64 seq = 0;
    QVector<int> rows;
    QVector<double> coefs;   // LCF: the coefficients; MLCF: the fractions
    QVector<double> amounts; // LCF: coefficient x edge jump; MLCF: the clamped coefficient
    double z = std::numeric_limits<double>::quiet_NaN(); // fit quality, not a number when nothing was fitted
    bool showInRows = false; // outside continuous mode the rows show coefs and amounts
    bool hasCurve = false;   // false: the panel's fit curve stays as it is
    XafsSpectrum curve;      // the fit curve, named "anal-LCF" or "anal-MLCF"
};

// An element request: the sample, the settings of every element row in panel order, the position of the
// main target among them (-1 for none) and the background values.
struct ElemsRequest {
    quint64 seq = 0;
    XafsSpectrum s;
    QVector<qmk::ElemRowSettings> rows;
    int mainT = -1;
    qmk::ElemBackground bg;
};

// The answer to an ElemsRequest: one entry per element row in every list (values.rows names them).
struct ElemsResult {
    quint64 seq = 0;
    qmk::ElemsOutcome values;
};

// The spectra of a row of bins, as a scan hands them to the worker: every bin has one point per I1 image
// at the same energies, so the energies are kept once and the values bin after bin.
struct BinSpectra {
    QVector<int> xs;          // bin centres along the row
    int y = 0;                // the row's centre
    QVector<double> energies; // eV, one per image, in rising energy
    QVector<double> mu;       // bins x energies: the values of bin b start at b * energies.size()
    QVector<bool> hasPoints;  // false where the bin's centre lies outside the image (an empty spectrum)
    QVector<double> dE;       // each bin's energy correction, eV

    int bins() const { return xs.size(); }
    // Bin b's spectrum, point by point as the spectrum of a single bin is built.
    Spectrum spectrum(int b) const;
};

// A row of bins of a 2-D scan: each bin's spectrum is normalised (LCF) and analysed by the settings of
// the single requests below, whose own sample is not used.
struct ScanRowRequest {
    quint64 seq = 0;
    bool elems = false;
    BinSpectra spectra;
    int fitMode = 1; // base lines of the bins: 1 straight, 0 Victoreen
    LcfRequest lcf;
    ElemsRequest el;
};

// One bin's LCF answer, read in place in its row's result: count entries, each the fit's coefficient
// and amount of the panel row rows[k] and why that reference could not take part (None where it did),
// and the fit quality.
struct LcfBinResult {
    int count = 0;
    const int *rows = nullptr;
    const double *coefs = nullptr;
    const double *amounts = nullptr;
    const qmk::LcfExclusion *exclusions = nullptr;
    double z = std::numeric_limits<double>::quiet_NaN();
};

// The answer to a ScanRowRequest, bin by bin; a bin without points (done false) has no result.
struct ScanRowResult {
    quint64 seq = 0;
    bool elems = false;
    // The row could not be analysed (its fits found no memory): no bin has a result, and the worker has
    // said why. Its scan cannot go on.
    bool failed = false;
    QVector<bool> done;
    // LCF rows: bin b's entries start at b x lcfStride in the three lists (a fit has at most one per
    // reference row), lcfCount[b] of them, so the threads of a row write them without allocating.
    int lcfStride = 0;
    QVector<int> lcfCount;
    QVector<int> lcfRows;
    QVector<double> lcfCoefs;
    QVector<double> lcfAmounts;
    QVector<qmk::LcfExclusion> lcfExclusions;
    QVector<double> lcfZ;
    LcfBinResult lcfBin(int b) const;
    QVector<qmk::ElemsOutcome> elemBins; // element rows
    QVector<double> correlation;         // element rows: each bin's correlation with the standard ratios
};

// The curves of a reference spectrum as requests carry them, taken right after it was normalised with the
// energy shift normShift in force (0 when its shift was off).
QSharedPointer<const qmk::LcfRefCurves> lcfCurvesOf(const XafsSpectrum &ref, double normShift);

// Splits points into the arrays x and y, reusing their storage.
void splitPoints(const QVector<QPointF> &points, std::vector<double> &x, std::vector<double> &y);

// The sample of an LCF as the fit reads it, in out's storage.
void lcfSampleOf(const XafsSpectrum &s, qmk::LcfSampleArrays &out);

Q_DECLARE_METATYPE(LcfRequest)
Q_DECLARE_METATYPE(LcfResult)
Q_DECLARE_METATYPE(ElemsRequest)
Q_DECLARE_METATYPE(ElemsResult)
Q_DECLARE_METATYPE(ScanRowRequest)
Q_DECLARE_METATYPE(ScanRowResult)

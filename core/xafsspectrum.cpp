/*
 * Reads absorption spectra from plain or "9809" scan files, normalises them against pre-edge and
 * post-edge lines through EdgeNormalization, and writes them out as text. Reading goes through
 * readContent into a FileContent. takeContent then moves it into the spectrum, after clearDerived
 * has dropped the lines and curves of the previous file, and its messages are logged only once it
 * is taken. normalize runs an EdgeNormalization over the points, copies its smoothed values,
 * rebuilds the four normalised curves and takes midx and dMut from it. loadToNormalize and
 * normalizeChecked work on a copy and assign it back only when normalisationFault returns empty.
 */
#include "core/xafsspectrum.h"

#include "core/checkedfile.h"
#include "core/diagnostics.h"
#include "core/numbers.h"
#include "core/scanfile.h"
#include "core/textfile.h"

#include <QDebug>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kHc = VictLine::kHcEvAngstrom;
constexpr double kPi = 3.1415926535;
// Columns of a "9809" data line: the angles, the time, I0 and I1.
constexpr int kScanColumns = 5;

// printf's %g keeps six significant digits, so values written by save are rounded to that
// precision.
QString g(double v)
{
    return QString::asprintf("%g", v);
}

} // namespace

XafsSpectrum::XafsSpectrum()
{
    init(QStringLiteral("No Name"), SuggestElm());
}

XafsSpectrum::XafsSpectrum(const Spectrum &data, const QString &name, int fitMode, double dE,
                           const SuggestElm &sElm)
    : Spectrum(data)
{
    // init resets fitMode and dE to defaults, so the given values are assigned only after it.
    init(name, sElm);
    this->fitMode = fitMode;
    this->dE = dE;
    if (!points.isEmpty())
        normalize(fitMode);
}

void XafsSpectrum::init(const QString &name, const SuggestElm &sElm)
{
    this->name = name;
    this->sElm = sElm;
    plainFormat = 1;
    fitMode = 1;
    preStart = -1000;
    preEnd = EdgeNormalization::preEndOf(sElm);
    postStart = EdgeNormalization::postStartOf(sElm);
    postEnd = 1000;
    midx = 0;
    dMut = 0;
    dE = 0;
}

void XafsSpectrum::normalizeIfData(int mode)
{
    // Callers switch the fit mode through here and read it back from fitMode.
    fitMode = mode;
    if (!points.isEmpty())
        normalize(mode);
}

void XafsSpectrum::normalize(int mode)
{
    if (points.isEmpty())
        return; // there is no first point to estimate the edge from
    EdgeNormalization e;
    e.setPoints(*this);
    e.run(mode, preEnd, postStart, sElm, pre, post);
    smoothedY.resize(points.size());
    // smoothedY is resized first because copy_n writes exactly one value per point; findEdge reads
    // this array later.
    std::copy_n(e.smoothed(), points.size(), smoothedY.begin());
    // The curves take the jump as the lines give it, before the suggestion's check.
    rebuildCurves(e);
    e.applySuggestion(sElm, pre, post);
    // midx and dMut are read only after applySuggestion has run on the lines.
    midx = e.midx;
    dMut = e.dMut;
}

bool XafsSpectrum::fitBaseLines(double E0, int mode)
{
    // A fresh normalisation over the current points: only pre and post can change here, not the
    // curves, midx or dMut.
    EdgeNormalization e;
    e.setPoints(*this);
    return e.fitBaseLines(E0, mode, preEnd, postStart, pre, post);
}

double XafsSpectrum::findEdge()
{
    EdgeNormalization e;
    e.setPoints(*this);
    // Works from the stored lines and the smoothedY of the last normalize, so the edge comes from
    // that normalisation's smoothing.
    e.evaluateLines(pre, post);
    return e.edgeOfEvaluatedLines(smoothedY.constData(), smoothedY.size());
}

void XafsSpectrum::rebuildCurves(const EdgeNormalization &e)
{
    const int n = points.size();
    for (Spectrum *c : {&normCurve, &dNormPreBaseCurve, &normPostBaseCurve, &dNormPostBaseCurve}) {
        // Clearing and reserving n first lets the appends below run without reallocating, even
        // when a spectrum is normalised again and again.
        c->clearPoints();
        c->points.reserve(n);
    }
    for (int i = 0; i < n; ++i) {
        const double E = e.x(i);
        const double y = e.y(i);
        const double P = e.preAt(i);
        const double Q = e.postAt(i);
        // Example: with y 2, post 1.5, pre 0.5 and dMut 1, normCurve gets 1.5, normPostBaseCurve
        // 0.5 and dNormPostBaseCurve (2 - 1.5) / (1.5 - 0.5) = 0.5.
        normCurve.addPoint(E, (y - Q) / e.dMut + 1);
        dNormPreBaseCurve.addPoint(E, e.preBaseAt(i));
        normPostBaseCurve.addPoint(E, (y - Q) / e.dMut);
        dNormPostBaseCurve.addPoint(E, (y - Q) / (Q - P));
    }
}

double XafsSpectrum::doubleNormalizedPreBase(double E) const
{
    // A NaN energy is only logged; the lookup still runs with it.
    if (std::isnan(E))
        qCDebug(lcQmk) << "nan EeV in XafsSpectrum::doubleNormalizedPreBase";
    return dNormPreBaseCurve.valueAt(E);
}

void XafsSpectrum::clearDerived()
{
    // The lines too: the first normalisation of the next file reads their joins as they stand.
    pre = VictLine();
    post = VictLine();
    for (Spectrum *c :
         {&normCurve, &dNormPreBaseCurve, &normPostBaseCurve, &dNormPostBaseCurve, &i0Curve, &i1Curve})
        c->clearPoints();
    midx = 0;
    dMut = 0;
}

bool XafsSpectrum::is9809(QTextStream &in)
{
    // The stream may already have been read, so it is rewound. Only the first line is looked at,
    // capped at kMaxTextLineChars, and simplified() lets leading blanks still match.
    in.seek(0);
    return in.readLine(kMaxTextLineChars).simplified().startsWith(QLatin1String("9809"));
}

bool XafsSpectrum::isPlainText(const QString &fname)
{
    ReadFile file(fname);
    // The reader that follows names a refused file, and a read error.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    QTextStream in(&file);
    return !is9809(in);
}

bool XafsSpectrum::load(const QString &fname, QString *why)
{
    FileContent content;
    QString fault;
    if (!readContent(fname, content, fault))
        return refuseRead(fname, fault, why);
    // Messages are logged only after the content is taken, so a refused file reports its fault
    // alone.
    takeContent(content);
    sayReadLines(content);
    return true;
}

int XafsSpectrum::leastPointsToNormalize(int mode)
{
    // The point-count tests of the base-line fits: a spectrum of fewer is normalised against lines that
    // were never fitted.
    return mode == 0 ? 4 : 3;
}

bool XafsSpectrum::readContent(const QString &fname, FileContent &content, QString &fault)
{
    // Reset so that a reused FileContent carries no points or messages from an earlier read.
    content = FileContent();
    content.plain = isPlainText(fname);
    // A plain file fills mu alone, so I0 and I1 stay empty for it.
    return content.plain ? readPlain(fname, content.mu, fault) : readScan(fname, content, fault);
}

void XafsSpectrum::sayReadLines(const FileContent &content)
{
    for (const QString &line : content.errors)
        qCWarning(lcQmk).noquote() << line;
    for (const QString &line : content.notes)
        qCInfo(lcQmk).noquote() << line;
}

bool XafsSpectrum::loadToNormalize(const QString &fname, int mode, QString *why)
{
    FileContent content;
    QString fault;
    if (!readContent(fname, content, fault))
        return refuseRead(fname, fault, why);
    // Tried on a copy: a file that cannot be normalised leaves this spectrum, and its normalisation, as
    // they were.
    XafsSpectrum taken(*this);
    taken.takeContent(content);
    // normalizeIfData also stores the mode on an empty copy; normalisationFault then reports the
    // point count.
    taken.normalizeIfData(mode);
    fault = taken.normalisationFault(mode);
    if (!fault.isEmpty())
        return refuseRead(fname, fault, why);
    *this = std::move(taken);
    sayReadLines(content);
    return true;
}

bool XafsSpectrum::normalizeChecked(int mode, QString *why)
{
    XafsSpectrum tried(*this);
    tried.normalizeIfData(mode);
    const QString fault = tried.normalisationFault(mode);
    if (!fault.isEmpty()) {
        if (why)
            *why = fault;
        return false;
    }
    *this = std::move(tried);
    return true;
}

QString XafsSpectrum::normalisationFault(int mode) const
{
    const int n = points.size();
    const int least = leastPointsToNormalize(mode);
    if (n < least)
        return QStringLiteral("holds %1 points, fewer than the %2 its normalisation needs").arg(n).arg(least);
    // The fits take the points from the start of their range up to its end, the end itself left out.
    const int fitted = mode == 0 ? 3 : 2;
    const QString form = mode == 0 ? QStringLiteral("a Victoreen line") : QStringLiteral("a straight line");
    for (const auto &[line, side] :
         {std::pair<const VictLine *, const char *>{&pre, "pre-edge"}, {&post, "post-edge"}}) {
        int inRange = 0;
        for (int i = 0; i < n; ++i) {
            const double E = shiftedX(i);
            // Half-open range on shifted energies. Example: e1 -100 and e2 -10 with points at
            // -100, -50 and -10 count 2, which is enough for a straight line but not for a
            // Victoreen one.
            inRange += E >= line->e1 && E < line->e2 ? 1 : 0;
        }
        if (inRange < fitted)
            return QStringLiteral("its %1 fit range (%2 to %3 eV) holds %4 point%5, fewer than the %6 %7 is "
                                  "fitted to")
                .arg(QLatin1String(side))
                .arg(line->e1, 0, 'g', 7)
                .arg(line->e2, 0, 'g', 7)
                .arg(inRange)
                .arg(inRange == 1 ? QString() : QStringLiteral("s"))
                .arg(fitted)
                .arg(form);
        // Checked after the count, so a range with too few points is named in place of a failed
        // fit.
        if (!line->fitOk)
            return QStringLiteral("its %1 line cannot be fitted").arg(QLatin1String(side));
    }
    return QString();
}

bool XafsSpectrum::read9809(const QString &fname, QString *why)
{
    FileContent scan;
    QString fault;
    if (!readScan(fname, scan, fault))
        return refuseRead(fname, fault, why);
    takeContent(scan);
    sayReadLines(scan);
    return true;
}

void XafsSpectrum::takeContent(const FileContent &content)
{
    // Nothing derived from the previous file may survive into this one.
    clearDerived();
    // Recorded as 1 for a plain file and 0 for a "9809" scan.
    plainFormat = content.plain ? 1 : 0;
    takePoints(content.mu);
    i0Curve.takePoints(content.i0);
    i1Curve.takePoints(content.i1);
}

bool XafsSpectrum::readScan(const QString &fname, FileContent &scan, QString &fault)
{
    scan = FileContent();
    scan.plain = false;
    ReadFile file(fname);
    // The caller's line names the file and this reason: one line for one refusal.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        fault = file.errorString();
        return false;
    }
    QTextStream in(&file);
    TextLineReader reader(in);
    ScanFileLines lines(kScanColumns);
    int skipped = 0;
    int noLog = 0;
    QString firstNoLog;
    int lineNo = 0;
    QString line;
    while (reader.readLine(line)) {
        const ScanFileLines::Line kind = lines.take(line, ++lineNo);
        if (kind == ScanFileLines::Line::Refused) {
            fault = lines.fault();
            return false;
        }
        if (kind == ScanFileLines::Line::End)
            break;
        // Header and other non-data lines are passed over; only a refusal or an end line changes
        // the flow.
        if (kind != ScanFileLines::Line::Data)
            continue;
        const QStringList &items = lines.items();
        double theta = 0;
        double i0 = 0;
        double i1 = 0;
        // Column 1 is the angle in degrees and columns 3 and 4 are I0 and I1. A value that does
        // not parse refuses the whole file, with fault set by fileValue.
        if (!fileValue(items.at(1), lineNo, theta, fault) || !fileValue(items.at(3), lineNo, i0, fault) ||
            !fileValue(items.at(4), lineNo, i1, fault))
            return false;
        // Bragg's law with the file's spacing. Example: spacing 2 and theta 30° give sin 0.5 and E
        // = 12398.42 / (2 * 2 * 0.5) ≈ 6199.2 eV.
        const double E = kHc / (2 * lines.spacing() * std::sin(theta * kPi / 180));
        // A zero angle gives an infinite energy, and a negative one a negative energy; such lines,
        // and NaN energies, are counted and skipped rather than refusing the file.
        if (!(E > 0 && std::isfinite(E))) {
            ++skipped;
            continue;
        }
        // Each kept energy is checked against the points taken so far, and a false refuses the
        // file.
        if (!inOrder(scan.mu, lineNo, E, fault))
            return false;
        const double ratio = i0 / i1;
        // mu = ln(I0 / I1). Example: I0 1000 and I1 368 give ln 2.717 ≈ 1.0.
        double mu = ratio > 0 ? std::log(ratio) : 0.0;
        // A ratio that is zero, negative or NaN, or an infinite one from I1 zero, gives no finite
        // logarithm. Such a point takes mu 1, and only the first one is described.
        if (!(ratio > 0 && std::isfinite(mu))) {
            mu = 1.0;
            if (noLog++ == 0)
                firstNoLog = QStringLiteral("line %1 (I0 %2, I1 %3)").arg(lineNo).arg(i0).arg(i1);
        }
        scan.mu.append(QPointF(E, mu));
        scan.i0.append(QPointF(E, i0));
        scan.i1.append(QPointF(E, i1));
    }
    // A refusal by the line reader is checked before finish, so its reason, not a structural one,
    // is reported.
    if (reader.refused()) {
        fault = reader.reason();
        return false;
    }
    if (!lines.finish(file.endedInLine())) {
        fault = lines.fault();
        return false;
    }
    if (scan.mu.isEmpty()) {
        // The reason tells apart a header that never ended, data lines that all lacked a valid
        // energy, and a file with no data lines at all.
        fault = !lines.inData() ? QStringLiteral("holds no points: no \"Offset\" line ends its header")
                : skipped > 0
                    ? QStringLiteral("holds no points: %1 data lines without a valid energy").arg(skipped)
                    : QStringLiteral("holds no points");
        return false;
    }
    // Points of mu 1 alone would pass a flat line off as the spectrum.
    if (noLog == scan.mu.size()) {
        fault = QStringLiteral("no point's intensities give a logarithm, the first at %1").arg(firstNoLog);
        return false;
    }
    // Gathered rather than logged here: sayReadLines reports them only for a file that is taken.
    if (skipped > 0)
        scan.errors << QStringLiteral("Skipped %1 data lines without a valid energy in 9809 file : \"%2\"")
                           .arg(skipped)
                           .arg(fname);
    if (noLog > 0)
        scan.errors
            << QStringLiteral(
                   "9809 file %1: %2 points whose intensities give no logarithm take mu 1, the first at %3")
                   .arg(fname)
                   .arg(noLog)
                   .arg(firstNoLog);
    if (const QString note = lines.countNote(); !note.isEmpty())
        scan.notes << QStringLiteral("9809 file %1 %2").arg(fname, note);
    return true;
}

bool XafsSpectrum::save(const QString &fname, bool subtractDE) const
{
    return writeTextFile(fname, "Can't open file to save the spectrum :", [&](QTextStream &out) {
        auto lineCoefs = [](const VictLine &l) {
            return g(l.c0) + QLatin1Char(' ') + g(l.slope) + QLatin1Char(' ') + g(l.coefD) +
                   QLatin1Char(' ') + g(l.coefC);
        };
        // Header comments hold midx, dMut and each line's coefficients, in the order c0, slope, D,
        // C.
        out << "###Quillomark::XafsSpectrum\n";
        out << "# midx    : " << g(midx) << '\n';
        out << "# dMut    : " << g(dMut) << '\n';
        out << "# pre   vic : " << lineCoefs(pre) << '\n';
        out << "# poste vic : " << lineCoefs(post) << '\n';
        out << "#\n";
        out << "# x  double-normalized-pre-base y pre post\n";
        const int n = points.size();
        const int nNorm = dNormPreBaseCurve.points.size();
        for (int i = 0; i < n; ++i) {
            const double xs = shiftedX(i);
            // Rows beyond the double-normalised curve, such as those of a spectrum never
            // normalised, write 0.
            const double dn = i < nNorm ? dNormPreBaseCurve.points[i].y() : 0.0;
            // Only the written energy has dE subtracted; both lines are still evaluated at the
            // shifted energy without dE.
            out << g(subtractDE ? xs - dE : xs) << '\t' << g(dn) << '\t' << g(points[i].y()) << '\t'
                << g(pre.evaluate(xs)) << '\t' << g(post.evaluate(xs)) << '\n';
        }
    });
}

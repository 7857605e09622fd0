#include "core/xafsspectrum.h"

#include "core/checkedfile.h"
#include "core/diagnostics.h"
#include "core/numbers.h"
#include "core/textfile.h"

#include <QDebug>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kHc = VictLine::kHcEvAngstrom;
constexpr double kDefaultSpacing = 3.13553;
constexpr double kPi = 3.1415926535;
// Columns of a "9809" data line: the angles, the time, I0 and I1.
constexpr int kScanColumns = 5;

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
    std::copy_n(e.smoothed(), points.size(), smoothedY.begin());
    // The curves take the jump as the lines give it, before the suggestion's check.
    rebuildCurves(e);
    e.applySuggestion(sElm, pre, post);
    midx = e.midx;
    dMut = e.dMut;
}

bool XafsSpectrum::fitBaseLines(double E0, int mode)
{
    EdgeNormalization e;
    e.setPoints(*this);
    return e.fitBaseLines(E0, mode, preEnd, postStart, pre, post);
}

double XafsSpectrum::findEdge()
{
    EdgeNormalization e;
    e.setPoints(*this);
    e.evaluateLines(pre, post);
    return e.edgeOfEvaluatedLines(smoothedY.constData(), smoothedY.size());
}

void XafsSpectrum::rebuildCurves(const EdgeNormalization &e)
{
    const int n = points.size();
    for (Spectrum *c : {&normCurve, &dNormPreBaseCurve, &normPostBaseCurve, &dNormPostBaseCurve}) {
        c->clearPoints();
        c->points.reserve(n);
    }
    for (int i = 0; i < n; ++i) {
        const double E = e.x(i);
        const double y = e.y(i);
        const double P = e.preAt(i);
        const double Q = e.postAt(i);
        normCurve.addPoint(E, (y - Q) / e.dMut + 1);
        dNormPreBaseCurve.addPoint(E, e.preBaseAt(i));
        normPostBaseCurve.addPoint(E, (y - Q) / e.dMut);
        dNormPostBaseCurve.addPoint(E, (y - Q) / (Q - P));
    }
}

double XafsSpectrum::doubleNormalizedPreBase(double E) const
{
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
    in.seek(0);
    return in.readLine(kMaxTextLineChars).simplified().startsWith(QLatin1String("9809"));
}

bool XafsSpectrum::isPlainText(const QString &fname)
{
    ReadFile file(fname);
    // The reader that follows names a refused file, and a read error.
    if (!file.openQuietly(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    QTextStream in(&file);
    return !is9809(in);
}

bool XafsSpectrum::load(const QString &fname, QString *why)
{
    return loadAtLeast(fname, 1, why);
}

int XafsSpectrum::leastPointsToNormalize(int mode)
{
    // The point-count tests of the base-line fits: a spectrum of fewer is normalised against lines that
    // were never fitted.
    return mode == 0 ? 4 : 3;
}

bool XafsSpectrum::loadToNormalize(const QString &fname, int mode, QString *why)
{
    return loadAtLeast(fname, leastPointsToNormalize(mode), why);
}

bool XafsSpectrum::loadAtLeast(const QString &fname, int least, QString *why)
{
    const bool plain = isPlainText(fname);
    QVector<QPointF> plainPoints;
    ScanPoints scan;
    QString fault;
    bool ok = plain ? readPlain(fname, plainPoints, fault) : readScan(fname, scan, fault);
    const int count = plain ? plainPoints.size() : scan.mu.size();
    if (ok && count < least) {
        fault = QStringLiteral("holds %1 points, fewer than the %2 its normalisation needs")
                    .arg(count)
                    .arg(least);
        ok = false;
    }
    if (!ok)
        return refuseRead(fname, fault, why);
    // Nothing derived from the previous file may survive into this one.
    clearDerived();
    plainFormat = plain ? 1 : 0;
    if (plain)
        takePoints(plainPoints);
    else
        takeScan(scan);
    return true;
}

bool XafsSpectrum::read9809(const QString &fname, QString *why)
{
    ScanPoints scan;
    QString fault;
    if (!readScan(fname, scan, fault))
        return refuseRead(fname, fault, why);
    takeScan(scan);
    return true;
}

void XafsSpectrum::takeScan(const ScanPoints &scan)
{
    takePoints(scan.mu);
    i0Curve.takePoints(scan.i0);
    i1Curve.takePoints(scan.i1);
}

bool XafsSpectrum::readScan(const QString &fname, ScanPoints &scan, QString &fault)
{
    scan = ScanPoints();
    ReadFile file(fname);
    // The caller's line names the file and this reason: one line for one refusal.
    if (!file.openQuietly(QIODevice::ReadOnly | QIODevice::Text)) {
        fault = file.errorString();
        return false;
    }
    QTextStream in(&file);
    TextLineReader reader(in);
    double d = kDefaultSpacing;
    QString dText = QString::number(d);
    QString announced; // the header's "Points=" count
    bool inData = false;
    bool endMark = false;
    int columns = 0;
    int dataLines = 0;
    int lastDataLine = 0;
    int skipped = 0;
    int noLog = 0;
    QString firstNoLog;
    int lineNo = 0;
    QString line;
    while (reader.readLine(line)) {
        ++lineNo;
        // The measurement programs end their files with a DOS end mark.
        if (line.startsWith(QChar(0x1a))) {
            endMark = true;
            break;
        }
        const QStringList items = lineItems(line);
        if (items.isEmpty())
            continue;
        if (!inData) {
            for (int i = 0; i + 1 < items.size(); ++i) {
                if (items.at(i) == QLatin1String("D=")) {
                    dText = items.at(i + 1);
                    d = dText.toDouble();
                } else if (items.at(i) == QLatin1String("Points=")) {
                    announced = items.at(i + 1);
                }
            }
            if (items.at(0) == QLatin1String("Offset")) {
                if (!(d > 0 && std::isfinite(d))) {
                    fault = QStringLiteral("crystal spacing D= %1 is not a positive number").arg(dText);
                    return false;
                }
                inData = true;
            }
            continue;
        }
        // Every data line has the columns of the first: one with fewer was cut short.
        const int needed = std::max(kScanColumns, columns);
        if (items.size() < needed) {
            fault = QStringLiteral("line %1: %2 values, fewer than the %3 of a data line")
                        .arg(lineNo)
                        .arg(items.size())
                        .arg(needed);
            return false;
        }
        if (columns == 0)
            columns = items.size();
        double theta = 0;
        double i0 = 0;
        double i1 = 0;
        if (!fileValue(items.at(1), lineNo, theta, fault) || !fileValue(items.at(3), lineNo, i0, fault) ||
            !fileValue(items.at(4), lineNo, i1, fault))
            return false;
        ++dataLines;
        lastDataLine = lineNo;
        const double E = kHc / (2 * d * std::sin(theta * kPi / 180));
        if (!(E > 0 && std::isfinite(E))) {
            ++skipped;
            continue;
        }
        if (!inOrder(scan.mu, lineNo, E, fault))
            return false;
        const double ratio = i0 / i1;
        double mu = ratio > 0 ? std::log(ratio) : 0.0;
        if (!(ratio > 0 && std::isfinite(mu))) {
            mu = 1.0;
            if (noLog++ == 0)
                firstNoLog = QStringLiteral("line %1 (I0 %2, I1 %3)").arg(lineNo).arg(i0).arg(i1);
        }
        scan.mu.append(QPointF(E, mu));
        scan.i0.append(QPointF(E, i0));
        scan.i1.append(QPointF(E, i1));
    }
    if (reader.refused()) {
        fault = reader.reason();
        return false;
    }
    // A file cut inside its last data line would give that line's cut numbers as values.
    if (!endMark && lastDataLine > 0 && lastDataLine == lineNo && file.endedInLine()) {
        fault = QStringLiteral("line %1: the file ends inside this line").arg(lineNo);
        return false;
    }
    if (scan.mu.isEmpty()) {
        fault = !inData ? QStringLiteral("holds no points: no \"Offset\" line ends its header")
                : skipped > 0
                    ? QStringLiteral("holds no points: %1 data lines without a valid energy").arg(skipped)
                    : QStringLiteral("holds no points");
        return false;
    }
    if (skipped > 0)
        qCWarning(lcQmk) << "Skipped" << skipped
                         << "data lines without a valid energy in 9809 file :" << fname;
    if (noLog > 0)
        qCWarning(lcQmk).noquote()
            << QStringLiteral("9809 file %1: %2 points whose intensities give no logarithm take mu 1, "
                              "the first at %3")
                   .arg(fname)
                   .arg(noLog)
                   .arg(firstNoLog);
    bool countRead = false;
    const int count = announced.toInt(&countRead);
    if (!announced.isEmpty() && (!countRead || count != dataLines))
        qCDebug(lcQmk).noquote() << QStringLiteral(
                                        "9809 file %1 announces Points= %2 but holds %3 data lines")
                                        .arg(fname, announced)
                                        .arg(dataLines);
    return true;
}

bool XafsSpectrum::save(const QString &fname, bool subtractDE) const
{
    return writeTextFile(fname, "Can't open file to save the spectrum :", [&](QTextStream &out) {
        auto lineCoefs = [](const VictLine &l) {
            return g(l.c0) + QLatin1Char(' ') + g(l.slope) + QLatin1Char(' ') + g(l.coefD) +
                   QLatin1Char(' ') + g(l.coefC);
        };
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
            const double dn = i < nNorm ? dNormPreBaseCurve.points[i].y() : 0.0;
            out << g(subtractDE ? xs - dE : xs) << '\t' << g(dn) << '\t' << g(points[i].y()) << '\t'
                << g(pre.evaluate(xs)) << '\t' << g(post.evaluate(xs)) << '\n';
        }
    });
}

#include "core/xafsspectrum.h"

#include "core/checkedfile.h"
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
        qDebug() << "nan EeV in XafsSpectrum::doubleNormalizedPreBase";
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

bool XafsSpectrum::load(const QString &fname)
{
    // Nothing derived from the previous file may survive into this one.
    clearDerived();
    plainFormat = isPlainText(fname) ? 1 : 0;
    return plainFormat ? read(fname) : read9809(fname);
}

bool XafsSpectrum::read9809(const QString &fname)
{
    const auto clearScan = [this] {
        clearPoints();
        i0Curve.clearPoints();
        i1Curve.clearPoints();
    };
    clearScan();
    ReadFile file(fname);
    if (!file.open("Can't open", QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    TextLineReader reader(in);
    double d = kDefaultSpacing;
    QString dText = QString::number(d);
    bool inData = false;
    int skipped = 0;
    QString line;
    while (reader.readLine(line)) {
        const QStringList items = lineItems(line);
        if (!inData) {
            if (items.isEmpty())
                continue;
            const bool dataFollows = items.at(0) == QLatin1String("Offset");
            for (int i = 0; i + 1 < items.size(); ++i) {
                if (items.at(i) == QLatin1String("D=")) {
                    dText = items.at(i + 1);
                    d = dText.toDouble();
                }
            }
            if (dataFollows) {
                if (!(d > 0 && std::isfinite(d))) {
                    qDebug() << "Invalid crystal spacing D=" << dText << "in 9809 file :" << fname;
                    return false;
                }
                inData = true;
            }
            continue;
        }
        if (items.size() < 5)
            continue;
        const double theta = items.at(1).toDouble();
        const double i0 = items.at(3).toDouble();
        const double i1 = items.at(4).toDouble();
        const double E = kHc / (2 * d * std::sin(theta * kPi / 180));
        if (!(E > 0 && std::isfinite(E))) {
            ++skipped;
            continue;
        }
        addPoint(E, i0 * i1 > 0 ? std::log(i0 / i1) : 1.0);
        i0Curve.addPoint(E, i0);
        i1Curve.addPoint(E, i1);
    }
    if (reader.refused()) {
        clearScan();
        return false;
    }
    if (skipped > 0)
        qDebug() << "Skipped" << skipped << "data lines without a valid energy in 9809 file :" << fname;
    if (points.isEmpty()) {
        qDebug() << "No data points in 9809 file :" << fname;
        return false;
    }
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

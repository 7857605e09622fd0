#include "core/xafsspectrum.h"

#include "core/checkedfile.h"
#include "core/numbers.h"
#include "core/textfile.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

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
    preEnd = sElm.useElm ? sElm.dPreE : -10;
    postStart = sElm.useElm ? sElm.dPostS : 10;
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

void XafsSpectrum::setNormalized(const double *x, const double *y, int n, const QString &name, int fitMode,
                                 double dE, const SuggestElm &sElm, Curves curves)
{
    // Every member back to a new spectrum's value; the lists a bin fills keep their storage.
    QVector<QPointF> keptPoints = std::move(points);
    QVector<double> keptSmoothed = std::move(smoothedY);
    QVector<QPointF> keptPreBase = std::move(dNormPreBaseCurve.points);
    VictLine keptPre = std::move(pre);
    VictLine keptPost = std::move(post);
    QVector<double> keptPreAt = std::move(m_preAt);
    QVector<double> keptPostAt = std::move(m_postAt);
    *this = XafsSpectrum();
    keptPoints.clear();
    keptSmoothed.clear();
    keptPreBase.clear();
    keptPre.reset();
    keptPost.reset();
    points = std::move(keptPoints);
    smoothedY = std::move(keptSmoothed);
    dNormPreBaseCurve.points = std::move(keptPreBase);
    pre = std::move(keptPre);
    post = std::move(keptPost);
    m_preAt = std::move(keptPreAt);
    m_postAt = std::move(keptPostAt);

    setPoints(
        n, [x](int i) { return x[i]; }, [y](int i) { return y[i]; });
    init(name, sElm);
    this->fitMode = fitMode;
    this->dE = dE;
    if (!points.isEmpty())
        normalize(fitMode, curves);
}

void XafsSpectrum::normalize(int mode, Curves curves)
{
    if (points.isEmpty())
        return; // there is no first point to estimate the edge from
    smooth(2);
    midx = shiftedX(firstEdgeEstimate());
    fitBaseLines(midx, mode);
    evaluateLines();
    midx = edgeOfEvaluatedLines();
    dMut = post.evaluate(midx) - pre.evaluate(midx);
    rebuildCurves(curves);

    if (sElm.useElm) {
        const bool outside = midx < sElm.edgeEV + sElm.dPreE || midx > sElm.edgeEV + sElm.dPostS;
        const bool inNoise = dMut < sElm.jumpFactor * pre.rms && dMut < sElm.jumpFactor * post.rms;
        if (outside || inNoise) {
            midx = sElm.edgeEV;
            dMut = 0;
        }
    }
}

// Index of the largest positive rise of the smoothed spectrum, searched within the suggestion's window
// (bounded by midpoints between points, so the window starts at the point nearest each bound).
int XafsSpectrum::firstEdgeEstimate() const
{
    const int n = points.size();
    int start = 0;
    int end = n - 1;
    if (sElm.useElm) {
        if (n < 2)
            return 0;
        const double s = useShift ? shift : 0;
        const double lo = sElm.edgeEV + sElm.dPreE + s;
        const double hi = sElm.edgeEV + sElm.dPostS + s;
        auto mid = [this](int k) { return (points[k].x() + points[k + 1].x()) / 2; };
        start = n - 1;
        for (int k = 0; k < n - 1; ++k) {
            if (mid(k) > lo) {
                start = k;
                break;
            }
        }
        if (mid(0) > hi)
            return 0;
        end = n - 1;
        for (int k = 1; k < n - 1; ++k) {
            if (mid(k) > hi) {
                end = k;
                break;
            }
        }
    }
    if (end <= start)
        return 0;
    int c = 0;
    double best = 0;
    const double *sm = smoothedY.constData();
    for (int k = start; k < end; ++k) {
        const double step = sm[k + 1] - sm[k];
        if (step > best) {
            best = step;
            c = k;
        }
    }
    return c;
}

bool XafsSpectrum::fitBaseLines(double E0, int mode)
{
    const int n = points.size();
    const bool preOk = pre.fit(*this, n > 0 ? shiftedX(0) : 0, E0 + preEnd, mode);
    const bool postOk = post.fit(*this, E0 + postStart, n > 0 ? shiftedX(n - 1) : 0, mode);
    const double gap = post.evaluate(E0) - pre.evaluate(E0);
    if (gap < 0) {
        const double widen = 0.55 * std::fabs(gap);
        pre.c0 += widen;
        pre.a0 += widen;
        post.c0 -= widen;
        post.a0 -= widen;
    }
    pre.genJoin(post, VictLine::AfterEnd);
    post.genJoin(pre, VictLine::BeforeStart);
    return preOk && postOk;
}

void XafsSpectrum::evaluateLines()
{
    const int n = points.size();
    m_preAt.resize(n);
    m_postAt.resize(n);
    double *preAt = m_preAt.data();
    double *postAt = m_postAt.data();
    for (int i = 0; i < n; ++i) {
        const double E = shiftedX(i);
        preAt[i] = pre.evaluate(E);
        postAt[i] = post.evaluate(E);
    }
}

double XafsSpectrum::findEdge()
{
    evaluateLines();
    return edgeOfEvaluatedLines();
}

double XafsSpectrum::edgeOfEvaluatedLines() const
{
    const int n = points.size();
    if (n < 3)
        return n > 0 ? shiftedX(0) : 0;
    // On energies in ascending order the smoothed lookup at a point's own energy interpolates between the
    // last point of that energy and the next one (at the first energy between the first two points, at
    // the last between the last two): the same arithmetic without the search, which dominates the cost
    // of normalisation. Repeated energies keep that path: points are asked for in order, so the end of
    // each run of equal energies is found once.
    bool sorted = smoothedY.size() == n;
    for (int i = 1; sorted && i < n; ++i)
        sorted = shiftedX(i) >= shiftedX(i - 1);
    const double *sm = smoothedY.constData();
    const double first = shiftedX(0);
    const double last = shiftedX(n - 1);
    int runEnd = -1;
    auto smoothedAtPoint = [&](int j) {
        const double x = shiftedX(j);
        if (!sorted)
            return smoothedValueAt(x);
        if (x >= last)
            return linearInterpolate(x, shiftedX(n - 2), sm[n - 2], shiftedX(n - 1), sm[n - 1]);
        int lo = 0; // x is the first energy here, as the energies ascend
        if (x > first) {
            if (runEnd < j) {
                runEnd = j;
                while (shiftedX(runEnd + 1) == x) // stops before the last point, whose energy is larger
                    ++runEnd;
            }
            lo = runEnd;
        }
        // x is the energy of point lo itself.
        return interpolateAtPoint(x, shiftedX(lo), sm[lo], shiftedX(lo + 1), sm[lo + 1]);
    };
    double best = 0;
    int b = 0;
    double lower = smoothedAtPoint(0);
    double here = smoothedAtPoint(1);
    for (int i = 1; i <= n - 2; ++i) {
        const double upper = smoothedAtPoint(i + 1);
        const double m = (m_postAt[i] + m_preAt[i]) / 2;
        if (m > lower && m < upper) {
            const double d = upper - lower;
            if (d > best) {
                best = d;
                b = i;
            }
        }
        lower = here;
        here = upper;
    }
    return shiftedX(b);
}

void XafsSpectrum::rebuildCurves(Curves curves)
{
    const int n = points.size();
    for (Spectrum *c : {&normCurve, &dNormPreBaseCurve, &normPostBaseCurve, &dNormPostBaseCurve}) {
        c->clearPoints();
        if (curves == Curves::All) // setPoints sizes the one curve of PreBase
            c->points.reserve(n);
    }
    const QPointF *p = points.constData();
    const double *preAt = m_preAt.constData();
    const double *postAt = m_postAt.constData();
    if (curves == Curves::PreBase) {
        dNormPreBaseCurve.setPoints(
            n, [this](int i) { return shiftedX(i); },
            [&](int i) { return (p[i].y() - preAt[i]) / (postAt[i] - preAt[i]); });
        return;
    }
    for (int i = 0; i < n; ++i) {
        const double E = shiftedX(i);
        const double y = p[i].y();
        const double P = preAt[i];
        const double Q = postAt[i];
        normCurve.addPoint(E, (y - Q) / dMut + 1);
        dNormPreBaseCurve.addPoint(E, (y - P) / (Q - P));
        normPostBaseCurve.addPoint(E, (y - Q) / dMut);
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
    QFile file(fname);
    // Not opened unless regular: the reader that follows names the refused file.
    if (!isRegularFile(fname) || !file.open(QIODevice::ReadOnly | QIODevice::Text))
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
    QFile file(fname);
    if (!openRegularFile(file, QIODevice::ReadOnly | QIODevice::Text))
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

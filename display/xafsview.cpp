#include "display/xafsview.h"

#include "core/checkedfile.h"
#include "core/diagnostics.h"
#include "core/filenames.h"
#include "core/numbers.h"
#include "core/palettes.h"
#include "core/textline.h"
#include "display/labellayout.h"
#include "display/mousec.h"
#include "images/filedialog.h"
#include "ui_XafsView.h"

#include <QDebug>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Consecutive points of the target further apart than this (eV) are not joined: a gap in the scan.
constexpr double kMaxStep = 50;
// Screen coordinates are kept within this so that the raster engine never gets huge values.
constexpr double kFar = 1e6;
constexpr double kNoGap = std::numeric_limits<double>::infinity();
// Largest point size of the axis and element labels.
constexpr double kLabelMaxPt = 12;

int screenInt(double v)
{
    return truncToInt(std::clamp(v, -kFar, kFar));
}

// A real window side the transform can divide by: non-finite ends give (0, 1), an empty span is widened.
void usableRange(double &lo, double &hi)
{
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0;
        hi = 1;
    } else if (lo == hi) {
        const double pad = lo != 0 ? std::abs(lo) * 0.05 : 0.5;
        lo -= pad;
        hi += pad;
    }
}

// Smallest and largest finite value of v(i), i in [from, to); the empty-range values when there is none.
template <typename ValueOf> void finiteExtremes(int from, int to, ValueOf v, double &lo, double &hi)
{
    lo = Spectrum::kEmptyMin;
    hi = Spectrum::kEmptyMax;
    for (int i = from; i < to; ++i) {
        const double y = v(i);
        if (!std::isfinite(y))
            continue;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
}

// The kept y extremes of a curve, or its finite extremes when an infinite value got into them.
void yRangeOf(const Spectrum &s, double &lo, double &hi)
{
    lo = s.minY;
    hi = s.maxY;
    if (std::isfinite(lo) && std::isfinite(hi))
        return;
    finiteExtremes(
        0, s.points.size(), [&s](int i) { return s.points[i].y(); }, lo, hi);
}

double curveY(const Spectrum &curve, int i)
{
    return i < curve.points.size() ? curve.points[i].y() : 0.0;
}

// A polyline in real coordinates, drawn in pieces: cut at points that do not map to a finite screen
// point and, when asked, where consecutive x lie further apart than a gap.
class Trace {
public:
    Trace(QPainter *p, const ChCoord &cc, const QPen &pen, double maxGap = kNoGap)
        : m_p(p), m_cc(cc), m_maxGap(maxGap)
    {
        m_p->setPen(pen);
    }
    ~Trace() { flush(); }
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;

    void add(double x, double y)
    {
        const double sx = m_cc.r2sx(x);
        const double sy = m_cc.r2sy(y);
        if (!std::isfinite(sx) || !std::isfinite(sy)) {
            flush();
            return;
        }
        if (!m_poly.isEmpty() && std::abs(x - m_lastX) > m_maxGap)
            flush();
        m_poly.append(QPoint(screenInt(sx), screenInt(sy)));
        m_lastX = x;
    }

    void flush()
    {
        if (m_poly.size() > 1)
            m_p->drawPolyline(m_poly);
        m_poly.clear();
    }

private:
    QPainter *m_p;
    const ChCoord &m_cc;
    double m_maxGap;
    double m_lastX = 0;
    QPolygon m_poly;
};

void drawMeasured(QPainter *p, const ChCoord &cc, const XafsSpectrum &s, double dE, const QPen &pen,
                  double maxGap)
{
    Trace t(p, cc, pen, maxGap);
    for (int i = 0; i < s.points.size(); ++i)
        t.add(s.shiftedX(i) - dE, s.points[i].y());
}

void drawBaseLine(QPainter *p, const ChCoord &cc, const XafsSpectrum &s, const VictLine &line,
                  const QPen &pen, double maxGap)
{
    Trace t(p, cc, pen, maxGap);
    for (int i = 0; i < s.points.size(); ++i) {
        const double x = s.shiftedX(i);
        t.add(x, line.evaluate(x));
    }
}

void drawNormalized(QPainter *p, const ChCoord &cc, const XafsSpectrum &s, const QPen &pen)
{
    Trace t(p, cc, pen);
    for (int i = 0; i < s.points.size(); ++i)
        t.add(s.shiftedX(i), curveY(s.dNormPreBaseCurve, i));
}

QPen dashed(QPen pen, const QVector<qreal> &pattern)
{
    pen.setDashPattern(pattern);
    return pen;
}

} // namespace

XafsView::XafsView(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_XafsView>())
{
    ui->setupUi(this);
    ui->Xafs->zoomable = false;
    ui->Xafs->pannable = false;
    m = &ui->Xafs->mouse;
    connect(ui->Xafs, &DispA::drawImage1, this, &XafsView::draw);
    connect(ui->Xafs, &DispA::mouseMoved0, this, &XafsView::onMouseMoved);
    connect(ui->Xafs, &DispA::wheelMoved0, this, &XafsView::onWheelMoved);
    connect(ui->Save, &QPushButton::clicked, this, [this] { saveDialog.show(); });
    connect(ui->ResetXScale, &QPushButton::clicked, this, &XafsView::resetXScale);
}

XafsView::~XafsView() = default;

std::unique_ptr<QFileDialog> XafsView::makeSaveDialog()
{
    auto d = qmk::makeFileDialog(QFileDialog::AnyFile, QFileDialog::AcceptSave,
                                 {tr("Data File (*.dat)"), tr("Any Files (* *.*)")});
    connect(d.get(), &QFileDialog::fileSelected, this, &XafsView::saveData);
    return d;
}

double XafsView::setXafsSpectrum(const XafsSpectrum &s)
{
    target = s;
    setAutoXRange();
    update();
    return target.midx - standard.midx;
}

void XafsView::setSpectrum(const Spectrum &s)
{
    plainSpectrum = s;
    update();
}

void XafsView::initXRange()
{
    setAutoXRange();
}

void XafsView::setAutoXRange()
{
    // A target without points has no energy range; the axis keeps the one it has.
    if (!autoXRange || target.points.isEmpty())
        return;
    const double d = target.useShift ? target.shift : 0;
    xLow = initXLow = target.minX - d;
    xHigh = initXHigh = target.maxX - d;
}

void XafsView::resetXScale()
{
    xLow = initXLow;
    xHigh = initXHigh;
    update();
}

void XafsView::update()
{
    ui->Xafs->update();
    emit updated();
}

void XafsView::setNormalize(bool f)
{
    ui->Normalized->setChecked(f);
}

void XafsView::setEnergyCorrection(bool f)
{
    ui->ECorrect->setChecked(f);
}

bool XafsView::setScreen()
{
    cc.setScreenWindow(0, ui->Xafs->height(), ui->Xafs->width(), 0);
    cc.setInnerWindow();
    return cc.ix1 > cc.ix0 && cc.iy0 > cc.iy1;
}

void XafsView::setXRange()
{
    double x0 = xLow, x1 = xHigh;
    usableRange(x0, x1);
    cc.setRealXRange(x0, x1);
}

void XafsView::setTargetWindow(bool normalized)
{
    setXRange();
    setTargetYRange(normalized);
}

void XafsView::setTargetYRange(bool normalized)
{
    const Spectrum &curve = normalized ? target.dNormPreBaseCurve : target;
    // A curve without points has no range: the placeholders of its extremes would number the axis from
    // -1e+300 to 1e+300. The grid stays, evenly spaced, without numbers.
    axesHaveData = !curve.points.isEmpty();
    if (axesHaveData)
        setYRangeOf(curve);
    else
        cc.setRealYRange(0, 1);
}

void XafsView::setYRangeOf(const Spectrum &s)
{
    double lo, hi;
    yRangeOf(s, lo, hi);
    usableRange(lo, hi);
    cc.setRealYRange(lo, hi);
}

QPen XafsView::penOf(int i) const
{
    return i < pens.size() ? pens[i] : QPen(colorOfIndex(i));
}

void XafsView::drawVLine(QPainter *p, double x)
{
    const double sx = cc.r2sx(x);
    if (!std::isfinite(sx))
        return;
    const int ix = screenInt(sx);
    p->drawLine(ix, screenInt(cc.iy0), ix, screenInt(cc.iy1));
}

QRect XafsView::plotArea() const
{
    return QRect(QPoint(screenInt(cc.ix0), screenInt(cc.iy1)), QPoint(screenInt(cc.ix1), screenInt(cc.iy0)));
}

void XafsView::draw(QPainter *p)
{
    const bool eCorrect = ui->ECorrect->isChecked();
    setScreen();
    // Curves, marker lines and labels stay inside the plot frame, however the axis is zoomed or panned
    // and wherever the base lines run.
    p->save();
    p->setClipRect(plotArea());
    if (!ui->ShowRaw->isChecked())
        drawSpectra(p, ui->Normalized->isChecked(), eCorrect);

    if (markerEnergy > 0) {
        p->setPen(QPen(QColor(0, 224, 0)));
        drawVLine(p, markerEnergy);
    }
    p->setPen(QPen(QColor(255, 0, 0)));
    for (const EdgeMarker &marker : edgeMarkers)
        drawVLine(p, marker.energy);
    p->setPen(QPen(QColor(255, 0, 0), 2));
    drawVLine(p, target.midx);
    p->restore();
    drawFrameAndAxes(p);

    p->save();
    p->setClipRect(plotArea());
    drawElemLabels(p);
    if (ui->ShowRaw->isChecked())
        drawRaw(p);
    p->restore();

    ui->ExtMsg->setText(tr("dMut = %1, Edge %2 [eV],")
                            .arg(QString::asprintf("% 6.3e", target.dMut))
                            .arg(withThousandsSep(QString::number(target.midx, 'g', 6))));
}

void XafsView::drawSpectra(QPainter *p, bool normalized, bool eCorrect)
{
    const QPen red(QColor(255, 0, 0));
    const double dE = eCorrect ? target.dE : 0;
    setTargetWindow(normalized);

    if (normalized) {
        if (!standard.dNormPreBaseCurve.points.isEmpty())
            drawNormalized(p, cc, standard, red);
        for (int i = 0; i < others.size(); ++i) {
            if (others[i] && others[i]->use)
                drawNormalized(p, cc, *others[i], penOf(i));
        }
        const Spectrum &curve = target.dNormPreBaseCurve;
        const double d = (curve.useShift ? curve.shift : 0) + dE;
        Trace t(p, cc, QPen(Qt::black, 2), kMaxStep);
        for (const QPointF &pt : curve.points)
            t.add(pt.x() - d, pt.y());
        return;
    }

    if (!standard.points.isEmpty())
        drawWithBaseLines(p, standard, red, QPen(QColor(220, 192, 0)));
    for (int i = 0; i < others.size(); ++i) {
        if (others[i] && others[i]->use)
            drawWithBaseLines(p, *others[i], penOf(i), penOf(i));
    }
    setTargetYRange(false);
    drawMeasured(p, cc, target, dE, QPen(Qt::black, 2), kMaxStep);
    drawBaseLine(p, cc, target, target.pre, dashed(QPen(QColor(0, 192, 220)), {8, 3}), kMaxStep);
    drawBaseLine(p, cc, target, target.post, dashed(QPen(QColor(0, 220, 192)), {8, 3, 3, 3}), kMaxStep);
}

void XafsView::drawWithBaseLines(QPainter *p, const XafsSpectrum &s, const QPen &pen, const QPen &basePen)
{
    setYRangeOf(s);
    const QPen base = dashed(basePen, {6, 2});
    drawBaseLine(p, cc, s, s.pre, base, kNoGap);
    drawBaseLine(p, cc, s, s.post, base, kNoGap);
    drawMeasured(p, cc, s, 0, pen, kNoGap);
}

int XafsView::labelRowHeight() const
{
    // Negative: the y axis points up, so a label row below the plot has a negative height.
    return truncToInt((cc.iy1 - cc.iy0) / cc.labelVDivisor);
}

void XafsView::drawFrameAndAxes(QPainter *p)
{
    const int x0 = screenInt(cc.ix0), x1 = screenInt(cc.ix1);
    const int y0 = screenInt(cc.iy0), y1 = screenInt(cc.iy1);
    QPen grid(QColor(192, 192, 192), 2);
    p->setPen(grid);
    p->drawLine(x0, y0, x1, y0);
    p->drawLine(x1, y0, x1, y1);
    p->drawLine(x1, y1, x0, y1);
    p->drawLine(x0, y1, x0, y0);
    grid.setWidth(1);

    const int h20 = labelRowHeight();
    const int w25 = truncToInt(cc.labelFill * truncToInt((cc.ix1 - cc.ix0) / cc.labelHDivisor));
    const QPen text(Qt::black);
    const QFont font;

    const QVector<double> xTicks = ChCoord::ticks(cc.rx0, cc.rx1);
    p->setPen(grid);
    for (double t : xTicks)
        drawVLine(p, t);
    // Every tick gets its label unless the labels would run into each other; then every second, third,
    // ... tick does, so the labels stay evenly spaced.
    const int xFlags = Qt::AlignHCenter | Qt::AlignVCenter;
    QVector<QRectF> xBoxes;
    QVector<double> lefts, rights;
    for (double t : xTicks) {
        const QRectF r =
            QRectF(cc.r2sx(t) - 5 * w25, cc.iy0 - h20, 10 * w25, truncToInt(cc.labelFill * h20)).normalized();
        const QRectF b = dt.fittedTextBounds(p, r, font, xFlags, QString::number(t, 'g', 6), kLabelMaxPt);
        xBoxes.append(r);
        lefts.append(b.left());
        rights.append(b.right());
    }
    const int stride = labelStride(lefts, rights, std::abs(h20) / 2.0);
    p->setPen(text);
    for (int i = 0; axesHaveData && i < xTicks.size(); i += stride)
        dt.drawFittedText(p, xBoxes[i], font, xFlags, 1, QString::number(xTicks[i], 'g', 6), kLabelMaxPt);

    const QVector<double> yTicks = ChCoord::ticks(cc.ry0, cc.ry1);
    for (int k = 0; k < yTicks.size(); ++k) {
        const double t = yTicks[k];
        const int sy = screenInt(cc.r2sy(t));
        p->setPen(grid);
        p->drawLine(x0, sy, x1, sy);
        if (!axesHaveData)
            continue;
        p->setPen(text);
        // The end labels are drawn a second time over themselves, which darkens their edges a little.
        const int times = (k == 0 || k == yTicks.size() - 1) ? 2 : 1;
        for (int n = 0; n < times; ++n) {
            QRectF r(0, cc.r2sy(t) - 0.5 * h20, cc.ix0 - w25, h20);
            dt.drawFittedText(p, r, font, Qt::AlignRight | Qt::AlignVCenter, 1, QString::number(t, 'g', 6),
                              kLabelMaxPt);
        }
    }
}

void XafsView::drawElemLabels(QPainter *p)
{
    // Negative: the label lies left of its marker, reading upward.
    const int h = truncToInt(cc.labelFill * labelRowHeight());
    QVector<double> xs, widths;
    QStringList names;
    for (const EdgeMarker &marker : edgeMarkers) {
        const double sx = cc.r2sx(marker.energy);
        // Labels off the plot would only push the visible ones apart.
        if (!std::isfinite(sx) || sx < cc.ix0 || sx + h > cc.ix1)
            continue;
        xs.append(screenInt(sx));
        widths.append(std::abs(h));
        names.append(marker.label);
    }
    // Labels of edges too close to read apart are stacked: the plot height is shared among the rows.
    const QVector<int> rows = staggeredLabelRows(xs, widths);
    const int nRows = rows.isEmpty() ? 1 : *std::max_element(rows.cbegin(), rows.cend()) + 1;
    const double length = (cc.iy0 - cc.iy1) / nRows;
    p->setPen(QPen(Qt::black));
    for (int i = 0; i < xs.size(); ++i) {
        const QRectF r(xs[i] + h / 2.0, cc.iy1 + (rows[i] + 0.5) * length, length, h);
        dt.drawRotatedText(p, 270, r, QFont(), Qt::AlignHCenter | Qt::AlignVCenter, 1, names[i], kLabelMaxPt);
    }
}

void XafsView::drawRaw(QPainter *p)
{
    const QVector<QPointF> &pts = plainSpectrum.points;
    const int n = pts.size();
    if (n == 0)
        return;
    double lo, hi;
    if (!ui->ShowFFT->isChecked()) {
        finiteExtremes(
            0, n, [&pts](int i) { return pts[i].y(); }, lo, hi);
        usableRange(lo, hi);
        cc.setRealWindow(0, lo, n, hi);
        axesHaveData = true;
        Trace t(p, cc, QPen(QColor(192, 0, 0)));
        for (int i = 0; i < n; ++i)
            t.add(i, pts[i].y());
        return;
    }

    // The constant term would set the scale; components 1 to m - 2 do, so fewer than three are no plot.
    const int m = n / 10;
    if (m < 3)
        return;
    fft.setSize(n);
    fft.forward(plainSpectrum);
    const double *mag = fft.size == n ? fft.magnitude() : nullptr;
    if (!mag)
        return;
    finiteExtremes(
        1, m - 1, [mag](int k) { return mag[k]; }, lo, hi);
    usableRange(lo, hi);
    cc.setRealWindow(0, lo, m, hi);
    axesHaveData = true;
    Trace t(p, cc, QPen(QColor(0, 192, 0)));
    for (int k = 0; k < m; ++k)
        t.add(k, mag[k]);
}

int XafsView::nearestIndex(double x) const
{
    const QVector<QPointF> &pts = target.points;
    for (int i = 0; i + 1 < pts.size(); ++i) {
        if (x < (pts[i].x() + pts[i + 1].x()) / 2)
            return i;
    }
    return pts.size() - 1;
}

void XafsView::onMouseMoved()
{
    if (target.points.isEmpty() || !setScreen())
        return;
    setTargetWindow(ui->Normalized->isChecked());
    const double rx = cc.s2rx(m->pos.x());
    const double ry = cc.s2ry(m->pos.y());
    ui->XVal->setText(QStringLiteral("%1").arg(rx, 0, 'f', 1));
    ui->YVal->setText(QStringLiteral("%1").arg(ry, 0, 'f', 3));
    const double d = target.useShift ? target.shift : 0;
    ui->Position->setText(QString::number(nearestIndex(rx + d)));

    if (m->pressed && m->pressMode() == 0) {
        const double dx = cc.s2rx(m->prevPos.x()) - rx;
        if (std::isfinite(dx)) {
            xLow += dx;
            xHigh += dx;
        }
    }
}

void XafsView::onWheelMoved()
{
    if (target.points.isEmpty() || !setScreen())
        return;
    const double a = cc.s2rx(m->pos.x());
    const double f = ui->Xafs->wheelFactor;
    if (!std::isfinite(a))
        return;
    xLow = (xLow - a) * f + a;
    xHigh = (xHigh - a) * f + a;
    setXRange();
    ui->XVal->setText(QString::number(cc.s2rx(m->pos.x()), 'g', 6));
    ui->YVal->setText(QString::number(cc.s2ry(m->pos.y()), 'g', 6));
    update();
}

void XafsView::saveData(QString fname)
{
    if (fname.isEmpty()) {
        qCWarning(lcQmk) << "XafsView: no file name to save the spectra to";
        return;
    }
    if (saveNameRefused(fname))
        return;
    // A spectrum without points is not written, as its file would hold a header alone. For the spectrum
    // shown that is a failed save; a standard or a further spectrum not loaded is only told.
    const auto save = [&fname](const XafsSpectrum &s, const QString &tag, bool correct, bool shown) {
        const QString name = fileNameWithSuffix(fileNameWithTag(fname, tag), QStringLiteral("dat"));
        if (!s.points.isEmpty())
            s.save(name, correct);
        else if (shown)
            qCWarning(lcQmk) << "Spectrum holds no points, not saved :" << name;
        else
            qCDebug(lcQmk) << "Spectrum holds no points, not saved :" << name;
    };
    save(target, QStringLiteral("T"), true, true);
    save(standard, QStringLiteral("std"), false, false);
    for (int i = 0; i < others.size(); ++i) {
        if (others[i])
            save(*others[i], QStringLiteral("other%1").arg(i), false, i == fitIndex);
    }
}

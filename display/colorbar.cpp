#include "display/colorbar.h"

#include "core/numbers.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Largest point size of the labels, and the room each may take along the bar (a fraction of its height):
// the three never meet.
constexpr double kLabelMaxPt = 10;
constexpr double kLabelRoom = 0.28;
// The dark backing around a label's text, which keeps it legible on both ends of the scale.
constexpr double kPad = 1;
const QColor kLabelColor(0, 255, 192);
const QColor kBackingColor(0, 0, 0, 190);

// The label's font: at most kLabelMaxPt, and small enough for the text to lie whole across `across`
// pixels and along `along`; none when not even a point of size fits.
std::optional<QFont> labelFont(const QString &text, double across, double along)
{
    QFont f;
    f.setPointSizeF(kLabelMaxPt);
    const QFontMetricsF m(f);
    double pt = kLabelMaxPt * std::min({1.0, across / m.height(), along / m.horizontalAdvance(text)});
    // Metrics do not scale exactly with the size: shrink until the text fits.
    for (int i = 0; i < 40 && pt >= 1; ++i) {
        f.setPointSizeF(pt);
        const QFontMetricsF fm(f);
        if (fm.height() <= across && fm.horizontalAdvance(text) <= along)
            return f;
        pt *= 0.95;
    }
    return std::nullopt;
}

} // namespace

ColorBar::ColorBar(QWidget *parent)
    : DispA(parent), cbar(kPicWidth, kPicHeight), draggedCut(&cuts.lower), m_scale(kPicWidth, kPicHeight)
{
    setMinimumWidth(kPicWidth);
    connect(this, &DispA::drawImage1, this, &ColorBar::draw1);
    connect(this, &DispA::mouseMoved0, this, &ColorBar::onMouseMoved);
    connect(this, &DispA::mousePressed0, this, &ColorBar::onMousePressed);
    connect(this, &DispA::mouseReleased0, this, &ColorBar::onMouseReleased);
    paintCBar();
    update();
}

QSize ColorBar::sizeHint() const
{
    return QSize(kPicWidth + 2 * frameWidth(), kPicHeight / 2);
}

QSize ColorBar::minimumSizeHint() const
{
    return QSize(kPicWidth + 2 * frameWidth(), 100);
}

void ColorBar::resizeEvent(QResizeEvent *e)
{
    DispA::resizeEvent(e);
    paintCBar();
}

void ColorBar::setImageFormat(int format)
{
    cuts.format = format;
    paintCBar();
}

void ColorBar::setDataRange(double min, double max)
{
    m_dataMin = min;
    m_dataMax = max;
    paintCBar();
    emit dataRangeSet(min, max);
}

double ColorBar::heightFraction(int y) const
{
    // A widget not laid out yet has height 0: count it as 1 so no fraction is undefined.
    const double h = std::max(height(), 1);
    return (h - y) / h;
}

QColor ColorBar::colorOfH(int h) const
{
    const double t = std::clamp(double(h) / std::max(height(), 1), 0.0, 1.0);
    return colorOf(t);
}

void ColorBar::paintScale(QPainter *p, const ColorCuts &cuts, int height)
{
    const int pw = kPicWidth;
    const int ph = kPicHeight;
    const int h = std::max(height, 1);
    for (int n = ph - 1; n >= 0; n--) {
        const int j = ph - 1 - n;
        const double f = double(j * h / ph) / h;
        p->setPen(cuts.colorOf(f));
        p->drawLine(0, n, pw, n);
    }
    p->setPen(QColor(0, 192, 255));
    const int upperRow = truncToInt((1 - cuts.upper) * ph);
    const int lowerRow = truncToInt((1 - cuts.lower) * ph);
    p->drawLine(0, upperRow, pw, upperRow);
    p->drawLine(0, lowerRow, pw, lowerRow);
}

void ColorBar::paintCBar()
{
    QPainter p(&m_scale);
    paintScale(&p, cuts, height());
    p.end();

    cbar = m_scale;
    QPainter labelled(&cbar);
    drawLabels(&labelled, labels(QSizeF(kPicWidth, kPicHeight)));
    labelled.end();
    update();
}

QImage ColorBar::picture(const ColorCuts &cuts, double min, double max)
{
    QImage pic(kPicWidth, kPicHeight, QImage::Format_RGB32);
    QPainter p(&pic);
    paintScale(&p, cuts, kPicHeight);
    drawLabels(&p, labels(QSizeF(kPicWidth, kPicHeight), min, max, nullptr));
    p.end();
    return pic;
}

QVector<ColorBar::Label> ColorBar::labels(QSizeF area) const
{
    return labels(area, m_dataMin, m_dataMax, dragging ? draggedCut : nullptr);
}

QVector<ColorBar::Label> ColorBar::labels(QSizeF area, double min, double max, const double *dragged)
{
    const double w = area.width();
    const double h = area.height();
    QVector<Label> placed;
    if (w <= 0 || h <= 0)
        return placed;
    // Where the picture of 600 rows puts them, scaled to the height: the maximum's text starts near the
    // top, the minimum's ends near the bottom, a dragged cut's ends a little below the middle.
    const double rows = h / kPicHeight;
    struct Anchor {
        double value;
        double at;
        bool fromAnchor;
    };
    QVector<Anchor> anchors{{max, 2.5 * rows, true}, {min, (kPicHeight - 2.5) * rows, false}};
    if (dragged)
        anchors.append({min + (max - min) * *dragged, (kPicHeight / 2 + 47.5) * rows, false});

    for (const Anchor &a : anchors) {
        Label l;
        l.text = QString::number(a.value, 'g', 6);
        const std::optional<QFont> font = labelFont(l.text, w - 2 * kPad, kLabelRoom * h - 2 * kPad);
        if (!font)
            continue;
        l.font = *font;
        const QFontMetricsF m(l.font);
        // The text reads downward along the bar, its line centred across it; the box is its backing.
        const double length = m.horizontalAdvance(l.text) + 2 * kPad;
        const double across = m.height() + 2 * kPad;
        const double start = std::clamp(a.fromAnchor ? a.at : a.at - length, 0.0, h - length);
        l.box = QRectF(start, -(w + across) / 2, length, across);
        l.toWidget.rotate(90);
        placed.append(l);
    }
    return placed;
}

void ColorBar::drawLabels(QPainter *p, const QVector<Label> &labels)
{
    for (const Label &l : labels) {
        p->save();
        p->setTransform(l.toWidget, true);
        p->fillRect(l.box, kBackingColor);
        p->setPen(kLabelColor);
        p->setFont(l.font);
        p->drawText(l.box.adjusted(kPad, kPad, -kPad, -kPad), Qt::AlignLeft | Qt::AlignVCenter, l.text);
        p->restore();
    }
}

QVector<QRectF> ColorBar::labelRects() const
{
    QVector<QRectF> rects;
    for (const Label &l : labels(size()))
        rects.append(l.toWidget.mapRect(l.box));
    return rects;
}

void ColorBar::draw1(QPainter *p)
{
    p->drawPixmap(QRect(0, 0, width(), height()), m_scale, m_scale.rect());
    drawLabels(p, labels(size()));
}

void ColorBar::onMousePressed()
{
    const double b = heightFraction(mouse.pos.y());
    const double toLower = std::abs(cuts.lower - b);
    const double toUpper = std::abs(cuts.upper - b);
    if (toLower > toUpper) {
        draggedCut = &cuts.upper;
        dragging = true;
    } else if (toUpper > toLower) {
        draggedCut = &cuts.lower;
        dragging = true;
    }
    paintCBar();
}

void ColorBar::onMouseMoved()
{
    if (!mouse.pressed)
        return;
    if (dragging) {
        *draggedCut = heightFraction(mouse.pos.y());
        paintCBar();
    }
    update();
    emit cBarUpdating();
}

void ColorBar::onMouseReleased()
{
    emit cBarUpdated();
    dragging = false;
}

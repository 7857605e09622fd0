#include "display/colorbar.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

ColorBar::ColorBar(QWidget *parent) : DispA(parent), cbar(kPicWidth, kPicHeight), draggedCut(&cuts.lower)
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

void ColorBar::paintCBar()
{
    const int pw = kPicWidth;
    const int ph = kPicHeight;
    const int h = std::max(height(), 1);
    QPainter p(&cbar);
    for (int n = ph - 1; n >= 0; n--) {
        const int j = ph - 1 - n;
        const double f = double(j * h / ph) / h;
        p.setPen(colorOf(f));
        p.drawLine(0, n, pw, n);
    }
    p.setPen(QColor(0, 192, 255));
    const int upperRow = truncToInt((1 - cuts.upper) * ph);
    const int lowerRow = truncToInt((1 - cuts.lower) * ph);
    p.drawLine(0, upperRow, pw, upperRow);
    p.drawLine(0, lowerRow, pw, lowerRow);

    p.setPen(QColor(0, 255, 192));
    const QFont font;
    auto label = [&](double value, int centreY, int flags) {
        dt.drawRotatedText(&p, 90, QRectF(pw / 2, centreY, 95, pw), font, flags, 1,
                           QString::number(value, 'g', 6), 10, false, QColor());
    };
    label(m_dataMax, 50, 0x81);
    label(m_dataMin, ph - 50, 0x82);
    if (dragging)
        label(m_dataMin + (m_dataMax - m_dataMin) * *draggedCut, ph / 2, 0x82);
    p.end();
    update();
}

void ColorBar::draw1(QPainter *p)
{
    p->drawPixmap(QRect(0, 0, width(), height()), cbar, cbar.rect());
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

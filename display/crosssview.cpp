/*
 * Draws the profile as a polyline that fills the widget, with a marker line at markerPos. On each
 * paint the view's own transform cc is rebuilt from the profile's extents, which are shifted by
 * shift when useShift is set. In the vertical orientation the real x and y roles swap, so position
 * runs along the screen's vertical axis.
 */
#include "display/crosssview.h"

#include "core/numbers.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace {

// A range of one value (a blank row, a single point) is widened so the transform never divides by 0.
void widenEmpty(double &lo, double &hi)
{
    // Example: lo = hi = 4 gives d = max(2, 0.5) = 2, so the range becomes 2..6; lo = hi = 0 gives
    // d = 0.5, so the range becomes -0.5..0.5.
    if (lo == hi) {
        const double d = std::max(std::abs(lo) * 0.5, 0.5);
        lo -= d;
        hi += d;
    }
}

} // namespace

CrossSView::CrossSView(QWidget *parent) : DispA(parent)
{
    zoomable = false;
    pannable = false;
    connect(this, &DispA::drawImage1, this, &CrossSView::draw);
}

void CrossSView::draw(QPainter *p)
{
    const int w = width();
    const int h = height();
    // This is set even when the profile is empty, so cc always matches the current size. Its y
    // arguments run from h to 0, the reverse of DispA::drawView's 0 to h.
    cc.setScreenWindow(0, h, w, 0);
    if (profile.points.isEmpty())
        return;
    const double d = profile.useShift ? profile.shift : 0;
    double x0 = profile.minX - d, x1 = profile.maxX - d;
    double y0 = profile.minY, y1 = profile.maxY;
    widenEmpty(x0, x1);
    widenEmpty(y0, y1);
    const bool horizontal = orientation == 0;
    if (horizontal)
        cc.setRealWindow(x0, y0, x1, y1);
    else
        cc.setRealWindow(y0, x0, y1, x1);

    QPolygon line;
    line.reserve(profile.points.size());
    for (const QPointF &pt : profile.points) {
        const double pos = pt.x() - d;
        const double sx = horizontal ? cc.r2sx(pos) : cc.r2sx(pt.y());
        const double sy = horizontal ? cc.r2sy(pt.y()) : cc.r2sy(pos);
        line.append(QPoint(truncToInt(sx), truncToInt(sy)));
    }
    p->drawPolyline(line);

    p->setPen(QColor(192, 192, 0));
    if (horizontal) {
        // The horizontal view marks the position with a vertical line at its screen x; the
        // vertical view uses a horizontal line at its screen y.
        const int x = truncToInt(cc.r2sx(markerPos));
        p->drawLine(x, 0, x, h);
    } else {
        const int y = truncToInt(cc.r2sy(markerPos));
        p->drawLine(0, y, w, y);
    }
}

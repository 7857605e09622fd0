/*
 * Forms the base widget of the views. Each paint clears to white, then emits drawImage1 and then
 * drawImage2 with the same painter, so whatever the second signal's slots draw lies over the
 * first's. Mouse and wheel events update the shared mouse state and wheel values before emitting
 * their signal, so connected slots read the new values. Views that show a picture through a view
 * window call drawView while painting; that call also resets coord, which setRealMousePos then
 * uses.
 */
#include "display/dispa.h"

#include "core/numbers.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

DispA::DispA(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_MouseTracking);
}

void DispA::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    emit drawImage1(&p);
    emit drawImage2(&p);
}

void DispA::mouseMoveEvent(QMouseEvent *e)
{
    // Alt held lets the user leave the area without moving the read-out.
    if (e->modifiers() & Qt::AltModifier)
        return;
    // A real event replaces any exact position set by setRealMousePos, so viewPoint goes back to
    // scaling the widget position.
    hasRealMousePos = false;
    mouse.move(e);
    emit mouseMoved0();
    update();
}

void DispA::mousePressEvent(QMouseEvent *e)
{
    hasRealMousePos = false;
    mouse.press(e);
    emit mousePressed0();
}

void DispA::mouseReleaseEvent(QMouseEvent *e)
{
    hasRealMousePos = false;
    mouse.release(e);
    emit mouseReleased0();
}

void DispA::mouseDoubleClickEvent(QMouseEvent *e)
{
    mouse.doubleClick(e);
    emit mouseDoubleClicked0();
}

void DispA::wheelEvent(QWheelEvent *e)
{
    // angleDelta is in eighths of a degree and a notch is 15 degrees, so a notch of 120 gives 120
    // * 0.125 / 15 = 1 step. Scrolling back gives a factor of 1.1 and scrolling forward gives
    // 1/1.1.
    wheelSteps = e->angleDelta().y() * 0.125 / 15;
    wheelFactor = wheelSteps < 0 ? 1.1 : 1 / 1.1;
    emit wheelMoved0();
}

void DispA::setScreenMousePos(int x, int y)
{
    hasRealMousePos = false;
    mouse.prevPos = mouse.pos;
    mouse.pos = QPoint(x, y);
    emit mouseMoved0();
    update();
}

void DispA::setRealMousePos(double x, double y)
{
    // The screen position comes from the transform set by the last drawView.
    const double sy = coord.r2sy(y);
    const double sx = coord.r2sx(x);
    mouse.prevPos = mouse.pos;
    mouse.pos = QPoint(truncToInt(sx), truncToInt(sy));
    hasRealMousePos = true;
    realMousePos = QPointF(x, y);
    emit mouseMoved0();
    update();
}

QPointF DispA::viewPoint(const QRectF &view) const
{
    if (hasRealMousePos)
        return realMousePos;
    const double w = width();
    const double h = height();
    return QPointF(mouse.pos.x() / w * view.width() + view.x(), mouse.pos.y() / h * view.height() + view.y());
}

QRectF DispA::zoomedView(const QRectF &view, double newW, double newH) const
{
    // Example: with the cursor a quarter across, a view at x 0 and 100 wide, and newW 50, the new
    // x is 0 + 25 - 12.5 = 12.5. Picture point 25 stays a quarter across, since 12.5 + 0.25 * 50 =
    // 25.
    const double fx = mouse.pos.x() / double(width());
    const double fy = mouse.pos.y() / double(height());
    return QRectF(view.x() + fx * view.width() - fx * newW, view.y() + fy * view.height() - fy * newH, newW,
                  newH);
}

void DispA::drawView(QPainter *p, const QImage &img, const QRectF &view)
{
    const int w = width();
    const int h = height();
    if (!img.isNull())
        p->drawImage(QRectF(0, 0, w, h), img, view);
    coord.setScreenWindow(0, 0, w, h);
    coord.setRealWindow(view.x(), view.y(), view.x() + view.width(), view.y() + view.height());
}

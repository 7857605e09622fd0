#include "display/dispa.h"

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
    const double sy = coord.r2sy(y);
    const double sx = coord.r2sx(x);
    mouse.prevPos = mouse.pos;
    mouse.pos = QPoint(truncToInt(sx), truncToInt(sy));
    hasRealMousePos = true;
    realMousePos = QPointF(x, y);
    emit mouseMoved0();
    update();
}

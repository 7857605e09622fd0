/*
 * Feeds DispA's drawing and mouse signals to one picture shown through a view window in picture
 * pixels. resetView fits the window to the whole picture, the wheel scales it, and each mouse move
 * emits the point viewPoint gives for that window.
 */
#include "display/procdispa.h"

#include <QImage>
#include <QPainter>

ProcDispA::ProcDispA(QWidget *parent) : DispA(parent)
{
    connect(this, &DispA::drawImage1, this, &ProcDispA::drawOnScreen);
    connect(this, &DispA::mouseMoved0, this, &ProcDispA::onMouseMoved);
    connect(this, &DispA::mousePressed0, this, &ProcDispA::onMousePressed);
    connect(this, &DispA::mouseReleased0, this, &ProcDispA::onMouseReleased);
    connect(this, &DispA::wheelMoved0, this, &ProcDispA::onWheelMoved);
}

void ProcDispA::resetView()
{
    // Without a picture the view stays as it was, which is empty if it was never reset.
    if (!image)
        return;
    view = QRectF(0, 0, image->width(), image->height());
    update();
}

void ProcDispA::drawOnScreen(QPainter *p)
{
    // An empty view window draws the whole picture: the toolkit takes a source side of 0 to the edge.
    if (image)
        drawView(p, *image, view);
}

void ProcDispA::onMouseMoved()
{
    const QPointF pt = viewPoint(view);
    emit mouseMoved(pt.x(), pt.y());
    update();
}

void ProcDispA::onWheelMoved()
{
    if (!zoomable)
        return;
    // Both sides scale by the same wheelFactor, so the window keeps its aspect ratio. With
    // zoomable false, the wheel leaves the view as it is.
    view = zoomedView(view, wheelFactor * view.width(), wheelFactor * view.height());
    update();
}

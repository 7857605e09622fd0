#include "display/imgdispa.h"

#include "core/numbers.h"
#include "display/colorbar.h"
#include "images/tiffdata.h"

#include <QPainter>

ImgDispA::ImgDispA(QWidget *parent) : DispA(parent)
{
    connect(this, &DispA::drawImage1, this, &ImgDispA::drawImage);
    connect(this, &DispA::mouseMoved0, this, &ImgDispA::onMouseMoved);
    connect(this, &DispA::mousePressed0, this, &ImgDispA::onMousePressed);
    connect(this, &DispA::mouseReleased0, this, &ImgDispA::onMouseReleased);
    connect(this, &DispA::wheelMoved0, this, &ImgDispA::onWheelMoved);
}

QImage *ImgDispA::displayImage() const
{
    if (!image)
        return nullptr;
    return data ? data->image : image;
}

void ImgDispA::setImage(TiffData *t)
{
    data = t;
    if (!t)
        return;
    if (!t->image)
        t->makeImage(colorBar ? colorBar->snapshot() : ColorCuts());
    image = t->image;
    update();
    if (viewW.width() == 0) {
        viewW = QRectF(0, 0, t->width, t->height);
        update();
    }
    if (!showOverlayer)
        updateBarRange();
}

void ImgDispA::showResult(OverlayMap *map, bool overlay)
{
    res = map;
    showOverlayer = overlay;
    updateBarRange();
    update();
}

void ImgDispA::setShowOverlayer(bool f)
{
    if (f == showOverlayer)
        return;
    showOverlayer = f;
    updateBarRange();
}

void ImgDispA::updateBarRange()
{
    if (!colorBar)
        return;
    double lo = 0;
    double hi = 0;
    if (showOverlayer) {
        // A map not generated yet has no picture to label.
        if (!res || !res->hasData())
            return;
        res->displayRange(lo, hi);
    } else {
        if (!data)
            return;
        data->displayRange(lo, hi);
    }
    colorBar->setDataRange(lo, hi);
}

void ImgDispA::detach()
{
    data = nullptr;
    image = nullptr;
    update();
}

void ImgDispA::blank()
{
    res = nullptr;
    detach();
}

void ImgDispA::resetImageViewWindow()
{
    if (!data)
        return;
    viewW = QRectF(0, 0, data->width, data->height);
    update();
}

void ImgDispA::drawImage(QPainter *p)
{
    if (showOverlayer) {
        if (!res || !res->hasData())
            return;
        drawView(p, res->img() ? *res->img() : QImage(), viewW);
        return;
    }
    image = displayImage();
    if (!image)
        return;
    drawView(p, *image, viewW);
}

void ImgDispA::onMousePressed()
{
    const QPointF pt = viewPoint(viewW);
    switch (mouse.pressMode()) {
    case 0:
    case 2:
        oldSelectedArea = selectedArea;
        selectedArea = QRectF(pt.x(), pt.y(), 0, 0);
        dragging = true;
        break;
    case 8:
        selectedArea = QRectF(0, 0, 0, 0);
        dragging = false;
        selectionValid = false;
        break;
    default:
        break;
    }
    update();
}

void ImgDispA::onMouseMoved()
{
    if (!mouse.pressed) {
        const QPointF pt = viewPoint(viewW);
        emit mouseMoved(pt.x(), pt.y());
        update();
        return;
    }
    if (!displayImage())
        return;
    const int mode = mouse.pressMode();
    if (mode == 0 || mode == 2) {
        const QPointF pt = viewPoint(viewW);
        selectedArea.setWidth(pt.x() - selectedArea.x());
        selectedArea.setHeight(pt.y() - selectedArea.y());
    } else if (mode == 1 && pannable) {
        const double w = width();
        const double h = height();
        viewW.translate((mouse.prevPos.x() - mouse.pos.x()) / w * viewW.width(),
                        (mouse.prevPos.y() - mouse.pos.y()) / h * viewW.height());
    }
    update();
}

void ImgDispA::onMouseReleased()
{
    const int mode = mouse.pressMode();
    if ((mode == 0 || mode == 2) && dragging) {
        dragging = false;
        if (selectedArea.width() != 0 && selectedArea.height() != 0) {
            selectedArea = selectedArea.normalized();
            selectionValid = true;
            if (mode == 2)
                viewW = selectedArea;
        }
    }
    update();
}

void ImgDispA::onWheelMoved()
{
    if (!zoomable)
        return;
    const double w = width();
    const double h = height();
    const double cx = mouse.pos.x();
    const double cy = mouse.pos.y();
    double newW = wheelFactor * viewW.width();
    double newH = wheelFactor * viewW.height();
    // In the side bands only the height changes, in the top and bottom bands only the width.
    if (wheelEdgeBands && (cx < 0.1 * w || cx > 0.9 * w))
        newW = viewW.width();
    else if (wheelEdgeBands && (cy < 0.1 * h || cy > 0.9 * h))
        newH = viewW.height();
    viewW = zoomedView(viewW, newW, newH);
    update();
}

void ImgDispA::setSelectedArea(int x1, int y1, int x2, int y2)
{
    // Kept normalised: the scan area is read from it.
    selectedArea = QRectF(x1, y1, double(x2) - x1, double(y2) - y1).normalized();
    selectionValid = true;
    update();
}

void ImgDispA::recallOldSelectedArea()
{
    selectedArea = oldSelectedArea;
    if (selectedArea.isEmpty())
        selectionValid = false;
}

void ImgDispA::setViewWAsSelectedArea()
{
    if (!selectionValid)
        return;
    viewW = selectedArea;
    update();
}

QImage *ImgDispA::currentImage() const
{
    if (showOverlayer)
        return res ? res->img() : nullptr;
    return displayImage();
}

QImage ImgDispA::visibleImage() const
{
    const QImage *img = currentImage();
    if (!img)
        return QImage();
    const qint64 x0 = truncToInt(viewW.x()), y0 = truncToInt(viewW.y());
    const qint64 x1 = truncToInt(viewW.x() + viewW.width()), y1 = truncToInt(viewW.y() + viewW.height());
    // A view zoomed far out would ask for a huge mostly empty copy (whose size overflows int): keep it to
    // the picture then. Sizes are worked out beyond int for that reason.
    const double area = double(qAbs(x1 - x0) + 1) * double(qAbs(y1 - y0) + 1);
    if (area > 4.0 * img->width() * img->height() + (1 << 20)) {
        const QRect r(
            QPoint(int(qBound<qint64>(-1, x0, img->width())), int(qBound<qint64>(-1, y0, img->height()))),
            QPoint(int(qBound<qint64>(-1, x1, img->width())), int(qBound<qint64>(-1, y1, img->height()))));
        return img->copy(r.intersected(img->rect()));
    }
    return img->copy(QRect(QPoint(int(x0), int(y0)), QPoint(int(x1), int(y1))));
}

bool ImgDispA::inSelectedArea(int x, int y) const
{
    if (!selectionValid)
        return true;
    return selectedArea.x() <= x && x <= selectedArea.x() + selectedArea.width() && selectedArea.y() <= y &&
           y <= selectedArea.y() + selectedArea.height();
}

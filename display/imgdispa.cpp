/*
 * Shows either a TIFF's display image or an overlay map's image through the view window viewW,
 * chosen by showOverlayer, and keeps the colour bar's range in step with whichever is shown. Press
 * modes 0 and 2 start a rubber-band selection in picture pixels; the release normalises it and
 * marks it valid, and mode 2 also zooms the view to it. Mode 8 clears the selection, and mode 1
 * drags pan the view. The wheel zooms about the cursor. visiblePixels and visibleImage give the
 * part of the shown picture that the view covers.
 */
#include "display/imgdispa.h"

#include "display/colorbar.h"
#include "images/tiffdata.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

ImgDispA::ImgDispA(QWidget *parent) : DispA(parent)
{
    connect(this, &DispA::drawImage1, this, &ImgDispA::drawImage);
    connect(this, &DispA::mouseMoved0, this, &ImgDispA::onMouseMoved);
    connect(this, &DispA::mousePressed0, this, &ImgDispA::onMousePressed);
    connect(this, &DispA::mouseReleased0, this, &ImgDispA::onMouseReleased);
    connect(this, &DispA::wheelMoved0, this, &ImgDispA::onWheelMoved);
}

// Returns null until setImage has stored an image. After that the attached data's current image is
// preferred, so an image rebuilt in data is picked up at the next paint.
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
    // The image is built on first use, coloured with a snapshot of the colour bar's cuts, or with
    // default cuts when no bar is attached.
    if (!t->image)
        t->makeImage(colorBar ? colorBar->snapshot() : ColorCuts());
    image = t->image;
    update();
    // The view window is set from the picture's size only while it is still zero wide, so later
    // images keep the current zoom and pan.
    if (viewW.width() == 0) {
        viewW = QRectF(0, 0, t->width, t->height);
        update();
    }
    // The bar's range follows the data only while the data, not the overlay, is shown.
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
    // When there is nothing to take a range from, the bar is left untouched and keeps its previous
    // labels.
    if (!colorBar)
        return;
    double lo = 0;
    double hi = 0;
    if (showOverlayer) {
        // A map without values has no range to label.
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
        // The previous selection is kept so recallOldSelectedArea can restore it.
        oldSelectedArea = selectedArea;
        // This is a zero-size rectangle anchored at the press. Moves set its width and height,
        // which go negative when the drag runs up or left.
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
    // With no button held, moves only report the cursor position in picture pixels.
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
        // Moving the mouse right by a tenth of the widget moves the view left by a tenth of its
        // width, so the picture follows the cursor.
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
        // A click without a drag leaves a zero-size area, already stored at the press, and leaves
        // selectionValid as it was.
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
    // A factor of 1.1 enlarges the window and zooms out, while 1/1.1 zooms in; for example, a view
    // 200 wide becomes about 181.8 wide.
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
    // An empty recalled area cannot count as a valid selection.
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

QRect ImgDispA::visiblePixels(const QSize &picture) const
{
    const QRectF v = viewW.normalized();
    // A view with a NaN or infinite edge gives an empty rectangle instead of being clamped and
    // cast.
    if (!std::isfinite(v.left()) || !std::isfinite(v.top()) || !std::isfinite(v.right()) ||
        !std::isfinite(v.bottom()))
        return QRect();
    // Pixel i covers i to i + 1: those the view reaches at least in part, kept to the picture in double
    // before they become ints, so a view zoomed far out or panned far away stays in range.
    const int x0 = int(std::floor(std::clamp(v.left(), 0.0, double(picture.width()))));
    const int y0 = int(std::floor(std::clamp(v.top(), 0.0, double(picture.height()))));
    const int x1 = int(std::ceil(std::clamp(v.right(), 0.0, double(picture.width()))));
    const int y1 = int(std::ceil(std::clamp(v.bottom(), 0.0, double(picture.height()))));
    // Example: a view from 10.5 to 20.2 across a 100-wide picture gives pixels 10 to 21, 11
    // columns. A view lying wholly past the picture clamps to zero width.
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

QImage ImgDispA::visibleImage() const
{
    const QImage *img = currentImage();
    if (!img)
        return QImage();
    const QRect r = visiblePixels(img->size());
    if (r.isEmpty())
        return QImage();
    QImage part = img->copy(r);
    // The copy's rows are padded to four bytes with whatever the memory held; formats that write the
    // padding (BMP) would differ from save to save.
    const qsizetype used = (qsizetype(part.width()) * part.depth() + 7) / 8;
    for (int y = 0; y < part.height(); ++y)
        std::memset(part.scanLine(y) + used, 0, size_t(part.bytesPerLine() - used));
    return part;
}

bool ImgDispA::inSelectedArea(int x, int y) const
{
    // With no valid selection, every point counts as selected. The edges are inclusive, and with a
    // negative width or height, as during a drag, no point passes.
    if (!selectionValid)
        return true;
    return selectedArea.x() <= x && x <= selectedArea.x() + selectedArea.width() && selectedArea.y() <= y &&
           y <= selectedArea.y() + selectedArea.height();
}

#include "mainwindow/body.h"

#include "core/fieldvalue.h"

#include "ui_Body.h"

// The area every walk of the main window covers: the selected area of the image view, else the part of
// the image it shows, tiled by bins of the half sizes in HWidth and VWidth.

AnalyzeCond Body::areaCond(int width, int height) const
{
    const ImgDispA *view = ui->dispA;
    const QRectF area = view->selectionValid ? view->selectedArea : view->viewW;
    // The cursor takes the half sizes by magnitude and clips the area to the image, so a mistyped
    // negative half size or an area beyond the image still gives a walk that ends inside its buffers.
    return AnalyzeCond(width, height, fieldInt(ui->HWidth->text()), fieldInt(ui->VWidth->text()), area.x(),
                       area.y(), area.width(), area.height(), -1, -1);
}

bool Body::setupAnalyzeCond(AnalyzeCond &ac) const
{
    if (i1Datas.isEmpty())
        return false;
    ac = areaCond(i1Datas.first()->width, i1Datas.first()->height);
    return true;
}

bool Body::centreInImage(const AnalyzeCond &c) const
{
    return c.cx >= 0 && c.cx < imgWidth && c.cy >= 0 && c.cy < imgHeight;
}

void Body::askAnalyzeCond(AnalyzeCond &ac)
{
    setupAnalyzeCond(ac);
}

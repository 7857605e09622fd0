#pragma once

#include "display/dispa.h"
#include "display/overlaymap.h"

#include <QImage>
#include <QPointer>
#include <QRectF>

class TiffData;

// The main window's picture of the detector image, or in overlay mode of a result map, through a view
// window zoomed with the wheel and panned with Shift-drag. The left button selects the analysis area,
// Control-drag zooms to a rectangle, the right button clears the selection; plain mouse moves report
// the cursor in image pixels.
class ImgDispA : public DispA {
    Q_OBJECT
public:
    explicit ImgDispA(QWidget *parent = nullptr);

    void setImage(TiffData *image);
    QImage visibleImage() const;
    QImage *currentImage() const;
    bool inSelectedArea(int x, int y) const;

    TiffData *data = nullptr; // not owned
    QImage *image = nullptr;  // the record's display image; not owned
    bool showOverlayer = false;
    // Not owned; drops to null when the map is destroyed (element rows rebuilt), never drawn from freed
    // memory.
    QPointer<OverlayMap> res;
    QRectF viewW;
    bool dragging = false;
    bool selectionValid = false;
    QRectF selectedArea;
    QRectF oldSelectedArea;

signals:
    void mouseMoved(double x, double y);
    void mouseDragged(double x, double y);

public slots:
    void drawImage(QPainter *p);
    void onMousePressed();
    void onMouseReleased();
    void onMouseMoved();
    void onWheelMoved();
    void resetImageViewWindow();
    void setShowOverlayer(bool f) { showOverlayer = f; }
    void setSelectedArea(int x1, int y1, int x2, int y2);
    void setViewWAsSelectedArea();
    void recallOldSelectedArea() { selectedArea = oldSelectedArea; }
    // Forgets the image, its display image and the result map (before the images are discarded).
    void blank();

private:
    // The record's current display image: makeImage replaces it, so it is looked up, not kept.
    QImage *displayImage() const;
};

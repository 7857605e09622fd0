#pragma once

#include "display/dispa.h"
#include "display/overlaymap.h"

#include <QImage>
#include <QPointer>
#include <QRectF>

class ColorBar;
class TiffData;

// The main window's picture of the detector image, or in overlay mode of a result map, through a view
// window zoomed with the wheel and panned with Shift-drag. The left button selects the analysis area,
// Control-drag zooms to a rectangle, the right button clears the selection; plain mouse moves report
// the cursor in image pixels. Whenever what it shows changes, it gives its colour bar the range of the
// new picture; painting never touches the bar.
class ImgDispA : public DispA {
    Q_OBJECT
public:
    explicit ImgDispA(QWidget *parent = nullptr);

    // The bar that labels the shown range and whose cuts colour an image that has no display image yet.
    void setColorBar(ColorBar *bar) { colorBar = bar; }
    void setImage(TiffData *image);
    // Sets the result map and the overlay flag together: the bar learns the new range once.
    void showResult(OverlayMap *map, bool overlay);
    // The pixels of the shown picture that the view window shows at least in part, clipped to the picture;
    // a null image when there is no picture or the view shows none of it.
    QImage visibleImage() const;
    QImage *currentImage() const;
    bool inSelectedArea(int x, int y) const;

    // Not owned. Before the record is deleted the owner calls detach(); with no display image (image
    // null) nothing of the record is drawn.
    TiffData *data = nullptr;
    QImage *image = nullptr; // the record's display image; not owned
    bool showOverlayer = false;
    // Not owned; set with showResult. Drops to null when the map is destroyed (element rows rebuilt),
    // never drawn from freed memory.
    QPointer<OverlayMap> res;
    QPointer<ColorBar> colorBar; // not owned
    QRectF viewW;
    // The wheel keeps the width with the cursor in the left or right tenth of the view and the height in
    // the top or bottom tenth; off, it always scales both (the earlier builds' view).
    bool wheelEdgeBands = true;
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
    void setShowOverlayer(bool f);
    // Gives the bar the range of what is shown: called here when the picture changes, and by the owner
    // when the shown map's range changes (scan progress, deglitching, scale changes).
    void updateBarRange();
    void setSelectedArea(int x1, int y1, int x2, int y2);
    void setViewWAsSelectedArea();
    // Brings back the selection saved at the last press. An empty one is no selection: a script's
    // selection saves none, and an area of no size would become a view window of no size.
    void recallOldSelectedArea();
    // Forgets the image record and its display image, so the records can be deleted; the result map
    // stays.
    void detach();
    // Shows nothing: forgets the image record, its display image and the result map (the overlay flag
    // and the view window stay), as when a stack is cleared.
    void blank();

private:
    // The pixels of a picture of the given size that visibleImage copies; empty when the view shows none.
    QRect visiblePixels(const QSize &picture) const;
    // The record's current display image: makeImage replaces it, so it is looked up, not kept.
    QImage *displayImage() const;
};

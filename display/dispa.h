#pragma once

#include "display/chcoord.h"
#include "display/mousec.h"

#include <QFrame>
#include <QPointF>
#include <QRectF>

class QImage;
class QPainter;

// The drawing area every view is built on: turns paint, mouse and wheel events into signals and holds
// the real-to-screen transform and the mouse state; what is drawn is up to the subclass or owner.
class DispA : public QFrame {
    Q_OBJECT
public:
    explicit DispA(QWidget *parent = nullptr);

    bool zoomable = true;
    bool pannable = true;
    ChCoord coord;
    MouseC mouse;
    double wheelSteps = 0;
    double wheelFactor = 1;
    // The real position last given to setRealMousePos, kept exactly while no real mouse event has
    // moved the cursor since (its screen form is truncated to whole pixels).
    bool hasRealMousePos = false;
    QPointF realMousePos;

    // Helpers of the views that show a picture through a view window (a rectangle in picture pixels that
    // is stretched over the whole widget).
    // The cursor in picture pixels: the exact position of setRealMousePos while it holds, else the
    // widget position scaled into the view window.
    QPointF viewPoint(const QRectF &view) const;
    // The view window scaled to newW x newH about the cursor, so the picture point under it stays put.
    QRectF zoomedView(const QRectF &view, double newW, double newH) const;
    // Draws the view window's part of img over the widget, then makes the transform map picture pixels
    // to widget pixels.
    void drawView(QPainter *p, const QImage &img, const QRectF &view);

signals:
    void drawImage1(QPainter *p);
    void drawImage2(QPainter *p);
    void mouseMoved0();
    void mousePressed0();
    void mouseReleased0();
    void mouseDoubleClicked0();
    void wheelMoved0();

public slots:
    void paintEvent(QPaintEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void setScreenMousePos(int x, int y);
    void setRealMousePos(double x, double y);
};

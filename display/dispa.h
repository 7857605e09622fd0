#pragma once

#include "display/chcoord.h"
#include "display/mousec.h"

#include <QFrame>
#include <QPointF>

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

#pragma once

#include "display/dispa.h"

#include <QRectF>

class QImage;

// Shows one ready-made picture of the image processor through a view window that the wheel zooms.
class ProcDispA : public DispA {
    Q_OBJECT
public:
    explicit ProcDispA(QWidget *parent = nullptr);

    void setImage(QImage *image) { this->image = image; }
    void resetView();

    QImage *image = nullptr; // not owned
    QRectF view;             // in picture pixels; empty until resetView

signals:
    void mouseMoved(double x, double y);

public slots:
    void drawOnScreen(QPainter *p);
    void onMousePressed() { update(); }
    void onMouseReleased() { update(); }
    void onMouseMoved();
    void onWheelMoved();
};

#pragma once

#include <QObject>

class QImage;

// A map the image view draws in overlay mode (the analysis' result maps), as the display layer sees it.
class OverlayMap : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the map holds values to show.
    virtual bool hasData() const = 0;
    // The range its colours span, which the colour bar shows while the map is drawn.
    virtual void displayRange(double &lo, double &hi) const = 0;
    // Its colour image; null before one was generated.
    virtual QImage *img() const = 0;
};

#pragma once

#include "core/spectrum.h"
#include "display/chcoord.h"
#include "display/dispa.h"

// A cross-section profile of the shown image, drawn as a polyline with a marker at the cursor;
// horizontal (position along x) or vertical (position along y, running upward).
class CrossSView : public DispA {
    Q_OBJECT
public:
    explicit CrossSView(QWidget *parent = nullptr);

    ChCoord cc;          // this view's own transform
    Spectrum profile;    // x: position along the profile in image pixels, y: value
    int orientation = 0; // 0 horizontal, else vertical
    int markerPos = 0;

public slots:
    void draw(QPainter *p);
};

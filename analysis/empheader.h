#pragma once

#include <QtGlobal>

// The header of an energy-shift map file as the main window's reader fills it. A plain value without
// constructor: its users zero-fill it (EMPHeader h{}) before a load.
struct EMPHeader {
    bool valid;
    qint32 width, height;
    qint32 halfWidth, halfHeight;
    qint32 x0, x1, y0, y1;
    double stdEdgeEV;
    double spacing; // crystal d-spacing, Angstrom
};

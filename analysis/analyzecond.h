#pragma once

#include <QMetaType>

// Scan geometry and cursor: cuts an image area into bins of (2 halfWidth + 1) x (2 halfHeight + 1)
// pixels and walks their centres row by row. A plain value, copied into every result map and request.
// The walk is: restart, visit, then next and visit while next returns true (the first bin is always
// visited).
class AnalyzeCond {
public:
    AnalyzeCond() = default;
    // rect is the area as x, y, w, h (the layout of a QRectF); a negative or zero step means the bin size.
    // The area is clipped to the image and negative bin half sizes count by their magnitude, so the
    // steps are positive and every walk ends.
    AnalyzeCond(int width, int height, int halfWidth, int halfHeight, double x, double y, double w, double h,
                int dx, int dy);

    void restart();
    bool next();
    // Writes value into the current bin's pixels of a width x height buffer, leaving out those outside.
    void fillBand(double *buffer, double value) const;

    // Bins per row and rows of a walk (the first bin counts even when the area is empty).
    int binsPerRow() const;
    int binRows() const;

    int width = 0;
    int height = 0;
    int halfWidth = 0;
    int halfHeight = 0;
    int x0 = 0;
    int x1 = 0;
    int dx = 1;
    int y0 = 0;
    int y1 = 0;
    int dy = 1;
    int cx = 0;
    int cy = 0;
    bool newRow = true;
};

Q_DECLARE_METATYPE(AnalyzeCond)

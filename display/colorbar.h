#pragma once

#include "core/colorcuts.h"
#include "display/dispa.h"
#include "display/drawtext.h"

#include <QPixmap>

// The colour scale beside the image view and the converter of normalised values into display pixels:
// values below the lower cut take the first palette colour, above the upper cut the last. The user
// drags the cuts with the mouse.
class ColorBar : public DispA {
    Q_OBJECT
public:
    explicit ColorBar(QWidget *parent = nullptr);

    unsigned char *valueToPixel(double v, unsigned char *out) const { return cuts.valueToPixel(v, out); }
    QColor colorOf(double v) const { return cuts.colorOf(v); }
    // A copy of the cuts and format for colouring outside the GUI thread.
    ColorCuts snapshot() const { return cuts; }
    void setImageFormat(int format);
    int imageFormat() const { return cuts.format; }

    DrawText dt;
    QPixmap cbar;
    bool dragging = false;
    double *draggedCut;
    ColorCuts cuts; // lower and upper cut, display format
    double dataMin = 0.0;
    double dataMax = 1.0;

    static constexpr int kPicWidth = 20;
    static constexpr int kPicHeight = 600;

public slots:
    QColor colorOfH(int h) const;
    void paintCBar();
    void draw1(QPainter *p);
    void onMousePressed();
    void onMouseMoved();
    void onMouseReleased();

signals:
    void cBarUpdating();
    void cBarUpdated();

private:
    double heightFraction(int y) const;
};

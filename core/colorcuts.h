#pragma once

#include "core/imagebuffers.h"
#include "core/palettes.h"

#include <QColor>

// What colouring a normalised value needs, as a value: the colour bar's two cuts and its display format.
// Loader threads colour with a copy taken in the GUI thread, never with the live bar the user drags.
struct ColorCuts {
    double lower = 0.0;
    double upper = 1.0;
    int format = DefaultImageFormat;

    int bytesPerPixel() const { return format == 13 ? 3 : 1; }

    // Writes the display pixel of v (0 = data minimum, 1 = data maximum) and returns the position after
    // it. Equal cuts divide by zero: an infinite t clamps, NaN takes the first palette entry.
    unsigned char *valueToPixel(double v, unsigned char *out) const
    {
        double t = (v - lower) / (upper - lower);
        if (t < 0)
            t = 0;
        if (t > 1)
            t = 1;
        if (format == 13) {
            const unsigned char *e = heatPaletteEntry(t);
            out[0] = e ? e[0] : 0;
            out[1] = e ? e[1] : 0;
            out[2] = e ? e[2] : 0;
            return out + 3;
        }
        const unsigned char *e = greyPaletteEntry(t);
        out[0] = e ? e[0] : 0;
        return out + 1;
    }

    QColor colorOf(double v) const
    {
        unsigned char px[3] = {0, 0, 0};
        valueToPixel(v, px);
        return format == 13 ? QColor(px[0], px[1], px[2]) : QColor(px[0], px[0], px[0]);
    }
};

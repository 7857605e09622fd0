/*
 * Builds the line colours and the grey and heat colour tables, and maps a value in 0..1 or an
 * index to a table entry. Every index is clamped to its table, so a lookup never reads past the
 * end. paletteLookupFor picks the table for an image format. Until initColorTables has run, every
 * entry lookup gives null.
 */
#include "core/palettes.h"

#include "core/globals.h"

#include <QImage>

QVector<QColor> LineColors;
unsigned char *GreyPalette = nullptr;
unsigned char *HeatPalette = nullptr;

namespace {

constexpr int kGreyEntries = 256;
constexpr int kHeatStorage = 768;
// The last heat entry in use: 256 reds, then 255 rising greens, then 255 rising blues and one
// white fill 767 triples, indices 0..766.
constexpr int kHeatLast = 766;

// Clamps in double before the integer conversion, so NaN and infinities never reach it.
int clampedIndex(double scaled, int last)
{
    // The test is written as !(scaled > 0) so that NaN fails it and takes entry 0; +infinity takes
    // the last entry.
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= last)
        return last;
    return int(scaled);
}

int clampedIndex(int i, int last)
{
    return i < 0 ? 0 : (i > last ? last : i);
}

} // namespace

void initColorTables()
{
    static const int colours[][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                     {255, 200, 0}, {255, 0, 200}, {200, 255, 0},
                                     {200, 0, 255}, {0, 255, 200}, {0, 200, 255}};
    for (const auto &c : colours)
        LineColors.append(QColor(c[0], c[1], c[2]));

    // Filled in place when they exist: loader threads may already hold entries of the tables.
    if (!GreyPalette)
        GreyPalette = new unsigned char[kGreyEntries];
    for (int i = 0; i < kGreyEntries; ++i)
        GreyPalette[i] = static_cast<unsigned char>(i);

    if (!HeatPalette)
        HeatPalette = new unsigned char[kHeatStorage * 3]();
    unsigned char *p = HeatPalette;
    auto put = [&p](int r, int g, int b) {
        *p++ = static_cast<unsigned char>(r);
        *p++ = static_cast<unsigned char>(g);
        *p++ = static_cast<unsigned char>(b);
    };
    // The ramp runs from black to red, then red to yellow, then yellow to white, and each step
    // raises one channel by one.
    for (int i = 0; i < 256; ++i)
        put(i, 0, 0);
    for (int k = 1; k <= 255; ++k)
        put(255, k, 0);
    for (int k = 1; k <= 255; ++k)
        put(255, 255, k);
    put(255, 255, 255);

    MainColorBar = nullptr;
}

const unsigned char *greyPaletteAt(int i)
{
    return GreyPalette ? GreyPalette + clampedIndex(i, kGreyEntries - 1) : nullptr;
}

const unsigned char *heatPaletteAt(int i)
{
    return HeatPalette ? HeatPalette + 3 * clampedIndex(i, kHeatLast) : nullptr;
}

const unsigned char *greyPaletteEntry(double v)
{
    // A v of 1.0 scales to 256 and is clamped to 255, so the range 0..1 reaches every entry.
    return greyPaletteAt(clampedIndex(v * 256.0, kGreyEntries - 1));
}

const unsigned char *heatPaletteEntry(double v)
{
    // For example, v = 0.5 scales to index 383, which is the triple that starts at byte 1149.
    return heatPaletteAt(clampedIndex(v * 766.0, kHeatLast));
}

PaletteLookup paletteLookupFor(int format)
{
    switch (format) {
    case QImage::Format_RGB888:
        return &heatPaletteEntry;
    case QImage::Format_Grayscale8:
        return &greyPaletteEntry;
    // Other formats have no palette, and their callers get null.
    default:
        return nullptr;
    }
}

QColor colorOfIndex(int i)
{
    const int n = LineColors.size();
    if (n == 0)
        return QColor(0, 0, 0);
    // The double modulo keeps negative indices in range: with nine colours, -1 gives 8.
    return LineColors.at(((i % n) + n) % n);
}

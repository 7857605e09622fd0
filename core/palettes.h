#pragma once

#include <QColor>
#include <QVector>

// The colour tables every image and map is drawn through, and the line colours of the spectrum views.

extern QVector<QColor> LineColors;
extern unsigned char *GreyPalette; // 256 entries
extern unsigned char *HeatPalette; // 768 RGB triples, entries 0..766 used

void initColorTables();
const unsigned char *greyPaletteEntry(double v);
const unsigned char *heatPaletteEntry(double v);
const unsigned char *greyPaletteAt(int i);
const unsigned char *heatPaletteAt(int i);
using PaletteLookup = const unsigned char *(*)(double);
PaletteLookup paletteLookupFor(int format);
QColor colorOfIndex(int i);

#pragma once

#include <QColor>
#include <QString>
#include <QVector>

#include <cmath>
#include <limits>

class ColorBar;
class QImage;

// Program-wide values read by many panels, the colour tables every image and map is drawn through, and
// small helpers shared across the layers (interpolation, display-image buffers, file names, style sheets).

extern QString DataRoot;
extern QString BatchRoot;
extern bool ShowAnalyzer2Button;
extern QVector<QColor> LineColors;
extern unsigned char *GreyPalette; // 256 entries
extern unsigned char *HeatPalette; // 768 RGB triples, entries 0..766 used
extern ColorBar *MainColorBar;     // not owned; set by the main window
inline constexpr int DefaultImageFormat = 24; // QImage::Format_Grayscale8

// Colour tables.
void initColorTables();
const unsigned char *greyPaletteEntry(double v);
const unsigned char *heatPaletteEntry(double v);
const unsigned char *greyPaletteAt(int i);
const unsigned char *heatPaletteAt(int i);
using PaletteLookup = const unsigned char *(*)(double);
PaletteLookup paletteLookupFor(int format);
QColor colorOfIndex(int i);

// Numbers and display-image buffers.
// Inline: the spectra and fits interpolate millions of times per scan.
inline double linearInterpolate(double x, double x1, double y1, double x2, double y2)
{
    if (x1 == x2)
        return (y1 + y2) * 0.5;
    return (y2 - y1) / (x2 - x1) * (x - x1) + y1;
}
double nonNegative(double x);

// A non-finite or huge double never reaches an int conversion: NaN gives 0, the rest is clamped.
inline int truncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}
int roundUpTo4(int n);
int bytesPerPixelOf(int format);
int rowBytes(int format, int width);
// Display-image buffers that newImageBuffer hands out stay below this size.
inline constexpr qint64 kMaxImageBufferBytes = qint64(1) << 31;
unsigned char *newImageBuffer(int format, int width, int height);
QImage *newQImage(int format, unsigned char *bytes, int width, int height);

// File names and debug lines. An empty name gives an empty name, which no writer takes.
QString fileNameWithSuffix(const QString &name, const QString &defaultSuffix);
QString fileNameWithTag(const QString &name, const QString &tag);
void logWithTime(const QString &text);

// QSettings organisation and application of the user settings (window geometry).
const char *settingsOrganisation();
const char *settingsApplication();

// Style-sheet colours ("background-color: rgb(r, g, b);").
bool hasStyleColor(const QString &sheet);
QVector<int> rgbOfStyleSheet(const QString &sheet);
QString styleSheetOfRgb(const QVector<int> &rgb);
QString styleSheetOfColor(const QColor &c);
int clampByte(int i);
QString scaledStyleSheet(const QString &sheet, double factor);

#include "core/globals.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <cmath>

QString DataRoot;
QString BatchRoot;
bool ShowAnalyzer2Button = false;
QVector<QColor> LineColors;
unsigned char *GreyPalette = nullptr;
unsigned char *HeatPalette = nullptr;
ColorBar *MainColorBar = nullptr;

namespace {

constexpr int kGreyEntries = 256;
constexpr int kHeatStorage = 768;
constexpr int kHeatLast = 766;
const QString kStylePrefix = QStringLiteral("background-color: rgb(");

// Clamps in double before the integer conversion, so NaN and infinities never reach it.
int clampedIndex(double scaled, int last)
{
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= last)
        return last;
    return int(scaled);
}

int clampedIndex(int i, int last) { return i < 0 ? 0 : (i > last ? last : i); }

} // namespace

const char *settingsOrganisation() { return "Kestrelbay"; }
const char *settingsApplication() { return "Quillomark"; }

void initColorTables()
{
    static const int colours[][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 200, 0}, {255, 0, 200},
                                     {200, 255, 0}, {200, 0, 255}, {0, 255, 200}, {0, 200, 255}};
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
    return greyPaletteAt(clampedIndex(v * 256.0, kGreyEntries - 1));
}

const unsigned char *heatPaletteEntry(double v) { return heatPaletteAt(clampedIndex(v * 766.0, kHeatLast)); }

PaletteLookup paletteLookupFor(int format)
{
    switch (format) {
    case QImage::Format_RGB888:
        return &heatPaletteEntry;
    case QImage::Format_Grayscale8:
        return &greyPaletteEntry;
    default:
        return nullptr;
    }
}

QColor colorOfIndex(int i)
{
    const int n = LineColors.size();
    if (n == 0)
        return QColor(0, 0, 0);
    return LineColors.at(((i % n) + n) % n);
}

double nonNegative(double x) { return x > 0 ? x : 0; }

int roundUpTo4(int n) { return int(std::ceil(n * 0.25) * 4); }

int bytesPerPixelOf(int format) { return format == QImage::Format_RGB888 ? 3 : 1; }

int rowBytes(int format, int width) { return roundUpTo4(width * bytesPerPixelOf(format)); }

unsigned char *newImageBuffer(int format, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    const qint64 row = (qint64(width) * bytesPerPixelOf(format) + 3) / 4 * 4;
    const qint64 size = row * height;
    // Refusing the cap itself keeps every row length of an accepted buffer within rowBytes' int.
    if (size >= kMaxImageBufferBytes) {
        qDebug() << "Image buffer too large:" << width << "x" << height << "pixels," << size << "bytes";
        return nullptr;
    }
    return new unsigned char[size_t(size)]();
}

QImage *newQImage(int format, unsigned char *bytes, int width, int height)
{
    if (format != QImage::Format_RGB888 && format != QImage::Format_Grayscale8)
        return nullptr;
    return new QImage(bytes, width, height, rowBytes(format, width), QImage::Format(format));
}

// No name stays no name: made absolute it would be a file in the root folder.
QString fileNameWithSuffix(const QString &name, const QString &defaultSuffix)
{
    if (name.isEmpty())
        return QString();
    const QFileInfo fi(name);
    const QString suffix = fi.suffix().isEmpty() ? defaultSuffix : fi.suffix();
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('.') + suffix;
}

QString fileNameWithTag(const QString &name, const QString &tag)
{
    if (name.isEmpty())
        return QString();
    const QFileInfo fi(name);
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('-') + tag +
           QLatin1Char('.') + fi.suffix();
}

void logWithTime(const QString &text)
{
    qDebug().noquote() << text
                       << QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd hh:mm:ss.zzz"));
}

bool hasStyleColor(const QString &sheet) { return sheet.contains(kStylePrefix); }

QVector<int> rgbOfStyleSheet(const QString &sheet)
{
    QVector<int> rgb(3, 0);
    const int at = sheet.indexOf(kStylePrefix);
    if (at < 0)
        return rgb;
    const int start = at + kStylePrefix.size();
    const int end = sheet.indexOf(QLatin1Char(')'), start);
    QString inner = sheet.mid(start, end < 0 ? -1 : end - start);
    inner.replace(QLatin1Char(','), QLatin1Char(' '));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = inner.split(blanks, Qt::KeepEmptyParts);
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts.at(i).toInt(&ok);
        rgb[i] = ok ? v : 0;
    }
    return rgb;
}

QString styleSheetOfRgb(const QVector<int> &rgb)
{
    auto at = [&rgb](int i) { return QString::number(i < rgb.size() ? rgb.at(i) : 0); };
    return kStylePrefix + at(0) + QStringLiteral(", ") + at(1) + QStringLiteral(", ") + at(2) +
           QStringLiteral(");");
}

QString styleSheetOfColor(const QColor &c) { return styleSheetOfRgb({c.red(), c.green(), c.blue()}); }

int clampByte(int i) { return i < 0 ? 0 : (i > 255 ? 255 : i); }

QString scaledStyleSheet(const QString &sheet, double factor)
{
    if (!hasStyleColor(sheet))
        return sheet;
    QVector<int> rgb = rgbOfStyleSheet(sheet);
    for (int &v : rgb) {
        // Clamped in double first: a huge or non-finite product never reaches the int conversion.
        const double scaled = v * factor;
        v = scaled > 255.0 ? 255 : (scaled > 0.0 ? int(scaled) : 0);
    }
    return styleSheetOfRgb(rgb);
}

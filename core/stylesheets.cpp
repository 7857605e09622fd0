/*
 * Reads and writes the one background colour of a style sheet held as "background-color: rgb(r, g,
 * b);". rgbOfStyleSheet parses the three numbers after that prefix, styleSheetOfRgb and
 * styleSheetOfColor build the text back, and scaledStyleSheet chains the two to darken or brighten
 * a colour. A sheet without the prefix passes through scaledStyleSheet unchanged.
 */
#include "core/stylesheets.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kStylePrefix = QStringLiteral("background-color: rgb(");

} // namespace

bool hasStyleColor(const QString &sheet)
{
    return sheet.contains(kStylePrefix);
}

QVector<int> rgbOfStyleSheet(const QString &sheet)
{
    QVector<int> rgb(3, 0);
    const int at = sheet.indexOf(kStylePrefix);
    // No prefix gives black, {0, 0, 0}.
    if (at < 0)
        return rgb;
    const int start = at + kStylePrefix.size();
    const int end = sheet.indexOf(QLatin1Char(')'), start);
    // Without a closing parenthesis the rest of the sheet is taken; commas become blanks, so "10,
    // 20,30" splits as 10, 20, 30.
    QString inner = sheet.mid(start, end < 0 ? -1 : end - start);
    inner.replace(QLatin1Char(','), QLatin1Char(' '));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = inner.split(blanks, Qt::KeepEmptyParts);
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts.at(i).toInt(&ok);
        // A part that is no number, or a missing one, leaves 0.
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

QString styleSheetOfColor(const QColor &c)
{
    return styleSheetOfRgb({c.red(), c.green(), c.blue()});
}

int clampByte(int i)
{
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

QString scaledStyleSheet(const QString &sheet, double factor)
{
    if (!hasStyleColor(sheet))
        return sheet;
    QVector<int> rgb = rgbOfStyleSheet(sheet);
    for (int &v : rgb) {
        // Clamped in double first: a huge or non-finite product never reaches the int conversion.
        const double scaled = v * factor;
        // Factor 1.5 on 200 gives 300, held at 255; 0.5 on 101 gives 50.5, truncated to 50.
        v = scaled > 255.0 ? 255 : (scaled > 0.0 ? int(scaled) : 0);
    }
    return styleSheetOfRgb(rgb);
}

/*
 * Declares the helpers that read, build and scale the rgb background colour of a style sheet, and
 * a clamp to 0..255.
 */
#pragma once

#include <QColor>
#include <QString>
#include <QVector>

// Style-sheet colours ("background-color: rgb(r, g, b);").

bool hasStyleColor(const QString &sheet);
QVector<int> rgbOfStyleSheet(const QString &sheet);
QString styleSheetOfRgb(const QVector<int> &rgb);
QString styleSheetOfColor(const QColor &c);
int clampByte(int i);
QString scaledStyleSheet(const QString &sheet, double factor);

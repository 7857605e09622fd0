#pragma once

#include <QRectF>
#include <QVector>

class TiffData;

// Brings a stack's dark-area levels up to the stack's length: appends the level of every image beyond the
// list's current length, keeping the levels already in it. The level of an image is its mean over the
// rectangle, less the dark image's mean over the same rectangle when there is a dark image: a mean per
// pixel, not scaled by exposure times.
void extendDarkLevels(QVector<double> &levels, const QVector<TiffData *> &stack, const QRectF &area,
                      const TiffData *dark);

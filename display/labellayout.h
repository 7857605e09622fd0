#pragma once

#include <QVector>

// Placement of plot labels that must not overlap, kept apart from the drawing so that any list of labels
// can be laid out the same way.

// Rows for labels that end at their marker: label i covers the x interval [x[i] - widths[i], x[i]]. Each
// label takes the lowest row in which it overlaps no label already placed, markers taken from left to
// right; labels that overlap nothing stay in row 0. A label with a non-finite position or width takes
// row 0 and blocks nothing.
QVector<int> staggeredLabelRows(const QVector<double> &x, const QVector<double> &widths);

// The smallest step k such that labelling every k-th of a row of ticks (from the first) leaves at least
// `gap` between neighbours; label i covers [left[i], right[i]], ticks in ascending order. 1 for fewer
// than two labels; when no step fits, the step that labels the first tick only.
int labelStride(const QVector<double> &left, const QVector<double> &right, double gap);

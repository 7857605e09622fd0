/*
 * Lays out plot labels: staggeredLabelRows sorts the markers from left to right and stacks
 * overlapping labels into rows greedily; labelStride tries ever larger steps until every k-th
 * label clears the gap.
 */
#include "display/labellayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

QVector<int> staggeredLabelRows(const QVector<double> &x, const QVector<double> &widths)
{
    const int n = std::min(x.size(), widths.size());
    QVector<int> rows(x.size(), 0);
    QVector<int> order;
    for (int i = 0; i < n; ++i) {
        if (std::isfinite(x[i]) && std::isfinite(widths[i]))
            order.append(i);
    }
    std::stable_sort(order.begin(), order.end(), [&x](int a, int b) { return x[a] < x[b]; });

    // Taken left to right, the label placed last in a row reaches furthest right in it.
    QVector<double> rowEnd;
    for (int i : order) {
        const double left = x[i] - std::abs(widths[i]);
        int r = 0;
        // A label goes into the first row whose rightmost end lies left of its start, and touching
        // counts as overlap: with rowEnd {5}, a label spanning [5, 8] opens row 1.
        while (r < rowEnd.size() && left <= rowEnd[r])
            ++r;
        if (r == rowEnd.size())
            rowEnd.append(x[i]);
        else
            rowEnd[r] = x[i];
        rows[i] = r;
    }
    return rows;
}

int labelStride(const QVector<double> &left, const QVector<double> &right, double gap)
{
    const int n = std::min(left.size(), right.size());
    if (n < 2)
        return 1;
    // Step k checks only the pairs k apart counted from tick 0; step n leaves no pair, so it
    // always fits.
    for (int k = 1; k < n; ++k) {
        bool fits = true;
        for (int i = k; i < n && fits; i += k)
            fits = left[i] - right[i - k] >= gap;
        if (fits)
            return k;
    }
    return n;
}

#pragma once

#include "mainwindow/body.h"
#include "mainwindow/darklevels.h"
#include "tests/analysis/synthspectra.h"
#include "tests/support/testsupport.h"

#include "ui_Body.h"

#include <QRectF>
#include <QTest>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <numeric>

// I1 and I0 stacks of one measurement handed over in another order than their energies': 101 images from
// 8900 to 9100 eV, 2 eV apart (with a pair, images kPair and kPair + 1 both at kPair's energy), loaded in
// an order given as positions of the rising stack. I1 pixel (x, y) holds the mixture of references A and B
// of fraction mixedFraction(x, y) on its I0 pixel, the I0 images lie 0.7 eV above the I1 ones (so the
// I0 sums are interpolated), the columns from kDarkX on are dark, and every sample carries noise of its
// own, so that no two images are alike and the order of any two shows in the results.
namespace outoforder {

constexpr int kImages = 101;
constexpr int kPair = 40;
constexpr int kW = 8;
constexpr int kH = 4;
constexpr int kDarkX = 6;

inline double energyOf(int i, bool pair)
{
    return 8900 + 2.0 * (pair && i == kPair + 1 ? kPair : i);
}

inline double mixedFraction(int x, int y)
{
    return 0.1 + 0.1 * x + 0.08 * y;
}

// Noise in [-0.5, 0.5), its own for every sample of every image of both stacks.
inline double noise(int image, int x, int y, bool i0)
{
    quint64 h = quint64(image) * 1000003u + quint64(x) * 9176u + quint64(y) * 131u + (i0 ? 77u : 0u);
    h = h * 6364136223846793005ULL + 1442695040888963407ULL;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    return double(h >> 40) / double(1ULL << 24) - 0.5;
}

// The rising stack's positions in a falling order, the pair (when there is one) kept in its own order:
// images at one energy keep their stack order, so only such a load gives the rising load's spectra.
inline QVector<int> falling(bool pair)
{
    QVector<int> order(kImages);
    std::iota(order.rbegin(), order.rend(), 0);
    if (pair)
        std::swap(order[kImages - 1 - kPair], order[kImages - 2 - kPair]);
    return order;
}

inline QVector<int> rising()
{
    QVector<int> order(kImages);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// The first ten images moved to the end.
inline QVector<int> tenMovedToTheEnd()
{
    QVector<int> order = rising();
    std::rotate(order.begin(), order.begin() + 10, order.end());
    return order;
}

// The orders of the tables: each row's load is compared with the rising load of the same images.
inline void addOrderRows()
{
    QTest::addColumn<QVector<int>>("order");
    QTest::addColumn<bool>("pair");
    QTest::newRow("rising") << rising() << false;
    QTest::newRow("falling") << falling(false) << false;
    QTest::newRow("ten moved to the end") << tenMovedToTheEnd() << false;
    QTest::newRow("two at one energy, falling") << falling(true) << true;
}

// Loads both stacks in the order, as a finished load leaves them, with a dark area on each stack (its
// levels measured over the dark columns, one per stack position), the I0 stack in use, the area left of
// the dark columns selected and bins of one pixel.
inline void load(Body &b, const QVector<int> &order, bool pair)
{
    for (int i : order) {
        const double e = energyOf(i, pair);
        // The dark columns hold each stack's offset (about 19 in I1, 24 in I0), which every pixel carries.
        const auto dark = [i](int x, int y, bool ofI0) {
            return (ofI0 ? 20 : 15) + 8 * (noise(i, x, y, ofI0) + 0.5);
        };
        const auto beam = [i](int x, int y) { return 30000 * (1 + 0.003 * noise(i, x, y, true)); };
        const auto i0 = [&](int x, int y) { return x >= kDarkX ? dark(x, y, true) : 24 + beam(x, y); };
        const auto i1 = [&](int x, int y) {
            if (x >= kDarkX)
                return dark(x, y, false);
            const double f = mixedFraction(x, y);
            const double mu = f * synth::kA.mu(e) + (1 - f) * synth::kB.mu(e);
            return 19 + beam(x, y) * std::exp(-mu) * (1 + 0.003 * noise(i, x, y, false));
        };
        b.i1Datas.append(qmk::test::makeImage(kW, kH, i1, e).release());
        b.i0Datas.append(qmk::test::makeImage(kW, kH, i0, e + 0.7).release());
    }
    b.imgWidth = kW;
    b.imgHeight = kH;
    b.ui->UseI0->setChecked(true);
    b.i1DarkAreaSet = true;
    b.i1DarkArea = QRectF(kDarkX, 0, 1, kH - 1);
    extendDarkLevels(b.i1DarkLevels, b.i1Datas, b.i1DarkArea, nullptr);
    b.i0DarkAreaSet = true;
    b.i0DarkArea = QRectF(kDarkX, 1, 1, 2);
    extendDarkLevels(b.i0DarkLevels, b.i0Datas, b.i0DarkArea, nullptr);
    b.ui->dispA->setImage(b.i1Datas.first());
    b.ui->dispA->viewW = QRectF(0, 0, kW, kH);
    b.ui->dispA->selectedArea = QRectF(0, 0, kDarkX, kH);
    b.ui->dispA->selectionValid = true;
    b.ui->HWidth->setText(QStringLiteral("0"));
    b.ui->VWidth->setText(QStringLiteral("0"));
}

// A map's values as bytes, to be compared to the last bit; empty for a map without values.
inline QByteArray mapBytes(const Analyzed2DRes &m)
{
    if (!m.data)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(m.data.get()),
                      int(sizeof(double) * size_t(m.cond.width) * size_t(m.cond.height)));
}

} // namespace outoforder

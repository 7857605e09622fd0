#pragma once

#include "mainwindow/body.h"
#include "tests/support/testsupport.h"

#include "ui_Body.h"

#include <QRectF>
#include <QVector>

#include <functional>

// I1 stacks for the tests of the main window's area walks, and an absorption edge whose normalisation is
// exact: flat stretches below and above, and between them a rise over six points within 6 eV of 9000 eV,
// so that the edge is found at 9000 eV and neither base line takes in a point of the rise. The fractions
// of the jump are multiples of 1/32, exact in float pixels.

// A stack of float images, pixel (x, y) of image i from pixel(i, x, y), as a finished load leaves it: the
// size known and the view showing the whole of the first image.
inline void loadI1(Body &b, int width, int height, const QVector<double> &energies,
                   const std::function<double(int, int, int)> &pixel)
{
    for (int i = 0; i < energies.size(); ++i) {
        std::unique_ptr<TiffData> image = qmk::test::makeImage(
            width, height, [&](int x, int y) { return pixel(i, x, y); }, energies[i], 100, true);
        QVERIFY(image);
        b.i1Datas.append(image.release());
    }
    b.imgWidth = width;
    b.imgHeight = height;
    b.ui->dispA->setImage(b.i1Datas.first());
    b.ui->dispA->viewW = QRectF(0, 0, width, height);
}

inline const QVector<double> &edgeEnergies()
{
    static const QVector<double> e{8900, 8920, 8940, 8960, 8980, 8996, 8998, 9000,
                                   9002, 9004, 9006, 9020, 9040, 9060, 9080, 9100};
    return e;
}

// Fraction of the jump at energy index i.
inline double edgeFraction(int i)
{
    static const double rise[] = {1 / 32.0, 3 / 32.0, 9 / 32.0, 23 / 32.0, 29 / 32.0, 31 / 32.0};
    return i < 5 ? 0.0 : i > 10 ? 1.0 : rise[i - 5];
}

// Fluorescence without I0 on one-pixel or wider bins: a bin's absorption is the mean of its pixels.
inline void absorptionIsBinMean(Body &b)
{
    b.ui->FluoType->setChecked(true);
    b.ui->UseI0->setChecked(false);
}

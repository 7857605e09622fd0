#include "tests/support/testsupport.h"

#include "core/palettes.h"
#include "display/colorbar.h"

#include <QImage>
#include <QMouseEvent>
#include <QSet>
#include <QSignalSpy>

#include <limits>

Q_DECLARE_METATYPE(ColorCuts)

namespace {

QMouseEvent mouseEvent(QEvent::Type type, QPointF pos, Qt::MouseButton button)
{
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    return QMouseEvent(type, pos, pos, pos, button, buttons, Qt::NoModifier);
}

int greyIndex(const ColorCuts &c, double v)
{
    unsigned char px[3] = {7, 7, 7};
    const unsigned char *end = c.valueToPixel(v, px);
    Q_ASSERT(end == px + 1);
    return px[0];
}

} // namespace

// Cut and palette mapping, the bar picture and dragging the cuts.
class TestColorBar : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void initTestCase() { initColorTables(); }

    void greyMapping_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("v");
        QTest::addColumn<int>("index");
        QTest::newRow("middle") << 0.0 << 1.0 << 0.5 << 128;
        QTest::newRow("top") << 0.0 << 1.0 << 1.0 << 255;
        QTest::newRow("below") << 0.0 << 1.0 << -3.0 << 0;
        QTest::newRow("nan") << 0.0 << 1.0 << nan << 0;
        QTest::newRow("below lower cut") << 0.25 << 0.75 << 0.25 << 0;
        QTest::newRow("above upper cut") << 0.25 << 0.75 << 0.8 << 255;
        QTest::newRow("between cuts") << 0.25 << 0.75 << 0.5 << 128;
        QTest::newRow("equal cuts, above") << 0.5 << 0.5 << 0.6 << 255;
        QTest::newRow("equal cuts, at cut") << 0.5 << 0.5 << 0.5 << 0;
        QTest::newRow("crossed cuts invert") << 1.0 << 0.0 << 0.0 << 255;
    }
    void greyMapping()
    {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(double, v);
        QFETCH(int, index);
        ColorCuts c{lower, upper, 24};
        QCOMPARE(greyIndex(c, v), index);
    }

    void heatMapping()
    {
        ColorCuts c{0.25, 0.75, 13};
        unsigned char px[3];
        QCOMPARE(c.valueToPixel(0.5, px), px + 3);
        const unsigned char *e = heatPaletteAt(383);
        QCOMPARE(QColor(px[0], px[1], px[2]), QColor(e[0], e[1], e[2]));
        QCOMPARE(c.colorOf(1.0), QColor(255, 255, 255));
        QCOMPARE(c.colorOf(0.1), QColor(0, 0, 0));
        QCOMPARE(ColorCuts{}.colorOf(0.5), QColor(128, 128, 128));
    }

    void barDelegatesToItsCutsAndSnapshotIsAValue()
    {
        ColorBar bar;
        bar.cuts.lower = 0.25;
        bar.cuts.upper = 0.75;
        const ColorCuts snap = bar.snapshot();
        bar.cuts.upper = 0.3;
        unsigned char a[3], b[3]; // room for a heat pixel: the compiler cannot see the grey format
        bar.valueToPixel(0.5, a);
        snap.valueToPixel(0.5, b);
        QCOMPARE(int(a[0]), 255);
        QCOMPARE(int(b[0]), 128);
        QCOMPARE(bar.imageFormat(), 24);
        bar.setImageFormat(13);
        QCOMPARE(bar.colorOf(1.0), QColor(255, 255, 255));
    }

    void pictureRowsFollowTheirHeight_data()
    {
        QTest::addColumn<int>("widgetHeight");
        QTest::newRow("short") << 150;
        QTest::newRow("tall") << 600;
        QTest::newRow("unlaid") << 0;
    }
    void pictureRowsFollowTheirHeight()
    {
        QFETCH(int, widgetHeight);
        ColorBar bar;
        bar.resize(30, widgetHeight);
        bar.setDataRange(100, 100); // labels are drawn without trouble for any range
        const QImage pic = bar.cbar.toImage();
        QCOMPARE(pic.size(), QSize(20, 600));
        // Column 19 is clear of the labels drawn along the middle.
        QCOMPARE(pic.pixelColor(19, 599), QColor(0, 0, 0));
        if (widgetHeight == 0) // a bar of no height has one colour, not an undefined one
            QCOMPARE(pic.pixelColor(19, 100), QColor(0, 0, 0));
        else {
            QVERIFY(qGray(pic.pixel(19, 100)) > qGray(pic.pixel(19, 500)));
            QVERIFY(qAbs(qGray(pic.pixel(19, 300)) - 128) <= 3);
        }
    }

    // The picture of a scale of its own is what a bar 600 pixels high shows for it, its palette, cut lines
    // and labels, while the bar on screen goes on showing its own.
    void pictureOfAScaleOfItsOwn_data()
    {
        QTest::addColumn<ColorCuts>("cuts");
        QTest::newRow("grey, whole range") << ColorCuts{0.0, 1.0, 24};
        QTest::newRow("heat, cuts 0.25 and 0.75") << ColorCuts{0.25, 0.75, 13};
    }
    void pictureOfAScaleOfItsOwn()
    {
        QFETCH(ColorCuts, cuts);
        ColorBar bar;
        bar.resize(30, ColorBar::kPicHeight);
        bar.cuts = cuts;
        bar.setDataRange(7048, 11524);
        const QImage own = ColorBar::picture(cuts, 7048, 11524).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(own.size(), QSize(ColorBar::kPicWidth, ColorBar::kPicHeight));
        QCOMPARE(own, bar.cbar.toImage().convertToFormat(QImage::Format_RGB32));
        QVERIFY(ColorBar::picture(cuts, 0, 1).convertToFormat(QImage::Format_RGB32) != own);
        // Column 19 is clear of the labels: the palette's first colour at the bottom, its last below the top
        // row (where the upper cut of 1 lies).
        QCOMPARE(own.pixelColor(19, 599), cuts.colorOf(0));
        QCOMPARE(own.pixelColor(19, 1), cuts.colorOf(1));
    }

    void colorOfH()
    {
        ColorBar bar;
        bar.resize(30, 200);
        QCOMPARE(bar.colorOfH(-10), QColor(0, 0, 0));
        QCOMPARE(bar.colorOfH(100), QColor(128, 128, 128));
        QCOMPARE(bar.colorOfH(500), QColor(255, 255, 255));
    }

    void pressChoosesTheNearerCut_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("dragging");
        QTest::addColumn<bool>("upper");
        QTest::newRow("near top") << 20 << true << true; // fraction 0.9
        QTest::newRow("near bottom") << 180 << true << false;
        QTest::newRow("midway") << 100 << false << false;
    }
    void pressChoosesTheNearerCut()
    {
        QFETCH(int, y);
        QFETCH(bool, dragging);
        QFETCH(bool, upper);
        ColorBar bar;
        bar.resize(30, 200);
        QMouseEvent e = mouseEvent(QEvent::MouseButtonPress, QPointF(10, y), Qt::LeftButton);
        bar.mousePressEvent(&e);
        QCOMPARE(bar.dragging, dragging);
        QCOMPARE(bar.draggedCut == &bar.cuts.upper, upper);
    }

    void draggingMovesTheCutAndSignals()
    {
        ColorBar bar;
        bar.resize(30, 200);
        QSignalSpy updating(&bar, &ColorBar::cBarUpdating);
        QSignalSpy updated(&bar, &ColorBar::cBarUpdated);

        QMouseEvent idle = mouseEvent(QEvent::MouseMove, QPointF(10, 50), Qt::NoButton);
        bar.mouseMoveEvent(&idle);
        QCOMPARE(updating.count(), 0); // moves without a button do nothing

        QMouseEvent press = mouseEvent(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton);
        bar.mousePressEvent(&press);
        QMouseEvent m1 = mouseEvent(QEvent::MouseMove, QPointF(10, 50), Qt::LeftButton);
        bar.mouseMoveEvent(&m1);
        QCOMPARE(bar.cuts.upper, 0.75);
        QMouseEvent m2 = mouseEvent(QEvent::MouseMove, QPointF(10, -40), Qt::LeftButton);
        bar.mouseMoveEvent(&m2);
        QCOMPARE(bar.cuts.upper, 1.2); // not clamped
        QCOMPARE(bar.cuts.lower, 0.0);
        QCOMPARE(updating.count(), 2);
        QCOMPARE(updated.count(), 0);

        QMouseEvent rel = mouseEvent(QEvent::MouseButtonRelease, QPointF(10, -40), Qt::LeftButton);
        bar.mouseReleaseEvent(&rel);
        QCOMPARE(updated.count(), 1);
        QVERIFY(!bar.dragging);
    }

    void drawsItsPictureOverTheWidget()
    {
        ColorBar bar;
        bar.resize(40, 300);
        const QImage shot = bar.grab().toImage();
        QCOMPARE(QColor(shot.pixel(39, 299)), QColor(0, 0, 0));
        QVERIFY(qGray(shot.pixel(39, 20)) > 200);
    }

    // The picture shades one step per widget row: drawn before the bar was laid out it would keep a few
    // coarse bands, so a new height paints it again.
    void pictureFollowsTheWidgetsHeight()
    {
        ColorBar bar;
        const auto shades = [&bar] {
            const QImage pic = bar.cbar.toImage();
            QSet<QRgb> seen;
            for (int y = 0; y < pic.height(); ++y)
                seen.insert(pic.pixel(2, y));
            return seen.size();
        };
        bar.resize(20, 10);
        bar.show();
        QVERIFY(shades() < 20);
        bar.resize(20, 400);
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(shades() > 200);
        QVERIFY(bar.sizeHint().width() >= ColorBar::kPicWidth);
        QVERIFY(bar.minimumSizeHint().width() >= ColorBar::kPicWidth);
    }
    // The labels: whole on the widget whatever their length and the bar's size, the cut's value among
    // them while a cut is dragged, each in the number format of the values ('g', six digits).
    void labelsLieWholeOnTheBar_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::newRow("longest values") << QSize(22, 600) << -1.23456789e-300 << -9.87654321e+300;
        QTest::newRow("0 to 0.0045977, laptop height") << QSize(22, 300) << 0.0 << 0.0045977;
        QTest::newRow("narrowest bar") << QSize(20, 450) << -1.23456789e-300 << 12345.6789;
        QTest::newRow("wide bar") << QSize(60, 400) << 1.0 << 2.0;
    }
    void labelsLieWholeOnTheBar()
    {
        QFETCH(QSize, size);
        QFETCH(double, min);
        QFETCH(double, max);
        ColorBar bar;
        bar.resize(size);
        bar.setDataRange(min, max);
        QMouseEvent press = mouseEvent(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton);
        bar.mousePressEvent(&press);
        QVERIFY(bar.dragging);
        const QVector<QRectF> rects = bar.labelRects();
        QCOMPARE(rects.size(), 3);
        for (const QRectF &r : rects) {
            QVERIFY2(QRectF(bar.rect()).contains(r),
                     qPrintable(QString("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
            // Legible: a line of text a dozen pixels high or more, not a few.
            QVERIFY(r.width() >= 12);
            for (const QRectF &other : rects)
                QVERIFY(&r == &other || !r.intersects(other));
        }
        // In their order from the top: the maximum, the dragged cut's value, the minimum.
        QVERIFY(rects[0].top() < rects[2].top() && rects[2].top() < rects[1].top());
        QMouseEvent release = mouseEvent(QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton);
        bar.mouseReleaseEvent(&release);
        QCOMPARE(bar.labelRects().size(), 2);
    }

    // A dark backing keeps each label legible where the scale is white as where it is black.
    void labelsStandOutOnBothEnds()
    {
        ColorBar bar;
        bar.resize(22, 400);
        bar.setDataRange(0.0, 0.0045977);
        const QImage shot = bar.grab().toImage();
        const QVector<QRectF> rects = bar.labelRects();
        QCOMPARE(rects.size(), 2);
        for (const QRectF &r : rects) {
            int dark = 0, text = 0;
            const QRect px = r.toAlignedRect() & shot.rect();
            for (int y = px.top(); y <= px.bottom(); ++y)
                for (int x = px.left(); x <= px.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    dark += qGray(c.rgb()) < 100;
                    text += c.red() < 100 && c.green() > 180;
                }
            // The text's own colour, on dark pixels even at the white end of the scale.
            QVERIFY(text > 20);
            QVERIFY(dark > 20);
        }
    }
};

QMK_TEST_MAIN(TestColorBar)
#include "tst_colorbar.moc"

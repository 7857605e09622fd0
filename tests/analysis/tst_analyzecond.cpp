/*
 * Tests AnalyzeCond, the cursor that turns an area of an image into bin centres and steps through
 * them row by row. The geometry test checks the constructor field by field: truncation, negative
 * widths, clipping to the image, and the step taken from the bin size. The walk tests hand a copy
 * to walk(), which restarts it and records each centre and row flag until next() returns false,
 * then compare the result with a row-major grid(). The last tests show that hand-set or huge
 * values still end the walk, that the cursor wraps to a next row when the walk ends, and that
 * fillBand stays inside the image.
 */
#include "tests/support/testsupport.h"

#include "analysis/analyzecond.h"

#include <QPoint>
#include <QVector>

#include <limits>

namespace {

// The bin centres of the program's walk, with a guard that fails instead of hanging.
QVector<QPoint> walk(AnalyzeCond c, QVector<bool> *rowStarts = nullptr)
{
    QVector<QPoint> visited;
    // c is a copy, so restarting and stepping it leaves the caller's cursor where it was.
    c.restart();
    do {
        visited.append(QPoint(c.cx, c.cy));
        if (rowStarts)
            rowStarts->append(c.newRow);
        // Past 100000 centres the list is returned cut short, so a walk that never ends fails its
        // comparison.
        if (visited.size() > 100000)
            break;
    } while (c.next());
    return visited;
}

// Every x of the first y, then every x of the next y: the order in which the walk visits bins.
QVector<QPoint> grid(QVector<int> xs, QVector<int> ys)
{
    QVector<QPoint> g;
    for (int y : ys)
        for (int x : xs)
            g.append(QPoint(x, y));
    return g;
}

} // namespace

// Bin geometry and the row-by-row walk over an area.
class TestAnalyzeCond : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void geometry_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<int>("hw");
        QTest::addColumn<int>("dxIn");
        QTest::addColumn<int>("x0");
        QTest::addColumn<int>("x1");
        QTest::addColumn<int>("dx");
        // Coordinates truncate toward zero: 10.7 + 5.6 = 16.3 gives 10 to 16, and -0.5 + 5 gives 0
        // to 4.
        QTest::newRow("truncation") << QRectF(10.7, 0, 5.6, 1) << 0 << 1 << 10 << 16 << 1;
        QTest::newRow("negative start truncates to 0") << QRectF(-0.5, 0, 5, 1) << 0 << 1 << 0 << 4 << 1;
        // A negative width counts back from x: 50 - 20 gives 30 to 50.
        QTest::newRow("negative width") << QRectF(50, 0, -20, 1) << 0 << 1 << 30 << 50 << 1;
        // A step below 1 becomes the bin size 2 * 2 + 1 = 5. A half width of -2 gives the same 5,
        // so its magnitude is used.
        QTest::newRow("bin-size step") << QRectF(0, 0, 10, 1) << 2 << -1 << 0 << 10 << 5;
        QTest::newRow("given step kept") << QRectF(0, 0, 10, 1) << 2 << 3 << 0 << 10 << 3;
        QTest::newRow("zero step becomes bin size") << QRectF(0, 0, 10, 1) << 2 << 0 << 0 << 10 << 5;
        QTest::newRow("negative half width") << QRectF(0, 0, 10, 1) << -2 << -1 << 0 << 10 << 5;
        // On an image 100 wide the area is clipped to 0..100; one wholly to the right collapses to
        // 100..100, and a NaN x collapses to 0..0.
        QTest::newRow("clipped to image") << QRectF(-30, 0, 200, 1) << 0 << 1 << 0 << 100 << 1;
        QTest::newRow("outside image") << QRectF(150, 0, 20, 1) << 0 << 1 << 100 << 100 << 1;
        QTest::newRow("not a number") << QRectF(qQNaN(), 0, 5, 1) << 0 << 1 << 0 << 0 << 1;
    }
    void geometry()
    {
        QFETCH(QRectF, rect);
        QFETCH(int, hw);
        QFETCH(int, dxIn);
        QFETCH(int, x0);
        QFETCH(int, x1);
        QFETCH(int, dx);
        const AnalyzeCond c(100, 50, hw, 0, rect.x(), rect.y(), rect.width(), rect.height(), dxIn, -1);
        QCOMPARE(c.x0, x0);
        QCOMPARE(c.x1, x1);
        QCOMPARE(c.dx, dx);
        QVERIFY(c.halfWidth >= 0);
        // The cursor starts one half width in from x0, at the first bin's centre, flagged as the
        // start of a row.
        QCOMPARE(c.cx, x0 + c.halfWidth);
        QVERIFY(c.newRow);
    }

    void walkVisitsExactlyTheBins_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("hw");
        QTest::addColumn<int>("hh");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<QVector<QPoint>>("expected");
        // Centres start at x0 + hw and continue while they are below x1: in 0..10 that gives 1, 4
        // and 7, since 10 would fall on x1 itself.
        QTest::newRow("step 3") << 10 << 3 << 1 << 0 << QRectF(0, 0, 10, 1) << 3 << 1 << grid({1, 4, 7}, {0});
        QTest::newRow("odd area, adjacent bins")
            << 20 << 20 << 1 << 1 << QRectF(2, 3, 7, 5) << -1 << -1 << grid({3, 6}, {4, 7});
        // A bin wider than its area is still one bin, centred at 7, beyond the area's end at 5. An
        // area beyond the image also gives one bin, centred on the image's edge at (8, 4).
        QTest::newRow("bin larger than area")
            << 20 << 20 << 5 << 5 << QRectF(2, 2, 3, 3) << -1 << -1 << grid({7}, {7});
        QTest::newRow("empty area is one bin")
            << 20 << 20 << 1 << 2 << QRectF(4, 6, 0, 0) << -1 << -1 << grid({5}, {8});
        QTest::newRow("negative bins")
            << 20 << 20 << -1 << -1 << QRectF(0, 0, 6, 3) << -1 << -1 << grid({1, 4}, {1});
        QTest::newRow("area reaching outside")
            << 8 << 4 << 0 << 0 << QRectF(-5, 2, 100, 100) << 3 << 1 << grid({0, 3, 6}, {2, 3});
        QTest::newRow("area beyond the image")
            << 8 << 4 << 0 << 0 << QRectF(20, 20, 5, 5) << -1 << -1 << grid({8}, {4});
    }
    void walkVisitsExactlyTheBins()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, hw);
        QFETCH(int, hh);
        QFETCH(QRectF, rect);
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(QVector<QPoint>, expected);
        const AnalyzeCond c(width, height, hw, hh, rect.x(), rect.y(), rect.width(), rect.height(), dx, dy);
        QVector<bool> rowStarts;
        QCOMPARE(walk(c, &rowStarts), expected);
        // The number of visited centres must equal binsPerRow() * binRows(), and newRow must be
        // set exactly at each row's first bin.
        QCOMPARE(c.binsPerRow() * c.binRows(), expected.size());
        for (int i = 0; i < expected.size(); i++)
            QCOMPARE(rowStarts[i], i % c.binsPerRow() == 0);
    }

    void hugeValuesStillEnd()
    {
        const int big = std::numeric_limits<int>::max();
        // Half widths of INT_MAX and -INT_MAX and an area of 1e300 must not overflow into a walk
        // without end; the bin count also stays below walk()'s guard.
        AnalyzeCond c(big, 3, big, -big, 0, 0, 1e300, 1e300, -1, -1);
        QCOMPARE(walk(c).size(), c.binsPerRow() * c.binRows());
        QVERIFY(c.binsPerRow() < 100000);
        AnalyzeCond byHand(100, 10, 0, 0, 0, 0, 100, 10, 1, 1);
        byHand.dx = 0; // steps set by hand still end the walk
        byHand.dy = -3;
        // With half widths of 0, 1000 centres are every pixel of the 100 x 10 area, so zero and
        // negative steps advance one pixel here.
        QCOMPARE(walk(byHand).size(), 1000);
    }

    void lastBinOfRowStartsTheNextRow()
    {
        AnalyzeCond c(10, 10, 1, 1, 0, 0, 6, 3, -1, -1);
        // The 6 x 3 area holds two 3 x 3 bins, centred at (1, 1) and (4, 1). The second next()
        // ends the walk, yet still moves the cursor to the first centre of a new row.
        QVERIFY(c.next());
        QVERIFY(!c.next());
        QCOMPARE(c.cx, 1);
        QVERIFY(c.newRow);
        c.restart();
        QCOMPARE(QPoint(c.cx, c.cy), QPoint(1, 1));
    }

    void fillBandStaysInsideTheImage()
    {
        // A 5 x 3 band centred on the corner (0, 0) is cut to columns 0..2 and rows 0..1 of the
        // image; column 3 and row 2 stay 0.
        AnalyzeCond c(4, 3, 2, 1, 0, 0, 4, 3, -1, -1);
        c.cx = 0;
        c.cy = 0;
        QVector<double> buf(4 * 3, 0.0);
        c.fillBand(buf.data(), 7);
        const QVector<double> want{7, 7, 7, 0, 7, 7, 7, 0, 0, 0, 0, 0};
        QCOMPARE(buf, want);
        c.cx = 100; // far outside: nothing written
        c.fillBand(buf.data(), 9);
        QCOMPARE(buf, want);
        // A null buffer must be accepted; the test only requires that the call returns.
        c.fillBand(nullptr, 1);
    }
};

QMK_TEST_GUILESS_MAIN(TestAnalyzeCond)
#include "tst_analyzecond.moc"

/*
 * Checks how the main window builds the walk over the image that its analyses use. Each case loads
 * a 100 x 80 image, sets the view window, the selection and the bin half-size texts, and calls
 * setupAnalyzeCond. It then compares the area's corners and the bin counts, and steps the walk to
 * its end. With no image loaded, the call must fail and leave the walk as it was given.
 */
#include "tests/mainwindow/bodyrig.h"
#include "tests/support/testsupport.h"

#include "ui_Body.h"

#include <QRectF>

// The area every walk of the main window covers: the view's selection or its view window, clipped to the
// image, with the bin half sizes taken by magnitude, so every walk ends inside the image's buffers.
class TestBodyArea : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void noImageLeavesTheCursorAlone()
    {
        BodyRig rig;
        AnalyzeCond ac(7, 7, 0, 0, 1, 1, 2, 2, -1, -1);
        // No image is loaded, so the walk is refused and the width and x0 passed in stay as they
        // were.
        QVERIFY(!rig.body().setupAnalyzeCond(ac));
        QCOMPARE(ac.width, 7);
        QCOMPARE(ac.x0, 1);
    }

    void area_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<QString>("hw");
        QTest::addColumn<QString>("hh");
        QTest::addColumn<QRect>("expected"); // x0, y0, x1 - x0, y1 - y0
        QTest::addColumn<int>("binsPerRow");
        QTest::addColumn<int>("binRows");
        // Half sizes 2 and 1 give bins of 5 x 3: 100 / 5 = 20 per row, and 80 / 3 = 26.7 rounds up
        // to 27 rows.
        QTest::newRow("view window, bins 5 x 3") << false << QRectF(0, 0, 100, 80) << "2"
                                                 << "1" << QRect(0, 0, 100, 80) << 20 << 27;
        // The selection's corner is cut to whole pixels, 10.7 to 10 and 20.2 to 20.
        QTest::newRow("selection wins") << true << QRectF(10.7, 20.2, 30, 10) << "0"
                                        << "0" << QRect(10, 20, 30, 10) << 30 << 10;
        // Bins of 5 x 3 over 20 x 20: 4 per row, and 20 / 3 rounds up to 7 rows.
        QTest::newRow("negative half sizes by magnitude") << true << QRectF(0, 0, 20, 20) << "-2"
                                                          << "-1" << QRect(0, 0, 20, 20) << 4 << 7;
        QTest::newRow("beyond the image: clipped") << true << QRectF(-10, -10, 500, 500) << "0"
                                                   << "0" << QRect(0, 0, 100, 80) << 100 << 80;
        QTest::newRow("words read 0") << false << QRectF(0, 0, 4, 4) << "wide"
                                      << "" << QRect(0, 0, 4, 4) << 4 << 4;
    }

    void area()
    {
        QFETCH(bool, selected);
        QFETCH(QRectF, area);
        QFETCH(QString, hw);
        QFETCH(QString, hh);
        QFETCH(QRect, expected);
        QFETCH(int, binsPerRow);
        QFETCH(int, binRows);
        BodyRig rig;
        Body &b = rig.body();
        b.i1Datas.append(qmk::test::makeImage(100, 80, [](int, int) { return 1.0; }).release());
        ImgDispA *view = b.ui->dispA;
        // When a selection is set, the view window covers the whole image, so only the selection
        // can give the smaller area.
        view->viewW = selected ? QRectF(0, 0, 100, 80) : area;
        view->selectionValid = selected;
        view->selectedArea = area;
        b.ui->HWidth->setText(hw);
        b.ui->VWidth->setText(hh);

        AnalyzeCond ac;
        QVERIFY(b.setupAnalyzeCond(ac));
        QCOMPARE(QRect(ac.x0, ac.y0, ac.x1 - ac.x0, ac.y1 - ac.y0), expected);
        QCOMPARE(ac.binsPerRow(), binsPerRow);
        QCOMPARE(ac.binRows(), binRows);
        // The walk visits exactly the bins it counts, and ends.
        int visited = 1;
        // The cap ends a walk that never stops: visited goes one past the count, and the
        // comparison below fails.
        while (ac.next() && visited <= binsPerRow * binRows)
            ++visited;
        QCOMPARE(visited, binsPerRow * binRows);
    }
};

QMK_TEST_MAIN(TestBodyArea)
#include "tst_bodyarea.moc"

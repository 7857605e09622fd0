/*
 * Checks DrawText's size formula, fitted and rotated drawing and its record of drawn rectangles,
 * and the vertical label and button. Drawing tests paint onto a QImage and read back pixels or
 * returned rectangles.
 */
#include "tests/support/testsupport.h"

#include "display/drawtext.h"
#include "display/vlabel.h"
#include "display/vpushbutton.h"

#include <QImage>
#include <QPainter>

// Fitted and rotated text, and the vertical label and button.
class TestDrawText : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // Size is ten times the smaller of w/tw and h/th, capped when maxSize is positive: 50 by 10 in
    // 100 by 40 gives min(2, 4) × 10 = 20, capped to 12; width 25 gives 5. Zero text width gives
    // 10, not the height ratio's 40.
    void fitSize_data()
    {
        QTest::addColumn<double>("tw");
        QTest::addColumn<double>("th");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("maxSize");
        QTest::addColumn<double>("size");
        QTest::newRow("capped") << 50.0 << 10.0 << 100.0 << 40.0 << 12.0 << 12.0;
        QTest::newRow("uncapped") << 50.0 << 10.0 << 100.0 << 40.0 << 0.0 << 20.0;
        QTest::newRow("narrow") << 50.0 << 10.0 << 25.0 << 40.0 << 0.0 << 5.0;
        QTest::newRow("negative cap is none") << 50.0 << 10.0 << 100.0 << 40.0 << -1.0 << 20.0;
        QTest::newRow("empty text") << 0.0 << 0.0 << 100.0 << 40.0 << 0.0 << 10.0;
        QTest::newRow("empty text capped") << 0.0 << 0.0 << 100.0 << 40.0 << 8.0 << 8.0;
        QTest::newRow("zero text width") << 0.0 << 10.0 << 100.0 << 40.0 << 0.0 << 10.0;
    }
    void fitSize()
    {
        QFETCH(double, tw);
        QFETCH(double, th);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(double, maxSize);
        QFETCH(double, size);
        QCOMPARE(DrawText::fitSize(tw, th, w, h, maxSize), size);
    }

    // A negative-sized rectangle is normalised in the caller's variable. The drawn box must fit
    // within 10% of it, a cap of 5 must shrink it, and the 7-point font must be restored.
    void fittedTextFitsAndRestoresFont()
    {
        QImage img(400, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        QFont font = p.font();
        font.setPointSize(7);
        p.setFont(font);
        DrawText dt;
        QRectF rect(300, 100, -200, -40); // normalised in place
        const QRectF r = dt.drawFittedText(&p, rect, font, Qt::AlignLeft | Qt::AlignVCenter, 1, "12345.6", 0);
        QCOMPARE(rect, QRectF(100, 60, 200, 40));
        QVERIFY(r.width() > 0);
        QVERIFY(r.width() <= 200 * 1.1);
        QVERIFY(r.height() <= 40 * 1.1);
        QCOMPARE(p.font().pointSize(), 7);

        QRectF capped(100, 60, 200, 40);
        const QRectF rc =
            dt.drawFittedText(&p, capped, font, Qt::AlignLeft | Qt::AlignVCenter, 1, "12345.6", 5);
        QVERIFY(rc.width() < r.width());

        QRectF plain(0, 0, 100, 20);
        QCOMPARE(dt.drawFittedText(&p, plain, font, Qt::AlignLeft, 0, "x", 0), QRectF(0, 0, 0, 0));
    }

    // The box spans 50 ± 47.5 in y and 10 ± 10 in x, putting (1, 5) and (18, 95) inside and (10,
    // 100) and (23, 50) outside.
    void rotatedBoxIsCentredOnCorner()
    {
        QImage img(120, 120, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        DrawText dt;
        dt.drawRotatedText(&p, 90, QRectF(10, 50, 95, 20), p.font(), 0x84, 1, "", 10, true, Qt::black);
        p.end();
        // 95 long downward and 20 wide, centred on (10, 50).
        QCOMPARE(img.pixelColor(10, 50), QColor(Qt::black));
        QCOMPARE(img.pixelColor(1, 5), QColor(Qt::black));
        QCOMPARE(img.pixelColor(18, 95), QColor(Qt::black));
        QCOMPARE(img.pixelColor(10, 100), QColor(Qt::white));
        QCOMPARE(img.pixelColor(23, 50), QColor(Qt::white));
    }

    // Size grows linearly with the rectangle. overlapsDrawn also normalises its argument in place.
    void fittingPointSizeAndOverlaps()
    {
        QImage img(10, 10, QImage::Format_RGB32);
        QPainter p(&img);
        DrawText dt;
        QCOMPARE(dt.fittingPointSize(&p, QRectF(0, 0, 100, 40), p.font(), 0, ""), 10.0);
        const double s1 = dt.fittingPointSize(&p, QRectF(0, 0, 100, 40), p.font(), 0, "abc");
        const double s2 = dt.fittingPointSize(&p, QRectF(0, 0, 200, 80), p.font(), 0, "abc");
        QVERIFY(s1 > 0);
        QVERIFY(qAbs(s2 - 2 * s1) < 1e-9 * s2);

        dt.addDrawnRect(QRectF(0, 0, 10, 10));
        QRectF a(20, 20, -15, -15);
        QVERIFY(dt.overlapsDrawn(a));
        QCOMPARE(a, QRectF(5, 5, 15, 15));
        QRectF b(11, 11, 3, 3);
        QVERIFY(!dt.overlapsDrawn(b));
    }

    // setText fills textHolder, leaving QPushButton's text empty, while the constructor's string
    // goes to QPushButton; size hints are transposed.
    void verticalButtonTransposesItsHolder()
    {
        // The cast selects the parent-widget constructor over the text one.
        VPushButton b(static_cast<QWidget *>(nullptr));
        b.setText("All");
        QCOMPARE(b.QPushButton::text(), QString());
        QCOMPARE(b.text(), QString("All"));
        QCOMPARE(b.textHolder->text(), QString("All"));
        QCOMPARE(b.sizeHint(), b.textHolder->sizeHint().transposed());
        b.resize(b.sizeHint());
        QVERIFY(!b.grab().isNull()); // paints without a crash

        VPushButton t("Own");
        QCOMPARE(t.QPushButton::text(), QString("Own"));
        QCOMPARE(t.textHolder->text(), QString());

        VLabel l("abc");
        QCOMPARE(l.sizeHint(), l.QLabel::sizeHint().transposed());
        l.resize(l.sizeHint());
        QVERIFY(!l.grab().isNull());
    }
};

QMK_TEST_MAIN(TestDrawText)
#include "tst_drawtext.moc"

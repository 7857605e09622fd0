/*
 * Checks the screen-to-real transform, the tick helpers, the mouse mode table and position
 * rounding, and how DispA turns Qt mouse, wheel and paint events into stored state and signals.
 * Each slot builds its own ChCoord, MouseC or DispA, so no state carries from one test to the
 * next. Data-driven slots pair a _data table with a body that fetches each row by column name, so
 * names and types must match in both.
 */
#include "tests/support/testsupport.h"

#include "display/chcoord.h"
#include "display/dispa.h"
#include "display/mousec.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace {

// Local, scene and global positions are all pos, and the held-buttons set is the same single
// button, for a release too.
QMouseEvent mouseEvent(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton,
                       Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    return QMouseEvent(type, pos, pos, pos, button, button, mods);
}

// Only the angle delta is set (no pixel delta); 120 units is one ordinary wheel notch.
QWheelEvent wheel(QPoint angleDelta)
{
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
}

} // namespace

// The transform, mouse state and event plumbing every view is drawn on.
class TestDispA : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // For a 500 by 400 screen window the inner window is expected to keep 10% at left (50) and
    // bottom (400 − 40 = 360) and 5% at right (500 − 25 = 475) and top (20).
    void innerWindowKeepsMargins()
    {
        ChCoord c;
        c.setScreenWindow(0, 400, 500, 0);
        QCOMPARE(c.ix0, 0.0); // the screen window first sets the inner one equal to it
        QCOMPARE(c.iy0, 400.0);
        c.setInnerWindow();
        QCOMPARE(c.ix0, 50.0);
        QCOMPARE(c.ix1, 475.0);
        QCOMPARE(c.iy0, 360.0);
        QCOMPARE(c.iy1, 20.0);
    }

    // Screen y runs from 200 at the bottom to 0 at the top, and real x spans 200 units over 400
    // pixels, so x is 2 pixels per unit and y is 50 pixels per unit with its sign flipped:
    // r2sdy(1) is −50. s2rxOffset, like s2rdx, turns 100 pixels into 50 units.
    void transformsRoundTrip()
    {
        ChCoord c;
        c.setScreenWindow(0, 200, 400, 0);
        c.setRealWindow(8900, -1, 9100, 3);
        QCOMPARE(c.r2sx(9000), 200.0);
        QCOMPARE(c.r2sy(-1), 200.0);
        QCOMPARE(c.r2sy(3), 0.0);
        QCOMPARE(c.r2sdx(50), 100.0);
        QCOMPARE(c.r2sdy(1), -50.0);
        QCOMPARE(c.s2rx(c.r2sx(8950.5)), 8950.5);
        QCOMPARE(c.s2ry(c.r2sy(1.25)), 1.25);
        QCOMPARE(c.s2rdx(100), 50.0);
        QCOMPARE(c.s2rxOffset(100), 50.0);
        // Clamping works whichever way round the real window lies.
        QCOMPARE(c.s2rxClamped(-40), 8900.0);
        QCOMPARE(c.s2ryClamped(-40), 3.0);
        QCOMPARE(c.s2ryClamped(900), -1.0);
    }

    // Points near either x edge and points beyond it (−5) count as in the zone, the middle (100)
    // does not. Without setInnerWindow the inner window equals the screen window, so y 95 lies
    // near its bottom edge at 100.
    void edgeZones()
    {
        ChCoord c;
        c.setScreenWindow(0, 100, 200, 0);
        QVERIFY(c.inScreenEdgeZoneX(10));
        QVERIFY(!c.inScreenEdgeZoneX(100));
        QVERIFY(c.inScreenEdgeZoneX(195));
        QVERIFY(c.inScreenEdgeZoneX(-5));
        QVERIFY(c.inInnerEdgeZoneY(95));
        QVERIFY(!c.inInnerEdgeZoneY(50));
    }

    // First and last are the step's multiples inside the span: 0.13..0.52 with step 0.05 gives
    // 0.15 and 0.5, and 0..9 with step 2 stops at 8. A reversed pair gives the ordered result, and
    // a zero span gives step 1 at the value itself.
    void niceRange_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("last");
        QTest::newRow("0..7") << 0.0 << 7.0 << 1.0 << 0.0 << 7.0;
        QTest::newRow("0.13..0.52") << 0.13 << 0.52 << 0.05 << 0.15 << 0.5;
        QTest::newRow("energies") << 8980.0 << 9030.0 << 10.0 << 8980.0 << 9030.0;
        QTest::newRow("span 2 units") << 0.0 << 20.0 << 2.0 << 0.0 << 20.0;
        QTest::newRow("span 9 units") << 0.0 << 9.0 << 2.0 << 0.0 << 8.0;
        QTest::newRow("reversed") << 7.0 << 0.0 << 1.0 << 0.0 << 7.0;
        QTest::newRow("zero span") << 5.0 << 5.0 << 1.0 << 5.0 << 5.0;
    }
    // qFuzzyCompare cannot compare against 0, so first and last are shifted by 1 for the rows
    // whose expected tick is 0.
    void niceRange()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(double, step);
        QFETCH(double, first);
        QFETCH(double, last);
        double s, f, l;
        ChCoord::niceRange(a, b, s, f, l);
        QVERIFY(qFuzzyCompare(s, step));
        QVERIFY(qFuzzyCompare(f + 1, first + 1));
        QVERIFY(qFuzzyCompare(l + 1, last + 1));
    }

    // A count of −1 only checks the bound and finiteness: a denormal span, or one too small to
    // resolve at 1e12, need not give a fixed number of ticks. Non-finite ends give none and an
    // empty span one.
    void ticksEndForDegenerateSpans_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<int>("count");
        QTest::newRow("nan") << nan << 1.0 << 0;
        QTest::newRow("inf") << 0.0 << inf << 0;
        QTest::newRow("zero") << 3.0 << 3.0 << 1;
        QTest::newRow("denormal span") << 0.0 << 1e-320 << -1;
        QTest::newRow("tiny span far out") << 1e12 << 1e12 + 1e-3 << -1;
        QTest::newRow("0..7") << 0.0 << 7.0 << 8;
    }
    void ticksEndForDegenerateSpans()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(int, count);
        const QVector<double> t = ChCoord::ticks(a, b);
        if (count >= 0)
            QCOMPARE(t.size(), count);
        // Whatever the span, the tick list is bounded at 1001 entries.
        QVERIFY(t.size() <= 1001);
        for (double v : t)
            QVERIFY(std::isfinite(v));
    }

    // Screen 100 wide over real 1000 gives the 0.1 pixel per unit used below.
    void tickStep()
    {
        ChCoord c;
        c.setScreenWindow(0, 0, 100, 100);
        c.setRealWindow(0, 0, 1000, 1);
        // 0.1 pixel per unit: 1, 2, 5, 10, 20, 50 ... the first above 3 pixels is 50.
        QCOMPARE(c.tickStep(1, 3), 50.0);
        // A minimum spacing no step reaches is expected to stop at a step of 1e8 (1e7 pixels).
        QCOMPARE(c.tickStep(1, 1e12), 1e8);
    }

    // Modes 0 to 7 are the left button with none, shift, ctrl, alt, shift+ctrl, shift+alt,
    // ctrl+alt and all, in that order, so alt alone is 3, not a bit value; the right button adds
    // 8. The keypad flag is ignored (8 + 2 = 10), and no button, the middle one or two at once
    // give 16.
    void modeTable_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("mode");
        const int S = Qt::ShiftModifier, C = Qt::ControlModifier, A = Qt::AltModifier;
        QTest::newRow("left") << int(Qt::LeftButton) << 0 << 0;
        QTest::newRow("left shift") << int(Qt::LeftButton) << S << 1;
        QTest::newRow("left ctrl") << int(Qt::LeftButton) << C << 2;
        QTest::newRow("left alt") << int(Qt::LeftButton) << A << 3;
        QTest::newRow("left shift ctrl") << int(Qt::LeftButton) << (S | C) << 4;
        QTest::newRow("left shift alt") << int(Qt::LeftButton) << (S | A) << 5;
        QTest::newRow("left ctrl alt") << int(Qt::LeftButton) << (C | A) << 6;
        QTest::newRow("left all") << int(Qt::LeftButton) << (S | C | A) << 7;
        QTest::newRow("right") << int(Qt::RightButton) << 0 << 8;
        QTest::newRow("right shift ctrl") << int(Qt::RightButton) << (S | C) << 12;
        QTest::newRow("right keypad ignored") << int(Qt::RightButton) << (C | int(Qt::KeypadModifier)) << 10;
        QTest::newRow("middle") << int(Qt::MiddleButton) << (S | C) << 16;
        QTest::newRow("none") << int(Qt::NoButton) << 0 << 16;
        QTest::newRow("two buttons") << int(Qt::LeftButton | Qt::RightButton) << 0 << 16;
    }
    void modeTable()
    {
        QFETCH(int, button);
        QFETCH(int, mods);
        QFETCH(int, mode);
        QCOMPARE(MouseC::mode(Qt::MouseButtons(button), Qt::KeyboardModifiers(mods)), mode);
    }

    // Halves go toward positive infinity, not away from zero: −1.5 stores −1 and 2.5 stores 3,
    // while −1.6 and 2.4 round to the nearest, −2 and 2.
    void positionsRoundHalvesUp_data()
    {
        QTest::addColumn<QPointF>("local");
        QTest::addColumn<QPoint>("stored");
        QTest::newRow("halves") << QPointF(-1.5, 2.5) << QPoint(-1, 3);
        QTest::newRow("below halves") << QPointF(-1.6, 2.4) << QPoint(-2, 2);
    }
    void positionsRoundHalvesUp()
    {
        QFETCH(QPointF, local);
        QFETCH(QPoint, stored);
        MouseC m;
        const QMouseEvent e = mouseEvent(QEvent::MouseMove, local);
        m.move(&e);
        QCOMPARE(m.pos, stored);
    }

    // Press and release move the current position into prevPos before storing their own, so
    // prevPos is the move's (10, 20) after the press and the press's (30, 40) after the release.
    // The double click between them sets only dClickPos. Each of the four handlers emits its own
    // signal once.
    void mouseStateFollowsEvents()
    {
        DispA d;
        QSignalSpy moved(&d, &DispA::mouseMoved0);
        QSignalSpy pressed(&d, &DispA::mousePressed0);
        QSignalSpy released(&d, &DispA::mouseReleased0);
        QSignalSpy dclicked(&d, &DispA::mouseDoubleClicked0);

        QMouseEvent e1 = mouseEvent(QEvent::MouseMove, QPointF(10, 20));
        d.mouseMoveEvent(&e1);
        QMouseEvent e2 = mouseEvent(QEvent::MouseButtonPress, QPointF(30, 40), Qt::RightButton,
                                    Qt::ShiftModifier | Qt::ControlModifier);
        d.mousePressEvent(&e2);
        QCOMPARE(d.mouse.prevPos, QPoint(10, 20));
        QCOMPARE(d.mouse.pressPos, QPoint(30, 40));
        QVERIFY(d.mouse.pressed);
        // Right with shift and ctrl: 8 + 4 = 12 from the mode table.
        QCOMPARE(d.mouse.pressMode(), 12);

        QMouseEvent e3 = mouseEvent(QEvent::MouseButtonDblClick, QPointF(1, 2), Qt::LeftButton);
        d.mouseDoubleClickEvent(&e3);
        QCOMPARE(d.mouse.dClickPos, QPoint(1, 2));
        QCOMPARE(d.mouse.pos, QPoint(30, 40)); // a double click leaves the positions alone

        QMouseEvent e4 = mouseEvent(QEvent::MouseButtonRelease, QPointF(50, 60), Qt::RightButton);
        d.mouseReleaseEvent(&e4);
        QVERIFY(!d.mouse.pressed);
        QCOMPARE(d.mouse.releasePos, QPoint(50, 60));
        QCOMPARE(d.mouse.prevPos, QPoint(30, 40));
        QCOMPARE(d.mouse.pressMode(), 12); // the press decides for the whole drag

        QCOMPARE(moved.count(), 1);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(released.count(), 1);
        QCOMPARE(dclicked.count(), 1);
    }

    // A move with Alt held changes neither position and emits nothing; prevPos keeps its starting
    // (0, 0).
    void altMoveIsIgnored()
    {
        DispA d;
        QSignalSpy moved(&d, &DispA::mouseMoved0);
        QMouseEvent e1 = mouseEvent(QEvent::MouseMove, QPointF(10, 20));
        d.mouseMoveEvent(&e1);
        QMouseEvent e2 = mouseEvent(QEvent::MouseMove, QPointF(70, 80), Qt::NoButton, Qt::AltModifier);
        d.mouseMoveEvent(&e2);
        QCOMPARE(d.mouse.pos, QPoint(10, 20));
        QCOMPARE(d.mouse.prevPos, QPoint(0, 0));
        QCOMPARE(moved.count(), 1);
    }

    // One notch toward the user (−120) gives factor 1.1 and −1 step, one away gives 1/1.1 and +1.
    // A horizontal delta counts zero steps but still takes 1/1.1, not 1.
    void wheelFactor_data()
    {
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("steps");
        QTest::newRow("toward user") << QPoint(0, -120) << 1.1 << -1.0;
        QTest::newRow("away") << QPoint(0, 120) << 1 / 1.1 << 1.0;
        QTest::newRow("horizontal") << QPoint(120, 0) << 1 / 1.1 << 0.0;
    }
    void wheelFactor()
    {
        QFETCH(QPoint, delta);
        QFETCH(double, factor);
        QFETCH(double, steps);
        DispA d;
        QSignalSpy spy(&d, &DispA::wheelMoved0);
        QWheelEvent e = wheel(delta);
        d.wheelEvent(&e);
        // QCOMPARE on doubles is fuzzy, so 1 / 1.1 matches whatever rounding the view's own
        // division has.
        QCOMPARE(d.wheelFactor, factor);
        QCOMPARE(d.wheelSteps, steps);
        QCOMPARE(spy.count(), 1);
    }

    // Both windows map 100 pixels to 1000 units, ten units per pixel. setRealMousePos truncates to
    // pixels, keeps the exact point in realMousePos and sets hasRealMousePos; setScreenMousePos
    // leaves that flag false. Each setter emits mouseMoved0.
    void setMousePos()
    {
        DispA d;
        d.coord.setScreenWindow(0, 0, 100, 100);
        d.coord.setRealWindow(0, 0, 1000, 1000);
        QSignalSpy moved(&d, &DispA::mouseMoved0);
        d.setScreenMousePos(3, 4);
        QCOMPARE(d.mouse.pos, QPoint(3, 4));
        QVERIFY(!d.hasRealMousePos);
        d.setRealMousePos(109, 257);
        QCOMPARE(d.mouse.pos, QPoint(10, 25)); // 10.9 and 25.7 truncated
        QCOMPARE(d.mouse.prevPos, QPoint(3, 4));
        QVERIFY(d.hasRealMousePos);
        QCOMPARE(d.realMousePos, QPointF(109, 257)); // the exact position survives the zoom-out
        QCOMPARE(moved.count(), 2);

        d.setRealMousePos(std::nan(""), 1e300); // no int conversion of a non-finite value
        QCOMPARE(d.mouse.pos.x(), 0);

        // An ordinary mouse move drops the stored real position, as pos comes from the screen
        // again.
        QMouseEvent e = mouseEvent(QEvent::MouseMove, QPointF(1, 1));
        d.mouseMoveEvent(&e);
        QVERIFY(!d.hasRealMousePos);
    }

    // grab() renders the widget: the view fills white, then emits drawImage1 before drawImage2, so
    // the first lambda's red square stays and pixels nobody drew stay white.
    void paintFillsWhiteThenEmitsBothDrawSignals()
    {
        DispA d;
        d.resize(40, 30);
        QStringList order;
        connect(&d, &DispA::drawImage1, &d, [&](QPainter *p) {
            order << "1";
            p->fillRect(0, 0, 10, 10, Qt::red);
        });
        connect(&d, &DispA::drawImage2, &d, [&](QPainter *) { order << "2"; });
        const QImage img = d.grab().toImage();
        QCOMPARE(order, QStringList({"1", "2"}));
        QCOMPARE(img.pixelColor(30, 20), QColor(Qt::white));
        QCOMPARE(img.pixelColor(5, 5), QColor(Qt::red));
    }
};

QMK_TEST_MAIN(TestDispA)
#include "tst_dispa.moc"

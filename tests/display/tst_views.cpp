/*
 * Tests for the image view (ImgDispA), the processed-image view (ProcDispA) and the profile view
 * (CrossSView). The helpers below call the views' mouse and wheel handlers directly, and the slots
 * then read the views' public fields, coordinate transforms and grabbed pictures. initTestCase
 * fills the colour tables and makes one ColorBar, set as the global MainColorBar, which all slots
 * share. ViewFixture puts a 500 x 400 widget over a 1000 x 800 view window, so each screen pixel
 * spans two picture pixels and positions double when mapped.
 */
#include "tests/support/testsupport.h"

#include "analysis/analyzed2dres.h"
#include "core/globals.h"
#include "core/palettes.h"
#include "display/colorbar.h"
#include "display/crosssview.h"
#include "display/imgdispa.h"
#include "display/procdispa.h"
#include "images/tiffdata.h"
#include "images/tiffwriter.h"

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <memory>

namespace {

void send(DispA &d, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton,
          Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // A press carries its button in the held set, and a move carries it only when a button is
    // given, as in a drag. A release carries none, as after a real release.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress || (type == QEvent::MouseMove && button != Qt::NoButton)
            ? Qt::MouseButtons(button)
            : Qt::MouseButtons(Qt::NoButton);
    // A move reports NoButton as its own button; the held buttons travel in buttons.
    QMouseEvent e(type, pos, pos, pos, type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
    switch (type) {
    case QEvent::MouseMove:
        d.mouseMoveEvent(&e);
        break;
    case QEvent::MouseButtonPress:
        d.mousePressEvent(&e);
        break;
    // Every other type, the release included, goes to the release handler.
    default:
        d.mouseReleaseEvent(&e);
        break;
    }
}

// One press, a single move straight to the end point, and a release there: the handler sees the
// whole drag as one jump.
void drag(DispA &d, QPointF from, QPointF to, Qt::MouseButton button,
          Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    send(d, QEvent::MouseButtonPress, from, button, mods);
    send(d, QEvent::MouseMove, to, button, mods);
    send(d, QEvent::MouseButtonRelease, to, button, mods);
}

void wheelAt(DispA &d, QPoint pos, int deltaY)
{
    // A move comes first so the view has the cursor at pos, as it would with a real pointer before
    // the wheel turns.
    send(d, QEvent::MouseMove, pos);
    // Only the vertical angle delta is set. 120 is one wheel notch: positive zooms in and negative
    // zooms out in the tests below.
    QWheelEvent e(pos, d.mapToGlobal(pos), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    d.wheelEvent(&e);
}

// Zoom steps divide by 1.1, so windows are compared within 1e-9 rather than exactly.
bool near(const QRectF &a, const QRectF &b)
{
    return qAbs(a.x() - b.x()) < 1e-9 && qAbs(a.y() - b.y()) < 1e-9 && qAbs(a.width() - b.width()) < 1e-9 &&
           qAbs(a.height() - b.height()) < 1e-9;
}

// A generated map of one-pixel bins over w x h holding lo at (0, 0) and hi at its last pixel.
void generateTwoValueMap(Analyzed2DRes &map, int w, int h, double lo, double hi)
{
    map.setCond(AnalyzeCond(w, h, 0, 0, 0, 0, w, h, -1, -1));
    map.setData(0, 0, 0, 0, lo);
    map.setData(w - 1, h - 1, 0, 0, hi);
    // The picture is generated after both values are set, so its range runs from lo to hi.
    map.genImg();
}

// An image view of 500 x 400 over a view window of 1000 x 800 picture pixels, with a picture to drag on.
struct ViewFixture {
    // The contents do not matter; drags only need a picture to exist.
    QImage picture{1000, 800, QImage::Format_Grayscale8};
    // view is declared after picture, so it is destroyed first and never outlives the picture it
    // points at.
    ImgDispA view;
    ViewFixture()
    {
        picture.fill(0);
        view.resize(500, 400);
        view.image = &picture;
        view.viewW = QRectF(0, 0, 1000, 800);
    }
};

} // namespace

// The image view, the processed-image view and the profile view.
class TestViews : public qmk::test::TempDirTest {
    Q_OBJECT
    std::unique_ptr<ColorBar> bar;

private slots:
    void initTestCase()
    {
        // The shared bar lives in this test object for the whole run, so MainColorBar points at
        // the same bar in every slot.
        initColorTables();
        bar = std::make_unique<ColorBar>();
        MainColorBar = bar.get();
    }

    void cursorInImagePixels()
    {
        ViewFixture f;
        QSignalSpy spy(&f.view, &ImgDispA::mouseMoved);
        // Screen (250, 100) maps to picture (500, 200), at two picture pixels per screen pixel.
        send(f.view, QEvent::MouseMove, QPointF(250, 100));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toDouble(), 500.0);
        QCOMPARE(spy[0][1].toDouble(), 200.0);

        // A cursor placed by program keeps its exact position however far the view is zoomed out.
        f.view.coord.setScreenWindow(0, 0, 500, 400);
        f.view.coord.setRealWindow(0, 0, 1000, 800);
        // Mapped from a screen pixel, the position would come out even at this scale; 333 and 201
        // come back exactly.
        f.view.setRealMousePos(333, 201);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy[1][0].toDouble(), 333.0);
        QCOMPARE(spy[1][1].toDouble(), 201.0);
    }

    void selectionDrag()
    {
        ViewFixture f;
        // Screen (100, 100) and (50, 40) map to picture (200, 200) and (100, 80); the selection is
        // the normalised rectangle between them.
        drag(f.view, QPointF(100, 100), QPointF(50, 40), Qt::LeftButton);
        QVERIFY(f.view.selectionValid);
        QVERIFY(!f.view.dragging);
        QCOMPARE(f.view.selectedArea, QRectF(100, 80, 100, 120));
        // A plain selection leaves the view window as it was.
        QCOMPARE(f.view.viewW, QRectF(0, 0, 1000, 800));
        QVERIFY(f.view.inSelectedArea(150, 100));
        QVERIFY(!f.view.inSelectedArea(250, 100));

        // A plain click leaves a zero-size selection, which the previous one can replace again.
        drag(f.view, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton);
        // Screen (10, 10) maps to picture (20, 20).
        QCOMPARE(f.view.selectedArea, QRectF(20, 20, 0, 0));
        QVERIFY(f.view.selectionValid);
        f.view.recallOldSelectedArea();
        QCOMPARE(f.view.selectedArea, QRectF(100, 80, 100, 120));

        // A right press clears the selection; with no valid selection, inSelectedArea accepts any
        // point.
        send(f.view, QEvent::MouseButtonPress, QPointF(5, 5), Qt::RightButton);
        QCOMPARE(f.view.selectedArea, QRectF(0, 0, 0, 0));
        QVERIFY(!f.view.selectionValid);
        QVERIFY(f.view.inSelectedArea(999, 999));
    }

    void dragsNeedAPicture()
    {
        ImgDispA view;
        view.resize(500, 400);
        view.viewW = QRectF(0, 0, 500, 400);
        drag(view, QPointF(10, 10), QPointF(100, 100), Qt::LeftButton);
        QVERIFY(!view.selectionValid);
        // At one picture pixel per screen pixel the press point is kept, but no selection is made.
        QCOMPARE(view.selectedArea, QRectF(10, 10, 0, 0));
    }

    void controlDragZoomsToTheRectangle()
    {
        ViewFixture f;
        f.view.viewW = QRectF(0, 0, 500, 400);
        // With a view window the size of the widget, screen and picture coordinates agree, so the
        // 100 x 50 drag becomes the new window.
        drag(f.view, QPointF(10, 10), QPointF(110, 60), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(f.view.selectedArea, QRectF(10, 10, 100, 50));
        QCOMPARE(f.view.viewW, QRectF(10, 10, 100, 50));
    }

    void shiftDragPans()
    {
        ViewFixture f;
        drag(f.view, QPointF(100, 100), QPointF(150, 80), Qt::LeftButton, Qt::ShiftModifier);
        // The drag moves the cursor by (+50, -20) screen pixels, which is (+100, -40) picture
        // pixels; the window moves the opposite way.
        QCOMPARE(f.view.viewW, QRectF(-100, 40, 1000, 800));
        // With panning off, the same drag leaves the window where the first drag put it.
        f.view.pannable = false;
        drag(f.view, QPointF(100, 100), QPointF(150, 80), Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(f.view.viewW, QRectF(-100, 40, 1000, 800));
    }

    // The current build's edge bands keep one side; the earlier builds' view always scales both about the
    // cursor (the main window sets the style by its build).
    void wheelZoom_data()
    {
        QTest::addColumn<bool>("edgeBands");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QRectF>("expected");
        for (bool bands : {true, false}) {
            const char *style = bands ? "bands" : "both";
            // One notch out at the centre, picture (500, 400), grows the size by 1.1 to 1100 x 880
            // and moves the corner to 500 - 550 = -50.
            QTest::addRow("%s: centre, out", style)
                << bands << QPoint(250, 200) << -120 << QRectF(-50, -40, 1100, 880);
            // One notch in divides the size by 1.1 about the same point.
            QTest::addRow("%s: centre, in", style)
                << bands << QPoint(250, 200) << 120
                << QRectF(500 - 500 / 1.1, 400 - 400 / 1.1, 1000 / 1.1, 800 / 1.1);
            // Screen x 50 is picture x 100 and counts as inside, so both styles scale about it:
            // 100 - 110 = -10.
            QTest::addRow("%s: band edge is inside", style)
                << bands << QPoint(50, 200) << -120 << QRectF(-10, -40, 1100, 880);
        }
        // 5 pixels from the left edge.
        QTest::newRow("bands: left band, height only")
            << true << QPoint(5, 100) << -120 << QRectF(0, -20, 1000, 880);
        // Without bands, the left-band cursor at picture x 10 gives 10 - 11 = -1. With bands, in
        // the row above, the width stays 1000 and only the height scales about y 200: 200 - 220 =
        // -20.
        QTest::newRow("both: left band") << false << QPoint(5, 100) << -120 << QRectF(-1, -20, 1100, 880);
        QTest::newRow("bands: top band, width only")
            << true << QPoint(250, 20) << -120 << QRectF(-50, 0, 1100, 800);
        // Picture y 40 lies in the top band. With bands the height stays 800 and only the width
        // scales about x 500; without bands, y becomes 40 - 44 = -4.
        QTest::newRow("both: top band") << false << QPoint(250, 20) << -120 << QRectF(-50, -4, 1100, 880);
    }
    void wheelZoom()
    {
        QFETCH(bool, edgeBands);
        QFETCH(QPoint, cursor);
        QFETCH(int, delta);
        QFETCH(QRectF, expected);
        ViewFixture f;
        QVERIFY(f.view.wheelEdgeBands); // the current build's view by default
        f.view.wheelEdgeBands = edgeBands;
        wheelAt(f.view, cursor, delta);
        QVERIFY2(near(f.view.viewW, expected), qPrintable(QString("%1 %2 %3 %4")
                                                              .arg(f.view.viewW.x())
                                                              .arg(f.view.viewW.y())
                                                              .arg(f.view.viewW.width())
                                                              .arg(f.view.viewW.height())));
        // With zooming off, a second notch leaves the window as the first notch set it.
        f.view.zoomable = false;
        wheelAt(f.view, cursor, delta);
        QVERIFY(near(f.view.viewW, expected));
    }

    void selectionSlots()
    {
        ViewFixture f;
        f.view.setViewWAsSelectedArea(); // no selection yet: nothing
        QCOMPARE(f.view.viewW, QRectF(0, 0, 1000, 800));
        // The arguments are two corners in either order: x from 40 to 50 and y from 30 to 60 give
        // (40, 30, 10, 30).
        f.view.setSelectedArea(50, 60, 40, 30);
        QVERIFY(f.view.selectionValid);
        QCOMPARE(f.view.selectedArea, QRectF(40, 30, 10, 30));
        f.view.setViewWAsSelectedArea();
        QCOMPARE(f.view.viewW, QRectF(40, 30, 10, 30));
    }

    void noImageIsHarmless()
    {
        ImgDispA view;
        view.resize(100, 80);
        view.viewW = QRectF(5, 5, 10, 10);
        // Without an image there is no size to reset to, so the window is kept.
        view.resetImageViewWindow();
        QCOMPARE(view.viewW, QRectF(5, 5, 10, 10));
        QVERIFY(view.visibleImage().isNull());
        QVERIFY(!view.currentImage());
        QVERIFY(!view.grab().isNull());
        // Switching the overlay on without a result still yields no visible image, and the view
        // still paints.
        view.setShowOverlayer(true);
        QVERIFY(view.visibleImage().isNull());
        QVERIFY(!view.grab().isNull());
    }

    void overlayDrawsTheMapAndForgetsADeletedOne()
    {
        ImgDispA view;
        view.setColorBar(bar.get());
        view.resize(40, 20);
        view.viewW = QRectF(0, 0, 2, 1);

        auto map = std::make_unique<Analyzed2DRes>("LCF Ref 1");
        view.showResult(map.get(), true);
        QImage shot = view.grab().toImage();
        QCOMPARE(QColor(shot.pixel(5, 10)), QColor(Qt::white)); // not generated: nothing drawn
        QSignalSpy spy(&view, &ImgDispA::mouseMoved);
        send(view, QEvent::MouseMove, QPointF(30, 10));
        // The 40 px widget spans 2 units, so screen x 30 reads as 1.5.
        QCOMPARE(spy[0][0].toDouble(), 1.5);

        map->setCond(AnalyzeCond(2, 1, 0, 0, 0, 0, 2, 1, -1, -1));
        map->setData(0, 0, 0, 0, 4);
        map->setData(1, 0, 0, 0, 8);
        map->genImg();
        view.updateBarRange(); // the owner's call once the shown map has its picture
        shot = view.grab().toImage();
        // With the bar over the map's range of 4 to 8, the left bin is drawn black and the right
        // one white.
        QCOMPARE(QColor(shot.pixel(5, 10)), QColor(0, 0, 0));
        QCOMPARE(QColor(shot.pixel(35, 10)), QColor(255, 255, 255));
        QCOMPARE(bar->dataMin(), 4.0);
        QCOMPARE(bar->dataMax(), 8.0);
        QCOMPARE(view.coord.r2sx(1), 20.0); // overlays of the main window rely on this transform
        QCOMPARE(view.visibleImage().size(), QSize(2, 1)); // the map's own pixels

        // Deleting the map clears the view's pointer to it, and the view still paints afterwards.
        map.reset();
        QVERIFY(!view.res);
        QVERIFY(!view.currentImage());
        QVERIFY(!view.grab().isNull());
    }

    // The pixels the view shows at least in part, clipped to the picture: pixel i covers i to i + 1. The
    // copy's row padding is zero, so formats that write it (BMP) give the same bytes at every save.
    void visibleImageIsThePartShown_data()
    {
        QTest::addColumn<QRectF>("viewW");
        QTest::addColumn<QRect>("pixels");
        QTest::newRow("whole picture") << QRectF(0, 0, 64, 48) << QRect(0, 0, 64, 48);
        // 10.5 + 8.5 = 19 gives pixels 10 to 18, 9 wide; 20.25 + 5 = 25.25 gives rows 20 to 25, 6
        // high.
        QTest::newRow("zoomed, ends inside pixels") << QRectF(10.5, 20.25, 8.5, 5) << QRect(10, 20, 9, 6);
        QTest::newRow("zoomed, ends on pixel edges") << QRectF(8, 8, 7, 5) << QRect(8, 8, 7, 5);
        // -10.5 to 9.5 clips to pixels 0 to 9, and -3 to 17 clips to rows 0 to 16.
        QTest::newRow("panned past the top left") << QRectF(-10.5, -3, 20, 20) << QRect(0, 0, 10, 17);
        // 50 to 80 clips at the right edge to 14 pixels; 40.5 to 70.5 covers rows 40 to 47.
        QTest::newRow("panned past the bottom right") << QRectF(50, 40.5, 30, 30) << QRect(50, 40, 14, 8);
        QTest::newRow("larger than the picture") << QRectF(-100, -50, 300, 200) << QRect(0, 0, 64, 48);
        // Bounds far outside the int range still clip to the whole picture.
        QTest::newRow("far beyond int") << QRectF(-1e12, -1e12, 2e12, 2e12) << QRect(0, 0, 64, 48);
        // A window starting at x 64 covers no pixel of a 64-wide picture, so the result is null,
        // as it is for a NaN edge.
        QTest::newRow("off the picture") << QRectF(64, 0, 10, 10) << QRect();
        QTest::newRow("not a number") << QRectF(qQNaN(), 0, 10, 10) << QRect();
    }
    void visibleImageIsThePartShown()
    {
        QFETCH(QRectF, viewW);
        QFETCH(QRect, pixels);
        QImage pic(64, 48, QImage::Format_Grayscale8);
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x)
                pic.scanLine(y)[x] = uchar(x + 3 * y);
        ImgDispA view;
        view.image = &pic;
        view.viewW = viewW;
        const QImage v = view.visibleImage();
        if (pixels.isEmpty()) {
            QVERIFY(v.isNull());
            return;
        }
        QCOMPARE(v.size(), pixels.size());
        for (int y = 0; y < v.height(); ++y) {
            for (int x = 0; x < v.width(); ++x)
                QCOMPARE(v.constScanLine(y)[x], pic.constScanLine(pixels.y() + y)[pixels.x() + x]);
            // The bytes past the picture's width, up to the row length, are the padding, which
            // must be zero.
            for (int b = v.width(); b < v.bytesPerLine(); ++b)
                QCOMPARE(v.constScanLine(y)[b], uchar(0));
        }
    }

    void showsALoadedImage()
    {
        const uint16_t px[] = {0, 1000, 2000, 3000, 4000, 5000};
        QVERIFY(TiffWriter().write16("img.tif", 3, 2, px));
        TiffData t;
        QVERIFY(t.load("img.tif", nullptr));
        ImgDispA view;
        view.setColorBar(bar.get());
        view.resize(30, 20);
        view.setImage(&t);
        // The first image sets the window to its whole 3 x 2 picture.
        QCOMPARE(view.viewW, QRectF(0, 0, 3, 2));
        QCOMPARE(view.currentImage(), t.image);
        view.viewW = QRectF(1, 0, 2, 2);
        TiffData other;
        QVERIFY(other.load("img.tif", nullptr));
        view.setImage(&other);
        QCOMPARE(view.viewW, QRectF(1, 0, 2, 2)); // stepping through a stack keeps the zoom
        view.setImage(&t);
        t.makeImage(bar->snapshot()); // the record replaces its display image: the view follows it
        const QImage shot = view.grab().toImage();
        QCOMPARE(view.image, t.image);
        // At 10 screen pixels per picture pixel, screen (25, 15) shows pixel (2, 1) at 5000 and
        // screen (5, 5) shows pixel (0, 0) at 0.
        QVERIFY(qGray(shot.pixel(25, 15)) > qGray(shot.pixel(5, 5)));
        QCOMPARE(bar->dataMax(), 5000.0);
        view.resetImageViewWindow();
        // Reset returns the window to the whole picture after the zoom that was kept above.
        QCOMPARE(view.viewW, QRectF(0, 0, 3, 2));
    }

    void repaintAfterTheRecordIsDeleted_data()
    {
        QTest::addColumn<bool>("detach");
        QTest::newRow("detached") << true;
        QTest::newRow("display image cleared") << false;
    }
    void repaintAfterTheRecordIsDeleted()
    {
        // Under AddressSanitizer a draw from the deleted record aborts the test.
        QFETCH(bool, detach);
        const uint16_t px[] = {0, 1000, 2000, 3000};
        QVERIFY(TiffWriter().write16("img.tif", 2, 2, px));
        auto t = std::make_unique<TiffData>();
        QVERIFY(t->load("img.tif", nullptr));
        ImgDispA view;
        view.resize(20, 20);
        view.setImage(t.get());
        QVERIFY(!view.grab().isNull());
        // Either the record is detached, or only the display image is dropped, before the record
        // is deleted.
        if (detach)
            view.detach();
        else
            view.image = nullptr;
        t.reset();
        const QImage shot = view.grab().toImage();
        // Nothing of the deleted record is drawn: the view paints white.
        QCOMPARE(QColor(shot.pixel(10, 10)), QColor(Qt::white));
        QVERIFY(!view.currentImage());
        QVERIFY(view.visibleImage().isNull());
        drag(view, QPointF(2, 2), QPointF(12, 12), Qt::LeftButton);
        QVERIFY(!view.selectionValid);
        if (detach) {
            QVERIFY(!view.data);
            // After detaching, the view still resets to the 2 x 2 size it last showed.
            view.resetImageViewWindow();
            QCOMPARE(view.viewW, QRectF(0, 0, 2, 2));
        }
    }

    void blankedViewShowsNothingInEitherMode()
    {
        // Clearing a stack blanks the view: neither the deleted record nor a map that lives on is drawn.
        const uint16_t px[] = {0, 1000, 2000, 3000};
        QVERIFY(TiffWriter().write16("img.tif", 2, 2, px));
        auto t = std::make_unique<TiffData>();
        QVERIFY(t->load("img.tif", nullptr));
        Analyzed2DRes map("a2d esm");
        generateTwoValueMap(map, 2, 2, 1, 2);

        ImgDispA view;
        view.resize(20, 20);
        view.setImage(t.get());
        view.showResult(&map, true);
        QVERIFY(view.currentImage());
        const QRectF window = view.viewW;

        // Blanking before the record is deleted drops the record, the image and the result, but
        // keeps the overlay choice and the window.
        view.blank();
        t.reset();
        QVERIFY(!view.data);
        QVERIFY(!view.image);
        QVERIFY(!view.res);
        QVERIFY(view.showOverlayer);
        QCOMPARE(view.viewW, window);
        for (bool overlay : {true, false}) {
            view.setShowOverlayer(overlay);
            QVERIFY(!view.currentImage());
            QVERIFY(view.visibleImage().isNull());
            QCOMPARE(QColor(view.grab().toImage().pixel(10, 10)), QColor(Qt::white));
        }
    }

    void barLearnsTheRangeOnceFromWhatIsShown()
    {
        const uint16_t px[] = {0, 1000, 2000, 3000, 4000, 5000};
        QVERIFY(TiffWriter().write16("img.tif", 3, 2, px));
        TiffData t;
        QVERIFY(t.load("img.tif", nullptr));
        Analyzed2DRes map("LCF Ref 1");
        generateTwoValueMap(map, 2, 1, 4, 8);

        ColorBar b;
        ImgDispA view;
        view.resize(30, 20);
        view.setColorBar(&b);
        QSignalSpy spy(&b, &ColorBar::dataRangeSet);
        view.setImage(&t);
        // Setting the image sets the bar's range once, to the image's 0 to 5000.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(b.dataMin(), 0.0);
        QCOMPARE(b.dataMax(), 5000.0);

        // Painting only paints: a range set meanwhile (as the batch language does) stays.
        b.setDataRange(-1, 1);
        spy.clear();
        view.grab();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(b.dataMin(), -1.0);

        // Showing a generated map sets the range to the map's own 4 to 8.
        view.showResult(&map, true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toDouble(), 4.0);
        QCOMPARE(spy[0][1].toDouble(), 8.0);
        view.grab();
        view.setImage(&t); // the map stays in front
        view.setShowOverlayer(true);
        // Painting, setting an image behind the shown map, and ticking an already ticked overlay
        // all leave the range alone.
        QCOMPARE(spy.count(), 1);

        view.setShowOverlayer(false);
        // Switching to the image sets its range once more.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(b.dataMax(), 5000.0);

        Analyzed2DRes blank("not generated"); // no picture: nothing to label
        view.showResult(&blank, true);
        QCOMPARE(spy.count(), 2);
    }

    void procViewWindow()
    {
        QImage pic(200, 100, QImage::Format_RGB888);
        pic.fill(Qt::red);
        ProcDispA v;
        v.resize(400, 200);
        v.resetView(); // without a picture: nothing
        // Without a picture, resetView leaves the view window null.
        QCOMPARE(v.view, QRectF());
        v.setImage(&pic);
        QSignalSpy spy(&v, &ProcDispA::mouseMoved);
        send(v, QEvent::MouseMove, QPointF(100, 50));
        QCOMPARE(spy[0][0].toDouble(), 0.0); // never reset: every position reads (0, 0)
        QCOMPARE(QColor(v.grab().toImage().pixel(390, 190)), QColor(Qt::red)); // whole picture drawn
        // The wheel does not zoom a null window.
        wheelAt(v, QPoint(100, 50), 120);
        QCOMPARE(v.view, QRectF());

        v.resetView();
        // After the reset the 400 x 200 widget spans the 200 x 100 picture, so screen (100, 50)
        // reads as (50, 25).
        send(v, QEvent::MouseMove, QPointF(100, 50));
        QCOMPARE(spy.last()[0].toDouble(), 50.0);
        QCOMPARE(spy.last()[1].toDouble(), 25.0);
        wheelAt(v, QPoint(100, 50), 120);
        // Zooming in scales the width by 1 / 1.1 about the cursor, so the point under the cursor
        // still reads (50, 25).
        QVERIFY(qAbs(v.view.width() - 200 / 1.1) < 1e-9);
        send(v, QEvent::MouseMove, QPointF(100, 50));
        QVERIFY(qAbs(spy.last()[0].toDouble() - 50.0) < 1e-9);
        QVERIFY(qAbs(spy.last()[1].toDouble() - 25.0) < 1e-9);
    }

    void verticalProfileRunsUpward()
    {
        CrossSView v;
        v.resize(100, 200);
        v.orientation = 1;
        for (int i = 0; i < 100; i++)
            v.profile.addPoint(i, 5 + i * 10.0 / 99);
        v.grab();
        // Vertical orientation puts profile index 0 at the bottom (y 200) and index 99 at the top,
        // with the smallest value, 5, at the left edge.
        QCOMPARE(v.cc.r2sy(0), 200.0);
        QCOMPARE(v.cc.r2sy(99), 0.0);
        QCOMPARE(v.cc.r2sx(5), 0.0);
        QVERIFY(!v.zoomable && !v.pannable);
    }

    void profileShiftMovesPointsNotTheMarker()
    {
        CrossSView v;
        v.resize(100, 50);
        v.profile.addPoint(0, 1);
        v.profile.addPoint(20, 2);
        v.profile.useShift = true;
        v.profile.shift = 3;
        v.markerPos = 10;
        const QImage shot = v.grab().toImage();
        // The shift moves the axis start to -3, so point x = 10 is drawn at real 7, which is
        // screen 50. The marker stays at the unshifted 10, drawn in (192, 192, 0).
        QCOMPARE(v.cc.rx0, -3.0);
        QCOMPARE(v.cc.r2sx(10 - 3), 50.0); // point x = 10 lands at position 7
        const int markerX = int(v.cc.r2sx(10));
        QCOMPARE(QColor(shot.pixel(markerX, 25)), QColor(192, 192, 0));
    }

    void constantProfileIsDrawnSafely()
    {
        CrossSView v;
        v.resize(100, 50);
        for (int i = 0; i < 10; i++)
            v.profile.addPoint(i, 7);
        const QImage shot = v.grab().toImage();
        // A constant profile has no value span, yet the vertical scale stays finite and puts the
        // value at row 25 of 50.
        QVERIFY(qIsFinite(v.cc.r2sy(7)));
        QCOMPARE(int(v.cc.r2sy(7)), 25); // a blank row lies across the middle
        QCOMPARE(QColor(shot.pixel(50, 25)), QColor(Qt::black));

        CrossSView one;
        one.resize(100, 50);
        // A single infinite value still gives a grabbed picture.
        one.profile.addPoint(4, qInf());
        QVERIFY(!one.grab().isNull());
    }
};

QMK_TEST_MAIN(TestViews)
#include "tst_views.moc"

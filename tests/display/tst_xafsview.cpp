/*
 * Exercises XafsView by building spectra with the helpers below, rendering the plot widget into an
 * image and counting pixels of given colours in columns or areas placed through values in v.cc.
 * Tests set the view's fields directly (standard, others, pens, edgeMarkers, markerEnergy,
 * xLow/xHigh, autoXRange) and then check values in v.cc after drawing, form texts, updated
 * signals, saved files and captured debug lines. The mouse tests first call mapPixelsToUnits so
 * that a pixel offset equals an x unit. The save tests expect the current folder to hold only the
 * files the test itself wrote.
 */
#include "tests/support/testsupport.h"

#include "core/diagnostics.h"
#include "core/globals.h"
#include "core/palettes.h"
#include "display/xafsview.h"
#include "ui_XafsView.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTextStream>
#include <QWheelEvent>

#include <cmath>
#include <complex>
#include <limits>

namespace {

// Works with any type that has addPoint(x, y), here XafsSpectrum and its dNormPreBaseCurve; points
// go in the order given.
template <typename Curve> void addPoints(Curve &c, const QVector<QPointF> &pts)
{
    for (const QPointF &p : pts)
        c.addPoint(p.x(), p.y());
}

// The normalized curve gets norm, or the measured points again when norm is empty, so normalized
// mode always has a curve to draw.
XafsSpectrum xafsOf(const QVector<QPointF> &pts, const QVector<QPointF> &norm = {})
{
    XafsSpectrum s;
    addPoints(s, pts);
    addPoints(s.dNormPreBaseCurve, norm.isEmpty() ? pts : norm);
    return s;
}

// Each call repaints the plot widget, so v.cc holds the values of this drawing once it returns.
QImage render(XafsView &v)
{
    // Showing lays the view out, so the plot has its real size before it is drawn.
    v.show();
    QImage img(v.ui->Xafs->size(), QImage::Format_RGB32);
    // Pixels the widget leaves unpainted stay white, so they never count as black or as a pen
    // colour.
    img.fill(Qt::white);
    v.ui->Xafs->render(&img);
    return img;
}

// Renders once and sets the x range so that x = 0 lies at the inner window's left edge and one unit is one
// pixel.
void mapPixelsToUnits(XafsView &v)
{
    render(v);
    // The inner width in pixels from the render just done becomes the span: an inner window 400
    // pixels wide gets 0 .. 400, so pixel offset px from ix0 stands for x = px.
    v.xLow = 0;
    v.xHigh = v.cc.ix1 - v.cc.ix0;
}

template <typename Test> int countPixels(const QImage &img, QRect area, Test test)
{
    // Cutting the area to the image lets callers pass strips that reach past its edges; an area
    // wholly outside counts 0, and each true result of test adds 1.
    area &= img.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(img.pixel(x, y));
    return n;
}

int countColor(const QImage &img, QRgb color, QRect area)
{
    // Only the RGB bits are compared, alpha masked off, so an image pixel matches a qRgb colour
    // whatever its alpha.
    return countPixels(img, area, [color](QRgb c) { return (c & 0xffffff) == (color & 0xffffff); });
}

// The plot's inner window, shrunk past its frame lines.
QRect inner(const XafsView &v)
{
    // ix0/ix1 give the left and right and iy1/iy0 the top and bottom (screen y grows downward, so
    // iy1 is above iy0); 2 pixels come off each side to skip the frame's line.
    return QRect(QPoint(int(v.cc.ix0) + 2, int(v.cc.iy1) + 2), QPoint(int(v.cc.ix1) - 2, int(v.cc.iy0) - 2));
}

QRect column(const XafsView &v, double x)
{
    QRect r = inner(v);
    // A one-pixel-wide column at the screen x of x, spanning the inner window's height; int()
    // drops the fractional pixel.
    const int sx = int(v.cc.r2sx(x));
    return QRect(QPoint(sx, r.top()), QPoint(sx, r.bottom()));
}

void press(DispA *a, QPoint pos, Qt::MouseButton b)
{
    // The handler is called directly, so the press is handled at once with no event loop; b is
    // both the button and the held buttons.
    QMouseEvent e(QEvent::MouseButtonPress, pos, pos, pos, b, b, Qt::NoModifier);
    a->mousePressEvent(&e);
}

void dragTo(DispA *a, QPoint pos, Qt::MouseButton b)
{
    // As in Qt, a move event names no triggering button (NoButton); b is passed as the button held
    // down.
    QMouseEvent e(QEvent::MouseMove, pos, pos, pos, Qt::NoButton, b, Qt::NoModifier);
    a->mouseMoveEvent(&e);
}

QStringList linesOf(const QString &fname)
{
    QFile f(fname);
    // A file that cannot be opened gives an empty list, so size() is 0 and value(i) returns a null
    // string instead of failing here.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Empty lines, the one after the final newline included, are dropped, so sizes count lines
    // with text only.
    return QTextStream(&f).readAll().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Pixels of a colour outside the plot frame (the frame's own 2-pixel line excluded). Black is also the
// colour of the axis labels, so for black only the margins that hold no label are searched: above the
// frame, right of it, and the strip between the y labels and the frame.
int countOutsideFrame(const QImage &img, const XafsView &v, QRgb color)
{
    const int x0 = int(v.cc.ix0), x1 = int(v.cc.ix1), y0 = int(v.cc.iy0), y1 = int(v.cc.iy1);
    if ((color & 0xffffff) == 0) {
        // The search starts w25 / 2 pixels left of the frame; w25 is labelFill times the inner
        // width divided by labelHDivisor, that quotient truncated to int before the multiply.
        const int w25 = int(v.cc.labelFill * int((v.cc.ix1 - v.cc.ix0) / v.cc.labelHDivisor));
        // Above the frame out to the image's right edge, right of the frame down to its bottom,
        // and the strip left of it between top and bottom, each stopping 3 pixels short of the
        // frame; overlapping corners count twice, which matters only when the result is not 0.
        return countColor(img, color, QRect(QPoint(x0 - w25 / 2, 0), QPoint(img.width() - 1, y1 - 3))) +
               countColor(img, color, QRect(QPoint(x1 + 3, 0), QPoint(img.width() - 1, y0 - 3))) +
               countColor(img, color, QRect(QPoint(x0 - w25 / 2, y1), QPoint(x0 - 3, y0)));
    }
    // For other colours the whole image is counted and the frame rectangle, widened by 2 for its
    // line, subtracted.
    const QRect frame(QPoint(x0 - 2, y1 - 2), QPoint(x1 + 2, y0 + 2));
    return countColor(img, color, img.rect()) - countColor(img, color, frame);
}

// Dark pixels of text (antialiased, so not only pure black) in an area.
int countInk(const QImage &img, QRect area)
{
    // A pixel is ink when its brightest channel is below 128, so grey glyph edges count but the
    // 192 grey of the grid and the 192 red of the raw curve do not.
    return countPixels(img, area, [](QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}) < 128; });
}

// Ink in the label row under the frame, within a few pixels of screen x.
int labelInkBelow(const QImage &img, const XafsView &v, int x)
{
    // From 3 pixels below the frame's bottom line to the image's bottom, 9 pixels wide about x.
    return countInk(img, QRect(QPoint(x - 4, int(v.cc.iy0) + 3), QPoint(x + 4, img.height() - 1)));
}

// Exact colours the tests count: black for the spectra and labels, kRawRed for the raw curve,
// kFftGreen for the FFT curve; antialiased edges of a line do not match.
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRawRed = qRgb(192, 0, 0);
const QRgb kFftGreen = qRgb(0, 192, 0);

} // namespace

// The spectrum view: ranges, modes, mouse read-out, zoom and pan, the edge difference and saving.
class TestXafsView : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // Colour tables are filled once, before any view in the class is drawn.
    void initTestCase() { initColorTables(); }

    void constructionSetsUpFormAndDialog()
    {
        // DataRoot is set before the view is made; the save dialog's folder is compared with it
        // below.
        DataRoot = QDir::tempPath();
        XafsView v;
        QVERIFY(!v.ui->Xafs->zoomable);
        QVERIFY(!v.ui->Xafs->pannable);
        QCOMPARE(v.m, &v.ui->Xafs->mouse);
        QVERIFY(v.ui->Normalized->isChecked());
        QVERIFY(v.ui->ECorrect->isChecked());
        QVERIFY(!v.ui->ShowRaw->isChecked());
        QCOMPARE(v.windowTitle(), QStringLiteral("XAFS"));
        QVERIFY(!v.saveDialog.made()); // made when first shown
        // Clicking Save creates and shows the dialog; it is hidden again before its settings are
        // read.
        v.ui->Save->click();
        QVERIFY(v.saveDialog->isVisible());
        v.saveDialog->hide();
        QCOMPARE(v.saveDialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(v.saveDialog->nameFilters(),
                 QStringList({QStringLiteral("Data File (*.dat)"), QStringLiteral("Any Files (* *.*)")}));
        QCOMPARE(QDir(v.saveDialog->directory()).canonicalPath(), QDir(DataRoot).canonicalPath());
        // Before any spectrum: no marker (-1) and an x range of 0 .. 1.
        QCOMPARE(v.markerEnergy, -1.0);
        QCOMPARE(v.xLow, 0.0);
        QCOMPARE(v.xHigh, 1.0);
        // The setters move the check boxes as well, so the form follows the code.
        v.setNormalize(false);
        v.setEnergyCorrection(false);
        QVERIFY(!v.ui->Normalized->isChecked());
        QVERIFY(!v.ui->ECorrect->isChecked());
    }

    void edgeDifferenceToStandard_data()
    {
        QTest::addColumn<double>("stdMidx");
        QTest::addColumn<double>("expected");
        // Without a standard (midx 0) the result is the target's edge itself, 8990; with one it is
        // 8990 - 8984.5 = 5.5.
        QTest::newRow("no standard") << 0.0 << 8990.0;
        QTest::newRow("standard at 8984.5") << 8984.5 << 5.5;
    }
    void edgeDifferenceToStandard()
    {
        QFETCH(double, stdMidx);
        QFETCH(double, expected);
        XafsView v;
        v.standard.midx = stdMidx;
        XafsSpectrum s = xafsOf({{8900, 1}, {9100, 2}});
        s.midx = 8990;
        QSignalSpy updated(&v, &XafsView::updated);
        // The edge difference is returned and updated is emitted exactly once.
        QCOMPARE(v.setXafsSpectrum(s), expected);
        QCOMPARE(updated.count(), 1);
    }

    void automaticRangeFollowsTargetsUntilCleared()
    {
        XafsView v;
        XafsSpectrum s = xafsOf({{8900, 1}, {9000, 2}, {9100, 3}});
        // With useShift the range follows the shifted points: 8900 .. 9100 less shift 5 gives 8895
        // .. 9095, stored also as initXLow/initXHigh.
        s.useShift = true;
        s.shift = 5;
        v.setXafsSpectrum(s);
        QCOMPARE(v.xLow, 8895.0);
        QCOMPARE(v.xHigh, 9095.0);
        QCOMPARE(v.initXLow, 8895.0);
        QCOMPARE(v.initXHigh, 9095.0);

        // A target without points keeps the axis where it is.
        v.setXafsSpectrum(XafsSpectrum());
        QCOMPARE(v.xLow, 8895.0);

        // With autoXRange off a new target leaves xLow/xHigh alone, and initXRange does not move
        // them either.
        v.autoXRange = false;
        v.xLow = 8950;
        v.xHigh = 9000;
        v.setXafsSpectrum(xafsOf({{7000, 1}, {7100, 2}}));
        QCOMPARE(v.xLow, 8950.0);
        QCOMPARE(v.xHigh, 9000.0);
        v.initXRange();
        QCOMPARE(v.xLow, 8950.0);

        // resetXScale goes back to the stored initial range, 8895 .. 9095 from the first spectrum
        // rather than the 7000 .. 7100 target set since, and emits updated once.
        QSignalSpy updated(&v, &XafsView::updated);
        v.resetXScale();
        QCOMPARE(v.xLow, 8895.0);
        QCOMPARE(v.xHigh, 9095.0);
        QCOMPARE(updated.count(), 1);

        // Switched back on, initXRange takes the current target's extent, 7000 .. 7100.
        v.autoXRange = true;
        v.initXRange();
        QCOMPARE(v.xLow, 7000.0);
        QCOMPARE(v.xHigh, 7100.0);
    }

    void drawingSetsTheWindowOfTheMode_data()
    {
        QTest::addColumn<bool>("normalized");
        QTest::addColumn<double>("yLow");
        QTest::addColumn<double>("yHigh");
        // Normalized, the y window is the normalized curve's -0.1 .. 1.2; measured, the points' 2
        // .. 5; the standard's -50 .. 70 shows in neither once drawing ends.
        QTest::newRow("normalized") << true << -0.1 << 1.2;
        QTest::newRow("measured") << false << 2.0 << 5.0;
    }
    void drawingSetsTheWindowOfTheMode()
    {
        QFETCH(bool, normalized);
        QFETCH(double, yLow);
        QFETCH(double, yHigh);
        XafsView v;
        v.setNormalize(normalized);
        // The standard's own y range is used while it is drawn, then the target's again.
        v.standard = xafsOf({{8900, -50}, {9000, 70}});
        v.setXafsSpectrum(
            xafsOf({{8900, 2}, {8950, 3}, {9000, 5}}, {{8900, -0.1}, {8950, 0.5}, {9000, 1.2}}));
        render(v);
        // x follows the target's 8900 .. 9000 in both modes.
        QCOMPARE(v.cc.rx0, 8900.0);
        QCOMPARE(v.cc.rx1, 9000.0);
        QCOMPARE(v.cc.ry0, yLow);
        QCOMPARE(v.cc.ry1, yHigh);
    }

    void targetIsCutAtScanGaps_data()
    {
        QTest::addColumn<bool>("normalized");
        QTest::newRow("normalized") << true;
        QTest::newRow("measured") << false;
    }
    void targetIsCutAtScanGaps()
    {
        QFETCH(bool, normalized);
        XafsView v;
        v.setNormalize(normalized);
        // Steps of 10 around a step of 90: ink is expected over 8900 .. 8910 and 9000 .. 9010 but
        // none in the column at 8955, where the curve is left open.
        v.setXafsSpectrum(xafsOf({{8900, 1}, {8910, 2}, {9000, 3}, {9010, 4}}));
        const QImage img = render(v);
        QVERIFY(countColor(img, kBlack, column(v, 8905)) > 0);
        QVERIFY(countColor(img, kBlack, column(v, 9005)) > 0);
        QCOMPARE(countColor(img, kBlack, column(v, 8955)), 0);
    }

    void energyCorrectionMovesTheTarget()
    {
        XafsView v;
        XafsSpectrum s = xafsOf({{8900, 1}, {8920, 1.5}, {8940, 2}, {8960, 2.5}, {8980, 3}, {9000, 3.5}});
        // The test expects the target drawn 40 eV lower with correction on: points at 8900 .. 9000
        // land at 8860 .. 8960, so column 8990 empties while 8950 keeps ink.
        s.dE = 40;
        v.setXafsSpectrum(s);
        // Turned off after the target is set, so both renders keep the first spectrum's range and
        // the columns mean the same energies.
        v.autoXRange = false;
        v.setEnergyCorrection(false);
        QImage img = render(v);
        QVERIFY(countColor(img, kBlack, column(v, 8990)) > 0);
        v.setEnergyCorrection(true);
        img = render(v);
        QCOMPARE(countColor(img, kBlack, column(v, 8990)), 0);
        QVERIFY(countColor(img, kBlack, column(v, 8950)) > 0);
    }

    void furtherSpectraUseTheirPens()
    {
        XafsView v;
        XafsSpectrum fit = xafsOf({{8900, 0.2}, {9000, 0.8}});
        XafsSpectrum ref = xafsOf({{8900, 0.8}, {9000, 0.2}});
        XafsSpectrum unused = xafsOf({{8900, 0.5}, {9000, 0.5}});
        unused.use = false;
        // The null entry must not stop drawing; the test expects fit in pens[0], ref at index 2 in
        // colorOfIndex(2), and unused (use false) not drawn, so colorOfIndex(3) is absent.
        v.others = {&fit, nullptr, &ref, &unused};
        v.pens = {QPen(QColor(255, 128, 192), 2)};
        v.setXafsSpectrum(xafsOf({{8900, 0}, {9000, 1}}));
        const QImage img = render(v);
        QVERIFY(countColor(img, qRgb(255, 128, 192), inner(v)) > 0);
        QVERIFY(countColor(img, colorOfIndex(2).rgb(), inner(v)) > 0);
        QCOMPARE(countColor(img, colorOfIndex(3).rgb(), inner(v)), 0);
    }

    void markerAndEdgeLines()
    {
        XafsView v;
        XafsSpectrum s = xafsOf({{8900, 1}, {9100, 2}});
        s.midx = 9050;
        v.setXafsSpectrum(s);
        QImage img = render(v);
        // With markerEnergy at its default -1 no marker green is drawn; the edge midx 9050 gives a
        // red column of more than 100 pixels.
        QCOMPARE(countColor(img, qRgb(0, 224, 0), inner(v)), 0);
        QVERIFY(countColor(img, qRgb(255, 0, 0), column(v, 9050)) > 100);
        // Setting the field is enough: the next paint draws the marker column at 8950.
        v.markerEnergy = 8950;
        img = render(v);
        QVERIFY(countColor(img, qRgb(0, 224, 0), column(v, 8950)) > 100);
    }

    void edgeMarkersGetLinesAndLabels()
    {
        XafsView v;
        v.setXafsSpectrum(xafsOf({{8900, 1}, {8905, 1}, {9095, 1}, {9100, 1}})); // gaps cut the curve
        // An empty label still gets its red line; the second marker at 0 lies far outside 8900 ..
        // 9100.
        v.edgeMarkers = {{8979, QString()}, {0, QStringLiteral("far off the plot")}};
        const QImage img = render(v);
        QVERIFY(countColor(img, qRgb(255, 0, 0), column(v, 8979)) > 100);
        // The label reads upward just left of its marker.
        const int sx = int(v.cc.r2sx(8979));
        const QRect band(QPoint(sx - 30, int(v.cc.iy1) + 2), QPoint(sx, int(v.cc.iy0) - 2));
        v.edgeMarkers[0].label = QStringLiteral("Cu-K");
        const QImage labelled = render(v);
        // Counts pixels that differ between the unlabelled and labelled renders in a 30-pixel band
        // left of the marker line; more than 20 means text appeared there.
        int changed = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                changed += img.pixel(x, y) != labelled.pixel(x, y);
        QVERIFY(changed > 20);
    }

    // Zoomed, panned or not, curves and lines are drawn inside the plot frame only: not across the y labels,
    // not past the right edge, not above the frame.
    void nothingIsDrawnOutsideTheFrame_data()
    {
        QTest::addColumn<bool>("normalized");
        QTest::addColumn<double>("zoom"); // fraction of the range left around its middle; 1 unzoomed
        QTest::addColumn<double>("pan");  // eV the range is moved by
        // mid is 9000 + pan and the half-width 100 * zoom; e.g. zoom 0.5 with pan -80 gives 8870
        // .. 8970, starting before the first point at 8900.
        QTest::newRow("normalized, zoomed") << true << 0.3 << 0.0;
        QTest::newRow("normalized, zoomed and panned") << true << 0.3 << 60.0;
        QTest::newRow("measured, zoomed") << false << 0.3 << 0.0;
        QTest::newRow("measured, base lines leave the range") << false << 1.0 << 0.0;
        QTest::newRow("measured, panned past the data's start") << false << 0.5 << -80.0;
    }
    void nothingIsDrawnOutsideTheFrame()
    {
        QFETCH(bool, normalized);
        QFETCH(double, zoom);
        QFETCH(double, pan);
        XafsView v;
        v.setNormalize(normalized);
        QVector<QPointF> pts;
        // 41 points 5 eV apart over 8900 .. 9100, stepping from about 1 to about 2 at the edge
        // 9000.
        for (int i = 0; i <= 40; ++i) {
            const double e = 8900 + 5 * i;
            pts.append({e, e < 9000 ? 1 + 0.001 * i : 2 + 0.002 * i});
        }
        XafsSpectrum s = xafsOf(pts);
        s.midx = 9000;
        // Steep base lines: they run far above and below the spectrum's own y range.
        s.pre.c0 = -0.05 * 8900;
        s.pre.slope = 0.05;
        s.post.c0 = 0.05 * 9100;
        s.post.slope = -0.05;
        v.setXafsSpectrum(s);
        v.markerEnergy = 8910;
        const double mid = 9000 + pan, half = 100 * zoom;
        v.xLow = mid - half;
        v.xHigh = mid + half;
        const QImage img = render(v);
        QVERIFY(countColor(img, kBlack, inner(v)) > 0); // the plot is drawn at all
        // Each colour must be absent outside the frame; a failure names the colour in hex.
        for (QRgb c : {kBlack, qRgb(0, 192, 220), qRgb(0, 220, 192), qRgb(0, 224, 0), qRgb(255, 0, 0)})
            QVERIFY2(countOutsideFrame(img, v, c) == 0, qPrintable(QString::number(c & 0xffffff, 16)));
    }

    // The constant term is left out of the FFT plot's scale, so it rises above the frame unless clipped.
    void fftStaysInsideTheFrame()
    {
        XafsView v;
        v.setXafsSpectrum(xafsOf({{8900, 1}, {9100, 2}}));
        Spectrum raw;
        // 100 raw points: a constant 100 under a sine of 3 cycles.
        for (int i = 0; i < 100; ++i)
            raw.addPoint(8900 + i, 100 + std::sin(2 * M_PI * 3 * i / 100.0));
        v.setSpectrum(raw);
        v.ui->ShowRaw->setChecked(true);
        v.ui->ShowFFT->setChecked(true);
        const QImage img = render(v);
        QVERIFY(countColor(img, kFftGreen, inner(v)) > 0);
        QCOMPARE(countOutsideFrame(img, v, kFftGreen), 0);
    }

    void everyXTickIsLabelledWhereThereIsRoom()
    {
        XafsView v;
        v.setXafsSpectrum(xafsOf({{8900, 1}, {9100, 2}}));
        const QImage img = render(v);
        // The tick positions for the drawn x range; 8900 .. 9100 at the default size gives more
        // than four, and each needs ink below it.
        const QVector<double> ticks = ChCoord::ticks(v.cc.rx0, v.cc.rx1);
        QVERIFY(ticks.size() > 4);
        for (double t : ticks)
            QVERIFY2(labelInkBelow(img, v, int(v.cc.r2sx(t))) > 0, qPrintable(QString::number(t)));
    }

    void crowdedXLabelsAreThinnedEvenly()
    {
        XafsView v;
        v.setXafsSpectrum(xafsOf({{8900, 1}, {9100, 2}}));
        // Dropping the plot's minimum width lets the 220-pixel-wide view crowd the ticks together.
        v.ui->Xafs->setMinimumWidth(0);
        v.resize(220, 600); // tall: labels at full size, ticks close together
        const QImage img = render(v);
        const QVector<double> ticks = ChCoord::ticks(v.cc.rx0, v.cc.rx1);
        QVERIFY(ticks.size() > 4);
        QVector<bool> labelled;
        for (double t : ticks)
            labelled.append(labelInkBelow(img, v, int(v.cc.r2sx(t))) > 0);
        QVERIFY(labelled.first());
        QVERIFY(labelled.contains(false));
        // Labelled ticks come at one fixed step.
        const int step = labelled.indexOf(true, 1);
        QVERIFY(step > 1);
        for (int i = 0; i < labelled.size(); ++i)
            QCOMPARE(labelled[i], i % step == 0);
    }

    // Se K (12657.8 eV) and Tl L3 (12657.5 eV) share a pixel: their labels go one above the other.
    void closeEdgeLabelsAreStacked()
    {
        XafsView v;
        v.setXafsSpectrum(xafsOf({{12500, 1}, {12505, 1}, {12795, 1}, {12800, 1}})); // gaps cut the curve
        v.edgeMarkers = {{12657.8, QStringLiteral("Se-K")}, {12657.5, QStringLiteral("Tl-L3")}};
        const QImage img = render(v);
        const int sx = int(v.cc.r2sx(12657.8));
        // The inner window's top and bottom rows and the middle between them; a single label would
        // straddle mid, stacked ones fill the halves above and below.
        const int top = int(v.cc.iy1) + 2, bottom = int(v.cc.iy0) - 2, mid = (top + bottom) / 2;
        // Ink in the 25 pixels just left of the markers' shared column, between two rows.
        const auto ink = [&](int from, int to) {
            return countInk(img, QRect(QPoint(sx - 25, from), QPoint(sx - 1, to)));
        };
        QVERIFY(ink(top, mid - 10) > 20);
        QVERIFY(ink(mid + 10, bottom) > 20);
        QCOMPARE(ink(mid - 5, mid + 5), 0); // where one label alone would be centred
    }

    // A view without points draws its frame and grid without numbers: the placeholders of an empty
    // spectrum's extremes (-1e+300 to 1e+300) are no range. The first spectrum numbers the axes.
    void axesAreNumberedOnlyForPoints_data()
    {
        QTest::addColumn<bool>("normalized");
        QTest::addColumn<bool>("points");
        QTest::addColumn<bool>("normalizedCurve");
        QTest::addColumn<bool>("numbered");
        // Normalized mode needs the normalized curve: points alone number the axes only in
        // measured mode.
        QTest::newRow("empty, normalised") << true << false << false << false;
        QTest::newRow("empty, measured") << false << false << false << false;
        QTest::newRow("no normalised curve") << true << true << false << false;
        QTest::newRow("measured spectrum") << false << true << false << true;
        QTest::newRow("normalised spectrum") << true << true << true << true;
    }
    void axesAreNumberedOnlyForPoints()
    {
        QFETCH(bool, normalized);
        QFETCH(bool, points);
        QFETCH(bool, normalizedCurve);
        QFETCH(bool, numbered);
        XafsView v;
        v.ui->Normalized->setChecked(normalized);
        XafsSpectrum s;
        if (points)
            addPoints(s, {{8900, 1}, {9000, 2}, {9100, 3}});
        if (normalizedCurve)
            addPoints(s.dNormPreBaseCurve, {{8900, 0}, {9000, 0.5}, {9100, 1}});
        v.setXafsSpectrum(s);
        const QImage img = render(v);
        // The grid is drawn either way.
        QVERIFY(countColor(img, qRgb(192, 192, 192), inner(v)) > 0);
        // Ink left of the frame (y labels) plus below it (x labels), each kept 3 pixels off the
        // frame's line.
        const int left = int(v.cc.ix0) - 3, bottom = int(v.cc.iy0) + 3;
        const int ink = countInk(img, QRect(0, 0, left, img.height())) +
                        countInk(img, QRect(QPoint(0, bottom), QPoint(img.width() - 1, img.height() - 1)));
        QCOMPARE(ink > 0, numbered);
    }

    void summaryLine()
    {
        XafsView v;
        XafsSpectrum s = xafsOf({{8900, 1}, {9100, 2}});
        s.dMut = 0.25;
        s.midx = 8980.5;
        v.setXafsSpectrum(s);
        render(v);
        // dMut in scientific notation with three decimals and an extra space before it, the edge
        // with a thousands separator and one decimal.
        QCOMPARE(v.ui->ExtMsg->text(), QStringLiteral("dMut =  2.500e-01, Edge 8,980.5 [eV],"));
    }

    void rawCurveIsPlottedAgainstIndex()
    {
        XafsView v;
        v.setXafsSpectrum(xafsOf({{8900, 1}, {9100, 2}}));
        Spectrum raw;
        for (int i = 0; i < 50; ++i)
            raw.addPoint(8900 + 4 * i, 100 + 2 * i);
        v.setSpectrum(raw);
        v.ui->ShowRaw->setChecked(true);
        const QImage img = render(v);
        // The raw curve uses the point index for x, 0 .. 50 for 50 points, and the values' own
        // extremes for y, 100 .. 198 (100 + 2 * 49).
        QCOMPARE(v.cc.rx0, 0.0);
        QCOMPARE(v.cc.rx1, 50.0);
        QCOMPARE(v.cc.ry0, 100.0);
        QCOMPARE(v.cc.ry1, 198.0);
        // Index 25 has y 150 (100 + 2 * 25), so the curve passes through this 5-by-5 box.
        const QPoint mid(int(v.cc.r2sx(25)), int(v.cc.r2sy(150)));
        QVERIFY(countColor(img, kRawRed, QRect(mid - QPoint(2, 2), QSize(5, 5))) > 0);
        QCOMPARE(countColor(img, kBlack, inner(v)), 0); // the spectra give way to the raw curve
    }

    void fftPlotsComponentMagnitudes()
    {
        XafsView v;
        v.setXafsSpectrum(xafsOf({{8900, 1}, {9100, 2}}));
        Spectrum raw;
        QVector<double> y;
        for (int i = 0; i < 100; ++i) {
            y.append(10 + std::sin(2 * M_PI * 3 * i / 100.0) + 0.5 * std::cos(2 * M_PI * 7 * i / 100.0) +
                     0.01 * i);
            raw.addPoint(8900 + i, y.last());
        }
        v.setSpectrum(raw);
        v.ui->ShowRaw->setChecked(true);
        v.ui->ShowFFT->setChecked(true);
        const QImage img = render(v);

        // Direct DFT magnitudes of components 1 .. 8, component 0 left out; the plot's y range
        // must match their minimum and maximum within 1e-9 of the largest, with x running 0 .. 10.
        double lo = 1e300, hi = -1e300;
        for (int k = 1; k <= 8; ++k) {
            std::complex<double> c;
            for (int j = 0; j < 100; ++j)
                c += y[j] * std::polar(1.0, -2 * M_PI * j * k / 100.0);
            lo = std::min(lo, std::abs(c));
            hi = std::max(hi, std::abs(c));
        }
        QCOMPARE(v.cc.rx0, 0.0);
        QCOMPARE(v.cc.rx1, 10.0);
        QVERIFY(std::abs(v.cc.ry0 - lo) < 1e-9 * hi);
        QVERIFY(std::abs(v.cc.ry1 - hi) < 1e-9 * hi);
        QVERIFY(countColor(img, kFftGreen, inner(v)) > 0);
    }

    void tooFewRawPointsDrawNothing_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("fft");
        QTest::newRow("no points") << 0 << false;
        QTest::newRow("no points, fft") << 0 << true;
        // 29 points are too few for the FFT: no raw red and no FFT green anywhere in the image.
        QTest::newRow("29 points, fft") << 29 << true;
    }
    void tooFewRawPointsDrawNothing()
    {
        QFETCH(int, n);
        QFETCH(bool, fft);
        XafsView v;
        v.setXafsSpectrum(xafsOf({{8900, 1}, {9100, 2}}));
        Spectrum raw;
        for (int i = 0; i < n; ++i)
            raw.addPoint(i, i);
        v.setSpectrum(raw);
        v.ui->ShowRaw->setChecked(true);
        v.ui->ShowFFT->setChecked(fft);
        const QImage img = render(v);
        QCOMPARE(countColor(img, kRawRed, img.rect()), 0);
        QCOMPARE(countColor(img, kFftGreen, img.rect()), 0);
    }

    void degenerateValuesStillDraw_data()
    {
        QTest::addColumn<QVector<QPointF>>("points");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Flat, single-point, NaN and infinite data must still give finite ranges with low below
        // high, in both modes.
        QTest::newRow("flat") << QVector<QPointF>{{8900, 1}, {8950, 1}, {9000, 1}};
        QTest::newRow("one point") << QVector<QPointF>{{8900, 1}};
        QTest::newRow("not a number") << QVector<QPointF>{{8900, 1}, {8950, nan}, {9000, 2}};
        QTest::newRow("infinite") << QVector<QPointF>{{8900, 1}, {8950, inf}, {9000, -inf}, {9050, 2}};
    }
    void degenerateValuesStillDraw()
    {
        QFETCH(QVector<QPointF>, points);
        for (bool normalized : {true, false}) {
            XafsView v;
            v.setNormalize(normalized);
            XafsSpectrum s = xafsOf(points);
            // A NaN dMut goes along with every case.
            s.dMut = std::numeric_limits<double>::quiet_NaN();
            v.setXafsSpectrum(s);
            // The same spectrum is passed as the raw one, so the raw curve gets the same
            // degenerate points.
            v.setSpectrum(s);
            render(v);
            QVERIFY(std::isfinite(v.cc.ry0) && std::isfinite(v.cc.ry1) && v.cc.ry0 < v.cc.ry1);
            QVERIFY(std::isfinite(v.cc.rx0) && std::isfinite(v.cc.rx1) && v.cc.rx0 < v.cc.rx1);
            v.ui->ShowRaw->setChecked(true);
            render(v);
            // With the raw curve shown, only y is checked.
            QVERIFY(std::isfinite(v.cc.ry0) && v.cc.ry0 < v.cc.ry1);
        }
    }

    void positionShowsNearestPoint_data()
    {
        QTest::addColumn<int>("px");
        QTest::addColumn<double>("shift");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("xVal");
        // px is counted from the inner window's left edge, where x is 0.
        QTest::newRow("before midpoint 3-4") << 34 << 0.0 << "3"
                                             << "34.0";
        // Points lie 10 apart; exactly halfway between 30 and 40 the later point, index 4, is
        // taken.
        QTest::newRow("on midpoint 3-4") << 35 << 0.0 << "4"
                                         << "35.0";
        // Past the last point index 5 stays chosen; left of the first, index 0; XVal shows the
        // cursor's x with one decimal.
        QTest::newRow("beyond last midpoint") << 340 << 0.0 << "5"
                                              << "340.0";
        QTest::newRow("left of everything") << -20 << 0.0 << "0"
                                            << "-20.0";
        // Shift 5 puts the points at -5, 5, 15, 25, 35, 45: x 30 is 5 from both 25 and 35 and
        // takes 35, index 4.
        QTest::newRow("shifted target") << 30 << 5.0 << "4"
                                        << "30.0";
    }
    void positionShowsNearestPoint()
    {
        QFETCH(int, px);
        QFETCH(double, shift);
        QFETCH(QString, position);
        QFETCH(QString, xVal);
        XafsView v;
        XafsSpectrum s = xafsOf({{0, 0}, {10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}});
        s.useShift = shift != 0;
        s.shift = shift;
        v.setXafsSpectrum(s);
        mapPixelsToUnits(v);
        v.ui->Xafs->setScreenMousePos(int(v.cc.ix0) + px, 190);
        QCOMPARE(v.ui->Position->text(), position);
        QCOMPARE(v.ui->XVal->text(), xVal);
    }

    void mouseOverEmptyTargetDoesNothing()
    {
        XafsView v;
        render(v);
        // Without points the read-out stays "0" and a wheel step leaves the default 0 .. 1 range.
        v.ui->Xafs->setScreenMousePos(100, 100);
        QCOMPARE(v.ui->XVal->text(), QStringLiteral("0"));
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        v.ui->Xafs->wheelEvent(&e);
        QCOMPARE(v.xLow, 0.0);
        QCOMPARE(v.xHigh, 1.0);
    }

    void leftDragPans_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<double>("xLow");
        // A left drag of 10 pixels to the right moves the range 10 units down, as if the plot were
        // grabbed; a right drag pans nothing.
        QTest::newRow("left") << int(Qt::LeftButton) << -10.0;
        QTest::newRow("right") << int(Qt::RightButton) << 0.0;
    }
    void leftDragPans()
    {
        QFETCH(int, button);
        QFETCH(double, xLow);
        const auto b = Qt::MouseButton(button);
        XafsView v;
        v.setXafsSpectrum(xafsOf({{0, 0}, {510, 1}}));
        mapPixelsToUnits(v);
        // xLow is 0 here, so xHigh is the span that panning must keep.
        const double width = v.xHigh;
        press(v.ui->Xafs, {100, 200}, b);
        dragTo(v.ui->Xafs, {110, 200}, b);
        QCOMPARE(v.xLow, xLow);
        QCOMPARE(v.xHigh, xLow + width);
    }

    void wheelZoomKeepsTheEnergyUnderTheCursor()
    {
        XafsView v;
        v.setXafsSpectrum(xafsOf({{8900, 1}, {9100, 2}}));
        render(v);
        // The stored mouse position is set directly; the test expects the zoom centred on it, not
        // on the event's (5, 5).
        v.ui->Xafs->mouse.pos = QPoint(int(v.cc.r2sx(9000)), 190);
        const double a = v.cc.s2rx(v.ui->Xafs->mouse.pos.x());
        QSignalSpy updated(&v, &XafsView::updated);
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        v.ui->Xafs->wheelEvent(&e);
        // Factor 1.1 about the cursor: 8900 .. 9100 becomes 8890 .. 9110 with the cursor at 9000.
        QCOMPARE(v.xLow, (8900 - a) * 1.1 + a);
        QCOMPARE(v.xHigh - v.xLow, 220.0);
        QVERIFY(std::abs(a - 9000) < 1);
        // After zooming the same screen x still maps to a, and the read-out shows a to 6
        // significant digits.
        QCOMPARE(v.cc.s2rx(v.ui->Xafs->mouse.pos.x()), a);
        QCOMPARE(v.ui->XVal->text(), QString::number(a, 'g', 6));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(v.initXLow, 8900.0); // S.R. returns here
    }

    void saveWritesEverySpectrum_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("with suffix") << "run.dat";
        QTest::newRow("without suffix") << "run";
    }
    void saveWritesEverySpectrum()
    {
        QFETCH(QString, name);
        XafsView v;
        XafsSpectrum s = xafsOf({{8990, 1}, {9000, 2}});
        // The target's first saved x is 8988 with correction on, the further spectrum with the
        // same dE 2 is saved at 8990.
        s.dE = 2;
        v.setXafsSpectrum(s);
        XafsSpectrum a = xafsOf({{8990, 3}, {9000, 4}});
        a.dE = 2;
        XafsSpectrum b = xafsOf({{8990, 5}});
        b.use = false;
        v.others = {&a, &b};
        // With or without the .dat suffix the files are the name plus -T, -otherN and -std, each
        // ending .dat.
        v.saveData(name);

        const QStringList t = linesOf(QStringLiteral("run-T.dat"));
        QCOMPARE(t.value(0), QStringLiteral("###Quillomark::XafsSpectrum"));
        QVERIFY(t.value(7).startsWith(QStringLiteral("8988\t")));
        QVERIFY(linesOf(QStringLiteral("run-other0.dat")).value(7).startsWith(QStringLiteral("8990\t")));
        QCOMPARE(linesOf(QStringLiteral("run-other1.dat")).size(), 8); // saved although not in use
        // No standard: no file of a header alone.
        QCOMPARE(QDir().entryList(QDir::Files, QDir::Name),
                 QStringList({"run-T.dat", "run-other0.dat", "run-other1.dat"}));
    }

    // A spectrum without points writes no file of a header alone: one line each names the file not
    // written. Missing, the shown spectrum is a failed save, counted; a standard or further spectrum not
    // loaded is only told. A name with a NUL is refused before any file call sees it, in one line.
    void saveWritesNoEmptySpectrum_data()
    {
        QTest::addColumn<bool>("target");
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines"); // DIR: the current folder
        QTest::addColumn<int>("errors");
        QTest::addColumn<QStringList>("files");
        const QString none = QStringLiteral("Spectrum holds no points, not saved : \"DIR/%1\"");
        QTest::newRow("no standard") << true << false << "s.dat" << QStringList{none.arg("s-std.dat")} << 0
                                     << QStringList{"s-T.dat", "s-other0.dat"};
        // Without a target its file is a failed save counted once by errorLineCount, while other0
        // and the standard are still written.
        QTest::newRow("no spectrum at the position")
            << false << true << "s.dat" << QStringList{none.arg("s-T.dat")} << 1
            << QStringList{"s-other0.dat", "s-std.dat"};
        // The second further spectrum has no points: only other1 is skipped, and no error is
        // counted.
        QTest::newRow("a further spectrum not loaded")
            << true << true << "s" << QStringList{none.arg("s-other1.dat")} << 0
            << QStringList{"s-T.dat", "s-other0.dat", "s-std.dat"};
        QTest::newRow("NUL in the name")
            << true << true << QStringLiteral("s") + QChar(0) + QStringLiteral(".dat")
            << QStringList{QStringLiteral("Can't save \"s\\u0000.dat\" \"the name holds a NUL character\"")}
            << 1 << QStringList();
    }
    void saveWritesNoEmptySpectrum()
    {
        QFETCH(bool, target);
        QFETCH(bool, standard);
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        QFETCH(int, errors);
        QFETCH(QStringList, files);
        XafsView v;
        if (target)
            v.setXafsSpectrum(xafsOf({{8990, 1}, {9000, 2}}));
        if (standard)
            v.standard = xafsOf({{8990, 1}, {9000, 2}});
        XafsSpectrum other = xafsOf({{8990, 3}});
        XafsSpectrum empty;
        v.others = {&other};
        // Only this row adds the empty further spectrum, as index 1.
        if (QTest::currentDataTag() == QLatin1String("a further spectrum not loaded"))
            v.others << &empty;
        // Counting before and after keeps only the error lines of this save.
        const int before = qmk::errorLineCount();
        qmk::test::DebugCapture cap;
        v.saveData(name);
        // The DIR placeholder in the expected lines becomes the current folder's path.
        QCOMPARE(cap.lines(), lines.replaceInStrings("DIR", QDir::currentPath()));
        QCOMPARE(qmk::errorLineCount() - before, errors);
        QCOMPARE(QDir().entryList(QDir::Files, QDir::Name), files);
    }

    void saveWithoutNameWritesNothing()
    {
        qmk::test::DebugCapture debug;
        XafsView v;
        // An empty name writes no file and leaves a single debug line.
        v.saveData(QString());
        QVERIFY(QDir().entryList(QDir::Files).isEmpty());
        QCOMPARE(debug.lines().size(), 1);
    }
};

QMK_TEST_MAIN(TestXafsView)
#include "tst_xafsview.moc"

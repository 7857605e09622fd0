/*
 * Tests TiffData records: reading pixels through the x/y shift, window sums and rectangle means,
 * interpolation across a list of records by energy, building display images through colour cuts,
 * per-thread allocation failures, and deleting lists. Most records come from IMG files that the
 * helper writes with known values, so each expected number follows from pixel position alone. Each
 * `_data` slot fills the rows for the slot of the same name, and `initTestCase` calls
 * `initColorTables` before any image is made.
 */
#include "images/tiffdata.h"

#include "core/colorcuts.h"
#include "core/diagnostics.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/palettes.h"
#include "tests/images/imagefixtures.h"
#include "tests/support/testsupport.h"

#include <QImage>
#include <QThread>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

using namespace fixtures;

namespace {

// A 16-bit record of w x h pixels whose values are 1 + position, read from an IMG file.
std::unique_ptr<TiffData> record(int w, int h, double energy = 0, int scale = 1)
{
    // Values are filled in row-major order as (i + 1) * scale, so in a 4 x 3 record pixel (3, 2)
    // is index 11 and holds 12.
    QVector<uint32_t> s(w * h);
    for (int i = 0; i < s.size(); ++i)
        s[i] = uint32_t((i + 1) * scale);
    // The file name depends only on the energy, so records with equal energies reuse one file;
    // each file is loaded straight after it is written.
    const QString name = QStringLiteral("r%1.img").arg(energy);
    writeFile(name, img(w, h, "", s));
    auto d = std::make_unique<TiffData>();
    d->load(name, nullptr);
    // The energy is set after load, so the record carries the caller's value.
    d->energy = energy;
    return d;
}

// Sums pixelAt over inclusive bounds, so pixels outside the image or in a strip left uncovered by
// the shift add 0; sumAround is checked against it.
double bruteSum(const TiffData &d, qint64 x0, qint64 x1, qint64 y0, qint64 y1)
{
    double sum = 0;
    for (qint64 y = y0; y <= y1; ++y)
        for (qint64 x = x0; x <= x1; ++x)
            sum += d.pixelAt(int(x), int(y));
    return sum;
}

} // namespace

class TestTiffData : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void initTestCase() { initColorTables(); }
    void newRecordReadsZero();
    void pixelAtAppliesTheShift();
    void sumAround_data();
    void sumAround();
    void rectMean_data();
    void rectMean();
    void interpolatedSumAround_data();
    void interpolatedSumAround();
    void interpolationAtTheLowerImage_data();
    void interpolationAtTheLowerImage();
    void displayImageFollowsTheShiftAndRange();
    void allZeroImageShowsTheLowestColour();
    void floatImageIsColouredToo();
    void colouredThroughTheCutsOfTheBar();
    void deleteListEmptiesIt();
    void buffersOfAThreadAreTakenOnce();
};

void TestTiffData::newRecordReadsZero()
{
    TiffData d;
    // The defaults start min at the largest double and max at the smallest positive normal double,
    // so loaded data replaces them.
    QCOMPARE(d.pixelType, 4);
    QCOMPARE(d.format, 24);
    QCOMPARE(d.exposureMs, 100.0);
    QCOMPARE(d.min, 1.7976931348623157e308);
    QCOMPARE(d.max, 2.2250738585072014e-308);
    QCOMPARE(d.errPoints, &DefaultErrPoints);
    // A record with no data reads 0 everywhere, and makeImage leaves it without an image.
    QCOMPARE(d.pixelAt(0, 0), 0.0);
    QCOMPARE(d.sumAround(0, 0, 3, 3), 0.0);
    d.makeImage(ColorCuts());
    QVERIFY(!d.image);
}

void TestTiffData::pixelAtAppliesTheShift()
{
    auto d = record(4, 3);
    QCOMPARE(d->pixelAt(0, 0), 1.0);
    QCOMPARE(d->pixelAt(3, 2), 12.0);
    // Reads outside the 4 x 3 image give 0 on every side.
    QCOMPARE(d->pixelAt(-1, 0), 0.0);
    QCOMPARE(d->pixelAt(4, 0), 0.0);
    QCOMPARE(d->pixelAt(0, 3), 0.0);
    d->xShift = 2;
    d->yShift = 1;
    // With shift (2, 1), display (x, y) reads source (x - 2, y - 1).
    QCOMPARE(d->pixelAt(2, 1), 1.0); // source (0, 0)
    QCOMPARE(d->pixelAt(1, 1), 0.0); // uncovered strip
    QCOMPARE(d->pixelAt(3, 2), 6.0); // source (1, 1)
    // INT_MAX minus (INT_MIN + 1) does not fit in an int, yet the read must still land outside the
    // image and give 0.
    d->xShift = std::numeric_limits<int>::min() + 1;
    QCOMPARE(d->pixelAt(std::numeric_limits<int>::max(), 0), 0.0);
}

void TestTiffData::sumAround_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("xShift");
    QTest::addColumn<int>("yShift");
    QTest::newRow("single pixel") << 3 << 2 << 0 << 0 << 0 << 0;
    QTest::newRow("inside") << 4 << 3 << 2 << 1 << 0 << 0;
    // Negative half sizes act as their absolute values, as the expected bounds show.
    QTest::newRow("negative half sizes") << 4 << 3 << -2 << -1 << 0 << 0;
    QTest::newRow("over the corner") << 0 << 0 << 3 << 3 << 0 << 0;
    QTest::newRow("whole image and more") << 4 << 4 << 50 << 50 << 0 << 0;
    QTest::newRow("fully outside") << -20 << 3 << 2 << 2 << 0 << 0;
    QTest::newRow("shifted (2, 1)") << 10 << 10 << 3 << 3 << 2 << 1;
    QTest::newRow("shifted back") << 1 << 2 << 2 << 2 << -3 << -2;
    // abs(INT_MIN) overflows an int, which is why the expected bounds are taken in 64 bits.
    QTest::newRow("extreme half sizes")
        << 0 << 0 << std::numeric_limits<int>::min() << std::numeric_limits<int>::max() << 0 << 0;
}

void TestTiffData::sumAround()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, xShift);
    QFETCH(int, yShift);
    auto d = record(12, 13);
    d->xShift = xShift;
    d->yShift = yShift;
    // The half sizes are clamped to 40 only to keep the brute loop short. From any row's centre,
    // 40 already reaches past every edge of the 12 x 13 image, so the pixels left out are zeros.
    const qint64 ax = std::min<qint64>(std::abs(qint64(dx)), 40);
    const qint64 ay = std::min<qint64>(std::abs(qint64(dy)), 40);
    QCOMPARE(d->sumAround(x, y, dx, dy), bruteSum(*d, x - ax, x + ax, y - ay, y + ay));
}

void TestTiffData::rectMean_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("mean");
    // Pixel (x, y) of the 5 x 4 record holds 1 + x + 5y.
    QTest::newRow("empty rectangle is its corner") << QRectF(2, 1, 0, 0) << 8.0;
    // The right and bottom edges are included, so a 1 x 1 rectangle spans a 2 x 2 block.
    QTest::newRow("2 x 2 block") << QRectF(0, 0, 1, 1) << (1 + 2 + 6 + 7) / 4.0;
    // x, y, width and height become 0, 0, 1 and 1: the same block as the row above. Truncating the
    // right edge at 2.6 would have added a third column.
    QTest::newRow("fractions are truncated") << QRectF(0.9, 0.9, 1.7, 1.2) << (1 + 2 + 6 + 7) / 4.0;
    // Only (4, 3) = 1 + 4 + 15 = 20 lies inside, yet the mean still divides by all four positions.
    QTest::newRow("partly outside keeps its full count") << QRectF(4, 3, 1, 1) << 20 / 4.0;
    QTest::newRow("negative sizes are normalised") << QRectF(1, 1, -1, -1) << (1 + 2 + 6 + 7) / 4.0;
    // A NaN x reads as 0, so the one pixel is (0, 0) = 1.
    QTest::newRow("not a number reads as 0") << QRectF(qQNaN(), 0, 0, 0) << 1.0;
}

void TestTiffData::rectMean()
{
    QFETCH(QRectF, rect);
    QFETCH(double, mean);
    auto d = record(5, 4);
    QCOMPARE(d->rectMean(rect), mean);
    // A huge rectangle must still give a finite mean, not an overflow to infinity or NaN.
    QVERIFY(std::isfinite(d->rectMean(QRectF(-1e300, -1e300, 1e300, 1e300))));
}

void TestTiffData::interpolatedSumAround_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("e");
    QTest::addColumn<double>("expected");
    // Image k has energy 100 + 10k and pixel (1, 1) = 5 (k + 1)^2: sums 5, 20, 45, 80, 125.
    QTest::newRow("empty list") << 0 << 105.0 << 1.0;
    // With a single image, its own sum is returned whatever the energy.
    QTest::newRow("one image, any energy") << 1 << 500.0 << 5.0;
    // From the first two images: 5 + (90 - 100) * (20 - 5) / 10 = -10.
    QTest::newRow("below the first: from the first two") << 3 << 90.0 << -10.0;
    QTest::newRow("at the first") << 3 << 100.0 << 5.0;
    // Halfway between 110 (20) and 120 (45): 20 + 0.5 * 25 = 32.5.
    QTest::newRow("between") << 4 << 115.0 << 32.5;
    QTest::newRow("at an inner energy") << 5 << 120.0 << 45.0;
    QTest::newRow("at the last") << 4 << 130.0 << 80.0;
    // From 120 (45) and 130 (80): 80 + 2 * 35 = 150.
    QTest::newRow("above the last: from the last two") << 4 << 150.0 << 150.0;
}

void TestTiffData::interpolatedSumAround()
{
    QFETCH(int, count);
    QFETCH(double, e);
    QFETCH(double, expected);
    QVector<TiffData *> list;
    for (int k = 0; k < count; ++k)
        list.append(record(3, 3, 100 + 10 * k, (k + 1) * (k + 1)).release());
    // Half sizes of 0 make each image's sum its single pixel (1, 1).
    QCOMPARE(::interpolatedSumAround(list, e, 1, 1, 0, 0) + 1, expected + 1);
    deleteTiffDataList(list);
}

// Where the energy is the lower image's, the upper image's sum is not read when the value is the lower
// one's to the bit: integer samples and a span whose quotient stays finite. The value is always the
// interpolation's, bit for bit (NaN where the span is too small for the quotient, as before).
void TestTiffData::interpolationAtTheLowerImage_data()
{
    QTest::addColumn<int>("type"); // pixel type of both images: 1 16-bit, 2 32-bit, 3 float
    QTest::addColumn<double>("ea");
    QTest::addColumn<double>("eb");
    QTest::addColumn<double>("e");
    QTest::addColumn<double>("pixel"); // the lower image's pixel (the upper one's is 7)
    QTest::addColumn<bool>("aAlone");
    QTest::newRow("16-bit at the lower energy") << 1 << 100.0 << 110.0 << 100.0 << 3.0 << true;
    // 3e9 lies above the signed 32-bit range.
    QTest::newRow("32-bit at the lower energy") << 2 << 100.0 << 110.0 << 100.0 << 3e9 << true;
    QTest::newRow("a zero sum at the lower energy") << 1 << 100.0 << 110.0 << 100.0 << 0.0 << true;
    // The first image has the higher energy, and the query at its energy still reads it alone.
    QTest::newRow("stack in falling order") << 1 << 110.0 << 100.0 << 110.0 << 3.0 << true;
    // Float samples never read the lower image alone, even at its exact energy.
    QTest::newRow("float at the lower energy") << 3 << 100.0 << 110.0 << 100.0 << 3.0 << false;
    QTest::newRow("between") << 1 << 100.0 << 110.0 << 104.0 << 3.0 << false;
    // A span of 5e-324, the least positive double, is too small for a finite quotient, so both
    // images are read.
    QTest::newRow("span of the least double") << 1 << 0.0 << 5e-324 << 0.0 << 3.0 << false;
}

void TestTiffData::interpolationAtTheLowerImage()
{
    QFETCH(int, type);
    QFETCH(double, ea);
    QFETCH(double, eb);
    QFETCH(double, e);
    QFETCH(double, pixel);
    QFETCH(bool, aAlone);
    QVector<TiffData *> list;
    // The lower image holds `pixel` everywhere, the upper image 7.
    for (const auto &[energy, value] : {std::pair{ea, pixel}, std::pair{eb, 7.0}}) {
        auto *d = new TiffData;
        // fill must succeed; the lambda ignores position, so every pixel equals the value.
        QVERIFY(d->fill(3, 3, type, [value = value](int, int) { return value; }));
        d->energy = energy;
        list.append(d);
    }
    const EnergyBracket br = energyBracket(list, e);
    QCOMPARE(br.aAlone, aAlone);
    // A window of (1, 1, 1, 0) covers the three pixels of row 1, so the lower sum is 3 * pixel.
    const double sa = list[0]->sumAround(1, 1, 1, 0);
    const double sb = list[1]->sumAround(1, 1, 1, 0);
    const double expected = linearInterpolate(e, ea, sa, eb, sb);
    // The bracket's interpolation of given sums and its own sumAround must both match
    // linearInterpolate. memcmp compares the bits, so a NaN matches a NaN.
    for (const double got : {br.interpolate(sa, sb), br.sumAround(1, 1, 1, 0)})
        QVERIFY2(std::memcmp(&got, &expected, sizeof got) == 0,
                 qPrintable(QStringLiteral("%1, not %2").arg(got).arg(expected)));
    deleteTiffDataList(list);
}

void TestTiffData::displayImageFollowsTheShiftAndRange()
{
    auto d = record(5, 3); // values 1..15
    d->makeImage(ColorCuts());
    QVERIFY(d->image);
    QCOMPARE(d->image->size(), QSize(5, 3));
    QCOMPARE(d->image->format(), QImage::Format_Grayscale8);
    // Five grey bytes per row are padded to 8 because QImage aligns each row to 4 bytes.
    QCOMPARE(d->image->bytesPerLine(), 8);
    // Values 1..15 span the data range, so value v sits at t = (v - 1) / 14 in the palette.
    const auto grey = [](double v) { return int(*greyPaletteEntry((v - 1) / 14)); };
    QCOMPARE(qGray(d->image->pixel(0, 0)), grey(1));
    QCOMPARE(qGray(d->image->pixel(4, 2)), grey(15));
    QCOMPARE(qGray(d->image->pixel(2, 1)), grey(8));
    d->xShift = 1;
    d->makeImage(ColorCuts());
    // The column uncovered by the shift reads 0, which is below the minimum of 1.
    QCOMPARE(qGray(d->image->pixel(0, 0)), grey(0)); // uncovered: value 0, below the minimum
    QCOMPARE(qGray(d->image->pixel(1, 0)), grey(1));
    // Every display pixel is what pixelAt reads, for shifts either way and beyond the image.
    for (const QPoint shift : {QPoint(-2, 1), QPoint(3, -1), QPoint(-7, 0), QPoint(9, 4)}) {
        d->xShift = shift.x();
        d->yShift = shift.y();
        d->makeImage(ColorCuts());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                QCOMPARE(qGray(d->image->pixel(x, y)), grey(d->pixelAt(x, y)));
    }
}

// The buffers that reads and display images take for themselves (the room for an IMG comment, the table
// that colours 16-bit samples) are large allocations, taken once per thread: one that cannot be had refuses
// its image, or leaves it without a display image, with one line, and ends nothing else.
void TestTiffData::buffersOfAThreadAreTakenOnce()
{
    // This record is loaded on the main thread; its display image is made in the new thread.
    auto shown = record(5, 3);
    writeFile("c.img", img(3, 2, "ExposureTime=2 s", {1, 2, 3, 4, 5, 6}));
    bool refused = false;
    bool readLater = false;
    bool noImage = false;
    bool imageLater = false;
    bool tableKept = false;
    // The baseline taken here lets the final check count only the lines this test adds.
    const int errors = qmk::errorLineCount();
    // A new thread has not yet taken its own buffers, so the first large allocations happen inside
    // it.
    std::unique_ptr<QThread> fresh(QThread::create([&] {
        qmk::failLargeAllocationForTests(1); // the comment's room
        refused = !TiffData().load("c.img", nullptr);
        qmk::failLargeAllocationForTests(0);
        // With failures off again, the same file loads on the same thread.
        readLater = TiffData().load("c.img", nullptr);
        qmk::failLargeAllocationForTests(2); // the display image's bytes, then the table
        shown->makeImage(ColorCuts());
        noImage = !shown->image;
        qmk::failLargeAllocationForTests(0);
        shown->makeImage(ColorCuts());
        imageLater = shown->image != nullptr;
        qmk::failLargeAllocationForTests(2); // the bytes again; the table is not asked for again
        shown->makeImage(ColorCuts());
        // Only the display bytes are allocated now, so failing the second large allocation fails
        // nothing and the image is made.
        tableKept = shown->image != nullptr;
        qmk::failLargeAllocationForTests(0);
    }));
    fresh->start();
    // The wait is bounded, so a hang fails the test instead of blocking it.
    QVERIFY(fresh->wait(60000));
    QVERIFY(refused);
    QVERIFY(readLater);
    QVERIFY(noImage);
    QVERIFY(imageLater);
    QVERIFY(tableKept);
    // One line for the refused load and one for the table that could not be had.
    QCOMPARE(qmk::errorLineCount() - errors, 2);
}

void TestTiffData::allZeroImageShowsTheLowestColour()
{
    writeFile("z.img", img(3, 2, "", QVector<uint32_t>(6, 0)));
    TiffData d;
    QVERIFY(d.load("z.img", nullptr));
    // Zeros lower the minimum to 0, but the maximum keeps its initial value.
    QCOMPARE(d.min, 0.0);
    QCOMPARE(d.max, 2.2250738585072014e-308);
    d.makeImage(ColorCuts());
    for (int x = 0; x < 3; ++x)
        QCOMPARE(qGray(d.image->pixel(x, 1)), int(*greyPaletteEntry(0)));
}

void TestTiffData::floatImageIsColouredToo()
{
    writeFile("v.dat", vkdn(0, 2, 0, 1, {"0", "0.002"}));
    TiffData d;
    QVERIFY(d.load("v.dat", nullptr));
    d.makeImage(ColorCuts());
    // The lower value shows as black and the higher one as white.
    QCOMPARE(qGray(d.image->pixel(0, 0)), 0);
    QCOMPARE(qGray(d.image->pixel(1, 0)), 255);
}

void TestTiffData::colouredThroughTheCutsOfTheBar()
{
    // Values 10..50 sit at t = (v - 10) / 40 in the data range.
    auto d = record(5, 1, 0, 10); // 10, 20, ..., 50
    ColorCuts cuts;
    cuts.lower = 0.25;
    cuts.upper = 0.75;
    d->makeImage(cuts);
    // t = 0, 0.25, 0.5, 0.75, 1 -> first entry, first, middle (128), last, last.
    const QVector<int> expected{0, 0, 128, 255, 255};
    for (int x = 0; x < 5; ++x)
        QCOMPARE(qGray(d->image->pixel(x, 0)), expected[x]);

    // The range the picture spans, for a bar to label.
    double lo = 0, hi = 0;
    // displayRange gives the data's own limits, 10 and 50, not the values at the cuts.
    d->displayRange(lo, hi);
    QCOMPARE(lo, 10.0);
    QCOMPARE(hi, 50.0);
}

void TestTiffData::deleteListEmptiesIt()
{
    // The list mixes an empty record, a null entry and a record that will have an image; deleting
    // must handle all three and leave the list empty.
    QVector<TiffData *> list{new TiffData, nullptr, record(2, 2).release()};
    list[2]->makeImage(ColorCuts());
    deleteTiffDataList(list);
    QVERIFY(list.isEmpty());
}

QMK_TEST_MAIN(TestTiffData)
#include "tst_tiffdata.moc"

/*
 * Tests ErrPoints, the bad-pixel list: reading its "# Size" header and point lines, noting lines
 * it drops or that miss the image, and the correction TiffData makes while loading, where a listed
 * pixel takes the mean of its unlisted neighbours. Images are written as fixtures and loaded with
 * a list; which list a format corrects with depends on the build and on DefaultErrPoints. Further
 * cases cover the look-up index a read-options snapshot builds, its failure under a memory
 * shortage, a list of 90 000 points, and snapshots taken while another thread reloads.
 */
#include "images/errpoints.h"

#include "core/diagnostics.h"
#include "core/memory.h"
#include "core/textfile.h"
#include "images/tiffdata.h"
#include "tests/images/imagefixtures.h"
#include "tests/support/testsupport.h"

#include <QFileInfo>

#include <thread>

using namespace fixtures;

namespace {

// A 16-bit IMG record of w x h pixels, all 10 except the given overrides.
std::unique_ptr<TiffData> flat(int w, int h, const QVector<QPair<QPoint, uint32_t>> &overrides,
                               ErrPoints *errPs, int xOffset = 0, int yOffset = 0)
{
    // Pixels are stored row by row, so (x, y) sits at y · w + x.
    QVector<uint32_t> s(w * h, 10);
    for (const auto &o : overrides)
        s[o.first.y() * w + o.first.x()] = o.second;
    // Each call rewrites the same f.img, so a record must be loaded before the next call.
    writeFile("f.img", img(w, h, "", s, 2, xOffset, yOffset));
    auto d = std::make_unique<TiffData>();
    d->load("f.img", errPs);
    return d;
}

// Restores the default list a test switched on.
struct DefaultListGuard {
    // DefaultErrPoints is global; resetting it at scope end, even when a check returns early,
    // keeps rows from leaking into each other.
    ~DefaultListGuard() { DefaultErrPoints = ErrPoints(); }
};

ErrPoints listOf(const QVector<QPoint> &points, bool use)
{
    ErrPoints e;
    e.points = points;
    e.use = use;
    return e;
}

} // namespace

class TestErrPoints : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void loadsSizeAndPoints();
    void lineRules_data();
    void lineRules();
    void linesThatMissTheImageAreNamed_data();
    void linesThatMissTheImageAreNamed();
    void missingFileEmptiesTheList_data();
    void missingFileEmptiesTheList();
    void appendKeepsPoints();
    void cornerTakesItsInsideNeighbours();
    void surroundedPixelBecomesZero();
    void listedNeighboursCountWhenUseIsOff();
    void offsetsApplyToThePixelAndItsNeighbours();
    void whichListCorrectsWhichFormat_data();
    void whichListCorrectsWhichFormat();
    void listIsLookedUpOnlyForACorrection_data();
    void listIsLookedUpOnlyForACorrection();
    void longListsAreCorrectedQuickly();
    void snapshotWhileReloading();
};

void TestErrPoints::loadsSizeAndPoints()
{
    // A trailing "# hot" comment on a point line is allowed; the size line sets width and height.
    writeFile("bad.txt", "# Size 100 100\n5 5\n7 8 # hot\n");
    ErrPoints e;
    QVERIFY(e.load("bad.txt", false));
    QCOMPARE(e.points, (QVector<QPoint>{{5, 5}, {7, 8}}));
    QCOMPARE(e.width, 100);
    QCOMPARE(e.height, 100);
    // Loaded with false as its second argument, use stays off.
    QVERIFY(!e.use);
    // fileName is stored canonical, so later notes name the file however it was given.
    QCOMPARE(e.fileName, QFileInfo("bad.txt").canonicalFilePath());
    // Points are (x, y): (7, 8) is listed, (8, 7) is not.
    QVERIFY(e.isErrPoint(7, 8));
    QVERIFY(!e.isErrPoint(8, 7));
}

// The good lines are kept; every other line that is not blank or a comment is named, with its number, once
// per read.
void TestErrPoints::lineRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVector<QPoint>>("points");
    QTest::addColumn<QStringList>("named");
    // The exact text of a drop note: the line's number and its text in quotes.
    const auto dropped = [](int line, const char *text) {
        return QStringLiteral("line %1 is not two whole numbers, dropped : \"%2\"").arg(line).arg(text);
    };
    // "# Size" counts only as a header; after points it is noted, and the points on both sides
    // stay.
    QTest::newRow("a size line after points keeps them")
        << QByteArray("1 1\n# Size 4 4\n2 2\n") << QVector<QPoint>{{1, 1}, {2, 2}}
        << QStringList{"line 2 : \"# Size\" after points, the points before it are kept"};
    QTest::newRow("indented size line is a comment")
        << QByteArray("1 1\n  # Size 4 4\n2 2\n") << QVector<QPoint>{{1, 1}, {2, 2}} << QStringList();
    QTest::newRow("blank and comment lines") << QByteArray("# Size 4 4\n\n# hot ones\n \t \n1 1 # hot\n")
                                             << QVector<QPoint>{{1, 1}} << QStringList();
    QTest::newRow("single number") << QByteArray("3\n4 5 6\n") << QVector<QPoint>{{4, 5}}
                                   << QStringList{dropped(1, "3")};
    QTest::newRow("words are not (0, 0)") << QByteArray("x y\nbad pixel\n1 2\n") << QVector<QPoint>{{1, 2}}
                                          << QStringList{dropped(1, "x y"), dropped(2, "bad pixel")};
    // Tabs separate like spaces and signs are read, so -1 and +2 are kept.
    QTest::newRow("tabs") << QByteArray("\t3\t4\n-1 +2\n") << QVector<QPoint>{{3, 4}, {-1, 2}}
                          << QStringList();
    // Only whole numbers within int: 3.0, 6.9 and 1e1 are refused, and 2147483648 is one past the
    // largest 32-bit int.
    QTest::newRow("coordinates are integers")
        << QByteArray("3.0 3\n7 6.9\n1e1 2\n8 2147483648\n9 10\n") << QVector<QPoint>{{9, 10}}
        << QStringList{dropped(1, "3.0 3"), dropped(2, "7 6.9"), dropped(3, "1e1 2"),
                       dropped(4, "8 2147483648")};
    QTest::newRow("a comma between") << QByteArray("3,3\n4 4\n") << QVector<QPoint>{{4, 4}}
                                     << QStringList{dropped(1, "3,3")};
}

void TestErrPoints::lineRules()
{
    QFETCH(QByteArray, text);
    QFETCH(QVector<QPoint>, points);
    QFETCH(QStringList, named);
    writeFile("bad.txt", text);
    ErrPoints e;
    qmk::test::DebugCapture log;
    QVERIFY(e.load("bad.txt", false));
    QCOMPARE(e.points, points);
    // Only this file's notes are counted, so each expected note must appear and no other.
    const QStringList said = log.lines().filter("Bad-pixel list \"bad.txt\" line");
    QCOMPARE(said.size(), named.size());
    for (const QString &n : named)
        QVERIFY2(!said.filter(n).isEmpty(), qPrintable(said.join('\n')));
}

// A list whose size is not the image's, or whose points lie outside it, is noted with the lines at each
// image read on its own (a stack's load notes it once, at its first image); an image with offsets is a
// window of the detector.
void TestErrPoints::linesThatMissTheImageAreNamed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("xOffset");
    QTest::addColumn<QString>("named");
    QTest::newRow("size and points of the image")
        << QByteArray("# Size 4 3\n1 1\n3 2\n") << 4 << 3 << 0 << "";
    QTest::newRow("another size") << QByteArray("# Size 100 100\n1 1\n") << 4 << 3 << 0
                                  << "line 1: its size 100 x 100 is not that of the image, 4 x 3 at 0 0";
    QTest::newRow("points outside") << QByteArray("# Size 4 3\n1 1\n4 1\n\n1 3\n-1 0\n2 2\n") << 4 << 3 << 0
                                    << "lines 3, 5, 6: points outside the image, 4 x 3";
    QTest::newRow("a point outside, no size")
        << QByteArray("9 9\n1 1\n") << 4 << 3 << 0 << "line 1: points outside the image, 4 x 3";
    // With offsets the list's size is the detector's and its points detector coordinates: a 4 × 3
    // window at (50, 50) fits 100 × 100 and (51, 51) is its pixel (1, 1); at 98 the window reaches
    // 102, past the edge.
    QTest::newRow("a window inside the detector")
        << QByteArray("# Size 100 100\n1 1\n51 51\n") << 4 << 3 << 50 << "";
    QTest::newRow("a window beyond the detector")
        << QByteArray("# Size 100 100\n1 1\n") << 4 << 3 << 98
        << "line 1: its size 100 x 100 is not that of the image, 4 x 3 at 98 98";
}

void TestErrPoints::linesThatMissTheImageAreNamed()
{
    QFETCH(QByteArray, text);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, xOffset);
    QFETCH(QString, named);
    writeFile("bad.txt", text);
    ErrPoints list;
    QVERIFY(list.load("bad.txt", false));
    list.use = true;
    const QString line = "Bad-pixel list does not fit the image \"f.img\" bad-pixel list \"" +
                         QFileInfo("bad.txt").canonicalFilePath() + "\" " + named;
    qmk::test::DebugCapture log;
    const int errors = qmk::errorLineCount();
    // Three images read one by one, none of them part of a stack's load, so each gets its own
    // note.
    for (int image = 0; image < 3; ++image)
        flat(width, height, {}, &list, xOffset, xOffset);
    const QStringList expected = named.isEmpty() ? QStringList() : QStringList{line, line, line};
    QCOMPARE(log.lines().filter("Bad-pixel list"), expected);
    // The image is corrected as asked: a note.
    QCOMPARE(qmk::errorLineCount(), errors);
}

void TestErrPoints::missingFileEmptiesTheList_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("debug");
    QTest::newRow("missing") << "missing.txt"
                             << "Can't Open";
    QTest::newRow("endless line") << "endless.txt"
                                  << "a line longer than";
}

void TestErrPoints::missingFileEmptiesTheList()
{
    QFETCH(QString, name);
    QFETCH(QString, debug);
    writeFile("endless.txt", "# Size 10 10\n1 2\n" + QByteArray(kMaxTextLineChars + 1, '3') + "\n4 5\n");
    // A list in use and with a name, to see a failed load clear all three.
    ErrPoints e = listOf({{1, 1}}, true);
    e.fileName = "old";
    qmk::test::DebugCapture log;
    QVERIFY(!e.load(name, false));
    QVERIFY(log.contains(debug));
    QVERIFY(e.points.isEmpty());
    QVERIFY(!e.use);
    QVERIFY(e.fileName.isEmpty());
}

void TestErrPoints::appendKeepsPoints()
{
    writeFile("bad.txt", "2 2\n");
    ErrPoints e = listOf({{1, 1}}, false);
    QVERIFY(e.load("bad.txt", true));
    QCOMPARE(e.points, (QVector<QPoint>{{1, 1}, {2, 2}}));
    QVERIFY(e.use);
}

void TestErrPoints::cornerTakesItsInsideNeighbours()
{
    ErrPoints list = listOf({{0, 0}}, true);
    // Corner (0, 0) has three neighbours inside: (40 + 70 + 100) / 3 = 70.
    auto d = flat(4, 4, {{{0, 0}, 999}, {{1, 0}, 40}, {{0, 1}, 70}, {{1, 1}, 100}}, &list);
    QCOMPARE(d->pixelAt(0, 0), 70.0);
    QCOMPARE(d->max, 999.0); // the range is taken before the correction
}

void TestErrPoints::surroundedPixelBecomesZero()
{
    ErrPoints list = listOf({{1, 1}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}, true);
    // Every neighbour of (1, 1) is listed, so no mean exists and the pixel is set to 0.
    auto d = flat(3, 3, {{{1, 1}, 500}}, &list);
    QCOMPARE(d->pixelAt(1, 1), 0.0);
}

void TestErrPoints::listedNeighboursCountWhenUseIsOff()
{
    // A correction with a list that is off (no reader runs one, but the record offers it) does not
    // exclude the listed neighbours.
    ErrPoints list = listOf({{1, 1}, {2, 1}}, false);
    Tiff t;
    t.width = 4;
    t.height = 3;
    QVector<uint16_t> s(12, 8);
    s[1 * 4 + 1] = 800;
    s[1 * 4 + 2] = 1600;
    t.samples16(s);
    writeFile("t.tif", t.bytes());
    TiffData d;
    QVERIFY(d.load("t.tif", &list));
    // Loading with the list off leaves (1, 1) at its raw 800.
    QCOMPARE(d.pixelAt(1, 1), 800.0);
    d.correctErrPoints(list, *ErrPointIndex::of(list));
    // (1, 1): seven 8s and 1600 -> 1656 / 8 = 207; (2, 1) then sees the corrected 207.
    QCOMPARE(d.pixelAt(1, 1), 207.0);
    // (2, 1) sees seven 8s and 207: 263 / 8 = 32.875, truncated to 32.
    QCOMPARE(d.pixelAt(2, 1), double(int((7 * 8 + 207) / 8.0)));
}

void TestErrPoints::offsetsApplyToThePixelAndItsNeighbours()
{
    // Detector pixels (101, 51) and (102, 51) in an image placed at (100, 50): both are excluded from
    // each other's mean, which only works when neighbours are looked up in detector coordinates.
    ErrPoints list = listOf({{101, 51}, {102, 51}}, true);
    // Image pixels (1, 1) and (2, 1) are detector (101, 51) and (102, 51); their other neighbours
    // are all 10.
    auto d = flat(4, 3, {{{1, 1}, 900}, {{2, 1}, 900}}, &list, 100, 50);
    QCOMPARE(d->pixelAt(1, 1), 10.0);
    QCOMPARE(d->pixelAt(2, 1), 10.0);
    QCOMPARE(d->neighbourMean(1, 1), 10.0);
}

void TestErrPoints::whichListCorrectsWhichFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("defaultUse");
    QTest::addColumn<bool>("listUse");
    QTest::addColumn<int>("buildDate");
    QTest::addColumn<bool>("corrected");
    const int cur = qmk::Build::current().date;
    // TIFF needs both DefaultErrPoints and the given list on; IMG needs only the list; VKDN is
    // never corrected; the older build date corrects neither.
    QTest::newRow("TIFF, default on, list on") << "tif" << true << true << cur << true;
    QTest::newRow("TIFF, default on, list off") << "tif" << true << false << cur << false;
    QTest::newRow("TIFF, default off, list on") << "tif" << false << true << cur << false;
    QTest::newRow("IMG, list on") << "img" << false << true << cur << true;
    QTest::newRow("IMG, list off, default on") << "img" << true << false << cur << false;
    QTest::newRow("VKDN never") << "dat" << true << true << cur << false;
    QTest::newRow("TIFF in 2023-10-17") << "tif" << true << true << 20231017 << false;
    QTest::newRow("IMG in 2023-10-17") << "img" << true << true << 20231017 << false;
}

void TestErrPoints::whichListCorrectsWhichFormat()
{
    QFETCH(QString, format);
    QFETCH(bool, defaultUse);
    QFETCH(bool, listUse);
    QFETCH(int, buildDate);
    QFETCH(bool, corrected);
    QVector<uint16_t> s(9, 4);
    s[4] = 40;
    const QString name = "c." + format;
    if (format == "tif") {
        Tiff t;
        t.width = 3;
        t.height = 3;
        writeFile(name, t.samples16(s).bytes());
    } else if (format == "img") {
        writeFile(name, img(3, 3, "", wide(s)));
    } else {
        // VKDN values are given as text: eight 1s around a 9.
        writeFile(name, vkdn(0, 3, 0, 3, {"1", "1", "1", "1", "9", "1", "1", "1", "1"}));
    }
    ErrPoints list = listOf({{1, 1}}, listUse);
    DefaultListGuard guard;
    DefaultErrPoints.use = defaultUse;
    TiffData d;
    // Uncorrected centres: 4500 for VKDN, 40 for the others; corrected, 500 for VKDN and the mean
    // of eight 4s, 4, for the others.
    const double before = format == "dat" ? 4500 : 40;
    QVERIFY(d.load(name, &list, ImageReadOptions::snapshot(&list, qmk::Build{buildDate})));
    QCOMPARE(d.pixelAt(1, 1), corrected ? (format == "dat" ? 500.0 : 4.0) : before);
    // The record points at the given list in a build with masks, otherwise at DefaultErrPoints.
    QCOMPARE(d.errPoints, qmk::Build{buildDate}.hasBadPixelMasks() ? &list : &DefaultErrPoints);
}

// A request looks its list up only where a read may correct with it: a list that is off, or a build without
// bad-pixel lists, takes no memory for it, so a shortage says nothing.
void TestErrPoints::listIsLookedUpOnlyForACorrection_data()
{
    QTest::addColumn<bool>("listUse");
    QTest::addColumn<int>("buildDate");
    QTest::addColumn<bool>("lookedUp");
    const int cur = qmk::Build::current().date;
    QTest::newRow("list on") << true << cur << true;
    QTest::newRow("list off") << false << cur << false;
    QTest::newRow("build without lists") << true << 20231017 << false;
}

void TestErrPoints::listIsLookedUpOnlyForACorrection()
{
    QFETCH(bool, listUse);
    QFETCH(int, buildDate);
    QFETCH(bool, lookedUp);
    ErrPoints list = listOf({{1, 1}}, listUse);
    qmk::test::DebugCapture cap;
    const int errors = qmk::errorLineCount();
    // Switched on only around the snapshot: a look-up that builds an index then meets the
    // shortage, logs "Out of memory" and counts one error line.
    qmk::failLargeAllocationForTests(1);
    const ImageReadOptions options = ImageReadOptions::snapshot(&list, qmk::Build{buildDate});
    qmk::failLargeAllocationForTests(0);
    QCOMPARE(qmk::errorLineCount() - errors, lookedUp ? 1 : 0);
    QCOMPARE(cap.lines().filter("Out of memory").size(), lookedUp ? 1 : 0);
    // No index in any row: either never looked up or refused by the shortage.
    QVERIFY(!options.badPixelIndex);
}

void TestErrPoints::longListsAreCorrectedQuickly()
{
    // Every pixel of a 300 x 300 image listed: 90 000 points, hopeless for a linear look-up per
    // neighbour; with `use` set, every pixel becomes 0.
    ErrPoints list;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            list.points.append(QPoint(x, y));
    list.use = true;
    auto d = flat(300, 300, {}, &list);
    // With every pixel listed, every neighbour is too, so all pixels become 0 and the sum around
    // the centre is 0.
    QCOMPARE(d->sumAround(150, 150, 150, 150), 0.0);
}

void TestErrPoints::snapshotWhileReloading()
{
    // a.txt holds 500 points at y 1 under size 10, b.txt 500 at y 2 under size 20; a whole
    // snapshot has width y × 10.
    QByteArray a = "# Size 10 10\n", b = "# Size 20 20\n";
    for (int i = 0; i < 500; ++i) {
        a += QByteArray::number(i) + " 1\n";
        b += QByteArray::number(i) + " 2\n";
    }
    writeFile("a.txt", a);
    writeFile("b.txt", b);
    ErrPoints list;
    list.load("a.txt", false);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            // Each snapshot must be one file's list whole; the size check comes first, so last()
            // is never taken on an empty list.
            const ErrPoints s = list.snapshot();
            const int y = s.points.isEmpty() ? 0 : s.points.first().y();
            if (s.points.size() != 500 || s.points.last().y() != y || s.width != y * 10)
                ++torn;
        }
    });
    // Meanwhile the main thread keeps swapping the two lists.
    for (int i = 0; i < 200; ++i)
        list.load(i % 2 ? "a.txt" : "b.txt", false);
    stop = true;
    reader.join();
    QCOMPARE(torn.load(), 0);
}

QMK_TEST_GUILESS_MAIN(TestErrPoints)
#include "tst_errpoints.moc"

#include "tests/support/testsupport.h"

#include "analysis/analyzed2dres.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/palettes.h"
#include "display/colorbar.h"
#include "images/tiffwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

// While armed, the largest single allocation of operator new or new[] in any thread.
std::atomic<bool> g_watchAllocations{false};
std::atomic<std::size_t> g_largestAllocation{0};

void *allocateWatched(std::size_t bytes, const char *symbol)
{
    using New = void *(*)(std::size_t);
    const New next = reinterpret_cast<New>(dlsym(RTLD_NEXT, symbol));
    if (!next)
        throw std::bad_alloc();
    if (g_watchAllocations.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
        while (bytes > seen && !g_largestAllocation.compare_exchange_weak(seen, bytes))
            ;
    }
    return next(bytes);
}

} // namespace

// Every allocation is the one the process has without these (a sanitizer's, which its operator delete
// then frees).
void *operator new(std::size_t bytes)
{
    return allocateWatched(bytes, "_Znwm");
}

void *operator new[](std::size_t bytes)
{
    return allocateWatched(bytes, "_Znam");
}

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A map over a w x h image whose whole area is walked in bins of one pixel.
AnalyzeCond pixelBins(int w, int h)
{
    return AnalyzeCond(w, h, 0, 0, 0, 0, w, h, -1, -1);
}

// Fills every pixel of a one-pixel-bin map from a row-major list.
void fill(Analyzed2DRes &m, const QVector<double> &values)
{
    for (int i = 0; i < values.size(); i++)
        m.setData(i % m.cond.width, i / m.cond.width, 0, 0, values[i]);
}

QVector<double> buffer(const double *b, int n)
{
    return QVector<double>(b, b + n);
}

QVector<int> greyRow(const QImage *img, int y)
{
    QVector<int> r;
    for (int x = 0; x < img->width(); x++)
        r.append(qGray(img->pixel(x, y)));
    return r;
}

QVector<int> words(const quint16 *p, int n)
{
    return QVector<int>(p, p + n);
}

QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text of a map file as a plain serial writer gives it: the walk's bins one after the other, each
// number in the C library's general form with six digits ("0" for either zero, "nan" for NaN).
QByteArray serialText(const Analyzed2DRes &m, bool list)
{
    std::string text;
    const auto number = [&text](double v) {
        char b[64];
        if (v == 0)
            text += '0';
        else if (std::isnan(v))
            text += "nan";
        else
            text.append(b, std::to_chars(b, b + sizeof b, v, std::chars_format::general, 6).ptr);
    };
    AnalyzeCond c = m.cond;
    c.restart();
    do {
        const double v = m.valueAt(m.data.get(), c.cx, c.cy);
        if (list) {
            text += std::to_string(c.cx) + ' ' + std::to_string(c.cy) + ' ';
            number(v);
            text += '\n';
        } else {
            text += c.newRow ? '\n' : ' ';
            number(v);
        }
    } while (c.next());
    if (!list)
        text += '\n';
    return QByteArray::fromStdString(text);
}

// The 16-bit grey levels of the whole image as a plain loop gives them: the value clamped to the scale and
// truncated, the lowest level for a value that is no finite number or an empty scale.
std::vector<quint16> serialGrey(const Analyzed2DRes &m, double lo, double hi)
{
    std::vector<quint16> grey;
    for (qint64 i = 0; i < qint64(m.cond.width) * m.cond.height; ++i) {
        double v = m.data[i];
        const double span = hi - lo;
        if (!std::isfinite(v) || span == 0) {
            grey.push_back(0);
            continue;
        }
        if (v < lo)
            v = lo;
        if (v > hi)
            v = hi;
        const double s = (v - lo) / span * 65535;
        grey.push_back(!(s > 0) ? 0 : s >= 65535 ? 65535 : quint16(s));
    }
    return grey;
}

} // namespace

// Result maps: filling, colouring, TIFF data, deglitching, text files and copies.
class TestAnalyzed2DRes : public qmk::test::TempDirTest {
    Q_OBJECT
    std::unique_ptr<ColorBar> bar;

private slots:
    void initTestCase()
    {
        initColorTables();
        bar = std::make_unique<ColorBar>();
        MainColorBar = bar.get();
    }

    void setDataFillsTheClippedBin()
    {
        Analyzed2DRes m("a2d Zansa");
        m.setCond(AnalyzeCond(4, 3, 1, 1, 0, 0, 4, 3, -1, -1));
        m.setData(1, 1, 1, 1, 5.0);
        QCOMPARE(buffer(m.data.get(), 12), QVector<double>({5, 5, 5, 0, 5, 5, 5, 0, 5, 5, 5, 0}));
        QCOMPARE(m.min, 5.0);
        QCOMPARE(m.max, 5.0);
        QCOMPARE(QPoint(m.minPosX, m.minPosY), QPoint(1, 1));
        QCOMPARE(QPoint(m.maxPosX, m.maxPosY), QPoint(1, 1));

        m.setData(0, 0, -2, 2, 7.0); // a 5 x 5 block at the corner: only 3 x 3 lies inside
        QCOMPARE(buffer(m.data.get(), 12), QVector<double>({7, 7, 7, 0, 7, 7, 7, 0, 7, 7, 7, 0}));
        m.setData(100, -100, 1, 1, 1.0); // entirely outside: only the range moves
        QCOMPARE(m.min, 1.0);
    }

    void nonFiniteValuesStayOutOfTheRange()
    {
        Analyzed2DRes m("m");
        m.setCond(pixelBins(4, 1));
        fill(m, {2, kNaN, kInf, 4});
        QCOMPARE(m.min, 2.0);
        QCOMPARE(m.max, 4.0);
        m.genImg();
        QCOMPARE(greyRow(m.img(), 0), QVector<int>({0, 0, 0, 255}));
        std::unique_ptr<quint16[]> t(m.tiffDataForSave(false, 0, 0, false));
        QCOMPARE(words(t.get(), 4), QVector<int>({0, 0, 0, 65535}));
    }

    // A reset map reads 0 in every pixel of both buffers, whatever it held before, small or of an image's
    // size (whose buffers come from the system zeroed rather than cleared).
    void resetMapIsZero_data()
    {
        QTest::addColumn<int>("side");
        QTest::newRow("8 x 8") << 8;
        QTest::newRow("512 x 512") << 512;
    }

    void resetMapIsZero()
    {
        QFETCH(int, side);
        const int n = side * side;
        Analyzed2DRes m("m");
        const qmk::test::DebugCapture quiet; // deglitching logs every row
        for (int round = 0; round < 2; ++round) {
            m.setCond(pixelBins(side, side));
            QVERIFY(m.data && m.proc);
            for (int i = 0; i < n; ++i)
                QVERIFY(m.data[i] == 0 && m.proc[i] == 0);
            m.setData(side / 2, side / 2, side, side, 3.0); // the whole map
            m.setDeglitchConds(2.0, 0.1);
            m.deglitch();
        }
        QCOMPARE(m.data[n - 1], 3.0);
        QCOMPARE(m.proc[n - 1], 3.0);
        m.genImg();
        Analyzed2DRes copy("copy");
        copy.copyFrom(&m);
        QCOMPARE(buffer(copy.data.get(), n), buffer(m.data.get(), n));
        QCOMPARE(buffer(copy.proc.get(), n), buffer(m.proc.get(), n));
    }

    // A picture that found no memory is not tried again, nor said again, for another range or the same,
    // until it is asked for again; a copy that finds none is no map, and its source stays as it was; a
    // deglitch that finds none changes nothing.
    void withoutMemory()
    {
        Analyzed2DRes m("m");
        QVERIFY(m.setCond(AnalyzeCond(6, 4, 0, 0, 0, 0, 6, 4, -1, -1)));
        m.setData(2, 1, 0, 0, 5.0);
        qmk::test::DebugCapture cap;
        qmk::failLargeAllocationForTests(1);
        m.genImg();
        QVERIFY(!m.pictureMade());
        qmk::failLargeAllocationForTests(1);
        m.genImg();
        m.setScale(0, 10);
        m.setFixedScale(true);
        QVERIFY(!m.img());
        qmk::failLargeAllocationForTests(0);
        m.genImg();
        QVERIFY(!m.img());
        m.retryPicture();
        m.genImg();
        QVERIFY(m.pictureMade());
        QCOMPARE(cap.lines(), QStringList{"Out of memory for map picture 6 4 \"m\" 32 bytes"});

        Analyzed2DRes copy("copy");
        qmk::failLargeAllocationForTests(1);
        copy.copyFrom(&m);
        QVERIFY(!copy.data && !copy.img());
        QCOMPARE(copy.holding(), Analyzed2DRes::Holding::Nothing);
        QCOMPARE(copy.cond.width, 0);
        QCOMPARE(m.valueAt(m.data.get(), 2, 1), 5.0);
        QVERIFY(m.img());

        // A deglitch without the memory for its measures leaves the processed values as they were.
        qmk::failLargeAllocationForTests(1);
        QVERIFY(!m.deglitch());
        QCOMPARE(cap.lines().filter("deglitch"),
                 QStringList{"Out of memory for deglitch 6 4 \"m\" 192 bytes"});
        QCOMPARE(m.valueAt(m.proc.get(), 2, 1), 0.0);
        QCOMPARE(m.procMax, 1.0);
        {
            const qmk::test::DebugCapture quiet; // deglitching logs every row
            QVERIFY(m.deglitch());
        }
        QCOMPARE(m.valueAt(m.proc.get(), 2, 1), 5.0);
        QCOMPARE(m.procMax, 5.0);

        qmk::failLargeAllocationForTests(1);
        QVERIFY(!m.setCond(AnalyzeCond(6, 4, 0, 0, 0, 0, 6, 4, -1, -1)));
        QVERIFY(!m.data && !m.proc);
        QCOMPARE(m.cond.width, 0);
        QCOMPARE(cap.lines().filter("Out of memory for map 6 4").size(), 2);
        qmk::failLargeAllocationForTests(0);
    }

    void resetRefusesHugeSizes()
    {
        Analyzed2DRes m("m");
        qmk::test::DebugCapture cap;
        m.setCond(AnalyzeCond(100000, 100000, 0, 0, 0, 0, 10, 10, -1, -1));
        QVERIFY(cap.contains("Result map too large"));
        QVERIFY(!m.data && !m.proc);
        QCOMPARE(m.cond.width, 0);
        m.setData(1, 1, 1, 1, 3); // harmless without buffers
        m.genImg();
        QVERIFY(!m.tiffDataForSave(false, 0, 1, true));
        m.deglitch();
        m.deglitch2(1);
    }

    void handFilledCursorIsClippedToTheImage()
    {
        // A cursor filled field by field (as from a map file's header), reaching far beyond the image with
        // a negative half width and a zero step: every walk of the map still ends inside the image.
        AnalyzeCond c;
        c.width = 4;
        c.height = 3;
        c.halfWidth = -1;
        c.x0 = -2;
        c.x1 = std::numeric_limits<int>::max();
        c.y1 = 1 << 30;
        c.dx = 0;
        Analyzed2DRes m("E-Shift Map 1");
        m.setCond(c);
        QCOMPARE(QVector<int>(
                     {m.cond.x0, m.cond.x1, m.cond.halfWidth, m.cond.dx, m.cond.y0, m.cond.y1, m.cond.dy}),
                 QVector<int>({0, 4, 1, 3, 0, 3, 1}));
        m.setData(1, 1, 1, 0, 5);
        m.deglitch();
        m.deglitch2(40);
        m.saveAsText(QFileInfo("m.dat"), false, true);
        QCOMPARE(readAll("m.dat"), QString("1 0 0\n1 1 5\n1 2 0\n"));
        std::unique_ptr<quint16[]> t(m.tiffDataForSave(true, 0, 5, true));
        QCOMPARE(words(t.get(), 4), QVector<int>({0, 65535, 0, 0}));
    }

    void clearKeepsSettings()
    {
        Analyzed2DRes m("LCF Ref 1");
        m.setNo(3);
        m.setScale(1, 2);
        m.setDeglitchConds(3, 0.5);
        m.setCond(pixelBins(2, 2));
        fill(m, {1, 2, 3, 4});
        m.genImg();
        m.clear();
        QVERIFY(!m.data && !m.proc && !m.img());
        QCOMPARE(m.no(), 3);
        QCOMPARE(m.name, QString("LCF Ref 1"));
        QCOMPARE(m.fixMax, 2.0);
        QCOMPARE(m.deglitchFactor, 3.0);
        QCOMPARE(m.min, 1e300);
    }

    void genImgColoursThroughTheBar_data()
    {
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<double>("lower");
        QTest::addColumn<QVector<int>>("grey");
        QTest::newRow("own range") << QVector<double>{0, 5, 10} << false << 0.0 << QVector<int>{0, 128, 255};
        QTest::newRow("all equal") << QVector<double>{3, 3, 3} << false << 0.0 << QVector<int>{0, 0, 0};
        QTest::newRow("fixed range") << QVector<double>{0, 5, 10} << true << 0.0 << QVector<int>{0, 255, 255};
        QTest::newRow("cut applied") << QVector<double>{0, 5, 10} << false << 0.5 << QVector<int>{0, 0, 255};
    }
    void genImgColoursThroughTheBar()
    {
        QFETCH(QVector<double>, values);
        QFETCH(bool, fixed);
        QFETCH(double, lower);
        QFETCH(QVector<int>, grey);
        bar->cuts = ColorCuts{lower, 1.0, 24};
        const auto restore = qScopeGuard([this] { bar->cuts = ColorCuts(); });
        Analyzed2DRes m("m");
        m.setCond(pixelBins(3, 2));
        fill(m, values + values);
        m.fixMin = 0;
        m.fixMax = 5;
        m.fixedScale = fixed;
        m.genImg();
        QCOMPARE(m.img()->size(), QSize(3, 2));
        QCOMPARE(greyRow(m.img(), 1), grey);
    }

    // The processed values are shown and saved only while they are those of the current values: Show
    // Processed without them keeps the values on show, and a new set-up or new values end them.
    void processedValuesOnlyWhileCurrent()
    {
        Analyzed2DRes m("m");
        m.setCond(pixelBins(3, 1));
        fill(m, {0, 10, 2});
        m.genImg();
        QVERIFY(!m.selectProcImg(true));
        QVERIFY(!m.showProc);
        QCOMPARE(greyRow(m.img(), 0), QVector<int>({0, 255, 51}));
        m.deglitch2(5); // the spike takes its neighbours' mean, 1
        QVERIFY(m.selectProcImg(true));
        QCOMPARE(greyRow(m.img(), 0), QVector<int>({0, 128, 255}));
        const std::unique_ptr<quint16[]> grey(m.tiffDataForSave(false, 0, 0, false));
        QCOMPARE(grey[1], quint16(32767));

        m.setCond(pixelBins(3, 1)); // the next scan
        QVERIFY(!m.showProc && !m.processed());
        fill(m, {4, 8, 6});
        m.genImg();
        QCOMPARE(greyRow(m.img(), 0), QVector<int>({0, 255, 128}));
        m.deglitch2(100);
        QVERIFY(m.selectProcImg(true));
        m.setData(0, 0, 0, 0, 5); // written again: the processed copy is of values gone
        QVERIFY(!m.showProc && !m.processed());
    }

    void genImgRebuildsOnlyWhatChanged()
    {
        Analyzed2DRes m("m");
        m.setCond(pixelBins(2, 1));
        fill(m, {0, 10});
        m.genImg();
        const QImage *first = m.img();
        m.genImg();
        QCOMPARE(m.img(), first); // nothing changed: the same image
        m.setData(0, 0, 0, 0, 20);
        m.genImg();
        QCOMPARE(greyRow(m.img(), 0), QVector<int>({255, 128}));
        bar->cuts = ColorCuts{0, 0.5, 24};
        const auto restore = qScopeGuard([this] { bar->cuts = ColorCuts(); });
        m.genImg();
        QCOMPARE(greyRow(m.img(), 0), QVector<int>({255, 255}));
        m.data[1] = 0; // written directly, then announced
        m.markChanged();
        m.genImg();
        QCOMPARE(greyRow(m.img(), 0), QVector<int>({255, 0}));
    }

    // The maps of a scan coloured on several threads at once: each as genImg alone colours it through
    // the bar's cuts, a map listed twice and a null entry included.
    void genImgsColoursEachMap()
    {
        bar->cuts = ColorCuts{0.25, 1.0, 24};
        const auto restore = qScopeGuard([this] { bar->cuts = ColorCuts(); });
        std::vector<std::unique_ptr<Analyzed2DRes>> maps, alone;
        QVector<Analyzed2DRes *> listed;
        for (int k = 0; k < 9; ++k) {
            for (auto *list : {&maps, &alone}) {
                list->push_back(std::make_unique<Analyzed2DRes>("m"));
                list->back()->setCond(pixelBins(5, 3));
                for (int i = 0; i < 15; ++i)
                    list->back()->setData(i % 5, i / 5, 0, 0, std::sin(1.0 + k * 15 + i));
            }
            listed << maps.back().get();
            alone.back()->genImg();
        }
        listed << listed[4] << nullptr;
        Analyzed2DRes::genImgs(listed, 4);
        for (int k = 0; k < 9; ++k) {
            QVERIFY(maps[size_t(k)]->pictureMade());
            QCOMPARE(*maps[size_t(k)]->img(), *alone[size_t(k)]->img());
        }
    }

    void genImgWithoutBarOrSize()
    {
        MainColorBar = nullptr;
        Analyzed2DRes m("m");
        m.setCond(pixelBins(2, 1));
        fill(m, {0, 1});
        m.genImg();
        QCOMPARE(greyRow(m.img(), 0), QVector<int>({0, 255}));
        MainColorBar = bar.get();

        Analyzed2DRes given("m"); // cuts handed in win over the main bar's
        given.setCond(pixelBins(3, 1));
        fill(given, {0, 1, 2});
        given.genImg(ColorCuts{0, 0.5, 24});
        QCOMPARE(greyRow(given.img(), 0), QVector<int>({0, 255, 255}));
        given.genImg();
        QCOMPARE(greyRow(given.img(), 0), QVector<int>({0, 128, 255}));

        Analyzed2DRes empty("Processed Map");
        empty.setCond(AnalyzeCond());
        empty.genImg();
        QVERIFY(!empty.img() && !empty.hasData());
    }

    void tiffDataWholeImage_data()
    {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<QVector<int>>("expected");
        // Values 2 and 4 over the left half; the uncovered right half holds 0.
        QTest::newRow("own range, 0 below lo") << false << 0.0 << 0.0 << QVector<int>{0, 65535, 0, 0};
        QTest::newRow("fixed, 0 above hi")
            << true << -10.0 << -5.0 << QVector<int>{65535, 65535, 65535, 65535};
        QTest::newRow("fixed inside") << true << 0.0 << 8.0 << QVector<int>{16383, 32767, 0, 0};
        QTest::newRow("empty range") << true << 3.0 << 3.0 << QVector<int>{0, 0, 0, 0};
    }
    void tiffDataWholeImage()
    {
        QFETCH(bool, fixed);
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(QVector<int>, expected);
        Analyzed2DRes m("m");
        m.setCond(AnalyzeCond(4, 1, 0, 0, 0, 0, 2, 1, -1, -1));
        m.setData(0, 0, 0, 0, 2);
        m.setData(1, 0, 0, 0, 4);
        std::unique_ptr<quint16[]> t(m.tiffDataForSave(fixed, lo, hi, false));
        QCOMPARE(words(t.get(), 4), expected);
    }

    void tiffDataOneValuePerBin()
    {
        Analyzed2DRes m("m");
        // 7 x 4 image, bins of 3 x 3 over x 0..7, y 0..4: centres x 1, 4 and y 1 (2 bins x 1 row).
        m.setCond(AnalyzeCond(7, 4, 1, 1, 0, 0, 7, 4, -1, -1));
        m.setData(1, 1, 1, 1, 10);
        m.setData(4, 1, 1, 1, 20);
        QCOMPARE(m.cond.binsPerRow(), 2);
        QCOMPARE(m.cond.binRows(), 1);
        std::unique_ptr<quint16[]> t(m.tiffDataForSave(true, 10, 30, true));
        QCOMPARE(words(t.get(), 3), QVector<int>({0, 32767, 0}));

        // A bin centre outside a tiny image never reads past the buffer.
        Analyzed2DRes tiny("t");
        tiny.setCond(AnalyzeCond(1, 1, 3, 3, 0, 0, 1, 1, -1, -1));
        std::unique_ptr<quint16[]> tt(tiny.tiffDataForSave(true, 0, 1, true));
        QCOMPARE(int(tt[0]), 0);

        Analyzed2DRes none("n");
        QVERIFY(!none.tiffDataForSave(false, 0, 1, false));
    }

    void deglitchReplacesASpike()
    {
        Analyzed2DRes m("m");
        m.setCond(pixelBins(5, 5));
        QVector<double> v(25, 1.0);
        v[12] = 10;
        fill(m, v);
        qmk::test::DebugCapture cap;
        m.deglitch();
        QVERIFY(cap.contains("deglitch"));
        QVERIFY(cap.contains("deglitch 2"));
        QVector<double> want(25, 1.0);
        for (int i : {7, 11, 13, 17})
            want[i] = 3.25; // default range fraction: every bin above the threshold is replaced
        QCOMPARE(buffer(m.proc.get(), 25), want);
        QCOMPARE(m.procMin, 1.0);
        QCOMPARE(m.procMax, 3.25);
        QCOMPARE(m.data[12], 10.0); // the values stay
        m.copyProc2Data();
        QCOMPARE(buffer(m.data.get(), 25), want);
        QCOMPARE(m.max, 3.25);
    }

    void deglitchIgnoresUnscannedNeighbours()
    {
        Analyzed2DRes m("m");
        // A ramp over x 2..6 of a 9-pixel row; the pixels around it were never scanned (0).
        m.setCond(AnalyzeCond(9, 1, 0, 0, 2, 0, 5, 1, -1, -1));
        for (int x = 2; x <= 6; x++)
            m.setData(x, 0, 0, 0, x - 1);
        m.deglitch();
        QCOMPARE(buffer(m.proc.get(), 9), QVector<double>({0, 0, 1, 2, 3, 4, 5, 0, 0}));
    }

    void deglitch2_data()
    {
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<QVector<double>>("expected");
        QTest::newRow("outlier") << QVector<double>{1, 1, 1, 1, 100, 1, 1, 1, 1}
                                 << QVector<double>{1, 1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("all beyond limit, m = 0")
            << QVector<double>{50, 60, 50, 60, 50, 60, 50, 60, 50} << QVector<double>(9, 0.0);
        QTest::newRow("mixed") << QVector<double>{1, 1, 1, 1, 100, 1, 1, 1, 90}
                               << QVector<double>{1, 1, 1, 1, 1, 1, 1, 1, 1};
    }
    void deglitch2()
    {
        QFETCH(QVector<double>, values);
        QFETCH(QVector<double>, expected);
        Analyzed2DRes m("m");
        m.setCond(pixelBins(3, 3));
        fill(m, values);
        m.deglitch2(40);
        QCOMPARE(buffer(m.proc.get(), 9), expected);
    }

    void textFile_data()
    {
        QTest::addColumn<bool>("comma");
        QTest::addColumn<bool>("list");
        QTest::addColumn<QString>("text");
        QTest::newRow("matrix, spaces") << false << false << "\n1 2\n3 4\n";
        QTest::newRow("matrix, commas") << true << false << "\n1,2\n3,4\n";
        QTest::newRow("list, spaces") << false << true << "1 1 1\n4 1 2\n1 4 3\n4 4 4\n";
        QTest::newRow("list, commas") << true << true << "1,1,1\n4,1,2\n1,4,3\n4,4,4\n";
    }
    void textFile()
    {
        QFETCH(bool, comma);
        QFETCH(bool, list);
        QFETCH(QString, text);
        Analyzed2DRes m("m");
        m.setCond(AnalyzeCond(6, 6, 1, 1, 0, 0, 6, 6, -1, -1)); // 2 x 2 bins of 3 x 3
        m.setData(1, 1, 1, 1, 1);
        m.setData(4, 1, 1, 1, 2);
        m.setData(1, 4, 1, 1, 3);
        m.setData(4, 4, 1, 1, 4);
        m.saveAsText(QFileInfo("map.dat"), comma, list);
        QCOMPARE(readAll("map.dat"), text);
    }

    // The text files hold exactly what writing each value with QString::number, bin after bin in the
    // walk's order, gives: values of every magnitude and sign, negative zero and non-finite values (as
    // they are: a saved number is one the analysis produced); over bins of 3 x 3, over more rows than the
    // threads format at a time, and over an area clipped to the image with steps beyond the bins.
    void textFileAsNumbersAreWritten_data()
    {
        QTest::addColumn<bool>("comma");
        QTest::addColumn<bool>("list");
        QTest::addColumn<AnalyzeCond>("cond");
        const QVector<QPair<const char *, AnalyzeCond>> conds{
            {"3 x 3 bins", AnalyzeCond(40, 30, 1, 1, 0, 0, 40, 30, -1, -1)},
            {"many rows", AnalyzeCond(7, 1500, 0, 0, 0, 0, 7, 1500, -1, -1)},
            {"clipped, steps", AnalyzeCond(50, 90, 1, 2, 3, 5, 60, 80, 4, 3)},
        };
        for (const auto &c : conds) {
            for (bool list : {false, true})
                for (bool comma : {false, true})
                    QTest::addRow("%s, %s, %s", c.first, list ? "list" : "matrix",
                                  comma ? "commas" : "spaces")
                        << comma << list << c.second;
        }
    }
    void textFileAsNumbersAreWritten()
    {
        QFETCH(bool, comma);
        QFETCH(bool, list);
        QFETCH(AnalyzeCond, cond);
        Analyzed2DRes m("m");
        AnalyzeCond c = cond;
        m.setCond(c);
        const QVector<double> special{-0.0,     kNaN, kInf,      -kInf,   1e6,
                                      999999.5, 1e-5, -123456.7, 1.0 / 3, 65535};
        int k = 0;
        do {
            const double v = k < special.size() ? special[k] : std::sin(k) * std::pow(10.0, k % 25 - 12);
            m.setData(c.cx, c.cy, 1, 1, v);
            ++k;
        } while (c.next());
        m.saveAsText(QFileInfo("map.dat"), comma, list);

        const QString sep = comma ? "," : " ";
        QString expected;
        c.restart();
        do {
            const QString text = QString::number(m.valueAt(m.data.get(), c.cx, c.cy), 'g', 6);
            if (list)
                expected += QString::number(c.cx) + sep + QString::number(c.cy) + sep + text + "\n";
            else
                expected += (c.newRow ? QStringLiteral("\n") : sep) + text;
        } while (c.next());
        if (!list)
            expected += "\n";
        QCOMPARE(readAll("map.dat"), expected);
    }

    // Map files the way save_data writes them, text and 16-bit TIFF, hold the bytes a plain serial writer
    // gives, whatever the values and the scale: maps larger than a block of the threads' work and than a
    // round of text rows, values no finite number, of either sign, huge and tiny, exact halves.
    void mapFilesAsSerialWriters_data()
    {
        QTest::addColumn<QString>("values");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::newRow("special, own range") << "special" << 301 << 233 << false << 0.0 << 0.0;
        QTest::newRow("special, fixed") << "special" << 301 << 233 << true << -2.5 << 1e5;
        QTest::newRow("special, fixed upside down") << "special" << 301 << 233 << true << 1.0 << 0.0;
        QTest::newRow("every magnitude, own range") << "magnitudes" << 512 << 300 << false << 0.0 << 0.0;
        QTest::newRow("every magnitude, fixed") << "magnitudes" << 512 << 300 << true << -1e-3 << 1e-3;
        QTest::newRow("fractions, 0 to 1") << "fractions" << 2000 << 200 << true << 0.0 << 1.0;
        QTest::newRow("fractions, own range") << "fractions" << 2000 << 200 << false << 0.0 << 0.0;
    }
    void mapFilesAsSerialWriters()
    {
        QFETCH(QString, values);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, fixed);
        QFETCH(double, lo);
        QFETCH(double, hi);
        const QVector<double> special{kNaN,     -kNaN,     kInf,      -kInf,       -0.0,
                                      0.0,      -1.5,      1e300,     -1e300,      1.7976931348623157e308,
                                      5e-324,   1e-310,    1e-14,     9.99999e-15, 123456.5,
                                      100000.5, 999999.5,  -999999.5, 1e6,         9.999995e-5,
                                      -0.25,    0.2345675, 65535,     -123456.7};
        Analyzed2DRes m("m");
        m.setCond(pixelBins(width, height));
        std::mt19937_64 rng(7);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int k = y * width + x;
                double v = 0;
                if (values == "special")
                    v = special[k % special.size()] * (k / special.size() % 2 ? -1 : 1);
                else if (values == "magnitudes")
                    v = std::sin(k) * std::pow(10.0, k % 44 - 22);
                else
                    v = 0.2 + 0.4 * x / width + 0.2 * std::uniform_real_distribution<double>(0, 1)(rng);
                m.setData(x, y, 0, 0, v);
            }
        }
        for (bool list : {false, true}) {
            QVERIFY(m.saveAsText(QFileInfo("map.dat"), false, list));
            QVERIFY2(fileBytes("map.dat") == serialText(m, list), list ? "list" : "matrix");
        }
        TiffWriter w;
        std::unique_ptr<quint16[]> grey(m.tiffDataForSave(fixed, lo, hi, false));
        QVERIFY(w.write16("map.tif", width, height, grey.get()));
        const std::vector<quint16> serial = serialGrey(m, fixed ? lo : m.min, fixed ? hi : m.max);
        QVERIFY(w.write16("serial.tif", width, height, serial.data()));
        QVERIFY(fileBytes("map.tif") == fileBytes("serial.tif"));
    }

    void textFileFailures()
    {
        Analyzed2DRes m("m");
        m.setCond(pixelBins(2, 1));
        fill(m, {0.5, kNaN});
        m.saveAsText(QFileInfo("nan.dat"), false, false);
        QCOMPARE(readAll("nan.dat"), QString("\n0.5 nan\n"));
        qmk::test::DebugCapture cap;
        QVERIFY(!m.saveAsText(QFileInfo("no/such/dir/map.dat"), false, false));
        QVERIFY(cap.contains("Can't open \"no/such/dir/map.dat\" \"No such file or directory\""));
    }

    // A 256 x 256 map (some 600 kB as a grid, 1 MB as a list) over an earlier file, on a disk that takes
    // only part of it: the earlier file stays whole and is named, and the save says it failed.
    void textFileOnAFullDisk_data()
    {
        QTest::addColumn<bool>("list");
        QTest::newRow("grid") << false;
        QTest::newRow("list") << true;
    }
    void textFileOnAFullDisk()
    {
        QFETCH(bool, list);
        Analyzed2DRes m("m");
        m.setCond(pixelBins(256, 256));
        QVector<double> values(256 * 256);
        for (int i = 0; i < values.size(); ++i)
            values[i] = std::sin(i) * 1000;
        fill(m, values);
        QFile old("map.dat");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray("1 2 3\n").repeated(10000));
        old.close();
        QMap<QString, qint64> sizes;
        const QStringList failures = qmk::test::failuresUnderFileSizeLimits(
            [&] { m.saveAsText(QFileInfo("map.dat"), false, list); }, &sizes);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QVERIFY(sizes.value("map.dat") > 256 * 256 * 8);
        QCOMPARE(qmk::test::inChildWithFileSizeLimit(
                     20480, [&] { return m.saveAsText(QFileInfo("map.dat"), false, list) ? 1 : 2; }),
                 2);
    }

    // A map holds results once a bin holds a value, and not while the walk that set it up has not covered
    // its whole area; bins of no value are counted, and a map of them alone holds none. Copies and maps
    // built aside carry what they hold with their values; values written directly are no results.
    void holdsResultsOnlyWrittenAndWhole()
    {
        using H = Analyzed2DRes::Holding;
        using S = Analyzed2DRes::Scan;
        Analyzed2DRes m("m");
        QCOMPARE(m.holding(), H::Nothing);
        m.setCond(pixelBins(2, 2));
        QCOMPARE(m.holding(), H::NoValue); // zeros set up are no fitted zeros
        QVERIFY(!m.hasData());
        m.markScan(S::Running);
        m.setNoValue(1, 0, 0, 0);
        m.setNoValue(1, 1, 0, 0);
        m.markScan(S::None);
        QCOMPARE(m.holding(), H::NoValue); // no bin holds a value
        m.markScan(S::Running);
        m.setData(0, 0, 0, 0, 0.0);
        m.genImg();
        QCOMPARE(m.holding(), H::ScanRunning);
        QVERIFY(m.hasData());
        Analyzed2DRes copy("copy");
        copy.copyFrom(&m);
        QCOMPARE(copy.holding(), H::ScanStopped); // no scan finishes a copy taken on the way
        m.markScan(S::Stopped);
        QCOMPARE(m.holding(), H::ScanStopped);
        m.markScan(S::None);
        QCOMPARE(m.holding(), H::Results);
        QCOMPARE(m.noValueBins(), 2);
        QVERIFY(std::isnan(m.data[1]) && std::isnan(m.data[3]) && m.data[2] == 0);
        QCOMPARE(m.min, 0.0);
        QCOMPARE(m.max, 0.0);
        copy.copyFrom(&m);
        QCOMPARE(copy.holding(), H::Results);
        QCOMPARE(copy.noValueBins(), 2);
        Analyzed2DRes taken("taken");
        taken.takeValues(copy);
        QCOMPARE(taken.holding(), H::Results);
        QCOMPARE(taken.noValueBins(), 2);
        QCOMPARE(copy.holding(), H::Nothing);
        taken.setCond(pixelBins(2, 2));
        QCOMPARE(taken.holding(), H::NoValue);
        QCOMPARE(taken.noValueBins(), 0);
        taken.data[0] = 1;
        taken.markChanged();
        QCOMPARE(taken.holding(), H::NoValue);
        taken.clear();
        taken.markScan(S::Refused);
        QCOMPARE(taken.holding(), H::ScanRefused);
        taken.setCond(pixelBins(2, 2));
        QCOMPARE(taken.holding(), H::NoValue);
    }

    // The text of a map of one column of 2^20 bins: the save takes no buffer as large as the map's own
    // values (a cursor a row would take six times as much).
    void textOfATallMapNeedsNoBufferOfItsRows()
    {
        Analyzed2DRes m("m");
        constexpr int kRows = 1 << 20;
        QVERIFY(m.setCond(pixelBins(1, kRows)));
        m.setData(0, kRows - 1, 0, 0, 7.0);
        g_largestAllocation = 0;
        g_watchAllocations = true;
        const bool saved = m.saveAsText(QFileInfo("tall.dat"), false, true);
        g_watchAllocations = false;
        QVERIFY(saved);
        QVERIFY2(g_largestAllocation < sizeof(double) * kRows,
                 qPrintable(QString::number(g_largestAllocation)));
        QVERIFY(fileBytes("tall.dat").endsWith("\n0 1048574 0\n0 1048575 7\n"));
    }

    // A copy takes the settings and the values, with the picture when there is one; a map never drawn is
    // copied with its values too.
    void copyFrom()
    {
        Analyzed2DRes src("src");
        src.setNo(2);
        src.setDeglitchConds(4, 0.2);
        src.setCond(pixelBins(2, 2));
        fill(src, {1, 2, 3, 4});

        Analyzed2DRes notDrawn("dst");
        notDrawn.copyFrom(&src);
        QCOMPARE(notDrawn.name, QString("src"));
        QCOMPARE(notDrawn.no(), 2);
        QCOMPARE(notDrawn.deglitchFactor, 4.0);
        QCOMPARE(notDrawn.cond.width, 2);
        QVERIFY(!notDrawn.pictureMade());
        QCOMPARE(buffer(notDrawn.data.get(), 4), QVector<double>({1, 2, 3, 4}));
        QCOMPARE(notDrawn.holding(), Analyzed2DRes::Holding::Results);

        src.genImg();
        Analyzed2DRes dst("dst");
        dst.copyFrom(&src);
        QVERIFY(dst.pictureMade());
        QVERIFY(dst.data.get() != src.data.get());
        QCOMPARE(buffer(dst.data.get(), 4), QVector<double>({1, 2, 3, 4}));
        QCOMPARE(dst.img()->pixel(1, 1), src.img()->pixel(1, 1));
        src.clear();
        QCOMPARE(dst.data[3], 4.0);
        QCOMPARE(greyRow(dst.img(), 1), QVector<int>({170, 255}));
        dst.copyFrom(nullptr);
        QVERIFY(dst.pictureMade());
        dst.copyFrom(&src); // a cleared map: nothing but its settings
        QVERIFY(!dst.data && !dst.pictureMade());
    }

    void displayRangeIsTheShownRange()
    {
        Analyzed2DRes m("m");
        m.setCond(pixelBins(2, 1));
        fill(m, {1, 9});
        double lo = 0, hi = 0;
        m.displayRange(lo, hi);
        QCOMPARE(lo, 1.0);
        QCOMPARE(hi, 9.0);
        m.deglitch2(3); // the mean of the values below 3 is 1, and 9 takes its neighbour's 1
        QVERIFY(m.selectProcImg(true));
        m.displayRange(lo, hi);
        QCOMPARE(hi, 1.0);
        m.setScale(-1, 2);
        m.setFixedScale(true);
        m.displayRange(lo, hi);
        QCOMPARE(lo, -1.0);
        QCOMPARE(hi, 2.0);
        // Reporting its range is all a map does with the bar.
        QCOMPARE(bar->dataMin(), 0.0);
        QCOMPARE(bar->dataMax(), 1.0);
    }
};

QMK_TEST_MAIN(TestAnalyzed2DRes)
#include "tst_analyzed2dres.moc"

#include "images/tiffdata.h"

#include "core/diagnostics.h"
#include "core/textfile.h"

#include "tests/images/imagefixtures.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QThread>
#include <QtEndian>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace fixtures;

class TestImageReaders : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void dispatchRefusals_data();
    void dispatchRefusals();
    void openRefusalsNameTheirReason_data();
    void openRefusalsNameTheirReason();
    void libtiffLinesNameTheFileOfTheirThread();
    void tiffReadsEverySampleInBothByteOrders_data();
    void tiffReadsEverySampleInBothByteOrders();
    void tiffExposure_data();
    void tiffExposure();
    void tiffLayoutsOtherThan16BitStripsAreRefused_data();
    void tiffLayoutsOtherThan16BitStripsAreRefused();
    void tiledTiffIsRefused();
    void tiffStripsWithoutDataAreRefused_data();
    void tiffStripsWithoutDataAreRefused();
    void tiffStripsOfSeveralRows_data();
    void tiffStripsOfSeveralRows();
    void tiffStripBeyondTheFileFailsAtItsRow();
    void tiffRowThatCannotBeReadFailsTheLoad();
    void tiffShorterThanItsPixels_data();
    void tiffShorterThanItsPixels();
    void tiffReadErrorNamesItsReason_data();
    void tiffReadErrorNamesItsReason();
    void nonAsciiPathIsRead();
    void imgComment_data();
    void imgComment();
    void imgPixelSizeNeitherTwoNorFourIsRefused_data();
    void imgPixelSizeNeitherTwoNorFourIsRefused();
    void imgBytesAfterThePixelsAreSaid_data();
    void imgBytesAfterThePixelsAreSaid();
    void imgPixelsAndOffsets();
    void imgShortOrLyingFileIsRefused_data();
    void imgShortOrLyingFileIsRefused();
    void imgPixelReadErrorNamesOnlyItsCause();
    void imgWithoutPixelsIsRefused_data();
    void imgWithoutPixelsIsRefused();
    void imgHeaderOfFewBytes();
    void recordReadAgainDropsItsOldRows();
    void imgHeaderOfEarlierBuilds_data();
    void imgHeaderOfEarlierBuilds();
    void vkdnImage();
    void vkdnRefusals_data();
    void vkdnRefusals();
    void vkdnValueThatIsNoNumber_data();
    void vkdnValueThatIsNoNumber();
};

// True when one captured line holds every one of the texts.
bool oneLineHolds(const qmk::test::DebugCapture &log, const QStringList &texts)
{
    for (const QString &line : log.lines()) {
        if (std::all_of(texts.cbegin(), texts.cend(), [&line](const QString &t) { return line.contains(t); }))
            return true;
    }
    return false;
}

// A TIFF whose first directory ends in the middle of its entries.
QByteArray tiffCutInItsDirectory()
{
    Tiff t;
    t.width = 4;
    t.height = 4;
    t.samples16(ramp(4, 4));
    return t.bytes().left(8 + 32 + 2 + 12 * 3 + 5);
}

// Every refused file is named in one error line together with the reason it was refused.
void TestImageReaders::dispatchRefusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("reason"); // words of one line, beside the name
    QTest::newRow("14 bytes beginning II")
        << QByteArray("II*\0abcdefghij", 14)
        << QStringList{"Error on reading file (1)", "the file holds fewer than 15 bytes"};
    QTest::newRow("text file named .tif") << QByteArray("exposure 0.1 s, energy 8979 eV\n")
                                          << QStringList{"Not an image file (TIFF, IMG or VKDN)"};
    QTest::newRow("VKDN magic after a NUL")
        << QByteArray("\0#VKDN-CTImg xxxxxxxx", 20) << QStringList{"Not an image file (TIFF, IMG or VKDN)"};
    QTest::newRow("TIFF cut off in its directory")
        << tiffCutInItsDirectory()
        << QStringList{"Can not open TIFF", "Failed to read directory at offset 40"};
    QTest::newRow("TIFF header pointing beyond the file")
        << QByteArray::fromHex("49492a00ffff0000") + QByteArray(12, 'x')
        << QStringList{"Can not open TIFF", "Failed to read directory at offset 65535"};
    QTest::newRow("VKDN of width 0") << vkdn(4, 4, 0, 3, {"1", "2"})
                                     << QStringList{"Image size out of range"};
    Tiff lzw;
    lzw.width = 8;
    lzw.height = 8;
    lzw.compression = 5; // LZW, whose codes these bytes are not
    lzw.pixels = QByteArray(40, '\xa5');
    QTest::newRow("corrupt LZW") << lzw.bytes() << QStringList{"Error on reading TIFF row 0"};
}

void TestImageReaders::dispatchRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, reason);
    const QString name = QStringLiteral("refused-%1.tif").arg(QTest::currentDataTag()).replace(' ', '_');
    QVERIFY(writeFile(name, bytes));
    qmk::test::DebugCapture log;
    const int errors = qmk::errorLineCount();
    TiffData d;
    QVERIFY(!d.load(name, nullptr));
    QCOMPARE(d.pixelType, 4);
    // One line, libtiff's own words included.
    QCOMPARE(qmk::errorLineCount() - errors, 1);
    QVERIFY2(log.lines().filter(name).size() == 1 && oneLineHolds(log, reason + QStringList{name}),
             qPrintable(log.lines().join('\n')));

    log.clear();
    QVERIFY(!d.load("missing.tif", nullptr));
    QVERIFY(oneLineHolds(log, {"Can not open (1)", "missing.tif", "No such file or directory"}));
    QVERIFY(!d.load(".", nullptr));
}

// A name the system cannot follow, or would see only up to a NUL (and so read another file), is refused
// with the reason.
void TestImageReaders::openRefusalsNameTheirReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link to itself") << "loop.tif"
                                    << "Too many levels of symbolic links";
    QTest::newRow("NUL in the name") << QStringLiteral("a.tif") + QChar(0) + QStringLiteral("junk")
                                     << "the name holds a NUL character";
}

void TestImageReaders::openRefusalsNameTheirReason()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    Tiff t;
    t.width = 2;
    t.height = 2;
    t.samples16({1, 2, 3, 4});
    QVERIFY(writeFile("a.tif", t.bytes()));
    QCOMPARE(::symlink("loop.tif", "loop.tif"), 0);
    qmk::test::DebugCapture log;
    TiffData d;
    QVERIFY(!d.load(name, nullptr));
    QCOMPARE(d.pixelType, 4);
    QVERIFY2(oneLineHolds(log, {"Can not open (1)", name.left(5), reason}),
             qPrintable(log.lines().join('\n')));
}

// The two loader threads read at the same time: libtiff's messages about a file go into that file's one
// line, in the thread that reads it, and nothing of them is said on its own.
void TestImageReaders::libtiffLinesNameTheFileOfTheirThread()
{
    QVERIFY(writeFile("cut.tif", tiffCutInItsDirectory()));
    Tiff packed;
    packed.width = 8;
    packed.height = 8;
    packed.compression = 32773; // PackBits: the strip ends after two bytes of the first row
    packed.pixels = QByteArray("\x01\x05\x06", 3);
    QVERIFY(writeFile("packed.tif", packed.bytes()));

    qmk::test::DebugCapture log;
    const int errors = qmk::errorLineCount();
    const auto readMany = [](const QString &name) {
        for (int i = 0; i < 50; ++i)
            TiffData().load(name, nullptr);
    };
    std::unique_ptr<QThread> other(QThread::create(readMany, QStringLiteral("packed.tif")));
    other->start();
    readMany("cut.tif");
    QVERIFY(other->wait(60000));

    QCOMPARE(qmk::errorLineCount() - errors, 100);
    QCOMPARE(log.lines().size(), 100);
    QCOMPARE(log.lines().filter("Can not open TIFF \"cut.tif\" Failed to read directory").size(), 50);
    QCOMPARE(
        log.lines().filter("Error on reading TIFF row 0 \"packed.tif\" Not enough data for scanline").size(),
        50);
}

void TestImageReaders::tiffReadsEverySampleInBothByteOrders_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<int>("photometric");
    QTest::newRow("II") << false << PHOTOMETRIC_MINISBLACK;
    QTest::newRow("MM") << true << PHOTOMETRIC_MINISBLACK;
    QTest::newRow("II, min-is-white") << false << PHOTOMETRIC_MINISWHITE;
}

void TestImageReaders::tiffReadsEverySampleInBothByteOrders()
{
    QFETCH(bool, bigEndian);
    QFETCH(int, photometric);
    Tiff t;
    t.bigEndian = bigEndian;
    t.photometric = uint16_t(photometric);
    t.width = 7;
    t.height = 5;
    const QVector<uint16_t> s = ramp(7, 5, 1871); // reaches 65 485: the high byte matters
    t.samples16(s);
    QVERIFY(writeFile("a.tif", t.bytes()));
    TiffData d;
    QVERIFY(d.load("a.tif", nullptr));
    QCOMPARE(d.pixelType, 0);
    QCOMPARE(d.width, 7);
    QCOMPARE(d.height, 5);
    QCOMPARE(d.fileName, QString("a.tif"));
    QCOMPARE(d.scanLineBytes, 14);
    QCOMPARE(d.rows.size(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            QCOMPARE(d.pixelAt(x, y), double(s[y * 7 + x]));
    QCOMPARE(d.min, 0.0);
    QCOMPARE(d.max, double(34 * 1871));
    QCOMPARE(d.exposureMs, 100.0);
    QVERIFY(!d.image); // coloured by the receiver, never in the reading thread
}

void TestImageReaders::tiffExposure_data()
{
    QTest::addColumn<int>("buildDate");
    QTest::addColumn<uint>("num");
    QTest::addColumn<uint>("den");
    QTest::addColumn<double>("ms");
    QTest::addColumn<bool>("beyondFile"); // the EXIF directory lies beyond the file's end
    QTest::addColumn<bool>("assumed");    // a line names the file and the exposure assumed
    const int current = qmk::Build::current().date;
    QTest::newRow("1/20 s") << current << 1u << 20u << 50.0 << false << false;
    QTest::newRow("3/2 s, big-endian too") << current << 3u << 2u << 1500.0 << false << false;
    QTest::newRow("zero is no exposure") << current << 0u << 1u << 100.0 << false << true;
    QTest::newRow("no EXIF directory") << current << 0u << 0u << 100.0 << false << false;
    QTest::newRow("1/0 is no exposure") << current << 1u << 0u << 100.0 << false << true;
    QTest::newRow("EXIF directory that cannot be read") << current << 1u << 20u << 100.0 << true << true;
    QTest::newRow("2023-10-17 reads it") << 20231017 << 1u << 20u << 50.0 << false << false;
    QTest::newRow("2023-10-17 says what it assumes") << 20231017 << 1u << 0u << 100.0 << false << true;
    QTest::newRow("2023-10-10 has none") << 20231010 << 1u << 20u << 100.0 << false << false;
    QTest::newRow("2023-10-10 assumes nothing") << 20231010 << 1u << 0u << 100.0 << true << false;
}

void TestImageReaders::tiffExposure()
{
    QFETCH(int, buildDate);
    QFETCH(uint, num);
    QFETCH(uint, den);
    QFETCH(double, ms);
    QFETCH(bool, beyondFile);
    QFETCH(bool, assumed);
    for (bool bigEndian : {false, true}) {
        Tiff t;
        t.bigEndian = bigEndian;
        t.width = 3;
        t.height = 2;
        t.exposureNum = num;
        t.exposureDen = den;
        t.exifBeyondFile = beyondFile;
        t.samples16(ramp(3, 2));
        QVERIFY(writeFile("e.tif", t.bytes()));
        qmk::test::DebugCapture log;
        const int errors = qmk::errorLineCount();
        TiffData d;
        QVERIFY(d.load("e.tif", nullptr, ImageReadOptions::snapshot(nullptr, qmk::Build{buildDate})));
        QVERIFY(qAbs(d.exposureMs - ms) < 1e-4); // libtiff keeps the rational as a float
        // Nothing here uses the time: a note.
        QCOMPARE(qmk::errorLineCount(), errors);
        QCOMPARE(d.exposureAssumed, assumed);
        // The rows come from the image's directory, not the EXIF one.
        QCOMPARE(d.pixelAt(2, 1), 5.0);
        QVERIFY2(oneLineHolds(log, {"Exposure time not read, 100 ms assumed", "e.tif"}) == assumed,
                 qPrintable(log.lines().join('\n')));
    }
}

void TestImageReaders::tiffLayoutsOtherThan16BitStripsAreRefused_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("sampleFormat");
    QTest::addColumn<int>("photometric");
    QTest::addColumn<bool>("colorMap");
    const int grey = PHOTOMETRIC_MINISBLACK;
    QTest::newRow("8-bit") << 8 << 1 << 0 << grey << false;
    QTest::newRow("32-bit") << 32 << 1 << 0 << grey << false;
    QTest::newRow("16-bit RGB") << 16 << 3 << 0 << PHOTOMETRIC_RGB << false;
    QTest::newRow("16-bit float") << 16 << 1 << 3 << grey << false;
    QTest::newRow("16-bit signed") << 16 << 1 << 2 << grey << false;
    // Indices into a colour map, or one channel called colour: no counts either way. libtiff takes a palette
    // image without its colour map for a grey one: the file's own word counts.
    QTest::newRow("16-bit palette") << 16 << 1 << 0 << PHOTOMETRIC_PALETTE << true;
    QTest::newRow("16-bit palette without its colour map") << 16 << 1 << 0 << PHOTOMETRIC_PALETTE << false;
    QTest::newRow("16-bit, one sample called RGB") << 16 << 1 << 0 << PHOTOMETRIC_RGB << false;
    QTest::newRow("16-bit separated") << 16 << 1 << 0 << PHOTOMETRIC_SEPARATED << false;
}

void TestImageReaders::tiffLayoutsOtherThan16BitStripsAreRefused()
{
    QFETCH(int, bits);
    QFETCH(int, samples);
    QFETCH(int, sampleFormat);
    QFETCH(int, photometric);
    QFETCH(bool, colorMap);
    for (const bool bigEndian : {false, true}) {
        Tiff t;
        t.bigEndian = bigEndian;
        t.width = 4;
        t.height = 4;
        t.bits = uint16_t(bits);
        t.samplesPerPixel = uint16_t(samples);
        t.sampleFormat = uint16_t(sampleFormat);
        t.photometric = uint16_t(photometric);
        t.colorMap = colorMap;
        t.pixels = QByteArray(4 * 4 * samples * bits / 8, '\x11');
        QVERIFY(writeFile("l.tif", t.bytes()));
        qmk::test::DebugCapture log;
        TiffData d;
        QVERIFY(!d.load("l.tif", nullptr));
        QVERIFY(log.contains("Unsupported TIFF layout"));
        QVERIFY(d.rows.isEmpty());
        QCOMPARE(d.pixelAt(0, 0), 0.0);
    }
}

void TestImageReaders::tiledTiffIsRefused()
{
    TIFF *tif = TIFFOpen("t.tif", "w");
    QVERIFY(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    QVector<uint16_t> tile(256, 7);
    QVERIFY(TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0) > 0);
    TIFFClose(tif);
    qmk::test::DebugCapture log;
    TiffData d;
    QVERIFY(!d.load("t.tif", nullptr));
    QVERIFY(log.contains("Unsupported TIFF layout"));
}

// A strip that the file gives no bytes of is refused whole, never read from the file's header: libtiff reads
// a strip at offset 0 or inside the header from there, and pads strip arrays with fewer entries than the
// image's strips with zeros.
void TestImageReaders::tiffStripsWithoutDataAreRefused_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<int>("rowsPerStrip");
    QTest::addColumn<QVector<uint32_t>>("offsets");
    QTest::addColumn<QVector<uint32_t>>("counts");
    QTest::addColumn<int>("strip");
    using V = QVector<uint32_t>;
    QTest::newRow("one strip at offset 0") << false << 0 << V{0} << V{16} << 0;
    QTest::newRow("one strip at offset 0, MM") << true << 0 << V{0} << V{16} << 0;
    QTest::newRow("a strip inside the header") << false << 0 << V{4} << V{16} << 0;
    QTest::newRow("second strip at offset 0") << false << 1 << V{8, 0} << V{8, 8} << 1;
    QTest::newRow("one entry each for two strips") << false << 1 << V{8} << V{8} << 1;
    QTest::newRow("one byte count for two strips") << false << 1 << V{8, 16} << V{8} << 1;
    QTest::newRow("a strip of no bytes") << false << 1 << V{8, 16} << V{8, 0} << 1;
}

void TestImageReaders::tiffStripsWithoutDataAreRefused()
{
    QFETCH(bool, bigEndian);
    QFETCH(int, rowsPerStrip);
    QFETCH(QVector<uint32_t>, offsets);
    QFETCH(QVector<uint32_t>, counts);
    QFETCH(int, strip);
    Tiff t;
    t.bigEndian = bigEndian;
    t.width = 4;
    t.height = 2;
    t.samples16(ramp(4, 2, 100));
    t.rowsPerStrip = uint32_t(rowsPerStrip);
    t.stripOffsets = offsets;
    t.stripByteCounts = counts;
    QVERIFY(writeFile("h.tif", t.bytes()));
    qmk::test::DebugCapture log;
    TiffData d;
    QVERIFY(!d.load("h.tif", nullptr));
    QCOMPARE(d.pixelType, 4);
    QVERIFY(d.rows.isEmpty());
    QVERIFY2(log.contains(QStringLiteral("Can't read \"h.tif\" strip %1 has no data in the file").arg(strip)),
             qPrintable(log.lines().join('\n')));

    // The same strips where the file holds them.
    t.stripOffsets = rowsPerStrip ? QVector<uint32_t>{8, 16} : QVector<uint32_t>{8};
    t.stripByteCounts = rowsPerStrip ? QVector<uint32_t>{8, 8} : QVector<uint32_t>{16};
    QVERIFY(writeFile("h.tif", t.bytes()));
    QVERIFY(d.load("h.tif", nullptr));
    QCOMPARE(d.pixelAt(0, 0), 0.0);
    QCOMPARE(d.pixelAt(3, 1), 700.0);
}

// A ramp of w x h samples (ramp(w, h, 557)) written by libtiff in strips of rowsPerStrip rows (0: one
// strip), stored in order or with each pair of strips swapped in the file (1, 0, 3, 2, ...).
struct RampTiff {
    QString mode = "wl";
    int width = 9;
    int height = 11;
    int rowsPerStrip = 0;
    bool swapped = false;
    int fillOrder = FILLORDER_MSB2LSB;
    int compression = COMPRESSION_NONE;

    QVector<uint16_t> samples() const { return ramp(width, height, 557); }

    bool write(const char *name) const
    {
        const QVector<uint16_t> s = samples();
        TIFF *tif = TIFFOpen(name, qPrintable(mode));
        if (!tif)
            return false;
        const int rps = rowsPerStrip > 0 ? rowsPerStrip : height;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
        const int strips = (height + rps - 1) / rps;
        bool ok = true;
        for (int k = 0; k < strips; ++k) {
            const int strip = swapped && (k ^ 1) < strips ? k ^ 1 : k;
            const int rows = std::min(rps, height - strip * rps);
            QVector<uint16_t> part = s.mid(strip * rps * width, rows * width);
            ok = ok &&
                 TIFFWriteEncodedStrip(tif, uint32_t(strip), part.data(), tmsize_t(part.size()) * 2) >= 0;
        }
        TIFFClose(tif);
        return ok;
    }
};

// Strips of a few rows each, the last one short, in either byte order and compressed, and single strips
// that libtiff cuts into strips of a few kB, which are read in runs of many: every row lands in its place,
// rows of an odd width across the runs' ends, and strips whose bytes libtiff changes (bits reversed, bytes
// swapped) or finds elsewhere (strips not stored in order) read as libtiff reads them.
void TestImageReaders::tiffStripsOfSeveralRows_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rowsPerStrip");
    QTest::addColumn<bool>("swapped");
    QTest::addColumn<int>("fillOrder");
    const int none = COMPRESSION_NONE;
    const int msb = FILLORDER_MSB2LSB;
    QTest::newRow("II, 3 rows a strip") << "wl" << none << 9 << 11 << 3 << false << msb;
    QTest::newRow("MM, 2 rows a strip") << "wb" << none << 9 << 11 << 2 << false << msb;
    QTest::newRow("LZW, 4 rows a strip") << "wl" << COMPRESSION_LZW << 9 << 11 << 4 << false << msb;
    QTest::newRow("II, one strip of odd width") << "wl" << none << 1031 << 301 << 0 << false << msb;
    QTest::newRow("II, one strip cut into rows") << "wl" << none << 5000 << 150 << 0 << false << msb;
    QTest::newRow("MM, one strip") << "wb" << none << 1031 << 301 << 0 << false << msb;
    QTest::newRow("II, bits reversed") << "wl" << none << 1031 << 301 << 0 << false << FILLORDER_LSB2MSB;
    QTest::newRow("II, strips in order") << "wl" << none << 777 << 403 << 37 << false << msb;
    QTest::newRow("II, strips stored in swapped pairs") << "wl" << none << 777 << 403 << 37 << true << msb;
}

void TestImageReaders::tiffStripsOfSeveralRows()
{
    RampTiff t;
    QFETCH(QString, mode);
    t.mode = mode;
    QFETCH(int, compression);
    t.compression = compression;
    QFETCH(int, width);
    t.width = width;
    QFETCH(int, height);
    t.height = height;
    QFETCH(int, rowsPerStrip);
    t.rowsPerStrip = rowsPerStrip;
    QFETCH(bool, swapped);
    t.swapped = swapped;
    QFETCH(int, fillOrder);
    t.fillOrder = fillOrder;
    QVERIFY(t.write("m.tif"));
    const QVector<uint16_t> s = t.samples();
    TiffData d;
    QVERIFY(d.load("m.tif", nullptr));
    QCOMPARE(d.width, width);
    QCOMPARE(d.height, height);
    for (int y = 0; y < height; ++y) {
        const auto *row = static_cast<const uint16_t *>(d.rows[y]);
        QVERIFY2(std::equal(row, row + width, s.cbegin() + y * width), qPrintable(QString::number(y)));
    }
    QCOMPARE(d.min, double(*std::min_element(s.cbegin(), s.cend())));
    QCOMPARE(d.max, double(*std::max_element(s.cbegin(), s.cend())));
}

// A strip whose offset lies beyond the file's end, after strips read in one run: the load fails at the
// strip's first row, as libtiff's own read of the strip fails.
void TestImageReaders::tiffStripBeyondTheFileFailsAtItsRow()
{
    RampTiff t;
    t.width = 600;
    t.height = 40;
    t.rowsPerStrip = 8;
    QVERIFY(t.write("b.tif"));
    QByteArray bytes;
    {
        QFile f("b.tif");
        QVERIFY(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    // The strip offsets are the one run of five values 8 + k * 9600 in the file: the fourth is moved away.
    QByteArray offsets;
    for (uint32_t k = 0; k < 5; ++k) {
        char b[4];
        qToLittleEndian<quint32>(8 + k * uint32_t(t.width * t.rowsPerStrip * 2), b);
        offsets.append(b, 4);
    }
    const int at = bytes.indexOf(offsets);
    QVERIFY(at > 0);
    qToLittleEndian<quint32>(0x7ffff000u, bytes.data() + at + 12);
    QVERIFY(writeFile("b.tif", bytes));
    qmk::test::DebugCapture log;
    TiffData d;
    QVERIFY(!d.load("b.tif", nullptr));
    QCOMPARE(d.pixelType, 4);
    QVERIFY(d.rows.isEmpty());
    // The strip's bytes are missing, not unreadable: libtiff's words are the reason.
    QVERIFY2(log.lines().size() == 1 &&
                 log.contains("Error on reading TIFF row 24 \"b.tif\" Read error at scanline"),
             qPrintable(log.lines().join('\n')));
}

void TestImageReaders::tiffRowThatCannotBeReadFailsTheLoad()
{
    Tiff t;
    t.width = 8;
    t.height = 8;
    t.compression = 32773; // PackBits: a strip that ends after two bytes of the first row
    t.pixels = QByteArray("\x01\x05\x06", 3);
    QVERIFY(writeFile("s.tif", t.bytes()));
    TiffData d;
    qmk::test::DebugCapture stripLog;
    QVERIFY(!d.load("s.tif", nullptr));
    QVERIFY(d.rows.isEmpty());
    QCOMPARE(d.pixelType, 4);
    QVERIFY(stripLog.contains("Error on reading TIFF row 0 \"s.tif\" Not enough data for scanline 0"));

    // A header claiming a 60000 x 60000 uncompressed image in a file of a few hundred bytes.
    Tiff big;
    big.width = 60000;
    big.height = 60000;
    big.samples16(ramp(8, 8));
    QVERIFY(writeFile("big.tif", big.bytes()));
    qmk::test::DebugCapture log;
    QVERIFY(!d.load("big.tif", nullptr));
    QVERIFY(log.contains("Image size out of range"));

    // Compressed, so the file size proves nothing: one pixel wide but 200 million rows tall would
    // ask for gigabytes of row table.
    Tiff tall;
    tall.width = 1;
    tall.height = 200000000;
    tall.compression = 32773;
    tall.pixels = QByteArray("\x01\x05\x06", 3);
    QVERIFY(writeFile("tall.tif", tall.bytes()));
    qmk::test::DebugCapture tallLog;
    QVERIFY(!d.load("tall.tif", nullptr));
    QVERIFY(tallLog.contains("Image size out of range"));
    QVERIFY(d.rows.isEmpty());
}

// An uncompressed file that cannot hold its pixels is refused for that, not for its size.
void TestImageReaders::tiffShorterThanItsPixels_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("cut off") << true;
    QTest::newRow("without strips") << false;
}

void TestImageReaders::tiffShorterThanItsPixels()
{
    QFETCH(bool, cut);
    Tiff t;
    t.width = 64;
    t.height = 64;
    if (cut)
        t.pixels = QByteArray(4000, 'p'); // the strips' bytes as far as the file goes
    QVERIFY(writeFile("short.tif", t.bytes()));
    qmk::test::DebugCapture log;
    TiffData d;
    QVERIFY(!d.load("short.tif", nullptr));
    QCOMPARE(d.pixelType, 4);
    QVERIFY(!log.contains("Image size out of range"));
    QVERIFY2(oneLineHolds(log, {"TIFF file shorter than its pixels", "64 x 64 take 8192 bytes, the file has",
                                "short.tif"}),
             qPrintable(log.lines().join('\n')));
}

// A read error inside the file fails the load with one line that names the file and the reason, whether it
// strikes the directory, the strips read in runs (II) or those libtiff reads itself (MM, bytes swapped).
void TestImageReaders::tiffReadErrorNamesItsReason_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("inPixels");
    QTest::addColumn<QString>("said");
    QTest::newRow("in the directory") << false << false << "Can not open TIFF";
    QTest::newRow("in strips read in runs") << false << true << "Error on reading TIFF row";
    QTest::newRow("in strips libtiff reads") << true << true << "Error on reading TIFF row";
}

void TestImageReaders::tiffReadErrorNamesItsReason()
{
    QFETCH(bool, bigEndian);
    QFETCH(bool, inPixels);
    QFETCH(QString, said);
    Tiff t;
    t.bigEndian = bigEndian;
    t.width = 64;
    t.height = 64;
    t.directoryFirst = true; // the pixels last, so that a fault in them leaves the directory readable
    t.samples16(ramp(64, 64));
    const QByteArray bytes = t.bytes();
    QVERIFY(writeFile("f.tif", bytes));
    qmk::test::DebugCapture log;
    setReadFault("f.tif", inPixels ? bytes.size() - 4000 : 20);
    TiffData d;
    const bool loaded = d.load("f.tif", nullptr);
    setReadFault(QString(), -1);
    QVERIFY(!loaded);
    QCOMPARE(d.pixelType, 4);
    QVERIFY(d.rows.isEmpty());
    QVERIFY2(log.lines().size() == 1 && oneLineHolds(log, {said, "\"f.tif\" Input/output error"}),
             qPrintable(log.lines().join('\n')));
    QCOMPARE(oneLineHolds(log, {"Error on reading TIFF row", "f.tif"}), inPixels);

    QVERIFY(d.load("f.tif", nullptr));
    QCOMPARE(d.pixelAt(63, 63), 4095.0);
}

void TestImageReaders::nonAsciiPathIsRead()
{
    Tiff t;
    t.width = 2;
    t.height = 2;
    t.samples16({1, 2, 3, 4});
    const QString name = QString::fromUtf8("Probe-\xc3\xa9\xe6\xb8\xac\xe5\xae\x9a.tif");
    QVERIFY(writeFile(name, t.bytes()));
    TiffData d;
    QVERIFY(d.load(name, nullptr));
    QCOMPARE(d.pixelAt(1, 1), 4.0);
}

void TestImageReaders::imgComment_data()
{
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<double>("ms");
    QTest::addColumn<int>("bytesPerPixel");
    QTest::addColumn<bool>("assumed"); // a line names the file and the exposure assumed
    QTest::newRow("ms and 4 bytes") << QByteArray("ExposureTime=200 ms,BytesPerPixel=4") << 200.0 << 4
                                    << false;
    QTest::newRow("bare number is seconds") << QByteArray("Prop=1,ExposureTime=0.5") << 500.0 << 2 << false;
    QTest::newRow("s") << QByteArray("ExposureTime=2 s,") << 2000.0 << 2 << false;
    QTest::newRow("us") << QByteArray("ExposureTime=50 us") << 0.05 << 2 << false;
    QTest::newRow("unknown unit is ms") << QByteArray("ExposureTime=3 min") << 3.0 << 2 << false;
    QTest::newRow("empty comment") << QByteArray() << 100.0 << 2 << false;
    QTest::newRow("2 bytes stated") << QByteArray("BytesPerPixel= 2 ") << 100.0 << 2 << false;
    QTest::newRow("negative is absent") << QByteArray("ExposureTime=-1 s") << 100.0 << 2 << true;
    QTest::newRow("zero is absent") << QByteArray("ExposureTime=0") << 100.0 << 2 << true;
    QTest::newRow("not a number is absent") << QByteArray("ExposureTime=abc ms") << 100.0 << 2 << true;
    QTest::newRow("infinite is absent") << QByteArray("ExposureTime=inf") << 100.0 << 2 << true;
    // The comment is its L bytes, never the pixels after them (the first pixel's low byte is "0"): every CR
    // in it is dropped, so a CR LF ends a line as a LF does.
    QTest::newRow("CR inside a value is dropped")
        << QByteArray("ExposureTime=2\r00 ms") << 200.0 << 2 << false;
    QTest::newRow("CR LF line ends") << QByteArray("BytesPerPixel=4,\r\nExposureTime=3\r\n") << 3000.0 << 4
                                     << false;
    QTest::newRow("exposure at the end of a CR LF comment")
        << QByteArray("Prop=1,\r\nExposureTime=0.5\r\n") << 500.0 << 2 << false;
    QTest::newRow("bytes per pixel at the end of a CR LF comment")
        << QByteArray("ExposureTime=200 ms,\r\nBytesPerPixel=4\r\n") << 200.0 << 4 << false;
}

void TestImageReaders::imgComment()
{
    QFETCH(QByteArray, comment);
    QFETCH(double, ms);
    QFETCH(int, bytesPerPixel);
    QFETCH(bool, assumed);
    QVector<uint32_t> samples = wide(ramp(3, 2));
    samples[0] = '0';
    QVERIFY(writeFile("c.img", img(3, 2, comment, samples, bytesPerPixel)));
    TiffData d;
    QCOMPARE(d.readImgHeader("c.img"), 64 + comment.size());
    qmk::test::DebugCapture log;
    const int errors = qmk::errorLineCount();
    QVERIFY(d.load("c.img", nullptr));
    QCOMPARE(oneLineHolds(log, {"Exposure time not read, 100 ms assumed", "c.img"}), assumed);
    // Nothing here uses the time: a note.
    QCOMPARE(qmk::errorLineCount(), errors);
    QCOMPARE(d.exposureAssumed, assumed);
    QCOMPARE(d.exposureMs, ms);
    QCOMPARE(int(d.bytesPerPixel), bytesPerPixel);
    QCOMPARE(d.pixelType, bytesPerPixel == 4 ? 2 : 1);
    QCOMPARE(d.pixelAt(0, 0), 48.0);
    QCOMPARE(d.pixelAt(2, 1), 5.0);
}

// A pixel size the file states and the reader does not know is refused, in every build, not read as 16-bit.
void TestImageReaders::imgPixelSizeNeitherTwoNorFourIsRefused_data()
{
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QString>("value");
    QTest::newRow("3") << QByteArray("BytesPerPixel=3") << "3";
    QTest::newRow("empty") << QByteArray("ExposureTime=1,BytesPerPixel=") << "";
    QTest::newRow("empty before a comma") << QByteArray("BytesPerPixel=,ExposureTime=1") << "";
    QTest::newRow("a word") << QByteArray("BytesPerPixel=four") << "four";
    QTest::newRow("8") << QByteArray("BytesPerPixel=8") << "8";
}

void TestImageReaders::imgPixelSizeNeitherTwoNorFourIsRefused()
{
    QFETCH(QByteArray, comment);
    QFETCH(QString, value);
    // Enough pixel bytes for 2 bytes a pixel and for 4.
    QVERIFY(writeFile("b.img", img(3, 2, comment, wide(ramp(3, 4)))));
    for (const int date : {qmk::Build::current().date, 20231017, 20231010, 20231005}) {
        qmk::test::DebugCapture log;
        TiffData d;
        QVERIFY(!d.load("b.img", nullptr, ImageReadOptions::snapshot(nullptr, qmk::Build{date})));
        QCOMPARE(d.pixelType, 4);
        QVERIFY(d.rows.isEmpty());
        QVERIFY2(
            log.contains(
                QStringLiteral("Can't read \"b.img\" its BytesPerPixel=%1 is neither 2 nor 4").arg(value)),
            qPrintable(log.lines().join('\n')));
    }
}

// Pixels that, as the header places them, end before the file does are read, and the bytes left over are
// said: real files may carry more after them (scaling tables), a wrong comment length also leaves some.
void TestImageReaders::imgBytesAfterThePixelsAreSaid_data()
{
    QTest::addColumn<int>("lengthShort"); // the header's comment length less the comment's own
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("left");
    QTest::newRow("pixels to the end") << 0 << QByteArray() << 0;
    QTest::newRow("a table after the pixels") << 0 << QByteArray(100, 't') << 100;
    QTest::newRow("comment length 4 short") << 4 << QByteArray() << 4;
}

void TestImageReaders::imgBytesAfterThePixelsAreSaid()
{
    QFETCH(int, lengthShort);
    QFETCH(QByteArray, after);
    QFETCH(int, left);
    const QByteArray comment = "ExposureTime=2 s,Note=abcd";
    QByteArray bytes = img(3, 2, comment, wide(ramp(3, 2, 1000))) + after;
    qToLittleEndian<quint16>(quint16(comment.size() - lengthShort), bytes.data() + 2);
    QVERIFY(writeFile("t.img", bytes));
    qmk::test::DebugCapture log;
    const int errors = qmk::errorLineCount();
    TiffData d;
    QVERIFY(d.load("t.img", nullptr));
    // A comment length 4 short reads the comment's last bytes as the first pixels.
    QCOMPARE(d.pixelAt(0, 0), lengthShort ? double(qFromLittleEndian<quint16>("ab")) : 0.0);
    QCOMPARE(
        log.contains(QStringLiteral("IMG file holds bytes after its pixels \"t.img\" %1 bytes").arg(left)),
        left > 0);
    QCOMPARE(qmk::errorLineCount(), errors); // a note
    QCOMPARE(log.contains("bytes after its pixels"), left > 0);
}

void TestImageReaders::imgPixelsAndOffsets()
{
    const QVector<uint32_t> s = {0, 70000, 4000000000u, 5, 6, 7};
    QVERIFY(writeFile("p.img", img(3, 2, "BytesPerPixel=4", s, 4, 12, 34)));
    TiffData d;
    QCOMPARE(d.readImgHeader("p.img"), 64 + 15);
    QCOMPARE(d.xOffset, 12);
    QCOMPARE(d.yOffset, 34);
    QVERIFY(d.load("p.img", nullptr));
    QCOMPARE(d.pixelAt(1, 0), 70000.0);
    QCOMPARE(d.pixelAt(2, 0), 4000000000.0);
    QCOMPARE(d.max, 4000000000.0);
    QCOMPARE(d.min, 0.0);
    QCOMPARE(d.fileName, QString("p.img"));
}

void TestImageReaders::imgShortOrLyingFileIsRefused_data()
{
    QTest::addColumn<int>("bytesPerPixel");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("cut");
    QTest::addColumn<QString>("message");
    QTest::newRow("one byte short, 2 bytes") << 2 << 4 << 3 << 1 << "Error on reading (3)";
    QTest::newRow("one byte short, 4 bytes") << 4 << 4 << 3 << 1 << "Error on reading (2)";
    QTest::newRow("65535 x 65535 header") << 4 << 65535 << 65535 << 0 << "Error on reading (2)";
}

void TestImageReaders::imgShortOrLyingFileIsRefused()
{
    QFETCH(int, bytesPerPixel);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, cut);
    QFETCH(QString, message);
    QByteArray bytes =
        img(width, height, bytesPerPixel == 4 ? "BytesPerPixel=4" : "", wide(ramp(4, 3)), bytesPerPixel);
    bytes.chop(cut);
    QVERIFY(writeFile("s.img", bytes));
    qmk::test::DebugCapture log;
    const int errors = qmk::errorLineCount();
    TiffData d;
    QVERIFY(!d.load("s.img", nullptr));
    // One line, which names the file.
    QCOMPARE(qmk::errorLineCount() - errors, 1);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("%1 \"s.img\" invalid file size. expected (h,w) = %2 %3")
                                          .arg(message)
                                          .arg(height)
                                          .arg(width)});
    QCOMPARE(d.pixelType, 4);
    QVERIFY(d.rows.isEmpty());
}

// A read error is the cause of a failed pixel read: the file's size is not blamed.
void TestImageReaders::imgPixelReadErrorNamesOnlyItsCause()
{
    QVERIFY(writeFile("e.img", img(32, 32, "", wide(ramp(32, 32)))));
    qmk::test::DebugCapture log;
    setReadFault("e.img", 64 + 100);
    TiffData d;
    const bool loaded = d.load("e.img", nullptr);
    setReadFault(QString(), -1);
    QVERIFY(!loaded);
    QCOMPARE(d.pixelType, 4);
    QCOMPARE(log.lines(), QStringList{"Error on reading (3) \"e.img\" Input/output error"});
}

void TestImageReaders::recordReadAgainDropsItsOldRows()
{
    QVERIFY(writeFile("small.img", img(2, 2, "", {1, 2, 3, 4})));
    QVERIFY(writeFile("big.img", img(50, 40, "", QVector<uint32_t>(100, 1))));
    QVERIFY(writeFile("junk.dat", QByteArray(20, 'j')));
    TiffData d;
    for (const char *second : {"big.img", "junk.dat"}) {
        QVERIFY(d.load("small.img", nullptr));
        QVERIFY(!d.load(second, nullptr));
        QCOMPARE(d.pixelType, 4);
        QVERIFY(d.rows.isEmpty());
        QCOMPARE(d.sumAround(25, 20, 25, 20), 0.0);
    }
}

// An image without pixels would become a stack's first image and shut out every real one: it is refused as
// TIFF images of such sizes are.
void TestImageReaders::imgWithoutPixelsIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("size");
    QTest::newRow("header only, 0 x 0") << img(0, 0, "", {}) << "0 0";
    QTest::newRow("height 0") << img(5, 0, "", {}) << "5 0";
    QTest::newRow("width 0, rows of nothing") << img(0, 4, "BytesPerPixel=4", {}, 4) << "0 4";
}

void TestImageReaders::imgWithoutPixelsIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, size);
    QVERIFY(writeFile("z.img", bytes));
    qmk::test::DebugCapture log;
    TiffData d;
    QVERIFY(!d.load("z.img", nullptr));
    QCOMPARE(d.pixelType, 4);
    QVERIFY(d.rows.isEmpty());
    QVERIFY2(log.contains("Image size out of range \"z.img\" " + size), qPrintable(log.lines().join('\n')));
}

void TestImageReaders::imgHeaderOfFewBytes()
{
    QVERIFY(writeFile("h.img", QByteArray("IM\x05\x00\x03", 5) + QByteArray(10, 'x')));
    qmk::test::DebugCapture log;
    QCOMPARE(TiffData().readImgHeader("h.img"), 64 + 5);
    QVERIFY(writeFile("h.img", QByteArray("IM\x05\x00\x03\x00\x02", 7)));
    QCOMPARE(TiffData().readImgHeader("h.img"), 0);
    QVERIFY(log.contains("Error on reading (4) \"h.img\" the file holds fewer than 12 bytes"));
}

void TestImageReaders::imgHeaderOfEarlierBuilds_data()
{
    QTest::addColumn<int>("buildDate");
    QTest::addColumn<int>("xOffset");
    QTest::addColumn<double>("ms");
    QTest::newRow("current") << qmk::Build::current().date << 12 << 250.0;
    QTest::newRow("2023-10-17: no offsets") << 20231017 << 0 << 250.0;
    QTest::newRow("2023-10-10: no exposure") << 20231010 << 0 << 100.0;
    QTest::newRow("2023-10-05") << 20231005 << 0 << 100.0;
}

void TestImageReaders::imgHeaderOfEarlierBuilds()
{
    QFETCH(int, buildDate);
    QFETCH(int, xOffset);
    QFETCH(double, ms);
    // "Prop_ImageWidth=" disagrees with the header: the header's size counts.
    QVERIFY(writeFile("o.img", img(3, 2, "Prop_ImageWidth=9,ExposureTime=0.25", wide(ramp(3, 2)), 2, 12, 7)));
    TiffData d;
    QVERIFY(d.load("o.img", nullptr, ImageReadOptions::snapshot(nullptr, qmk::Build{buildDate})));
    QCOMPARE(d.xOffset, xOffset);
    QCOMPARE(d.width, 3);
    QCOMPARE(d.exposureMs, ms);
    QCOMPARE(d.pixelAt(0, 1), 3.0);
}

void TestImageReaders::vkdnImage()
{
    QStringList values;
    for (int i = 0; i < 12; ++i)
        values << QString::number(i * 0.01);
    values[3] = "-0.01";
    values[5] = "1e300";
    QVERIFY(writeFile("v.dat", vkdn(10, 14, 0, 3, values)));
    qmk::test::DebugCapture log;
    TiffData d;
    QVERIFY(d.load("v.dat", nullptr));
    QVERIFY(log.contains("ksv"));
    QVERIFY(log.contains("rrr"));
    QCOMPARE(d.width, 4);
    QCOMPARE(d.height, 3);
    QCOMPARE(d.pixelType, 3);
    QCOMPARE(d.pixelAt(1, 0), double(float(0.01 * 500)));
    QCOMPARE(d.pixelAt(2, 0), double(float(0.02 * 500)));
    QCOMPARE(d.pixelAt(3, 0), 0.0);          // negative
    QVERIFY(std::isfinite(d.pixelAt(1, 1))); // beyond float: clamped, not infinite
    QCOMPARE(d.pixelAt(2, 2), double(float(0.10 * 500)));
    QCOMPARE(d.pixelAt(3, 2), double(float(0.11 * 500)));
    QCOMPARE(d.exposureMs, 100.0);

    // A mark of UTF-8 in front and blank lines (of nothing, blanks or tabs) anywhere are taken.
    QByteArray marked = "\xEF\xBB\xBF" + vkdn(10, 14, 0, 3, values);
    marked.replace("# RANGE_X1", "\n# RANGE_X1");
    marked.replace("0 1 0.07\n", "0 1 0.07\n \t\n\n");
    marked += "\n";
    QVERIFY(writeFile("marked.dat", marked));
    const int errors = qmk::errorLineCount();
    TiffData m;
    QVERIFY(m.load("marked.dat", nullptr));
    QCOMPARE(qmk::errorLineCount(), errors);
    QCOMPARE(m.width, 4);
    QCOMPARE(m.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            QCOMPARE(m.pixelAt(x, y), d.pixelAt(x, y));
}

// A value that is not a number refuses the image in one line that names the file and the line.
void TestImageReaders::vkdnValueThatIsNoNumber_data()
{
    QTest::addColumn<QString>("value");
    for (const char *v : {"nan", "inf", "-inf", "abc", "1,5", "0x10"})
        QTest::newRow(v) << QString(v);
}

void TestImageReaders::vkdnValueThatIsNoNumber()
{
    QFETCH(QString, value);
    // The third value, on the eighth line.
    QVERIFY(writeFile("n.dat", vkdn(0, 2, 0, 2, {"0.1", "0.2", value, "0.4"})));
    qmk::test::DebugCapture log;
    const int errors = qmk::errorLineCount();
    TiffData d;
    QVERIFY(!d.load("n.dat", nullptr));
    QCOMPARE(d.pixelType, 4);
    QVERIFY(d.rows.isEmpty());
    QCOMPARE(qmk::errorLineCount() - errors, 1);
    QCOMPARE(log.lines().filter("n.dat"),
             QStringList{
                 QStringLiteral("Can't read \"n.dat\" line 8: its value \"%1\" is not a number").arg(value)});
}

void TestImageReaders::vkdnRefusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("width 0") << vkdn(4, 4, 0, 3, {"1", "2"}) << "rrr";
    QTest::newRow("negative height") << vkdn(0, 4, 3, 0, {"1", "2"}) << "rrr";
    QTest::newRow("five lines asking for gigabytes")
        << vkdn(0, 100000, 0, 100000, {"1"}) << "Image size out of range";
    QTest::newRow("ranges beyond int")
        << vkdn(0, 2000000000, 0, 2000000000, {"1"}) << "Image size out of range";
    const QString endless(kMaxTextLineChars + 1, '1');
    QTest::newRow("endless header line")
        << QByteArray("#VKDN-CTImg\n# " + endless.toLatin1()) << "a line longer than";
    QTest::newRow("endless pixel line") << vkdn(0, 2, 0, 1, {"1", endless}) << "a line longer than";
    // Values the file does not hold are no pixels of 0.
    QStringList lines;
    for (int i = 0; i < 45; ++i)
        lines << "0.5";
    QTest::newRow("cut after 45 of 256 lines")
        << vkdn(0, 16, 0, 16, lines) << "Can't read \"r.dat\" holds 45 of 16 x 16 values";
    QTest::newRow("whole header over too few bytes")
        << vkdn(0, 16, 0, 16, {}) << "Can't read \"r.dat\" holds 0 of 16 x 16 values";
    QTest::newRow("the largest size over a few bytes")
        << vkdn(0, 16384, 0, 16384, {"1"}) << "Can't read \"r.dat\" holds 1 of 16384 x 16384 values";
    QTest::newRow("a line without its value")
        << (vkdn(0, 2, 0, 2, {"1", "2"}) + "7 7\n8 8 4\n")
        << "Can't read \"r.dat\" line 8 holds no value (3 of 2 x 2 values)";
}

void TestImageReaders::vkdnRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QVERIFY(writeFile("r.dat", bytes));
    qmk::test::DebugCapture log;
    TiffData d;
    QVERIFY(!d.load("r.dat", nullptr));
    QVERIFY(log.contains(message));
    QCOMPARE(d.pixelType, 4);
    QVERIFY(d.rows.isEmpty());
    // A header refused gives the record no size.
    if (!QByteArray(QTest::currentDataTag()).contains("pixel") && !message.startsWith("Can't read"))
        QCOMPARE(d.width, 0);
}

QMK_TEST_GUILESS_MAIN(TestImageReaders)
#include "tst_imagereaders.moc"

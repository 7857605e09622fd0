/*
 * Checks the TIFF writer by writing 16-bit maps, flat and dark files and RGB pictures to relative
 * names, then reading them back. Most tests read with the small classic-TIFF parser defined here;
 * one also reads with the program's own TiffData, and the RGB test uses a helper from the test
 * support. Other tests check what the writer leaves on disk: no file for refused sizes or failed
 * opens, the old file kept when the disk fills, links and permission bits kept, and character
 * devices written in place. Several checks list the current directory, so they hold only while it
 * contains nothing but what the test made.
 */
#include "images/tiffwriter.h"

#include "images/tiffdata.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QtEndian>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// A reader of classic TIFF written here, independent of libtiff: the first directory's tags (arrays
// of SHORT or LONG) and the concatenated strips.
struct ParsedTiff {
    bool ok = false;
    QMap<int, QVector<quint32>> tags;
    QVector<quint16> samples;
};

// Reads the whole file. The byte order comes from a leading "MM", else little-endian, and the
// magic 42 must follow. Only the first directory's 12-byte entries are read, as tag, type, count,
// then value or offset. Reads past the end give 0 rather than failing. ok stays false for an
// unopenable or short file, a wrong magic, or strip offset and count lists of different lengths.
ParsedTiff parse(const QString &name)
{
    ParsedTiff t;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    const QByteArray b = f.readAll();
    if (b.size() < 8)
        return t;
    const bool be = b.startsWith("MM");
    auto u16 = [&](qint64 at) {
        return at + 2 <= b.size() ? (be ? qFromBigEndian<quint16>(b.constData() + at)
                                        : qFromLittleEndian<quint16>(b.constData() + at))
                                  : quint16(0);
    };
    auto u32 = [&](qint64 at) {
        return at + 4 <= b.size() ? (be ? qFromBigEndian<quint32>(b.constData() + at)
                                        : qFromLittleEndian<quint32>(b.constData() + at))
                                  : quint32(0);
    };
    if (u16(2) != 42)
        return t;
    const quint32 ifd = u32(4);
    const int n = u16(ifd);
    for (int i = 0; i < n; ++i) {
        const qint64 e = ifd + 2 + 12 * i;
        const int type = u16(e + 2);
        const quint32 count = u32(e + 4);
        // Type 3 is SHORT (two bytes); every other type is read as four-byte LONG.
        const int size = type == 3 ? 2 : 4;
        // Values fit in the entry itself when they take at most four bytes: one SHORT of
        // RowsPerStrip sits at e + 8, while three LONG strip offsets (12 bytes) sit at the offset
        // stored there.
        const qint64 at = count * size <= 4 ? e + 8 : u32(e + 8);
        QVector<quint32> values;
        // The cap keeps a corrupt count from reading without bound.
        for (quint32 k = 0; k < count && k < 100000; ++k)
            values.append(type == 3 ? u16(at + 2 * k) : u32(at + 4 * k));
        t.tags.insert(u16(e), values);
    }
    // 273 is StripOffsets and 279 StripByteCounts. Each strip is read as 16-bit samples at every
    // even byte position below its count, so an 18-byte strip gives 9 samples.
    const QVector<quint32> offsets = t.tags.value(273);
    const QVector<quint32> counts = t.tags.value(279);
    if (offsets.size() != counts.size())
        return t;
    for (int s = 0; s < offsets.size(); ++s)
        for (quint32 k = 0; k + 1 < counts[s] + 1; k += 2)
            t.samples.append(u16(qint64(offsets[s]) + k));
    t.ok = true;
    return t;
}

// Sample i is i * 7919 mod 65536, e.g. 7919 for i = 1 and 5735 for i = 9, so neighbouring samples
// differ and a shifted or swapped strip shows in a comparison.
QVector<quint16> pattern(int w, int h)
{
    QVector<quint16> v(w * h);
    for (int i = 0; i < v.size(); ++i)
        v[i] = quint16(i * 7919 % 65536);
    return v;
}

} // namespace

class TestTiffWriter : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void writesStripsOfWidthRows_data();
    void writesStripsOfWidthRows();
    void refusedSizes_data();
    void refusedSizes();
    void heightZeroWritesNoStrip();
    void flatAndDark();
    void nonAsciiPath();
    void openFailuresSayWhy_data();
    void openFailuresSayWhy();
    void rgbPicture();
    void fullDiskKeepsTheOldFile();
    void linkKeptAndBitsKept();
    void deviceWrittenInPlace_data();
    void deviceWrittenInPlace();
};

void TestTiffWriter::writesStripsOfWidthRows_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QVector<quint32>>("stripCounts");
    // RowsPerStrip equals the width, so 100 x 300 gives strips of 100 rows, 100 * 100 * 2 = 20000
    // bytes each. At 300 x 100 one strip of 60000 bytes covers all rows. At 3 x 7, two 3-row
    // strips of 18 bytes are followed by one row of 6 bytes.
    QTest::newRow("100 x 300: three strips") << 100 << 300 << QVector<quint32>{20000, 20000, 20000};
    QTest::newRow("300 x 100: one strip") << 300 << 100 << QVector<quint32>{60000};
    QTest::newRow("3 x 7: a short last strip") << 3 << 7 << QVector<quint32>{18, 18, 6};
}

void TestTiffWriter::writesStripsOfWidthRows()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QVector<quint32>, stripCounts);
    const QVector<quint16> data = pattern(width, height);
    QVERIFY(TiffWriter().write16("m.tif", width, height, data.constData()));

    const ParsedTiff t = parse("m.tif");
    QVERIFY(t.ok);
    // Standard tags: width, length, 16 bits per sample, no compression, BlackIsZero, top-left
    // orientation, one sample per pixel, RowsPerStrip, chunky planes. SampleFormat (339) is left
    // out.
    QCOMPARE(t.tags.value(256), QVector<quint32>{quint32(width)});
    QCOMPARE(t.tags.value(257), QVector<quint32>{quint32(height)});
    QCOMPARE(t.tags.value(258), QVector<quint32>{16});
    QCOMPARE(t.tags.value(259), QVector<quint32>{1});
    QCOMPARE(t.tags.value(262), QVector<quint32>{1});
    QCOMPARE(t.tags.value(274), QVector<quint32>{1});
    QCOMPARE(t.tags.value(277), QVector<quint32>{1});
    QCOMPARE(t.tags.value(278), QVector<quint32>{quint32(width)});
    QCOMPARE(t.tags.value(284), QVector<quint32>{1});
    QVERIFY(!t.tags.contains(339));
    QCOMPARE(t.tags.value(279), stripCounts);
    QCOMPARE(t.samples, data);

    // And through the program's own reader.
    TiffData d;
    QVERIFY(d.load("m.tif", nullptr));
    QCOMPARE(d.width, width);
    // Every third row and fifth column, compared as the reader's double values.
    for (int y = 0; y < height; y += 3)
        for (int x = 0; x < width; x += 5)
            QCOMPARE(d.pixelAt(x, y), double(data[y * width + x]));
}

void TestTiffWriter::refusedSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("width 0 (RowsPerStrip 0)") << 0 << 5;
    QTest::newRow("negative height") << 4 << -1;
    QTest::newRow("beyond the cap") << 70000 << 70000;
}

void TestTiffWriter::refusedSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    // Sixteen samples are enough, since every size here must be refused before any pixel is read.
    const QVector<quint16> data(16, 1);
    QVERIFY(!TiffWriter().write16("bad.tif", width, height, data.constData()));
    // A refused size leaves no file from write16 nor from writeFlat.
    QVERIFY(!QFile::exists("bad.tif"));
    TiffWriter().writeFlat("flat.dat", width, height);
    QVERIFY(!QFile::exists("flat.dat"));
}

void TestTiffWriter::heightZeroWritesNoStrip()
{
    // No data pointer is needed when there are no rows to write.
    QVERIFY(TiffWriter().write16("h0.tif", 5, 0, nullptr));
    QVERIFY(parse("h0.tif").samples.isEmpty());
}

void TestTiffWriter::flatAndDark()
{
    TiffWriter w;
    w.writeFlat("flat.dat", 4, 2);
    w.writeDark("dark.dat", 4, 2);
    // 4 x 2 gives 8 samples: all ones for flat, all zeros for dark.
    QCOMPARE(parse("flat.dat").samples, QVector<quint16>(8, 1));
    QCOMPARE(parse("dark.dat").samples, QVector<quint16>(8, 0));
}

void TestTiffWriter::nonAsciiPath()
{
    // The name's non-ASCII characters are given as UTF-8 escapes.
    const QString name = QString::fromUtf8("Karte-\xc3\xa4\xe5\x9c\xb0\xe5\x9b\xb3.tif");
    const QVector<quint16> data = pattern(3, 3);
    QVERIFY(TiffWriter().write16(name, 3, 3, data.constData()));
    QCOMPARE(parse(name).samples, data);
}

// A file that cannot be made is named with the reason as the text saves name it, and nothing is written.
void TestTiffWriter::openFailuresSayWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "no/such/dir/x.tif"
                                    << "No such file or directory";
    QTest::newRow("NUL in the name") << QStringLiteral("x") + QChar(0) + QStringLiteral(".tif")
                                     << "the name holds a NUL character";
}

void TestTiffWriter::openFailuresSayWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QVector<quint16> data(4, 1);
    qmk::test::DebugCapture cap;
    QVERIFY(!TiffWriter().write16(name, 2, 2, data.constData()));
    QString line;
    // QDebug quotes the QString arguments and separates them with spaces; trimmed drops the
    // trailing space so the line matches the captured one.
    QDebug(&line) << "Can't open" << name << reason;
    QCOMPARE(cap.lines(), QStringList{line.trimmed()});
    // A failed open must not leave even an empty file.
    QVERIFY(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestTiffWriter::rgbPicture()
{
    // Odd width: the toolkit pads its lines, the file must not.
    QImage picture(3, 2, QImage::Format_ARGB32);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0),   qRgb(0, 0, 255),
                            qRgb(1, 2, 3),   qRgb(250, 128, 7), qRgb(255, 255, 255)};
    for (int i = 0; i < 6; ++i)
        picture.setPixel(i % 3, i / 3, colours[i]);
    QVERIFY(TiffWriter().writeImage("bar.tif", picture));
    const QImage back = qmk::test::readRgbTiff("bar.tif");
    QCOMPARE(back.size(), QSize(3, 2));
    for (int i = 0; i < 6; ++i)
        QCOMPARE(back.pixel(i % 3, i / 3), colours[i]);

    // A null image is refused without creating a file, as is a name in a missing folder.
    QVERIFY(!TiffWriter().writeImage("null.tif", QImage()));
    QVERIFY(!QFile::exists("null.tif"));
    QVERIFY(!TiffWriter().writeImage("none/bar.tif", picture));
}

// A map that does not fit on the disk leaves the earlier file of its name whole and no part file beside it,
// whether the disk refuses the header (limit 0), a strip or the directory; one that fits replaces it.
void TestTiffWriter::fullDiskKeepsTheOldFile()
{
    const QVector<quint16> old = pattern(4, 4);
    QVERIFY(TiffWriter().write16("map.tif", 4, 4, old.constData()));
    const QVector<quint16> big = pattern(256, 256);
    QMap<QString, qint64> sizes;
    const QStringList failures = qmk::test::failuresUnderFileSizeLimits(
        [&] { TiffWriter().write16("map.tif", 256, 256, big.constData()); }, &sizes);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    // The size recorded for map.tif must exceed the 131072 bytes of samples, so the limits tried
    // covered the whole file.
    QVERIFY(sizes.value("map.tif") > 256 * 256 * 2);
    QCOMPARE(parse("map.tif").samples, old);

    const QVector<quint16> small(10 * 10, 9);
    QVERIFY(TiffWriter().write16("map.tif", 10, 10, small.constData()));
    QCOMPARE(parse("map.tif").samples, small);
    // The replacing write leaves only map.tif, with no part file beside it.
    QCOMPARE(QDir().entryList(QDir::Files), QStringList{"map.tif"});
}

// A link is kept and the file it points to replaced, with that file's permission bits.
void TestTiffWriter::linkKeptAndBitsKept()
{
    QVERIFY(QDir().mkdir("real"));
    const QVector<quint16> old = pattern(4, 4);
    QVERIFY(TiffWriter().write16("real/map.tif", 4, 4, old.constData()));
    const QFileDevice::Permissions bits =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    QVERIFY(QFile::setPermissions("real/map.tif", bits));
    // map.tif becomes a symbolic link to real/map.tif.
    QVERIFY(QFile::link(QStringLiteral("real/map.tif"), QStringLiteral("map.tif")));
    const QVector<quint16> data = pattern(5, 3);
    QVERIFY(TiffWriter().write16("map.tif", 5, 3, data.constData()));
    QVERIFY(QFileInfo("map.tif").isSymLink());
    QCOMPARE(parse("real/map.tif").samples, data);
    QCOMPARE(QFile::permissions("real/map.tif"), bits);
    // The replacement happens inside real without leaving a part file there.
    QCOMPARE(QDir("real").entryList(QDir::Files), QStringList{"map.tif"});
}

// A character device named through a link is written in place, the link kept: the whole file reaches it
// (read back here from a terminal in raw mode), and a device that refuses the bytes is named with its reason.
void TestTiffWriter::deviceWrittenInPlace_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason");
    QTest::newRow("/dev/null") << "/dev/null" << QString();
    QTest::newRow("a terminal") << "terminal" << QString();
    QTest::newRow("/dev/full") << "/dev/full"
                               << "No space left on device";
}

void TestTiffWriter::deviceWrittenInPlace()
{
    QFETCH(QString, device);
    QFETCH(QString, reason);
    // A pseudo-terminal is opened only for the terminal row. grantpt and unlockpt must succeed
    // before its slave side, named by ptsname, can be opened.
    const int master = device == "terminal" ? ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (device == "terminal") {
        if (master < 0)
            QSKIP("No terminal can be opened here");
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        device = QString::fromLocal8Bit(::ptsname(master));
    }
    // Closes the master on every exit after this point, including failed checks.
    const auto closeMaster = qScopeGuard([master] {
        if (master >= 0)
            ::close(master);
    });
    if (master >= 0) {
        // Raw, so that the terminal passes every byte as it is.
        const int slave = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(slave >= 0);
        termios raw{};
        QVERIFY(::tcgetattr(slave, &raw) == 0);
        ::cfmakeraw(&raw);
        // Raw mode turns off output processing such as newline translation, which would alter the
        // TIFF bytes.
        QVERIFY(::tcsetattr(slave, TCSANOW, &raw) == 0);
        ::close(slave);
    }
    // The writer is given the link, not the device path.
    QVERIFY(QFile::link(device, "x.tif"));
    // Three strips: their offsets and counts are written apart from the directory, at a seek.
    const QVector<quint16> data = pattern(3, 7);
    qmk::test::DebugCapture cap;
    // The write must succeed exactly when no failure reason is expected; /dev/full refuses every
    // byte.
    QCOMPARE(TiffWriter().write16("x.tif", 3, 7, data.constData()), reason.isEmpty());
    QVERIFY(QFileInfo("x.tif").isSymLink());
    // QDir::System makes device links show in the list; the link must be the only entry.
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList{"x.tif"});
    if (!reason.isEmpty()) {
        QCOMPARE(cap.lines(), QStringList{"Can't write \"x.tif\" \"" + reason + "\""});
        return;
    }
    QVERIFY(cap.lines().isEmpty());
    if (master >= 0) {
        // The writer has closed the terminal: reads give what it holds, then fail.
        QByteArray bytes;
        char block[4096];
        // Collects everything the slave side received until read returns zero or fails.
        for (ssize_t got; (got = ::read(master, block, sizeof block)) > 0;)
            bytes.append(block, int(got));
        // The bytes go to a file so the same parser can check the strips.
        QFile copy("copy.tif");
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size());
        copy.close();
        QCOMPARE(parse("copy.tif").samples, data);
    }
}

QMK_TEST_GUILESS_MAIN(TestTiffWriter)
#include "tst_tiffwriter.moc"

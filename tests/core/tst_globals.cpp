/*
 * Tests the shared core helpers: palette lookup and clamping, line colours, linear interpolation,
 * image row sizes and buffer allocation, output file names, the file-name codec, style sheet
 * scaling and the time-stamped log line. Each data function feeds rows to the slot of the same
 * name. initTestCase fills the colour tables once, before any palette test reads them. colours()
 * empties the global LineColors and then restores it, so later tests see the full list again.
 */
#include "tests/support/testsupport.h"

#include "core/filenames.h"
#include "core/imagebuffers.h"
#include "core/numbers.h"
#include "core/palettes.h"
#include "core/stylesheets.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>
#include <QImage>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <memory>

class TestGlobals : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void initTestCase() { initColorTables(); }

    void greyPalette_data();
    void greyPalette();
    void heatPalette_data();
    void heatPalette();
    void paletteLookup();
    void colours();
    void interpolation_data();
    void interpolation();
    void rowsAndBuffers();
    void hugeBufferRefused();
    void fileNames_data();
    void fileNames();
    void namesKeepTheirBytes_data();
    void namesKeepTheirBytes();
    void logLineIsTimeStamped();
    void styleSheets_data();
    void styleSheets();
};

void TestGlobals::greyPalette_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<int>("expected");
    // Entry i of the grey palette holds the value i, so both the pointer offset and the byte read
    // must equal the row's number.
    QTest::newRow("one") << 1.0 << 255;
    QTest::newRow("above") << 2.0 << 255;
    QTest::newRow("negative") << -0.5 << 0;
    // 0.5 × 255 = 127.5 must round up to 128.
    QTest::newRow("half") << 0.5 << 128;
    // NaN goes to the bottom entry and infinity to the top, like the out-of-range values above.
    QTest::newRow("nan") << std::nan("") << 0;
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 255;
}

void TestGlobals::greyPalette()
{
    QFETCH(double, v);
    QFETCH(int, expected);
    QCOMPARE(greyPaletteEntry(v) - GreyPalette, expected);
    QCOMPARE(int(*greyPaletteEntry(v)), expected);
}

void TestGlobals::heatPalette_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<int>("index");
    QTest::addColumn<QColor>("rgb");
    // The heat palette runs from index 0 to 766, so v = 0.5 picks 0.5 × 766 = 383.
    QTest::newRow("white") << 1.0 << 766 << QColor(255, 255, 255);
    QTest::newRow("orange") << 0.5 << 383 << QColor(255, 128, 0);
    QTest::newRow("black") << 0.0 << 0 << QColor(0, 0, 0);
    QTest::newRow("nan") << std::nan("") << 0 << QColor(0, 0, 0);
    // 520/766 maps back to index 520, where red and green are full and blue is 10.
    QTest::newRow("yellow-to-white") << 520.0 / 766.0 << 520 << QColor(255, 255, 10);
}

void TestGlobals::heatPalette()
{
    QFETCH(double, v);
    QFETCH(int, index);
    QFETCH(QColor, rgb);
    const unsigned char *e = heatPaletteEntry(v);
    QCOMPARE(e, heatPaletteAt(index));
    QCOMPARE(QColor(e[0], e[1], e[2]), rgb);
    // Indices past either end are clamped: 5000 gives the last heat entry, and -3 gives the first
    // grey entry.
    QCOMPARE(heatPaletteAt(5000), heatPaletteAt(766));
    QCOMPARE(greyPaletteAt(-3), greyPaletteAt(0));
}

void TestGlobals::paletteLookup()
{
    // Lookup goes by image type: 13 selects the heat palette, 24 the grey one, and a type without
    // a palette gives null.
    QVERIFY(paletteLookupFor(13) == &heatPaletteEntry);
    QVERIFY(paletteLookupFor(24) == &greyPaletteEntry);
    QVERIFY(paletteLookupFor(4) == nullptr);
}

void TestGlobals::colours()
{
    QCOMPARE(LineColors.size(), 9);
    // Index 10 lies past the 9 entries yet must still yield a colour.
    QCOMPARE(colorOfIndex(10), QColor(0, 255, 0));
    QCOMPARE(colorOfIndex(8), QColor(0, 200, 255));
    const QVector<QColor> saved = LineColors;
    LineColors.clear();
    // With no line colours the lookup falls back to black.
    QCOMPARE(colorOfIndex(3), QColor(0, 0, 0));
    LineColors = saved;
}

void TestGlobals::interpolation_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("y1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("y2");
    QTest::addColumn<double>("expected");
    // Outside [x1, x2] the line is extended: at x = 3 it gives 10 + 2 × 10 = 30, and the "before"
    // row at x = 0 gives 10 − 10 = 0.
    QTest::newRow("beyond") << 3.0 << 1.0 << 10.0 << 2.0 << 20.0 << 30.0;
    QTest::newRow("inside") << 1.25 << 1.0 << 10.0 << 2.0 << 20.0 << 12.5;
    QTest::newRow("before") << 0.0 << 1.0 << 10.0 << 2.0 << 20.0 << 0.0;
    // With x1 equal to x2 there is no slope; the expected value is the mean of y1 and y2, 15,
    // whatever x is.
    QTest::newRow("same x") << 7.0 << 1.0 << 10.0 << 1.0 << 20.0 << 15.0;
}

void TestGlobals::interpolation()
{
    QFETCH(double, x);
    QFETCH(double, x1);
    QFETCH(double, y1);
    QFETCH(double, x2);
    QFETCH(double, y2);
    QFETCH(double, expected);
    QCOMPARE(linearInterpolate(x, x1, y1, x2, y2), expected);
}

void TestGlobals::rowsAndBuffers()
{
    // Type 13 takes 3 bytes a pixel, so 5 pixels are 15 bytes, padded to 16; type 24 takes one
    // byte a pixel, so 5 is padded to 8.
    QCOMPARE(rowBytes(13, 5), 16);
    QCOMPARE(rowBytes(24, 5), 8);
    QCOMPARE(roundUpTo4(0), 0);
    QCOMPARE(roundUpTo4(1), 4);
    QCOMPARE(roundUpTo4(4), 4);
    QCOMPARE(roundUpTo4(5), 8);
    // Rounding goes toward larger values, so -5 becomes -4, not -8.
    QCOMPARE(roundUpTo4(-5), -4);
    QCOMPARE(nonNegative(-1.0), 0.0);
    QCOMPARE(nonNegative(std::nan("")), 0.0);
    QCOMPARE(nonNegative(2.5), 2.5);

    // A zero width or a negative height gives no buffer.
    QVERIFY(newImageBuffer(24, 0, 10) == nullptr);
    QVERIFY(newImageBuffer(24, 10, -1) == nullptr);

    unsigned char *buf = newImageBuffer(13, 5, 3);
    QVERIFY(buf);
    // 16 bytes a row times 3 rows is 48 bytes, all of them zero.
    for (int i = 0; i < 48; ++i)
        QCOMPARE(int(buf[i]), 0);
    buf[16] = 7; // first pixel of row 1
    // The image must use the padded stride of 16, so byte 16 reads back as the red of pixel (0,
    // 1).
    QImage *img = newQImage(13, buf, 5, 3);
    QVERIFY(img);
    QCOMPARE(img->format(), QImage::Format_RGB888);
    QCOMPARE(img->bytesPerLine(), 16);
    QCOMPARE(img->pixelColor(0, 1).red(), 7);
    // Type 4 has no image format here, so newQImage refuses it.
    QVERIFY(newQImage(4, buf, 5, 3) == nullptr);
    // The caller owns both: the image is freed with delete and the buffer with delete[].
    delete img;
    delete[] buf;
}

void TestGlobals::hugeBufferRefused()
{
    // 65536 x 65536 x 3 wraps a 32-bit product; the buffer must be refused, not allocated short.
    qmk::test::DebugCapture capture;
    QVERIFY(newImageBuffer(13, 65536, 65536) == nullptr);
    // 2^30 × 4 = 2^32 also wraps a 32-bit size.
    QVERIFY(newImageBuffer(24, 1 << 30, 4) == nullptr);
    // One row of 2^31 bytes: its length does not fit the int of rowBytes.
    QVERIFY(newImageBuffer(24, std::numeric_limits<int>::max(), 1) == nullptr);
    // Each refusal must log exactly one line.
    QCOMPARE(capture.lines().size(), 3);
}

void TestGlobals::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withTag");
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("suffix added") << "/d/map" << false << "tif" << "/d/map.tif";
    QTest::newRow("suffix kept") << "/d/map.dat" << false << "tif" << "/d/map.dat";
    QTest::newRow("last dot") << "/d/a.b.dat" << false << "tif" << "/d/a.b.dat";
    // A relative name is made absolute against the working directory; CWD is swapped for that path
    // before comparing.
    QTest::newRow("relative") << "sub/map" << false << "png" << "CWD/sub/map.png";
    // A tag goes before the last suffix, joined by a dash; with no suffix it goes at the end.
    QTest::newRow("tag") << "/d/map.tif" << true << "3" << "/d/map-3.tif";
    QTest::newRow("tag no suffix") << "/d/map" << true << "3" << "/d/map-3";
    QTest::newRow("tag two dots") << "/d/a.b.tif" << true << "x" << "/d/a.b-x.tif";
    // Made absolute, no name would be a file in the root folder.
    QTest::newRow("no name, suffix") << "" << false << "emp" << "";
    QTest::newRow("no name, tag") << "" << true << "cBar" << "";
    // clang-format on
}

void TestGlobals::fileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, withTag);
    QFETCH(QString, arg);
    QFETCH(QString, expected);
    expected.replace(QLatin1String("CWD"), QDir::currentPath());
    QCOMPARE(withTag ? fileNameWithTag(name, arg) : fileNameWithSuffix(name, arg), expected);
}

// With the program's codec, every name and text goes back to its own bytes, whether or not they are UTF-8,
// also when a stream hands them over a byte at a time; the bytes that are not UTF-8 are shown escaped.
void TestGlobals::namesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    // clang-format off
    QTest::newRow("ASCII") << QByteArray("plain_8900.tif") << "plain_8900.tif";
    QTest::newRow("Latin-1") << QByteArray("M\xfcller.tif") << "M\\xFCller.tif";
    QTest::newRow("UTF-8") << QByteArray("M\xc3\xbcller \xe6\xb8\xac") << QString::fromUtf8("M\xc3\xbcller \xe6\xb8\xac");
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("sequence cut at the end") << QByteArray("a\xe6\xb8") << "a\\xE6\\xB8";
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << "\\xC0\\xAF";
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << "\\xED\\xA0\\x80";
    QTest::newRow("what stands for a byte, in UTF-8") << QByteArray("\xef\x9f\xbc") << "\\xEF\\x9F\\xBC";
    QTest::newRow("control character") << QByteArray("a\tb") << "a\\u0009b";
    // clang-format on
}

void TestGlobals::namesKeepTheirBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // The codec is installed before the locale codec is read, so every check below runs through
    // it.
    qmk::installFileNameCodec();
    QTextCodec *codec = QTextCodec::codecForLocale();
    QVERIFY(codec->mibEnum() != 106);
    const QString text = QFile::decodeName(bytes);
    // Decoding and encoding must be exact inverses, even for bytes that are not valid UTF-8.
    QCOMPARE(QFile::encodeName(text), bytes);
    QCOMPARE(qmk::textOfBytes(bytes), text);
    QCOMPARE(qmk::printableName(text), shown);
    // The text must be flagged as holding undecoded bytes exactly when its printable form escapes
    // something as \x.
    QCOMPARE(qmk::holdsUndecodedBytes(text), shown.contains("\\x"));
    std::unique_ptr<QTextDecoder> decoder(codec->makeDecoder());
    QString streamed;
    for (const char b : bytes)
        streamed += decoder->toUnicode(&b, 1);
    // Bytes still held back for a later call leave streamed a prefix of the full text.
    QCOMPARE(streamed, QString(text).left(streamed.size()));
    // A sequence cut at the end waits for bytes that never come; whatever came before is whole.
    if (!QByteArray(QTest::currentDataTag()).contains("cut"))
        QCOMPARE(streamed, text);
    std::unique_ptr<QTextEncoder> encoder(codec->makeEncoder());
    QByteArray written;
    for (const QChar c : text)
        written += encoder->fromUnicode(&c, 1);
    QCOMPARE(written, bytes);
}

void TestGlobals::styleSheets_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("half") << "background-color: rgb(255, 255, 231);" << 0.5
                          << "background-color: rgb(127, 127, 115);";
    QTest::newRow("double") << "background-color: rgb(255, 255, 231);" << 2.0
                            << "background-color: rgb(255, 255, 255);";
    QTest::newRow("other declarations dropped") << "color: red; background-color: rgb(10, 20, 30);" << 1.0
                                                << "background-color: rgb(10, 20, 30);";
    QTest::newRow("blank after paren") << "background-color: rgb( 10, 20, 30);" << 1.0
                                       << "background-color: rgb(0, 10, 20);";
    // Missing channels read as 0.
    QTest::newRow("missing parts") << "background-color: rgb(10);" << 1.0 << "background-color: rgb(10, 0, 0);";
    QTest::newRow("nan factor") << "background-color: rgb(10, 20, 30);" << std::nan("")
                                << "background-color: rgb(0, 0, 0);";
    // With no rgb() colour the sheet comes back unchanged.
    QTest::newRow("no colour") << "color: red;" << 0.5 << "color: red;";
    // clang-format on
}

void TestGlobals::styleSheets()
{
    QFETCH(QString, sheet);
    QFETCH(double, factor);
    QFETCH(QString, expected);
    QCOMPARE(scaledStyleSheet(sheet, factor), expected);
    QCOMPARE(styleSheetOfColor(QColor(1, 2, 3)), QStringLiteral("background-color: rgb(1, 2, 3);"));
    // A one-element list fills the red channel and leaves green and blue at 0.
    QCOMPARE(styleSheetOfRgb({4}), QStringLiteral("background-color: rgb(4, 0, 0);"));
    QCOMPARE(clampByte(-4), 0);
    QCOMPARE(clampByte(300), 255);
}

void TestGlobals::logLineIsTimeStamped()
{
    qmk::test::DebugCapture capture;
    logWithTime(QStringLiteral("Start LCF"));
    QCOMPARE(capture.lines().size(), 1);
    // The line must hold the message, a space, six digits, then hours, minutes, seconds and three
    // digits of milliseconds.
    static const QRegularExpression form(QStringLiteral(R"(^Start LCF \d{6} \d{2}:\d{2}:\d{2}\.\d{3}$)"));
    QVERIFY2(form.match(capture.lines().first()).hasMatch(), qPrintable(capture.lines().first()));
}

QMK_TEST_MAIN(TestGlobals)
#include "tst_globals.moc"

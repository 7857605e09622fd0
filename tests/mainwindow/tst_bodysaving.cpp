#include "tests/analysis/synthspectra.h"
#include "tests/support/testsupport.h"

#include "analysis/analyzer.h"
#include "analysis/lcfreference.h"
#include "core/diagnostics.h"
#include "core/memory.h"
#include "display/colorbar.h"
#include "display/savedatacfg.h"
#include "tests/mainwindow/bodyrig.h"
#include "tests/mainwindow/edgestack.h"
#include "tests/mainwindow/outoforder.h"
#include "tests/support/specialfiles.h"

#include "ui_Analyzer.h"
#include "ui_Body.h"
#include "ui_LCFReference.h"
#include "ui_SaveDataCfg.h"
#include "ui_XafsFileSelect.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <functional>

#include <sys/fsuid.h>

// Saving from the main window: the shown image with its colour bar, the LCF maps' images, the displayed
// map as TIFF or text, the spectra of all bins and the flat and dark images.

namespace {

using qmk::test::readTiff16;
using qmk::test::Tiff16;

QString readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The same text but for numbers, which may differ by rounding (below 1e-9).
bool sameWithin(const QString &text, const QString &golden)
{
    const QStringList a = text.split(QRegularExpression("[ \n]"));
    const QStringList b = golden.split(QRegularExpression("[ \n]"));
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        bool okA = false, okB = false;
        const double x = a[i].toDouble(&okA);
        const double y = b[i].toDouble(&okB);
        if (okA && okB ? std::abs(x - y) > 1e-9 : a[i] != b[i])
            return false;
    }
    return true;
}

QStringList cantSaveLines(const qmk::test::DebugCapture &cap)
{
    QStringList out;
    for (const QString &l : cap.lines())
        if (l.startsWith(QLatin1String("Can't save ")))
            out << l;
    return out;
}

QString cantSave(const QString &path)
{
    return QStringLiteral("Can't save \"%1\"").arg(path);
}

QStringList linesStarting(const qmk::test::DebugCapture &cap, const QString &start)
{
    QStringList out;
    for (const QString &l : cap.lines())
        if (l.startsWith(start))
            out << l;
    return out;
}

// A reference row as taking part in saves: its Use box checked and a file chosen.
void useRow(LCFReference *row)
{
    row->ui->XFS->ui->Use->setChecked(true);
    row->ui->XFS->fileSelected(QStringLiteral("no-such-reference.dat"));
}

// The line of a map save that writes nothing.
QString refused(const QString &file, const QString &why)
{
    return QStringLiteral("Can't save \"%1\": %2").arg(QDir::current().absoluteFilePath(file), why);
}

// An LCF scan's set-up: the 12 x 8 edge stack whose edge grows along x and y, references A and B in rows
// 0 and 1, one-pixel bins over the whole image.
void prepareScan(Body &b)
{
    loadI1(b, 12, 8, edgeEnergies(),
           [](int i, int x, int y) { return std::exp(-(1 + edgeFraction(i) * (1 + 0.05 * x + 0.1 * y))); });
    b.ui->UseI0->setChecked(false);
    b.ui->HWidth->setText("0");
    b.ui->VWidth->setText("0");
    b.ui->dispA->selectedArea = QRectF(0, 0, 12, 8);
    b.ui->dispA->selectionValid = true;
    b.analyzer->setLCFStd(0, true, 0, synth::writeRefFile("refA.dat", synth::kA), "0");
    b.analyzer->setLCFStd(1, true, 0, synth::writeRefFile("refB.dat", synth::kB), "0");
}

// Starts an LCF scan and waits for its end; stop ends it at once, failMap fails that map of its set-up.
bool scanLcf(Body &b, bool stop = false, int failMap = 0)
{
    QSignalSpy ended(&b, &Body::scanEnded);
    qmk::failLargeAllocationForTests(failMap);
    b.startLCF2DAnalysis();
    qmk::failLargeAllocationForTests(0);
    if (stop)
        b.stop2DAnalysis();
    return QTest::qWaitFor([&] { return ended.count() == 1; }, 60000) && !b.analyzing2D;
}

// A spectra-file row: its head, then each edge energy with its value.
QString spectrumRow(const QString &head, const QStringList &values)
{
    QString row = head;
    for (int i = 0; i < values.size(); ++i)
        row += QStringLiteral(" %1 %2").arg(edgeEnergies()[i]).arg(values[i]);
    return row + QLatin1Char('\n');
}

// Values of the edge stack's 16 energies: five flat below, the six of the rise, five flat above.
QStringList edgeValues(const QString &below, const QStringList &rise, const QString &above)
{
    QStringList v;
    for (int i = 0; i < 5; ++i)
        v << below;
    v << rise;
    for (int i = 0; i < 5; ++i)
        v << above;
    return v;
}

const QString kHeaderTail = "# X-Range (x0, x1), steps : 0 3 1\n"
                            "# Y-Range (y0, y1), steps : 0 2 2\n"
                            "# Full Width, Height      : 3 2\n"
                            "# Bin Half Width, Height  : 1 0\n"
                            "# Step dX, dY             : 3 1\n"
                            "# End of Header\n";

// This thread's file-system user and group, taken for the object's life: the kernel then checks file access
// as that user and drops root's file capabilities from the thread's effective set.
class FileSystemUser {
public:
    explicit FileSystemUser(uid_t id) : m_id(id)
    {
        ::setfsgid(gid_t(id));
        ::setfsuid(id);
    }
    ~FileSystemUser()
    {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    // setfsuid answers with the user before the call, so a second call shows what holds now.
    bool taken() const { return uid_t(::setfsuid(m_id)) == m_id; }

private:
    const uid_t m_id;
};

} // namespace

class TestBodySaving : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void imageAndColourBarNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("num");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("bar");
        // clang-format off
        QTest::newRow("b.png") << "a/b.png" << QString() << "a/b.png"
                               << "a/b-cBar.png";
        QTest::newRow("b.png with 007") << "a/b.png"
                                        << "007"
                                        << "a/b-007.png"
                                        << "a/b-007-cBar.png";
        // clang-format on
    }
    void imageAndColourBarNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, num);
        QFETCH(QString, image);
        QFETCH(QString, bar);
        BodyRig rig;
        Body &b = rig.body();
        loadI1(b, 8, 5, {9000}, [](int, int x, int y) { return x + 10 * y; });
        QVERIFY(QDir().mkdir("a"));
        qmk::test::DebugCapture cap;
        if (num.isNull())
            b.saveImage(name);
        else
            b.saveImageWNum(name, num);
        QCOMPARE(QImage(image).size(), QSize(8, 5));
        QCOMPARE(QImage(bar).size(), b.ui->CBar->cbar.size());
        QCOMPARE(QDir("a").entryList(QDir::Files).size(), 2);
        QVERIFY(cantSaveLines(cap).isEmpty());
    }

    // The checked writer cannot seek: every picture format the toolkit writes here is written without it.
    void picturesInEveryFormat_data()
    {
        QTest::addColumn<QString>("format");
        for (const QByteArray &format : QImageWriter::supportedImageFormats())
            if (format != "tif" && format != "tiff" && QImageReader::supportedImageFormats().contains(format))
                QTest::newRow(format.constData()) << QString::fromLatin1(format);
    }
    void picturesInEveryFormat()
    {
        QFETCH(QString, format);
        BodyRig rig;
        Body &b = rig.body();
        loadI1(b, 8, 5, {9000}, [](int, int x, int y) { return x + 10 * y; });
        qmk::test::DebugCapture cap;
        b.saveImage("p." + format);
        QVERIFY(cantSaveLines(cap).isEmpty());
        QCOMPARE(QImage("p." + format).size(), QSize(8, 5));
    }

    // Every image that cannot be written says which file and why, once: a name without a suffix, or with
    // one that names no picture format, a folder, a folder that does not exist or that the user cannot
    // write, an empty view. The colour bar labels the picture: without the picture it is not written
    // either. Nothing is left behind.
    void imageSaveFailures_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines"); // DIR: the current folder
        const QString noSuffix = QStringLiteral(" \"the name has no suffix to tell the picture format\"");
        // clang-format off
        QTest::newRow("no suffix") << true << "b" << QStringList{
            "Can't save \"DIR/b\"" + noSuffix};
        QTest::newRow("unknown suffix") << true << "b.Xyz" << QStringList{
            "Can't save \"DIR/b.Xyz\" \"the suffix Xyz names no picture format\""};
        QTest::newRow("a folder") << true << "DIR/d/" << QStringList{
            "Can't save \"DIR/d/\" \"Is a directory\""};
        QTest::newRow("a folder named as a picture, nothing shown") << false << "d.png" << QStringList{
            "Can't save \"DIR/d.png\" \"Is a directory\""};
        QTest::newRow("no folder") << true << "none/b.png" << QStringList{
            "Can't open \"none/b.png\" \"No such file or directory\""};
        QTest::newRow("a folder the user cannot write") << true << "ro/b.png" << QStringList{
            "Can't open \"ro/b.png\" \"Permission denied\""};
        QTest::newRow("nothing shown") << false << "b.png" << QStringList{
            "Can't save \"DIR/b.png\" \"there is no picture\""};
        // clang-format on
    }
    void imageSaveFailures()
    {
        QFETCH(bool, shown);
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        BodyRig rig;
        Body &b = rig.body();
        if (shown)
            loadI1(b, 8, 5, {9000}, [](int, int x, int) { return x; });
        name.replace("DIR", QDir::currentPath());
        lines.replaceInStrings("DIR", QDir::currentPath());
        QVERIFY(QDir().mkdir("d") && QDir().mkdir("d.png"));
        // A file of the user's in a folder that is not: this thread, no longer root to the file system, saves
        // where root may.
        QVERIFY(QDir().mkdir("ro"));
        QFile old(QStringLiteral("ro/b.png"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        QVERIFY(::chmod("ro/b.png", 0666) == 0 && ::chmod("ro", 0555) == 0 && ::chmod(".", 0755) == 0);
        const auto entries = [] {
            QStringList all;
            for (const char *dir : {".", "d", "d.png", "ro"})
                for (const QString &f : QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                    all << QLatin1String(dir) + "/" + f;
            return all;
        };
        const QStringList before = entries();

        const int errors = qmk::errorLineCount();
        const auto save = [&] {
            qmk::test::DebugCapture cap;
            b.saveImage(name);
            return cap.lines();
        };
        if (name.startsWith("ro/") && ::geteuid() == 0) {
            // Only this thread's file-system user changes, so the other threads keep theirs and nothing
            // forks a process whose other threads may hold locks.
            const FileSystemUser nobody(65534);
            if (!nobody.taken())
                QSKIP("No unprivileged file-system user to save as here");
            QCOMPARE(save(), lines);
        } else {
            QCOMPARE(save(), lines);
        }
        QCOMPARE(qmk::errorLineCount() - errors, lines.size());
        QCOMPARE(entries(), before);
        QCOMPARE(qmk::test::textLines("ro/b.png"), QStringList{"old"});
    }

    // A picture the disk does not take is a failed save, named once with the disk's reason: here a device
    // that takes no byte, where writing it the toolkit's way reported success. Its colour bar is not
    // written.
    void picturesOnAFullDisk_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("size");
        QTest::newRow("png") << "png" << 8;
        QTest::newRow("jpg") << "jpg" << 8;
        QTest::newRow("bmp") << "bmp" << 8;
        // More than the writer holds before it hands bytes on: the format's writer sees the disk refuse them.
        QTest::newRow("png, many bytes") << "png" << 512;
        QTest::newRow("bmp, many bytes") << "bmp" << 512;
    }
    void picturesOnAFullDisk()
    {
        QFETCH(QString, format);
        QFETCH(int, size);
        if (!QImageWriter::supportedImageFormats().contains(format.toLatin1()))
            QSKIP("The toolkit writes no such pictures here");
        BodyRig rig;
        Body &b = rig.body();
        // Noise, which no format packs small.
        loadI1(b, size, size, {9000},
               [](int, int x, int y) { return double((quint32(x * 7919 + y * 6271) * 2654435761u) >> 24); });
        const QString name = "full." + format;
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), name));
        QFile bar(QStringLiteral("full-cBar.") + format);
        QVERIFY(bar.open(QIODevice::WriteOnly) && bar.write("old") == 3);
        bar.close();
        qmk::test::DebugCapture cap;
        b.saveImage(name);
        QCOMPARE(cap.lines(),
                 QStringList{QStringLiteral("Can't write \"%1\" \"No space left on device\"").arg(name)});
        QCOMPARE(qmk::test::textLines(bar.fileName()), QStringList{"old"});
    }

    // The picture saved is the part of the picture the view shows, pixel for pixel: the pixels the view
    // window reaches at least in part, clipped to the picture. Saved twice, it gives the same bytes.
    void picturesHoldThePartShown_data()
    {
        QTest::addColumn<QRectF>("viewW");
        QTest::addColumn<QRect>("pixels");
        QTest::addColumn<QString>("format");
        const QList<QPair<const char *, QPair<QRectF, QRect>>> views{
            {"whole view", {QRectF(0, 0, 64, 64), QRect(0, 0, 64, 64)}},
            {"zoomed", {QRectF(10.5, 20.25, 8.5, 5), QRect(10, 20, 9, 6)}},
            {"panned past the corner", {QRectF(50.5, -3, 20, 20), QRect(50, 0, 14, 17)}},
            {"larger than the picture", {QRectF(-30, -20, 130, 100), QRect(0, 0, 64, 64)}},
        };
        for (const QString format : {"png", "bmp", "tif"})
            for (const auto &v : views)
                QTest::addRow("%s, %s", v.first, qPrintable(format))
                    << v.second.first << v.second.second << format;
    }
    void picturesHoldThePartShown()
    {
        QFETCH(QRectF, viewW);
        QFETCH(QRect, pixels);
        QFETCH(QString, format);
        BodyRig rig;
        Body &b = rig.body();
        loadI1(b, 64, 64, {9000}, [](int, int x, int y) { return x + 64 * y; });
        b.ui->dispA->viewW = viewW;
        qmk::test::DebugCapture cap;
        b.saveImage("a." + format);
        b.saveImage("b." + format);
        QVERIFY2(cap.lines().isEmpty(), qPrintable(cap.lines().join('\n')));
        const QImage saved = format == "tif" ? qmk::test::readRgbTiff("a.tif") : QImage("a." + format);
        QCOMPARE(saved.size(), pixels.size());
        const QImage shown = b.ui->dispA->currentImage()->convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < saved.height(); ++y)
            for (int x = 0; x < saved.width(); ++x)
                QCOMPARE(QColor(saved.pixel(x, y)), QColor(shown.pixel(pixels.x() + x, pixels.y() + y)));
        QFile a("a." + format);
        QFile c("b." + format);
        QVERIFY(a.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
        QVERIFY(a.readAll() == c.readAll());
    }

    // A save that writes nothing says so in one line that names the file, counted as an error, and
    // leaves the folder as it was (but for the standard that a save of the view's spectra writes). A name
    // holding a NUL is refused before any file call sees it, so the toolkit adds no line of its own.
    void savesThatDoNothingSaySo_data()
    {
        QTest::addColumn<QString>("save");
        QTest::addColumn<bool>("images");
        QTest::addColumn<QString>("line"); // DIR: the current folder
        const QString nul = QStringLiteral("n") + QChar(0) + QStringLiteral("ul");
        const QString nulLine = QStringLiteral("Can't save \"%1\" \"the name holds a NUL character\"");
        // clang-format off
        QTest::newRow("each spectrum, no image") << "each spectrum s" << false
            << "Can't save \"DIR/s.dat\" \"no image is loaded\"";
        QTest::newRow("each spectrum, area off the image") << "each spectrum off s.txt" << true
            << "Can't save \"DIR/s.txt\" \"the area holds no bin of the image\"";
        QTest::newRow("picture, view off the picture") << "image off p.png" << true
            << "Can't save \"DIR/p.png\" \"the view shows no part of the picture\"";
        QTest::newRow("spectra at a position outside the image") << "spectra outside s" << true
            << "Spectrum holds no points, not saved : \"DIR/s-T.dat\"";
        QTest::newRow("NUL: picture") << "image " + nul + ".png" << true
            << nulLine.arg("n\\u0000ul.png");
        QTest::newRow("NUL: picture with a number") << "image number " + nul + ".png 7" << true
            << nulLine.arg("n\\u0000ul.png");
        QTest::newRow("NUL: the number of a picture") << "image number p.png " + nul << true
            << nulLine.arg("DIR/p-n\\u0000ul.png");
        QTest::newRow("NUL: each spectrum") << "each spectrum " + nul << true
            << nulLine.arg("n\\u0000ul");
        QTest::newRow("NUL: spectra") << "spectra " + nul << true
            << nulLine.arg("n\\u0000ul");
        QTest::newRow("NUL: map") << "map " + nul + ".tif" << true << nulLine.arg("n\\u0000ul.tif");
        QTest::newRow("NUL: map as TIFF") << "map tiff " + nul + ".tif" << true << nulLine.arg("n\\u0000ul.tif");
        QTest::newRow("NUL: map as text") << "map text " + nul << true << nulLine.arg("n\\u0000ul");
        QTest::newRow("NUL: LCF pictures") << "all " + nul + ".png" << true << nulLine.arg("n\\u0000ul.png");
        // clang-format on
    }
    void savesThatDoNothingSaySo()
    {
        QFETCH(QString, save);
        QFETCH(bool, images);
        QFETCH(QString, line);
        BodyRig rig;
        Body &b = rig.body();
        if (images)
            loadI1(b, 4, 4, {9000, 9010}, [](int i, int x, int y) { return 1 + i + x + y; });
        // A calibration standard, so that only the spectrum at the position is missing.
        b.spectrumView->standard.addPoint(9000, 1);
        b.showXafsSpectrum();
        const QStringList words = save.split(' ');
        const QString name = words.last();
        const bool off = words.contains("off");
        if (off)
            b.ui->dispA->viewW = QRectF(10, 10, 5, 5);
        if (words.contains("outside"))
            b.ui->dispA->setRealMousePos(-5, -5);
        const QStringList files = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        const int errors = qmk::errorLineCount();

        qmk::test::DebugCapture cap;
        if (words.first() == "each")
            b.saveEachSpectrum(name);
        else if (words.first() == "map")
            words.contains("tiff")   ? b.saveDataAsTiff(name, 0)
            : words.contains("text") ? b.saveDataAsText(name, 0)
                                     : b.saveData(name);
        else if (words.first() == "all")
            b.saveAllImages(name);
        else if (words.first() == "spectra")
            b.spectrumView->saveData(name);
        else if (words.contains("number"))
            b.saveImageWNum(words.at(2), words.at(3));
        else
            b.saveImage(name);
        QCOMPARE(cap.lines(), QStringList{QString(line).replace("DIR", QDir::currentPath())});
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QStringList written = files;
        if (QTest::currentDataTag() == QLatin1String("spectra at a position outside the image"))
            written << "s-std.dat";
        written.sort(Qt::CaseInsensitive);
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), written);
    }

    // A save without a file name writes nothing, neither beside the program nor in the root folder, and
    // says so.
    void noFileNameWritesNothing_data()
    {
        QTest::addColumn<bool>("asText");
        QTest::addColumn<QString>("line");
        QTest::newRow("calib_save_map \"\"") << false << "calib_save_map \"\"";
        QTest::newRow("calib_save_map") << false << "calib_save_map";
        QTest::newRow("save_data \"\" as TIFF") << false << "save_data \"\"";
        QTest::newRow("save_data \"\" as text") << true << "save_data \"\"";
        QTest::newRow("save_data_as_tiff \"\"") << false << "save_data_as_tiff \"\"";
        QTest::newRow("save_image \"\"") << false << "save_image \"\"";
    }
    void noFileNameWritesNothing()
    {
        QFETCH(bool, asText);
        QFETCH(QString, line);
        BodyRig rig;
        Body &b = rig.body();
        loadI1(b, 4, 4, {9000}, [](int, int x, int) { return x; });
        b.eShiftMap.setCond(AnalyzeCond(4, 4, 0, 0, 0, 0, 4, 4, -1, -1));
        b.eShiftMap.setData(1, 1, 0, 0, 1.0);
        b.stdSpectrum.addPoint(9000, 1);
        b.stdSpectrum.midx = 9000;
        b.analyzer->lcfrs[0]->ui->Show->setChecked(true);
        Analyzed2DRes *map = b.analyzer->selectedMap();
        QVERIFY(map);
        map->setCond(AnalyzeCond(4, 4, 0, 0, 0, 0, 4, 4, -1, -1));
        map->setData(1, 1, 0, 0, 2.0);
        b.saveDataCfg->ui->SaveAsTextData->setChecked(asText);
        const QDir root(QStringLiteral("/"));
        const QStringList rootFiles = root.entryList(QDir::Files | QDir::Hidden);
        const QStringList here = QDir().entryList(QDir::Files | QDir::Hidden);

        qmk::test::DebugCapture cap;
        QVERIFY(runLine(b, line));
        QVERIFY(cap.contains("No file name: nothing is written"));
        QCOMPARE(root.entryList(QDir::Files | QDir::Hidden), rootFiles);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), here);
    }

    // Rows 0 and 2 take part, row 1 has maps but no Use, row 3 is used but has no file: map 0 of each
    // taking row, then map 1, each under BASE-ROW-MAP. The order shows in the lines of a failed run.
    void allLcfImages()
    {
        BodyRig rig;
        Body &b = rig.body();
        const QVector<LCFReference *> &rows = b.analyzer->lcfrs;
        QCOMPARE(rows.size(), 4);
        {
            qmk::test::DebugCapture cap;
            b.saveAllImages("x.png");
            QCOMPARE(cantSaveLines(cap),
                     QStringList{refused("x.png", "no reference row is in use, so no LCF map is saved")});
        }
        useRow(rows[0]);
        useRow(rows[2]);
        rows[3]->ui->XFS->ui->Use->setChecked(true);
        for (LCFReference *row : rows) {
            for (Analyzed2DRes *map : row->maps) {
                map->setCond(AnalyzeCond(4, 3, 0, 0, 0, 0, 4, 3, -1, -1));
                map->setData(1, 1, 0, 0, 2.0);
                map->genImg();
            }
        }
        b.saveAllImages("x.png");
        QCOMPARE(QDir().entryList({"x*"}, QDir::Files),
                 QStringList({"x-0-0.png", "x-0-1.png", "x-2-0.png", "x-2-1.png"}));
        QCOMPARE(QImage("x-2-1.png").size(), QSize(4, 3));

        qmk::test::DebugCapture cap;
        b.saveAllImages("none/x.png");
        QStringList expected;
        for (const char *f : {"x-0-0.png", "x-2-0.png", "x-0-1.png", "x-2-1.png"})
            expected << QStringLiteral("Can't open \"%1\" \"No such file or directory\"")
                            .arg(QDir::current().absoluteFilePath(QStringLiteral("none/") + f));
        QCOMPARE(linesStarting(cap, "Can't "), expected);

        // A map set up anew holds no results: it is passed over, and said so.
        rows[2]->maps[1]->setCond(AnalyzeCond(4, 3, 0, 0, 0, 0, 4, 3, -1, -1));
        cap.clear();
        b.saveAllImages("none/x.png");
        expected.last() = refused("none/x-2-1.png", "the Ratio map of reference row 2 holds no results "
                                                    "(its row has no reference spectrum in use)");
        QCOMPARE(linesStarting(cap, "Can't "), expected);
    }

    // The displayed map as TIFF: numbered by the shown reference row (0 when none is), the suffix always
    // tif, the colour bar under BASE-EXT--cBar in the given name's format, written only with the map.
    void dataAsTiff_data()
    {
        QTest::addColumn<int>("shownRow"); // -1: the fit-quality map is shown, no row
        QTest::addColumn<bool>("asAnalyzed");
        QTest::addColumn<bool>("fixed"); // grey levels over 0 to 10
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tiff");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QSize>("size");
        // clang-format off
        QTest::newRow("row 2, m.tif") << 2 << false << false << "m.tif"
                                      << "m-2.tif"
                                      << "m-2--cBar.tif" << QSize(100, 80);
        QTest::newRow("row 1, as analysed: one pixel per bin") << 1 << true << false << "m.dat"
                                                               << "m-1.tif"
                                                               << "m-1--cBar.dat" << QSize(20, 27);
        QTest::newRow("row 3, fixed scale") << 3 << false << true << "m.tif"
                                            << "m-3.tif"
                                            << "m-3--cBar.tif" << QSize(100, 80);
        QTest::newRow("no row shown, a map without results") << -1 << false << false << "m.png"
                                                   << "m-0.tif"
                                                   << "m-0--cBar.png" << QSize();
        // clang-format on
    }
    void dataAsTiff()
    {
        QFETCH(int, shownRow);
        QFETCH(bool, asAnalyzed);
        QFETCH(bool, fixed);
        QFETCH(QString, name);
        QFETCH(QString, tiff);
        QFETCH(QString, bar);
        QFETCH(QSize, size);
        BodyRig rig;
        Body &b = rig.body();
        Analyzer &a = *b.analyzer;
        if (shownRow >= 0)
            a.lcfrs[shownRow]->ui->Show->setChecked(true);
        else
            a.ui->ShowZ->setChecked(true);
        b.saveDataCfg->ui->TiffAsAnalyzed->setChecked(asAnalyzed);
        b.saveDataCfg->ui->TiffFixedScale->setChecked(fixed);
        // A 100 x 80 map in bins of 5 x 3 holding each bin's number in scan order: 0 to 539.
        Analyzed2DRes *map = a.selectedMap();
        QVERIFY(map);
        if (shownRow >= 0) {
            AnalyzeCond c(100, 80, 2, 1, 0, 0, 100, 80, -1, -1);
            map->setCond(c);
            int bin = 0;
            do
                map->setData(c.cx, c.cy, c.halfWidth, c.halfHeight, bin++);
            while (c.next());
            QCOMPARE(bin, 540);
        }

        qmk::test::DebugCapture cap;
        b.saveData(name);
        QVERIFY(cap.contains("selected tiff"));
        const Tiff16 t = readTiff16(tiff);
        if (size.isValid()) {
            QCOMPARE(QSize(t.width, t.height), size);
            // Bin k is (k / 539) x 65535, truncated, or k / 10 x 65535 clamped to the fixed range: the
            // first bin, the second (x = 5), the 21st (y = 3) and the last.
            const int secondRow = asAnalyzed ? 20 : 3 * 100;
            QCOMPARE(t.samples.first(), quint16(0));
            QCOMPARE(t.samples.at(asAnalyzed ? 1 : 5), quint16(fixed ? 6553 : 65535 / 539));
            QCOMPARE(t.samples.at(secondRow), quint16(fixed ? 65535 : 20 * 65535 / 539));
            QCOMPARE(t.samples.last(), quint16(65535));
        } else {
            QVERIFY(!QFile::exists(tiff));
            QVERIFY(!QFile::exists(bar));
            QCOMPARE(
                cantSaveLines(cap),
                QStringList{refused(tiff, "the Zansa map holds no results (no analysis has filled it yet)")});
            return;
        }
        // The bar takes the format the suffix names; TIFF is written without the toolkit's plugins.
        const QByteArray format = QFileInfo(bar).suffix().toLatin1();
        if (format == "tif" || QImageWriter::supportedImageFormats().contains(format)) {
            const QImage barImage = format == "tif" ? qmk::test::readRgbTiff(bar) : QImage(bar);
            QCOMPARE(barImage.size(), b.ui->CBar->cbar.size());
            QVERIFY(cantSaveLines(cap).isEmpty());
        } else {
            QCOMPARE(cantSaveLines(cap),
                     QStringList{cantSave(QDir::current().absoluteFilePath(bar)) + " \"the suffix " + format +
                                 " names no picture format\""});
        }
    }

    void dataDialogFilters()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.showSaveDataDialog();
        QCOMPARE(b.dataSaveDialog->nameFilters(), QStringList({"Tiff File (*.tif)", "Any Files (* *.*)"}));
        QVERIFY(b.dataSaveDialog->isVisible());
        b.saveDataCfg->ui->SaveAsTextData->setChecked(true);
        b.showSaveDataDialog();
        QCOMPARE(b.dataSaveDialog->nameFilters(), QStringList({"Data File (*.dat)", "Any Files (* *.*)"}));
        b.dataSaveDialog->close();
    }

    void dataAsTiffFailureSaysWhich()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.analyzer->lcfrs[0]->ui->Show->setChecked(true);
        Analyzed2DRes *map = b.analyzer->selectedMap();
        QVERIFY(map);
        map->setCond(AnalyzeCond(4, 4, 0, 0, 0, 0, 4, 4, -1, -1));
        map->setData(1, 1, 0, 0, 1);
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        b.saveDataAsTiff("none/m.tif", 3);
        // Said once, by the writer, with the reason.
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(linesStarting(cap, "Can't open"),
                 QStringList{"Can't open \"" + QDir::current().absoluteFilePath("none/m-3.tif") +
                             "\" \"No such file or directory\""});
    }

    void dataAsText()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.saveDataCfg->ui->SaveAsTextData->setChecked(true);
        b.saveDataCfg->ui->DataSpaceSeparated->setChecked(true);
        b.saveDataCfg->ui->DataValValVal->setChecked(true);
        b.analyzer->lcfrs[0]->ui->Show->setChecked(true);
        Analyzed2DRes *map = b.analyzer->selectedMap();
        QVERIFY(map);
        map->setCond(AnalyzeCond(2, 2, 0, 0, 0, 0, 2, 2, -1, -1));
        map->setData(1, 0, 0, 0, 2.5);
        qmk::test::DebugCapture cap;
        b.saveData("m");
        QVERIFY(cap.contains("selected text"));
        QCOMPARE(readAll("m-0.dat"), QString("\n0 2.5\n0 0\n"));
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{"m-0.dat"});
    }

    // The displayed map as text (256 x 256 bins, some 600 kB) and the raw spectra of 64 x 32 bins of 16
    // energies (some 300 kB), each over an earlier file, on a disk that takes only part of them: the
    // earlier file stays whole and is named.
    void textSavesOnAFullDisk_data()
    {
        QTest::addColumn<bool>("spectra");
        QTest::addColumn<QString>("file");
        QTest::newRow("map as text") << false << "m-0.dat";
        QTest::newRow("spectra") << true << "s.dat";
    }
    void textSavesOnAFullDisk()
    {
        QFETCH(bool, spectra);
        QFETCH(QString, file);
        BodyRig rig;
        Body &b = rig.body();
        if (spectra) {
            loadI1(b, 64, 32, edgeEnergies(),
                   [](int i, int x, int y) { return 1 + x + 4 * y + edgeFraction(i); });
            b.ui->HWidth->setText("0");
            b.ui->VWidth->setText("0");
        } else {
            b.saveDataCfg->ui->SaveAsTextData->setChecked(true);
            b.analyzer->lcfrs[0]->ui->Show->setChecked(true);
            Analyzed2DRes *map = b.analyzer->selectedMap();
            QVERIFY(map);
            map->setCond(AnalyzeCond(256, 256, 0, 0, 0, 0, 256, 256, -1, -1));
            for (int i = 0; i < 256 * 256; ++i)
                map->setData(i % 256, i / 256, 0, 0, std::sin(i) * 1000);
        }
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray("the earlier file\n").repeated(4000));
        old.close();
        QMap<QString, qint64> sizes;
        const QStringList failures = qmk::test::failuresUnderFileSizeLimits(
            [&] {
                if (spectra)
                    b.saveEachRawSpectrum("s.dat");
                else
                    b.saveData("m");
            },
            &sizes);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QCOMPARE(sizes.keys(), QStringList{file});
        QVERIFY(sizes[file] > 256 * 1024);
    }

    // A save onto a FIFO would wait until someone read it, and the window with it: each kind of save refuses
    // it before a byte is written, says so with its cannot-open text, and leaves the FIFO as it was. The
    // other files of the save are written, but for a picture's colour bar, which goes with its picture. A
    // save that waits is let go after a while, so that it fails here instead of hanging.
    void fifoTargetsRefused_data()
    {
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("fifo");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("written");
        QTest::newRow("picture") << "picture"
                                 << "p.png"
                                 << "Can't open \"p.png\""
                                 << "";
        QTest::newRow("TIFF map") << "TIFF map"
                                  << "m-0.tif"
                                  << "Can't open \"DIR/m-0.tif\""
                                  << "";
        QTest::newRow("text map") << "text map"
                                  << "m-0.dat"
                                  << "Can't open \"DIR/m-0.dat\""
                                  << "";
        QTest::newRow("flat.dat") << "flat and dark"
                                  << "flat.dat"
                                  << "Can't open \"flat.dat\""
                                  << "dark.dat";
        QTest::newRow("dark.dat") << "flat and dark"
                                  << "dark.dat"
                                  << "Can't open \"dark.dat\""
                                  << "flat.dat";
        QTest::newRow("spectra") << "spectra"
                                 << "s.dat"
                                 << "Can't open \"DIR/s.dat\""
                                 << "";
        QTest::newRow("energy map") << "energy map"
                                    << "e.emp"
                                    << "Can not open \"DIR/e.emp\""
                                    << "";
    }
    void fifoTargetsRefused()
    {
        QFETCH(QString, save);
        QFETCH(QString, fifo);
        QFETCH(QString, line);
        QFETCH(QString, written);
        BodyRig rig;
        Body &b = rig.body();
        loadI1(b, 4, 4, {9000, 9010}, [](int i, int x, int y) { return 1 + i + x + y; });
        // Bins whose centres lie in the image, so that the spectra have a file to write.
        b.ui->HWidth->setText("1");
        b.ui->VWidth->setText("1");
        b.analyzer->lcfrs[0]->ui->Show->setChecked(true);
        Analyzed2DRes *map = b.analyzer->selectedMap();
        QVERIFY(map);
        map->setCond(AnalyzeCond(4, 4, 0, 0, 0, 0, 4, 4, -1, -1));
        map->setData(1, 1, 0, 0, 2.0);
        b.eShiftMap.setCond(AnalyzeCond(4, 4, 0, 0, 0, 0, 4, 4, -1, -1));
        b.eShiftMap.setData(1, 1, 0, 0, 1.0);
        b.stdSpectrum.addPoint(9000, 1);
        b.stdSpectrum.midx = 9000;
        b.saveDataCfg->ui->SaveAsTextData->setChecked(save == "text map");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QStringList unwritten = QDir().entryList(QDir::Files | QDir::System);

        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        {
            const qmk::test::FifoReleaser releaser(fifo, 3000, qmk::test::FifoReleaser::Blocked::Writer);
            const QMap<QString, std::function<void()>> saves{
                {"picture", [&] { b.saveImage("p.png"); }},
                {"TIFF map", [&] { b.saveData("m.tif"); }},
                {"text map", [&] { b.saveData("m"); }},
                {"flat and dark", [&] { b.saveFlatDark(); }},
                {"spectra", [&] { b.saveEachRawSpectrum("s.dat"); }},
                {"energy map", [&] { b.saveEMap("e.emp"); }},
            };
            saves[save]();
            QVERIFY(!releaser.released());
        }
        QVERIFY(cap.contains(QString(line).replace("DIR", QDir::currentPath()) + " \"not a regular file\""));
        QCOMPARE(qmk::errorLineCount() - errors, 1); // one refusal, one line
        QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
        QStringList files = unwritten;
        if (!written.isEmpty())
            files << written;
        files.sort();
        QCOMPARE(QDir().entryList(QDir::Files | QDir::System), files);
    }

    // A map that holds no results of a scan is saved by no kind of save: nothing is written (no colour bar
    // either), and one line names the file, the map as the panel names it, and why. A scan that walked its
    // whole area leaves results, which are saved.
    void mapsWithoutResultsAreNotSaved_data()
    {
        QTest::addColumn<QString>("save");  // "TIFF", "text", "all images"
        QTest::addColumn<QString>("state"); // the scan before the save
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("why"); // empty: results
        const QList<std::pair<QString, QString>> states{
            {"no scan yet", "no analysis has filled it yet"},
            {"row without a reference", "its row has no reference spectrum in use"},
            {"refused scan", "its analysis was refused"},
            {"stopped scan", "its analysis was stopped before the end of its area"},
            {"finished scan", ""}};
        for (const QString &save : QStringList{"TIFF", "text", "all images"}) {
            for (const auto &[state, why] : states) {
                const int row = state == "row without a reference" ? 2 : 0;
                const QString file = save == "TIFF"   ? QStringLiteral("m-%1.tif").arg(row)
                                     : save == "text" ? QStringLiteral("m-%1.dat").arg(row)
                                                      : QStringLiteral("x-%1-1.png").arg(row);
                QTest::addRow("%s, %s", qPrintable(save), qPrintable(state)) << save << state << file << why;
            }
        }
    }
    void mapsWithoutResultsAreNotSaved()
    {
        QFETCH(QString, save);
        QFETCH(QString, state);
        QFETCH(QString, file);
        QFETCH(QString, why);
        BodyRig rig;
        Body &b = rig.body();
        prepareScan(b);
        const int row = state == "row without a reference" ? 2 : 0;
        if (row == 2)
            useRow(b.analyzer->lcfrs[2]);
        if (state != "no scan yet") {
            const qmk::test::DebugCapture quiet;
            // The refusal comes at the last of the scan's nine maps, the others set up before it.
            QVERIFY(scanLcf(b, state == "stopped scan", state == "refused scan" ? 9 : 0));
        }
        b.analyzer->selectRefRow(row);
        b.analyzer->selectImageType(0); // the coefficient ("Ratio") maps, "LCF Ref 2"
        b.saveDataCfg->ui->SaveAsTextData->setChecked(save == "text");
        qmk::test::DebugCapture cap;
        if (save == "all images")
            b.saveAllImages("x.png");
        else
            b.saveData(save == "TIFF" ? "m.png" : "m");
        if (why.isEmpty()) {
            QVERIFY(QFile::exists(file));
            QCOMPARE(cantSaveLines(cap), QStringList());
            return;
        }
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QFile::exists(QStringLiteral("m-%1--cBar.png").arg(row)));
        QVERIFY2(cap.contains(refused(file, QStringLiteral("the Ratio map of reference row %1 holds no "
                                                           "results (%2)")
                                                .arg(row)
                                                .arg(why))),
                 qPrintable(cap.lines().join('\n')));
        if (save != "all images")
            QCOMPARE(cantSaveLines(cap).size(), 1);
    }

    // The bar beside a map's TIFF is the map's palette over the scale the TIFF was written with: the fixed
    // Min and Max, or the map's own range; not what the view shows beside it, nor the cuts dragged there.
    void theBarBesideAMapIsItsScale_data()
    {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<int>("shown"); // select_disp_image: 0 the I1 image, 3 the map
        QTest::newRow("fixed 0 to 1, the I1 image shown") << true << 0;
        QTest::newRow("fixed 0 to 1, the map shown") << true << 3;
        QTest::newRow("its own range, the I1 image shown") << false << 0;
        QTest::newRow("its own range, the map shown") << false << 3;
    }
    void theBarBesideAMapIsItsScale()
    {
        QFETCH(bool, fixed);
        QFETCH(int, shown);
        BodyRig rig;
        Body &b = rig.body();
        prepareScan(b);
        {
            const qmk::test::DebugCapture quiet;
            QVERIFY(scanLcf(b));
        }
        b.analyzer->selectRefRow(0);
        b.analyzer->selectImageType(0);
        QVERIFY(runLine(b, QStringLiteral("select_disp_image %1").arg(shown)));
        b.ui->CBar->cuts.lower = 0.3;
        b.ui->CBar->paintCBar();
        b.saveDataCfg->ui->TiffFixedScale->setChecked(fixed);
        b.saveDataCfg->ui->TiffScaleMin->setText("0");
        b.saveDataCfg->ui->TiffScaleMax->setText("1");
        b.saveData("m.png");
        const Analyzed2DRes *map = b.analyzer->selectedMap();
        const double lo = fixed ? 0 : map->min;
        const double hi = fixed ? 1 : map->max;
        QVERIFY(lo < hi);
        const QImage want = ColorBar::picture(ColorCuts{0.0, 1.0, map->imageFormat}, lo, hi);
        QCOMPARE(QImage("m-0--cBar.png").convertToFormat(QImage::Format_RGB32),
                 want.convertToFormat(QImage::Format_RGB32));
        // The TIFF's levels span that scale: its smallest coefficient is level (min - lo) / (hi - lo).
        const Tiff16 t = readTiff16("m-0.tif");
        QCOMPARE(*std::min_element(t.samples.cbegin(), t.samples.cend()),
                 quint16((map->min - lo) / (hi - lo) * 65535));
    }

    // A fixed TIFF scale that is no range from low to high would write every level the lowest or the
    // highest: refused, naming both values, with nothing written.
    void aFixedScaleWithoutRangeIsRefused_data()
    {
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("command");
        QTest::newRow("Min = Max = 0, save_data") << "0"
                                                  << "0"
                                                  << "save_data m.tif";
        QTest::newRow("Max below Min, save_data") << "0.8"
                                                  << "0.2"
                                                  << "save_data m.tif";
        QTest::newRow("Max below Min, save_data_as_tiff") << "0.8"
                                                          << "0.2"
                                                          << "save_data_as_tiff m.tif";
    }
    void aFixedScaleWithoutRangeIsRefused()
    {
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(QString, command);
        BodyRig rig;
        Body &b = rig.body();
        b.analyzer->selectRefRow(0);
        Analyzed2DRes *map = b.analyzer->selectedMap();
        map->setCond(AnalyzeCond(4, 4, 0, 0, 0, 0, 4, 4, -1, -1));
        for (int x = 0; x < 4; ++x)
            map->setData(x, 1, 0, 0, 0.2 + 0.2 * x);
        QVERIFY(runLine(b, "saveDataCfg_tiff_fix_scale 1"));
        QVERIFY(runLine(b, "saveDataCfg_tiff_scale_min " + min));
        QVERIFY(runLine(b, "saveDataCfg_tiff_scale_max " + max));
        qmk::test::DebugCapture cap;
        QVERIFY(runLine(b, command));
        QCOMPARE(cantSaveLines(cap),
                 QStringList{refused(
                     "m-0.tif",
                     QStringLiteral("the fixed scale's Min %1 is not below its Max %2").arg(min, max))});
        QCOMPARE(QDir().entryList(QDir::Files), QStringList());
    }

    // A script chooses every map the panel shows by its id: the residual absorption's three maps (4 to 6)
    // and the fit quality (7) are saved as the panel holds them.
    void scriptsChooseEveryMap_data()
    {
        QTest::addColumn<int>("mode"); // analyzer_select_analysis_mode
        QTest::addColumn<int>("id");   // analyzer_select_image
        QTest::newRow("4: Show dmut") << 1 << 4;
        QTest::newRow("5: Show the Rest") << 1 << 5;
        QTest::newRow("6: Show Ratio") << 1 << 6;
        QTest::newRow("7: Zansa") << 0 << 7;
    }
    void scriptsChooseEveryMap()
    {
        QFETCH(int, mode);
        QFETCH(int, id);
        BodyRig rig;
        Body &b = rig.body();
        prepareScan(b);
        {
            const qmk::test::DebugCapture quiet;
            QVERIFY(runLine(b, "analyzer_exec_LCF"));
            QVERIFY(runLine(b, "analyzer_exec_ra"));
        }
        QVERIFY(runLine(b, QStringLiteral("analyzer_select_analysis_mode %1").arg(mode)));
        QVERIFY(runLine(b, QStringLiteral("analyzer_select_image %1").arg(id)));
        QVERIFY(runLine(b, "saveDataCfg_save_as_text"));
        QVERIFY(runLine(b, "saveDataCfg_text_as_xyz"));
        qmk::test::DebugCapture cap;
        QVERIFY(runLine(b, "save_data m.dat"));
        QCOMPARE(cantSaveLines(cap), QStringList());
        const Analyzer &a = *b.analyzer;
        const Analyzed2DRes *want[] = {&a.dmutMap, &a.restMap, &a.ratiMap, &a.zansaMap};
        QVERIFY(want[id - 4]->saveAsText(QFileInfo("want.dat"), true, true));
        QCOMPARE(readAll("m-0.dat"), readAll("want.dat"));
    }

    // No map chosen (in the residual absorption's mode with a reference row shown, none of its three maps
    // is): each map save says so, and writes nothing.
    void noMapChosenIsSaid_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("file");
        QTest::newRow("save_data, TIFF") << "save_data m.tif"
                                         << "m-0.tif";
        QTest::newRow("save_data, text") << "save_data m.dat"
                                         << "m-0.dat";
        QTest::newRow("save_data_as_tiff") << "save_data_as_tiff m.tif"
                                           << "m-0.tif";
    }
    void noMapChosenIsSaid()
    {
        QFETCH(QString, command);
        QFETCH(QString, file);
        BodyRig rig;
        Body &b = rig.body();
        prepareScan(b);
        b.saveDataCfg->ui->SaveAsTextData->setChecked(file.endsWith(".dat"));
        {
            const qmk::test::DebugCapture quiet;
            QVERIFY(runLine(b, "analyzer_select_analysis_mode 1"));
            QVERIFY(runLine(b, "analyzer_select_image 0"));
            QVERIFY(runLine(b, "analyzer_exec_ra"));
        }
        QVERIFY(!b.analyzer->selectedMap());
        const QStringList before = QDir().entryList(QDir::Files);
        qmk::test::DebugCapture cap;
        QVERIFY(runLine(b, command));
        QCOMPARE(cantSaveLines(cap), QStringList{refused(file, "no map is chosen in the analysis panel")});
        QCOMPARE(QDir().entryList(QDir::Files), before);
    }

    void flatAndDark()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.imgWidth = 512;
        b.imgHeight = 256;
        b.saveFlatDark();
        for (const auto &[name, value] : {std::pair<QString, quint16>{"flat.dat", 1}, {"dark.dat", 0}}) {
            const Tiff16 t = readTiff16(name);
            QCOMPARE(QSize(t.width, t.height), QSize(512, 256));
            QCOMPARE(t.samples, QVector<quint16>(512 * 256, value));
        }
    }

    // A file that cannot be made (here a folder of its name is in the way) is named, the other written.
    void flatOrDarkFailureSaysWhich()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.imgWidth = 4;
        b.imgHeight = 2;
        QVERIFY(QDir().mkdir("flat.dat"));
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        b.saveFlatDark();
        // One line, the writer's, with the reason.
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(cap.lines().filter("flat.dat"), QStringList{"Can't open \"flat.dat\" \"Is a directory\""});
        QCOMPARE(readTiff16("dark.dat").samples, QVector<quint16>(8, 0));
    }

    void flatAndDarkWithoutImages()
    {
        BodyRig rig;
        qmk::test::DebugCapture cap;
        rig.body().saveFlatDark();
        QVERIFY(cap.contains("No image loaded: flat.dat and dark.dat are not written"));
        QVERIFY(QDir().entryList(QDir::Files).isEmpty());
    }

    // Three forms of one small stack: the edge stack on 3 x 2 pixels, pixel (x, y) holding 1 + x + 4 y
    // and twice the edge fraction, a bin's absorption its mean. Bins of 3 x 1: two rows of one bin each.
    // The energy-shift map holds 1.5 at the second bin.
    void spectraFiles_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("golden");
        QTest::newRow("raw") << "raw"
                             << "# Quillomark Save Raw Spectra 1.0\n" + kHeaderTail +
                                    spectrumRow("1 0", edgeValues("6",
                                                                  {"6.1875", "6.5625", "7.6875", "10.3125",
                                                                   "11.4375", "11.8125"},
                                                                  "12")) +
                                    spectrumRow("1 1", edgeValues("18",
                                                                  {"18.1875", "18.5625", "19.6875", "22.3125",
                                                                   "23.4375", "23.8125"},
                                                                  "24"));
        QTest::newRow("raw XAFS")
            << "rawXafs"
            << "# Quillomark Save Raw Xafs Spectra 1.0\n" + kHeaderTail +
                   spectrumRow(
                       "1 0 0",
                       edgeValues("2", {"2.0625", "2.1875", "2.5625", "3.4375", "3.8125", "3.9375"}, "4")) +
                   spectrumRow(
                       "1 1 1.5",
                       edgeValues("6", {"6.0625", "6.1875", "6.5625", "7.4375", "7.8125", "7.9375"}, "8"));
        // (mu - post) / (post - pre): -1 on the pre-edge line, 0 on the post-edge line, the fraction less
        // 1 on the rise.
        const QStringList norm =
            edgeValues("-1", {"-0.96875", "-0.90625", "-0.71875", "-0.28125", "-0.09375", "-0.03125"}, "0");
        QTest::newRow("normalised") << "normalized"
                                    << "# Quillomark Save Normalized Xafs Spectra 1.0\n" + kHeaderTail +
                                           spectrumRow("1 0 0", norm) + spectrumRow("1 1 1.5", norm);
    }
    void spectraFiles()
    {
        QFETCH(QString, form);
        QFETCH(QString, golden);
        BodyRig rig;
        Body &b = rig.body();
        loadI1(b, 3, 2, edgeEnergies(),
               [](int i, int x, int y) { return 1 + x + 4 * y + 2 * edgeFraction(i); });
        absorptionIsBinMean(b);
        b.ui->HWidth->setText("1");
        b.ui->VWidth->setText("0");
        b.eShiftMap.setCond(AnalyzeCond(3, 2, 0, 0, 0, 0, 3, 2, -1, -1));
        b.eShiftMap.setData(1, 1, 0, 0, 1.5);
        (form == "raw"       ? b.ui->SaveAsRaw
         : form == "rawXafs" ? b.ui->SaveAsRawXAFS
                             : b.ui->SaveAsNormalizedXAFS)
            ->setChecked(true);

        qmk::test::DebugCapture cap;
        // Without a suffix the file gets "dat".
        b.saveEachSpectrum("spectra");
        const QString text = readAll("spectra.dat");
        if (form == "normalized")
            QVERIFY2(sameWithin(text, golden), qPrintable(text));
        else
            QCOMPARE(text, golden);
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{"spectra.dat"});
        QVERIFY(cap.contains("Save Xafs Spectra : Progress 0"));
        QVERIFY(cap.contains("Save Xafs Spectra : Progress 50"));
    }

    // The spectra of every bin, in each form, saved over stacks loaded out of energy order: the files of
    // the rising load, byte for byte.
    void spectraFilesDoNotDependOnTheLoadOrder_data() { outoforder::addOrderRows(); }
    void spectraFilesDoNotDependOnTheLoadOrder()
    {
        QFETCH(QVector<int>, order);
        QFETCH(bool, pair);
        const auto save = [pair](const QVector<int> &loadOrder) {
            BodyRig rig;
            Body &b = rig.body();
            outoforder::load(b, loadOrder, pair);
            b.saveEachNormalizedXafsSpectrum("n.dat");
            b.saveEachRawXafsSpectrum("x.dat");
            b.saveEachRawSpectrum("r.dat");
            QList<QByteArray> files;
            for (const char *name : {"n.dat", "x.dat", "r.dat"}) {
                QFile f(QString::fromLatin1(name));
                files << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
                f.remove();
            }
            return files;
        };
        const QList<QByteArray> loaded = save(order);
        const QList<QByteArray> rising = save(outoforder::rising());
        QCOMPARE(rising.size(), 3);
        for (int j = 0; j < rising.size(); ++j) {
            QVERIFY(rising[j].count('\n') > 4);
            QVERIFY2(loaded[j] == rising[j], qPrintable(QStringLiteral("file %1").arg(j)));
        }
    }

    // A 100 x 80 image in bins of 5 x 3: 20 bins a row, 27 rows, 540 spectra.
    void spectraOfManyBins()
    {
        BodyRig rig;
        Body &b = rig.body();
        loadI1(b, 100, 80, {9000, 9010}, [](int i, int x, int y) { return i + x + y; });
        b.ui->HWidth->setText("2");
        b.ui->VWidth->setText("1");
        b.saveEachRawSpectrum("many.txt");
        const QStringList lines = readAll("many.txt").split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.at(1), QString("# X-Range (x0, x1), steps : 0 100 20"));
        QCOMPARE(lines.at(2), QString("# Y-Range (y0, y1), steps : 0 80 27"));
        QCOMPARE(lines.size(), 7 + 540);
        QVERIFY(lines.at(7).startsWith("2 1 9000 "));
        QVERIFY(lines.last().startsWith("97 79 9000 "));
    }

    void spectraFileFailures()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.saveEachRawXafsSpectrum("none.dat");
        QVERIFY(!QFile::exists("none.dat")); // no image: no file
        loadI1(b, 4, 4, {9000}, [](int, int, int) { return 1.0; });
        b.ui->HWidth->setText("1");
        b.ui->VWidth->setText("1");
        qmk::test::DebugCapture cap;
        b.saveEachNormalizedXafsSpectrum("none/s");
        QVERIFY(cap.contains(
            QStringLiteral("Can't open \"%1\"").arg(QDir::current().absoluteFilePath("none/s.dat"))));
    }
};

QMK_TEST_MAIN(TestBodySaving)
#include "tst_bodysaving.moc"

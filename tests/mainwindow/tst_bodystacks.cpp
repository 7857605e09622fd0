// The main window's image stacks: load requests and arrivals, the end of a load, clearing, the dark
// image and dark areas, the shown image and the colour bar, the overlay, the map operations, the
// background and total-I0 spectra, and image alignment. Headless, with a real window; images come from
// memory or, through the loader threads, from 16-bit TIFF files written by libtiff.
#include "tests/support/testsupport.h"

#include "analysis/analyzer.h"
#include "analysis/analyzer2.h"
#include "analysis/lcfreference.h"
#include "core/diagnostics.h"
#include "display/colorbar.h"
#include "images/loadtiff.h"
#include "images/selectdatafiles.h"
#include "images/tiffwriter.h"
#include "display/xafsfileselect.h"
#include "tests/mainwindow/bodyrig.h"

#include "ui_Analyzer.h"
#if QMK_HAS_BAD_PIXEL_MASKS
#include "ui_Analyzer2.h"
#endif
#include "ui_Body.h"
#include "ui_ImgProc.h"
#include "ui_SelectDataFiles.h"
#include "ui_XafsFileSelect.h"
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
#include "ui_SelectDataFilesAdditionalSetup.h"
#endif

#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QToolTip>

#include <tiffio.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

using Pixel = std::function<double(int x, int y)>;

// An in-memory image handed to a stack as its loader hands one over.
TiffData *give(Body &b, bool i1, int w, int h, const Pixel &px, double energy = 0, double exposureMs = 100)
{
    TiffData *t = qmk::test::makeImage(w, h, px, energy, exposureMs).release();
    const int fNo = i1 ? b.i1Datas.size() : b.i0Datas.size();
    if (i1)
        b.loadedI1(LoadedImage(t), fNo);
    else
        b.loadedI0(LoadedImage(t), fNo);
    return t;
}

// An image named "f<fNo>.tif" handed over as file number fNo. No energy pattern matches the name, so
// the panel gives it the energy fNo.
void giveNumbered(Body &b, bool i1, QSize size, int fNo)
{
    TiffData *t =
        qmk::test::makeImage(size.width(), size.height(), [fNo](int, int) { return fNo; }).release();
    t->fileName = QStringLiteral("f%1.tif").arg(fNo);
    i1 ? b.loadedI1(LoadedImage(t), fNo) : b.loadedI0(LoadedImage(t), fNo);
}

TiffData *giveFlat(Body &b, bool i1, double value, int side = 32)
{
    return give(b, i1, side, side, [value](int, int) { return value; });
}

SelectDataFiles *panelOf(Body &b, bool i1)
{
    return i1 ? b.ui->SelectI1Files : b.ui->SelectI0Files;
}

// The panel's "Set DA." button: on its additional set-up window, or on the row in the builds without one.
QPushButton *setDAButton(SelectDataFiles *panel)
{
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    return panel->additionalSetup.ui->SetDA;
#else
    return panel->ui->SetDA;
#endif
}

// Every label text of the main window and of the panels' windows.
QStringList labelTexts(Body &b)
{
    QList<QLabel *> labels = b.findChildren<QLabel *>();
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    labels += b.ui->SelectI1Files->additionalSetup.findChildren<QLabel *>();
    labels += b.ui->SelectI0Files->additionalSetup.findChildren<QLabel *>();
#endif
    QStringList texts;
    for (const QLabel *l : labels)
        texts << l->objectName() + ": " + l->text();
    return texts;
}

bool writeBytes(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A "9809" scan file of two points whose I0 values are 500 and 600.
const QByteArray kI0Scan =
    "9809 KEK\nMono : D= 3.1355316 A\n Offset 0 0 1 1\n1 20 0 500 100\n1 19 0 600 100\n";

// A 16-bit greyscale TIFF written by libtiff, its exposure time in seconds in the EXIF directory: the
// image directory is written first with a place-holder link, then the EXIF directory, then the link.
bool writeExifTiff(const QString &name, int w, int h, const std::function<int(int, int)> &px,
                   double exposureS)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(name).constData(), "w");
    if (!tif)
        return false;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(h)) &&
              TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(0));
    std::vector<uint16_t> row(static_cast<size_t>(w));
    for (int y = 0; ok && y < h; ++y) {
        for (int x = 0; x < w; ++x)
            row[size_t(x)] = uint16_t(px(x, y));
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    uint64_t exifOffset = 0;
    ok = ok && TIFFWriteDirectory(tif) && TIFFCreateEXIFDirectory(tif) == 0 &&
         TIFFSetField(tif, EXIFTAG_EXPOSURETIME, exposureS) && TIFFWriteCustomDirectory(tif, &exifOffset) &&
         TIFFSetDirectory(tif, 0) && TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset) &&
         TIFFRewriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

// n TIFF files "<prefix>-000.tif", ... of w x h pixels, pixel (x, y) of file i = 1000 + 10 i + x + y.
QStringList writeStack(const QString &prefix, int n, int w, int h, double exposureS = 0.1)
{
    QStringList files;
    for (int i = 0; i < n; ++i) {
        files << QStringLiteral("%1-%2.tif").arg(prefix).arg(i, 3, 10, QChar('0'));
        if (!writeExifTiff(
                files.last(), w, h, [i](int x, int y) { return 1000 + 10 * i + x + y; }, exposureS))
            return {};
    }
    return files;
}

QStringList fileNames(const QVector<TiffData *> &stack)
{
    QStringList names;
    for (const TiffData *t : stack)
        names << QFileInfo(t->fileName).fileName();
    return names;
}

bool waitForLoads(Body &b, int timeoutMs = 60000)
{
    return QTest::qWaitFor([&b] { return b.i1Loads.inFlight() == 0 && b.i0Loads.inFlight() == 0; },
                           timeoutMs);
}

// Lets a loader thread go on when the test ends, however it ends, so the window can stop it.
struct GateOpener {
    QSemaphore &gate;
    ~GateOpener() { gate.release(1 << 20); }
};

// The end of a load as the loader announces it: the window's own end of that stack follows, where the
// build has one for it.
void endLoad(Body &b, bool i1)
{
    emit(i1 ? b.loadI1 : b.loadI0)->finishLoadFiles();
}

// What brings the dark-area levels up to date where they follow their stacks; where they are measured
// once, nothing does.
void updateDarkLevels([[maybe_unused]] Body &b)
{
#if QMK_HAS_DARK_LEVEL_UPDATES
    b.updateI1DarkArea();
    b.updateI0DarkArea();
#endif
}

// Every level of a stack is its image's mean over the area, less the dark image's where the levels follow
// their stack.
bool levelsMatch(Body &b, bool i1)
{
    const QVector<TiffData *> &stack = i1 ? b.i1Datas : b.i0Datas;
    const QVector<double> &levels = i1 ? b.i1DarkLevels : b.i0DarkLevels;
    const QRectF &area = i1 ? b.i1DarkArea : b.i0DarkArea;
    if (levels.size() != stack.size())
        return false;
    const bool updates = qmk::thisBuild().hasDarkLevelUpdates();
    const double dark = b.darkData && updates ? b.darkData->rectMean(area) : 0.0;
    for (int i = 0; i < stack.size(); ++i) {
        if (levels[i] != stack[i]->rectMean(area) - dark)
            return false;
    }
    return true;
}

// The values of a spectrum's points.
QVector<double> yOf(const Spectrum &s)
{
    QVector<double> ys;
    for (const QPointF &p : s.points)
        ys.append(p.y());
    return ys;
}

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

} // namespace

class TestBodyStacks : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // The request takes the panel's fields as integers: a skip below 1 is 1, negative cuts are 0, text
    // that is no number reads 0; the list is the panel's own bad-pixel list (the builds without one send
    // five arguments). NEW clears the stack first.
    void loadRequestReadsThePanel_data()
    {
        QTest::addColumn<bool>("i1");
        QTest::addColumn<bool>("newFile");
        QTest::addColumn<QStringList>("fields"); // Skip, CutFirst, CutLast
        QTest::addColumn<bool>("ignoreLive");
        QTest::addColumn<QVector<int>>("sent"); // skip, cutFirst, cutLast
        QTest::newRow("skip 0 as 1, cuts -3 as 0")
            << true << true << QStringList{"0", "-3", "-3"} << true << QVector<int>{1, 0, 0};
        QTest::newRow("text reads 0")
            << true << false << QStringList{"x", "1.5", ""} << false << QVector<int>{1, 0, 0};
        QTest::newRow("as typed") << true << false << QStringList{"2", "1", "3"} << true
                                  << QVector<int>{2, 1, 3};
        QTest::newRow("I0 panel, NEW")
            << false << true << QStringList{"-1", "4", "2"} << false << QVector<int>{1, 4, 2};
    }
    void loadRequestReadsThePanel()
    {
        QFETCH(bool, i1);
        QFETCH(bool, newFile);
        QFETCH(QStringList, fields);
        QFETCH(bool, ignoreLive);
        QFETCH(QVector<int>, sent);
        BodyRig rig;
        Body &b = rig.body();
        SelectDataFiles *panel = panelOf(b, i1);
        panel->ui->Skip->setText(fields[0]);
        panel->ui->CutFirst->setText(fields[1]);
        panel->ui->CutLast->setText(fields[2]);
        panel->ignoreLiveBox()->setChecked(ignoreLive);
        giveFlat(b, i1, 5);
        b.spectrumView->autoXRange = false;
        b.analyzer->xafsView->autoXRange = false;

        QSignalSpy spy(&b, i1 ? &Body::loadI1Files : &Body::loadI0Files);
        if (i1)
            b.readI1Files({"a.tif", "b.tif"}, newFile);
        else
            b.readI0Files({"a.tif", "b.tif"}, newFile);
        QCOMPARE(spy.count(), 1);
        const QList<QVariant> args = spy.first();
        QCOMPARE(args[0].toStringList(), QStringList({"a.tif", "b.tif"}));
        QCOMPARE(args[1].toBool(), ignoreLive);
        QCOMPARE(QVector<int>({args[2].toInt(), args[3].toInt(), args[4].toInt()}), sent);
#if QMK_HAS_FIVE_ARGUMENT_LOADS
        QCOMPARE(args.size(), 5);
#else
        QCOMPARE(args.size(), 6);
        QCOMPARE(args[5].value<ErrPoints *>(), &panel->additionalSetup.errPoints);
#endif
        QCOMPARE((i1 ? b.i1Datas : b.i0Datas).size(), newFile ? 0 : 1);
        // Only a new I1 stack lets its spectra set the views' energy range.
        QCOMPARE(b.spectrumView->autoXRange, i1 && newFile);
        QCOMPARE(b.analyzer->xafsView->autoXRange, i1 && newFile);

        QVERIFY(waitForLoads(b));
        QVERIFY(!b.spectrumView->autoXRange);
    }

    // An arriving I1 image gets its energy from the panel; the size, slider, selection and with it the
    // view follow whenever the loader is idle or ShowLatest is checked, while the loader works once per
    // screen frame for all the images arrived meanwhile (or at the end of the load, when that comes
    // first). When every arrival was only stored, the end of the load sets them, and the view shows the
    // selected image. I0 arrivals touch none, and the I0 stack is not on show.
    void arrivalsAndTheEndOfALoad_data()
    {
        QTest::addColumn<bool>("i1");
        QTest::addColumn<bool>("showLatest");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("sizeOnArrival");
        QTest::addColumn<bool>("viewFollows");
        QTest::addColumn<bool>("frame"); // a screen frame passes before the end of the load
        QTest::newRow("I1, latest shown, loader busy") << true << true << true << true << true << true;
        QTest::newRow("I1, latest shown, the load ends first")
            << true << true << true << false << false << false;
        QTest::newRow("I1, loader busy, only stored") << true << false << true << false << false << true;
        QTest::newRow("I1, loader idle") << true << false << false << true << true << false;
        QTest::newRow("I0, latest shown") << false << true << false << false << false << false;
    }
    void arrivalsAndTheEndOfALoad()
    {
        QFETCH(bool, i1);
        QFETCH(bool, showLatest);
        QFETCH(bool, busy);
        QFETCH(bool, sizeOnArrival);
        QFETCH(bool, viewFollows);
        QFETCH(bool, frame);
        BodyRig rig;
        Body &b = rig.body();
        SelectDataFiles *panel = panelOf(b, i1);
        panel->setShowLatest(showLatest);
        (i1 ? b.loadI1 : b.loadI0)->busy = busy;
        const int sliderMax = b.ui->SeekBar->maximum();
        give(b, i1, 8, 6, [](int, int) { return 1; });
        give(b, i1, 8, 6, [](int, int) { return 2; });
        TiffData *last = give(b, i1, 8, 6, [](int, int) { return 3; });
        if (busy && showLatest) {
            // Nothing is coloured or drawn for each image as it arrives during the load.
            QCOMPARE(b.ui->dispA->data, nullptr);
            QCOMPARE(b.imgWidth, -1);
        }
        if (frame && viewFollows)
            QTRY_COMPARE_WITH_TIMEOUT(b.ui->dispA->data, last, 60000);
        else if (frame)
            QTest::qWait(3 * b.arrivalFrame.interval());

        QCOMPARE(panel->ui->Selected->count(), 3);
        QCOMPARE(last->energy, panel->ui->Selected->itemData(2).toDouble());
        QCOMPARE(b.imgWidth, sizeOnArrival ? 8 : -1);
        QCOMPARE(b.imgHeight, sizeOnArrival ? 6 : -1);
        QCOMPARE(b.ui->SeekBar->maximum(), sizeOnArrival ? 2 : sliderMax);
        if (sizeOnArrival)
            QCOMPARE(panel->ui->Selected->currentIndex(), 2);
        QCOMPARE(b.ui->dispA->data, viewFollows ? last : nullptr);
        if (viewFollows)
            QCOMPARE(b.ui->ImgNo->text(), QString("2"));

        (i1 ? b.loadI1 : b.loadI0)->busy = false;
        b.cursorX = 7;
        endLoad(b, i1);
        QCOMPARE(b.imgWidth, i1 ? 8 : -1);
        QCOMPARE(b.imgHeight, i1 ? 6 : -1);
        QCOMPARE(b.ui->SeekBar->maximum(), i1 ? 2 : sliderMax);
        if (i1)
            QCOMPARE(panel->ui->Selected->currentIndex(), 2);
        QCOMPARE(b.ui->dispA->data, i1 ? last : nullptr);
        // The end of an I0 load leaves the cursor where it was in the builds that build no spectrum then.
        QCOMPARE(b.cursorX, i1 || qmk::thisBuild().hasSpectrumAfterI0Load() ? 0 : 7);
    }

    // After a load the I1 list's tool tip names the file the list shows, whether the view shows the I1
    // stack or the I0 stack.
    void pathTipNamesTheShownFile_data()
    {
        QTest::addColumn<bool>("i1Shown");
        QTest::newRow("I1 on show") << true;
        QTest::newRow("I0 on show") << false;
    }
    void pathTipNamesTheShownFile()
    {
        QFETCH(bool, i1Shown);
        BodyRig rig;
        Body &b = rig.body();
        b.ui->SelectI1Files->setShowLatest(true);
        b.ui->ShowI0->setChecked(!i1Shown);
        for (int fNo = 0; fNo < 10; ++fNo)
            giveNumbered(b, true, QSize(8, 6), fNo);
        endLoad(b, true);
        QComboBox *list = b.ui->SelectI1Files->ui->Selected;
        QCOMPARE(list->currentText(), QString("f9.tif"));
        const QPoint at = list->rect().center();
        QHelpEvent hover(QEvent::ToolTip, at, list->mapToGlobal(at));
        QCoreApplication::sendEvent(list, &hover);
        QToolTip::hideText();
        QCOMPARE(list->toolTip(), QString("f9.tif"));
    }

    // An image of another size than the stack's first is not added: one debug line names it with both
    // sizes, the panel does not list it, and the images after it keep their own numbers and energies.
    void imageOfAnotherSizeIsNotAdded_data()
    {
        QTest::addColumn<bool>("i1");
        QTest::addColumn<QSize>("size");
        QTest::newRow("I1, smaller") << true << QSize(32, 32);
        QTest::newRow("I1, wider") << true << QSize(128, 48);
        QTest::newRow("I1, the same pixels transposed") << true << QSize(48, 64);
        QTest::newRow("I0, taller") << false << QSize(64, 49);
    }
    void imageOfAnotherSizeIsNotAdded()
    {
        QFETCH(bool, i1);
        QFETCH(QSize, size);
        BodyRig rig;
        Body &b = rig.body();
        giveNumbered(b, i1, QSize(64, 48), 0);
        qmk::test::DebugCapture log;
        giveNumbered(b, i1, size, 1);
        giveNumbered(b, i1, QSize(64, 48), 2);

        const QVector<TiffData *> &stack = i1 ? b.i1Datas : b.i0Datas;
        QCOMPARE(fileNames(stack), QStringList({"f0.tif", "f2.tif"}));
        QCOMPARE(stack[1]->energy, 2.0);
        QComboBox *listed = panelOf(b, i1)->ui->Selected;
        QCOMPARE(listed->count(), 2);
        QCOMPARE(listed->itemText(1), QString("f2.tif"));
        QCOMPARE(listed->itemData(1).toDouble(), 2.0);
        QStringList refusals = log.lines().filter("Image not added");
        QCOMPARE(refusals.size(), 1);
        const QString wrong = QStringLiteral(" %1 x %2 ").arg(size.width()).arg(size.height());
        QVERIFY2(refusals[0].contains(wrong) && refusals[0].contains(" 64 x 48 ") &&
                     refusals[0].contains("f1.tif"),
                 qPrintable(refusals[0]));
    }

    // At the end of a load, a stack whose energies do not ascend is noted once, naming the first image
    // whose energy lies below the one before it: a note, not an error, since the spectra take the images
    // in rising energy. Equal energies ascend.
    void energyOrderAtTheEndOfALoad_data()
    {
        QTest::addColumn<bool>("i1");
        QTest::addColumn<QVector<int>>("energies");
        QTest::addColumn<int>("outOfOrder"); // -1: none
        QTest::newRow("ascending") << true << QVector<int>{0, 1, 2} << -1;
        QTest::newRow("equal energies") << false << QVector<int>{0, 0, 1} << -1;
        QTest::newRow("descending") << true << QVector<int>{3, 2, 1, 0} << 1;
        QTest::newRow("two steps back, I0") << false << QVector<int>{0, 2, 1, 3, 0} << 2;
    }
    void energyOrderAtTheEndOfALoad()
    {
        QFETCH(bool, i1);
        QFETCH(QVector<int>, energies);
        QFETCH(int, outOfOrder);
        BodyRig rig;
        Body &b = rig.body();
        for (int e : energies)
            giveNumbered(b, i1, QSize(4, 4), e);
        qmk::test::DebugCapture log;
        const int errors = qmk::errorLineCount();
        endLoad(b, i1);
        QCOMPARE(qmk::errorLineCount(), errors);
        const QStringList said = log.lines().filter("Energies do not ascend");
        if (outOfOrder < 0) {
            QVERIFY2(said.isEmpty(), qPrintable(said.join('\n')));
            return;
        }
        QCOMPARE(said.size(), 1);
        const QString name = QStringLiteral("\"f%1.tif\"").arg(energies[outOfOrder]);
        QVERIFY2(said[0].contains(QStringLiteral(" image %1 ").arg(outOfOrder)) && said[0].endsWith(name) &&
                     said[0].contains("spectra take the images in rising energy"),
                 qPrintable(said[0]));
    }

    void nullArrivalIsIgnored()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.loadedI1(LoadedImage(), 0);
        b.loadedI0(LoadedImage(nullptr), 0);
        QVERIFY(b.i1Datas.isEmpty() && b.i0Datas.isEmpty());
        QCOMPARE(b.ui->SelectI1Files->ui->Selected->count(), 0);
    }

#if QMK_HAS_EXPOSURE_TIMES
    // At the end of a load the panel's exposure field shows the first image's exposure time, white when
    // every image agrees with it exactly, pink when one does not.
    void exposureCheck_data()
    {
        QTest::addColumn<bool>("i1");
        QTest::addColumn<QVector<double>>("exposures");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("agree");
        QTest::newRow("100, 100, 100") << true << QVector<double>{100, 100, 100} << "100" << true;
        QTest::newRow("100, 100, 50") << true << QVector<double>{100, 100, 50} << "100" << false;
        QTest::newRow("first differs") << false << QVector<double>{50, 100} << "50" << false;
        QTest::newRow("one image") << false << QVector<double>{12.3456789} << "12.3457" << true;
        QTest::newRow("NaN never agrees") << true << QVector<double>{qQNaN(), qQNaN()} << "nan" << false;
    }
    void exposureCheck()
    {
        QFETCH(bool, i1);
        QFETCH(QVector<double>, exposures);
        QFETCH(QString, text);
        QFETCH(bool, agree);
        BodyRig rig;
        Body &b = rig.body();
        for (double e : exposures)
            give(
                b, i1, 4, 4, [](int, int) { return 1; }, 0, e);
        i1 ? b.finishedLoadI1Files() : b.finishedLoadI0Files();
        QLineEdit *field = panelOf(b, i1)->ui->ExpTime;
        QCOMPARE(field->text(), text);
        QCOMPARE(field->styleSheet(), QString(agree ? "background-color: rgb(255, 255, 255);"
                                                    : "background-color: rgb(255, 192, 192);"));
    }

    void emptyStackLeavesTheExposureField()
    {
        BodyRig rig;
        Body &b = rig.body();
        const QString before = b.ui->SelectI1Files->ui->ExpTime->text();
        b.finishedLoadI1Files();
        QCOMPARE(b.ui->SelectI1Files->ui->ExpTime->text(), before);
        QVERIFY(b.ui->SelectI1Files->ui->ExpTime->styleSheet().isEmpty());
    }
#endif

    // Clearing a stack blanks the view, empties the panel's list, the stack and its dark levels, and makes
    // the image processor forget its source when the source was one of that stack's images.
    void clearingAStack()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.imgProc.ui->EdgeDetect->setChecked(true);
        giveFlat(b, true, 10);
        giveFlat(b, true, 20);
        giveFlat(b, false, 30);
        b.ui->dispA->selectedArea = QRectF(2, 2, 4, 4);
        b.setI1DarkArea();
        b.setI0DarkArea();
        QCOMPARE(b.imgProc.sourceImage(), b.i1Datas.last());
        QVERIFY(b.ui->dispA->data);
        b.ui->dispA->showResult(&b.eShiftMap, false);

        b.clearI0Files();
        QVERIFY(b.i0Datas.isEmpty());
        QVERIFY(b.i0DarkLevels.isEmpty());
        QCOMPARE(b.i1DarkLevels.size(), 2);
        QCOMPARE(b.imgProc.sourceImage(), b.i1Datas.last()); // an I1 image stays
        QCOMPARE(b.ui->dispA->data, b.i1Datas.last());       // and stays on show
        QVERIFY(!b.ui->dispA->res);

        b.showData(0);
        b.clearI1Files();
        QVERIFY(b.i1Datas.isEmpty());
        QVERIFY(b.i1DarkLevels.isEmpty());
        QVERIFY(!b.imgProc.sourceImage());
        QVERIFY(!b.ui->dispA->data);
        QCOMPARE(b.ui->SelectI1Files->ui->Selected->count(), 0);
        QCOMPARE(b.ui->SelectI1Files->ui->Count->text(), QString("0"));
    }

    // "Img. No." names the image on show: once the stack on show is cleared (by its line or by its row's
    // Clear), the number and its tool tip are empty and the slider is at its start. Clearing the other stack
    // leaves them.
    void clearingEmptiesTheImageNumber_data()
    {
        QTest::addColumn<bool>("i1Shown");
        QTest::addColumn<QString>("clear");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("clear_I1_files") << true << "clear_I1_files" << true;
        QTest::newRow("the I1 row's Clear") << true << "I1 Clear" << true;
        QTest::newRow("clear_I0_files under I0") << false << "clear_I0_files" << true;
        QTest::newRow("the I0 row's Clear under I0") << false << "I0 Clear" << true;
        QTest::newRow("clear_I0_files under data") << true << "clear_I0_files" << false;
        QTest::newRow("clear_I1_files under I0") << false << "clear_I1_files" << false;
    }
    void clearingEmptiesTheImageNumber()
    {
        QFETCH(bool, i1Shown);
        QFETCH(QString, clear);
        QFETCH(bool, emptied);
        BodyRig rig;
        Body &b = rig.body();
        for (const bool i1 : {true, false}) {
            for (int i = 0; i < 3; ++i)
                giveFlat(b, i1, i);
        }
        b.ui->ShowI0->setChecked(!i1Shown);
        b.seekImage(2);
        const QVector<TiffData *> &shown = i1Shown ? b.i1Datas : b.i0Datas;
        const QString name = shown.at(2)->fileName;
        QCOMPARE(b.ui->ImgNo->text(), QString("2"));
        QCOMPARE(b.ui->ImgNo->toolTip(), name);
        const int slider = b.ui->SeekBar->value();

        if (clear.endsWith(" Clear"))
            panelOf(b, clear.startsWith("I1"))->ui->Clear->click();
        else
            QVERIFY(runLine(b, clear));

        QCOMPARE(b.ui->ImgNo->text(), emptied ? QString() : QString("2"));
        QCOMPARE(b.ui->ImgNo->toolTip(), emptied ? QString() : name);
        QCOMPARE(b.ui->SeekBar->value(), emptied ? b.ui->SeekBar->minimum() : slider);
    }

    // The processor is handed I1 images only, by showData and giveProcData; null always clears it, also
    // while its edge box is unchecked.
    void imageProcessorSource()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.giveProcData(); // no I1 image: nothing at all
        QVERIFY(!b.imgProc.sourceImage());
        b.imgProc.ui->EdgeDetect->setChecked(true);
        TiffData *a = giveFlat(b, true, 1);
        TiffData *c = giveFlat(b, true, 2);
        TiffData *i0 = giveFlat(b, false, 3);
        QCOMPARE(b.imgProc.sourceImage(), c);
        b.showData(0);
        QCOMPARE(b.imgProc.sourceImage(), a);

        b.ui->ShowI0->setChecked(true);
        QCOMPARE(b.ui->dispA->data, i0);
        QCOMPARE(b.imgProc.sourceImage(), a); // an I0 image is not handed over

        b.ui->SelectI1Files->select(1);
        b.giveProcData();
        QCOMPARE(b.imgProc.sourceImage(), c);
        b.ui->SelectI1Files->ui->Selected->setCurrentIndex(-1);
        b.giveProcData();
        QVERIFY(!b.imgProc.sourceImage());

        b.ui->SelectI1Files->select(0);
        b.giveProcData();
        b.imgProc.ui->EdgeDetect->setChecked(false);
        QCOMPARE(b.imgProc.sourceImage(), a);
        b.clearI1Files();
        QVERIFY(!b.imgProc.sourceImage());
    }

    // The panel's "Set DA." takes the view's selection as the area; the label of the additional set-up
    // window shows its corners truncated after the addition (the builds without that window change no
    // text); the level of each image is its mean over pixels x 10..15, y 20..23, minus the dark image's where
    // the levels follow their stack; the view's selection goes back to the one before, or stays as drawn in
    // the builds that measure the levels once.
    void darkAreaFromTheSelection_data()
    {
        QTest::addColumn<bool>("i1");
        QTest::addColumn<bool>("withDark");
        QTest::newRow("I1") << true << false;
        QTest::newRow("I1 with a dark image") << true << true;
        QTest::newRow("I0 with a dark image") << false << true;
    }
    void darkAreaFromTheSelection()
    {
        QFETCH(bool, i1);
        QFETCH(bool, withDark);
        BodyRig rig;
        Body &b = rig.body();
        const auto inArea = [](int x, int y) { return x >= 10 && x <= 15 && y >= 20 && y <= 23; };
        give(b, i1, 40, 40, [&](int x, int y) { return inArea(x, y) ? 7 : 1000; });
        give(b, i1, 40, 40, [&](int x, int y) { return inArea(x, y) ? 9 : 1000; });
        if (withDark)
            b.darkData =
                qmk::test::makeImage(40, 40, [&](int x, int y) { return inArea(x, y) ? 2 : 500; }).release();
        ImgDispA *view = b.ui->dispA;
        view->oldSelectedArea = QRectF(1, 2, 3, 4);
        view->selectedArea = QRectF(10.7, 20.2, 5.6, 3.9);
        const QStringList textsBefore = labelTexts(b);

        setDAButton(panelOf(b, i1))->click();
        QCOMPARE((i1 ? b.i1DarkArea : b.i0DarkArea), QRectF(10.7, 20.2, 5.6, 3.9));
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
        QCOMPARE(panelOf(b, i1)->additionalSetup.ui->DarkArea->text(), QString("(10,20)-(16,24)"));
#else
        QCOMPARE(labelTexts(b), textsBefore);
#endif
        const bool updates = qmk::thisBuild().hasDarkLevelUpdates();
        QCOMPARE(view->selectedArea, qmk::thisBuild().restoresSelectionAfterDarkArea()
                                         ? QRectF(1, 2, 3, 4)
                                         : QRectF(10.7, 20.2, 5.6, 3.9));
        QVERIFY(i1 ? b.i1DarkAreaSet : b.i0DarkAreaSet);
        const double dark = withDark && updates ? 2 : 0;
        QCOMPARE(i1 ? b.i1DarkLevels : b.i0DarkLevels, QVector<double>({7 - dark, 9 - dark}));

        // Extended for new images only, the levels in the list kept; never where they are measured once.
        (i1 ? b.i1DarkLevels : b.i0DarkLevels)[0] = -1;
        give(b, i1, 40, 40, [&](int x, int y) { return inArea(x, y) ? 11 : 1000; });
        updateDarkLevels(b);
        QCOMPARE(i1 ? b.i1DarkLevels : b.i0DarkLevels,
                 updates ? QVector<double>({-1, 9 - dark, 11 - dark}) : QVector<double>({-1, 9}));

        i1 ? b.clearI1DarkArea() : b.clearI0DarkArea();
        QVERIFY(!(i1 ? b.i1DarkAreaSet : b.i0DarkAreaSet));
        QVERIFY((i1 ? b.i1DarkLevels : b.i0DarkLevels).isEmpty());
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
        QCOMPARE(panelOf(b, i1)->additionalSetup.ui->DarkArea->text(), QString("(10,20)-(16,24)"));
#endif
        // Without an area no level is computed.
        updateDarkLevels(b);
        QVERIFY((i1 ? b.i1DarkLevels : b.i0DarkLevels).isEmpty());
    }

    // Levels are taken once per image: clearing or reloading a stack empties its list. Where they follow
    // their stack they have the dark image's mean subtracted, choosing or clearing the dark image empties
    // both, and the next update takes every level from the images and the dark image as they are now.
    // Where they are measured once they hold no dark image and stay through a dark image's change, and an
    // emptied list gets no level for a new image.
    void staleDarkLevelsAreDropped_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("i1Emptied");
        QTest::addColumn<bool>("i0Emptied");
        QTest::newRow("I1 stack cleared") << "clear I1" << true << false;
        QTest::newRow("new I1 stack") << "new I1" << true << false;
        QTest::newRow("I0 stack cleared") << "clear I0" << false << true;
        QTest::newRow("new I0 stack") << "new I0" << false << true;
        QTest::newRow("dark image chosen") << "choose dark" << true << true;
        QTest::newRow("dark image cleared") << "clear dark" << true << true;
    }
    void staleDarkLevelsAreDropped()
    {
        QFETCH(QString, action);
        QFETCH(bool, i1Emptied);
        QFETCH(bool, i0Emptied);
        const bool updates = qmk::thisBuild().hasDarkLevelUpdates();
        if (!updates && action.endsWith(" dark"))
            i1Emptied = i0Emptied = false;
        std::vector<uint16_t> darkPixels(32 * 32, 4);
        QVERIFY(TiffWriter().write16("dark.tif", 32, 32, darkPixels.data()));
        BodyRig rig;
        Body &b = rig.body();
        if (action == "clear dark")
            b.selectedDark("dark.tif");
        for (bool i1 : {true, false}) {
            giveFlat(b, i1, 20);
            giveFlat(b, i1, 30);
        }
        b.ui->dispA->selectedArea = QRectF(2, 2, 4, 4);
        b.setI1DarkArea();
        b.setI0DarkArea();

        if (action == "clear I1")
            b.clearI1Files();
        else if (action == "new I1")
            b.readI1Files({}, true);
        else if (action == "clear I0")
            b.clearI0Files();
        else if (action == "new I0")
            b.readI0Files({}, true);
        else if (action == "choose dark")
            b.selectedDark("dark.tif");
        else
            b.clearDark();
        QCOMPARE(b.i1DarkLevels.isEmpty(), i1Emptied);
        QCOMPARE(b.i0DarkLevels.isEmpty(), i0Emptied);

        for (bool i1 : {true, false}) {
            if ((i1 ? b.i1Datas : b.i0Datas).isEmpty())
                giveFlat(b, i1, 50);
        }
        updateDarkLevels(b);
        for (bool i1 : {true, false}) {
            if (!updates && (i1 ? i1Emptied : i0Emptied))
                QVERIFY((i1 ? b.i1DarkLevels : b.i0DarkLevels).isEmpty());
            else
                QVERIFY(levelsMatch(b, i1));
        }
        QVERIFY(waitForLoads(b));
    }

    // The dark image is read from its file: the label shows the file's name without folder (the path as
    // chosen, folder included, in the builds without exposure times), the whole path in its tool tip, and
    // the exposure field, where the build has one, its exposure time; a file that cannot be read leaves no
    // dark image.
    void darkImage()
    {
        QVERIFY(writeExifTiff(
            "dark.tif", 8, 8, [](int, int) { return 3; }, 0.125));
        BodyRig rig;
        Body &b = rig.body();
        const QString path = QDir::current().absoluteFilePath("dark.tif");
        b.selectedDark(path);
        QVERIFY(b.darkData);
        QCOMPARE(b.darkData->pixelAt(2, 2), 3.0);
        QCOMPARE(b.ui->DarkFileName->text(),
                 qmk::thisBuild().showsDarkFileNameOnly() ? QString("dark.tif") : path);
        QCOMPARE(b.ui->DarkFileName->toolTip(), path);
#if QMK_HAS_EXPOSURE_TIMES
        QCOMPARE(b.ui->DarkExpTime->text(), QString("125"));
#endif

        {
            qmk::test::DebugCapture cap;
            b.selectedDark("missing.tif");
            QVERIFY(cap.contains("missing.tif"));
        }
        QVERIFY(!b.darkData);
        QVERIFY(b.ui->DarkFileName->text().isEmpty());
        QVERIFY(b.ui->DarkFileName->toolTip().isEmpty());

        b.selectedDark("dark.tif");
        QCOMPARE(b.ui->DarkFileName->toolTip(), QString("dark.tif"));
        b.clearDark();
        QVERIFY(!b.darkData);
        QVERIFY(b.ui->DarkFileName->text().isEmpty());
        QVERIFY(b.ui->DarkFileName->toolTip().isEmpty());
    }

    // An I0 dark area set over 5 I0 images gives 5 levels, each image's mean over the area (12.5), less
    // the dark image's mean (4) where the levels follow their stack. A bin of n = 9 pixels takes the dark
    // image's bin sum and 9 levels off its I0 sum; the dark image is thus taken off twice where the levels
    // are plain means.
    void i0DarkAreaWithADarkImage()
    {
        BodyRig rig;
        Body &b = rig.body();
        for (int i = 0; i < 5; ++i) {
            giveFlat(b, true, 1000, 16);
            give(b, false, 16, 16, [](int x, int y) { return x < 4 && y < 2 ? (x % 2 ? 15 : 10) : 500; });
        }
        b.darkData = qmk::test::makeImage(16, 16, [](int, int) { return 4; }).release();
        b.ui->UseI0->setChecked(true);
        b.ui->FluoType->setChecked(true);
        b.ui->dispA->selectedArea = QRectF(0, 0, 3, 1);
        b.setI0DarkArea();
        const double level = qmk::thisBuild().hasDarkLevelUpdates() ? 12.5 - 4 : 12.5;
        QCOMPARE(b.i0DarkLevels, QVector<double>(5, level));
        // The current build scales the dark image by the exposure fields, here all 50 ms.
        for (double mu : yOf(b.spectrumAtBand(10, 10, 1, 1)))
            QVERIFY2(qFuzzyCompare(mu, (9000.0 - 36) / (4500 - 36 - 9 * level)),
                     qPrintable(QString::number(mu)));
        QCOMPARE(b.spectrumAtBand(10, 10, 1, 1).points.size(), 5);
    }

    // Where the levels are measured once: an image loaded after the area gets no level, nor does an I1
    // image beyond the I0 list; such a level counts 0, said for the cursor once until the line's text (the
    // levels' count, the I1 stack's length) changes. A shift of an image and the dark image's change leave
    // the levels as taken; clearing a stack empties its own.
    void levelsMeasuredOnce()
    {
        if (qmk::thisBuild().hasDarkLevelUpdates())
            QSKIP("this build's levels follow their stacks");
        BodyRig rig;
        Body &b = rig.body();
        const Pixel i1 = [](int x, int y) { return x < 4 && y < 2 ? 20 : 1000; };
        const Pixel i0 = [](int x, int y) { return x < 4 && y < 2 ? (x % 2 ? 15 : 10) : 500; };
        for (int i = 0; i < 4; ++i)
            give(b, true, 16, 16, i1);
        for (int i = 0; i < 2; ++i)
            give(b, false, 16, 16, i0);
        b.darkData = qmk::test::makeImage(16, 16, [](int, int) { return 4; }).release();
        b.ui->UseI0->setChecked(true);
        b.ui->FluoType->setChecked(true);
        b.ui->dispA->selectedArea = QRectF(0, 0, 3, 1);
        b.setI1DarkArea();
        b.setI0DarkArea();
        QCOMPARE(b.i1DarkLevels, QVector<double>(4, 20));
        QCOMPARE(b.i0DarkLevels, QVector<double>(2, 12.5));

        // Bins of 9 pixels: I1 9000 - 36 - 9 x 20, I0 4500 - 36 - 9 x 12.5 while an I0 level exists.
        const auto spectrum = [&b](int i1Images, int i0Levelled) {
            QVector<double> mu;
            for (int i = 0; i < i1Images; ++i)
                mu << (i < 4 ? 9000.0 - 36 - 180 : 9000.0 - 36) / (4500 - 36 - (i < i0Levelled ? 112.5 : 0));
            return mu;
        };
        qmk::test::DebugCapture cap;
        for (int k = 0; k < 3; ++k)
            QCOMPARE(yOf(b.spectrumAtBand(10, 10, 1, 1)), spectrum(4, 2));
        QCOMPARE(cap.lines(), QStringList{"I0 dark area: no level for I1 images 2 to 3, counted as 0"});

        // Images added after the area: none gets a level; the longer I1 stack is said once more.
        cap.clear();
        give(b, true, 16, 16, i1);
        give(b, false, 16, 16, i0);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(yOf(b.spectrumAtBand(10, 10, 1, 1)), spectrum(5, 2));
        QCOMPARE(cap.lines(), QStringList({"I1 dark area: no level for I1 images 4 to 4, counted as 0",
                                           "I0 dark area: no level for I1 images 2 to 4, counted as 0"}));
        QCOMPARE(b.i1DarkLevels.size(), 4);
        QCOMPARE(b.i0DarkLevels.size(), 2);

        // A shift, the shifts cleared, the dark image cleared: the levels stay as taken.
        b.ui->SelectI1Files->select(0);
        b.setImgShift(2, 1);
        b.clearAllShifts();
        b.setImgShift(-1, 0);
        b.clearDark();
        QCOMPARE(b.i1DarkLevels, QVector<double>(4, 20));
        QCOMPARE(b.i0DarkLevels, QVector<double>(2, 12.5));

        // The area set again measures the three I0 images there are now, and is said again.
        cap.clear();
        b.setI0DarkArea();
        QCOMPARE(b.i0DarkLevels, QVector<double>(3, 12.5));
        b.spectrumAtBand(10, 10, 1, 1);
        b.spectrumAtBand(10, 10, 1, 1);
        QCOMPARE(cap.lines().filter("I0 dark area").size(), 1);
        QVERIFY(cap.lines().last().startsWith("I0 dark area: no level for I1 images 3 to 4"));

        b.clearI0Files();
        QVERIFY(b.i0DarkLevels.isEmpty());
        QCOMPARE(b.i1DarkLevels.size(), 4);
        b.clearI1Files();
        QVERIFY(b.i1DarkLevels.isEmpty());
    }

    // The end of an I0 load that a script asked for: the line is done; the cursor goes to (0, 0) and its
    // spectrum is built again where the build does so, and elsewhere stays where it was, with the spectrum
    // the last arriving image built (each arrival builds it while Show Latest is checked).
    void endOfAnI0Load()
    {
        QStringList files = writeStack("i0", 3, 16, 12);
        QVERIFY(!files.isEmpty());
        BodyRig rig;
        Body &b = rig.body();
        for (int i = 0; i < 3; ++i)
            give(b, true, 16, 12, [i](int x, int y) { return 900 + 7 * i + 3 * x + y; });
        b.ui->UseI0->setChecked(true);
        b.ui->HWidth->setText("0");
        b.ui->VWidth->setText("0");
        b.ui->SelectI0Files->setShowLatest(true);
        b.cursorX = 3;
        b.cursorY = 2;
        for (QString &f : files)
            f = QDir::current().absoluteFilePath(f);
        QVERIFY(runLine(b, "load_I0_files NEW " + files.join(' ')));
        QCOMPARE(b.i0Datas.size(), 3);
        const QPoint cursor = qmk::thisBuild().hasSpectrumAfterI0Load() ? QPoint(0, 0) : QPoint(3, 2);
        QCOMPARE(QPoint(b.cursorX, b.cursorY), cursor);
        // The arrivals' spectrum may be built a moment after the end (the view follows a load at its own
        // pace).
        const QVector<double> whole = yOf(b.spectrumAtBand(cursor.x(), cursor.y(), 0, 0));
        QCOMPARE(whole.size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(yOf(b.spectrumView->target), whole, 60000);
        QCOMPARE(QPoint(b.cursorX, b.cursorY), cursor);
    }

    // showData sets the slider and the number field for any index and shows the image when the index is
    // inside the shown stack; only the image on screen keeps a display image.
    void choosingTheShownImage()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.ui->SelectI1Files->setShowLatest(false);
        QVector<TiffData *> i1;
        for (int i = 0; i < 4; ++i)
            i1 << give(b, true, 6, 6, [i](int x, int) { return i + x; });
        i1[1]->energy = 8901; // the panel gave it the energy of its file number
        TiffData *i0 = giveFlat(b, false, 1);

        b.showData(2);
        QCOMPARE(b.ui->dispA->data, i1[2]);
        QCOMPARE(b.ui->SeekBar->value(), 2);
        QCOMPARE(b.ui->ImgNo->text(), QString("2"));
        QCOMPARE(b.ui->ImgNo->toolTip(), i1[2]->fileName);
        QVERIFY(i1[2]->image);
        b.seekImage(1);
        QCOMPARE(b.ui->dispA->data, i1[1]);
        QVERIFY(i1[1]->image);
        QVERIFY(!i1[2]->image);

        b.showData(7);
        QCOMPARE(b.ui->ImgNo->text(), QString("7"));
        QCOMPARE(b.ui->dispA->data, i1[1]);
        QCOMPARE(b.ui->ImgNo->toolTip(), i1[1]->fileName);

        // The slider moves the panel's selection and the spectrum window's marker.
        b.sliderMoved(1);
        QCOMPARE(b.ui->SelectI1Files->ui->Selected->currentIndex(), 1);
        QCOMPARE(b.spectrumView->markerEnergy, i1[1]->energy);
        b.sliderMoved(9);
        QCOMPARE(b.ui->SelectI1Files->ui->Selected->currentIndex(), 1);
        QCOMPARE(b.spectrumView->markerEnergy, i1[1]->energy);

        // The view shows the image selected in the list, whether ShowLatest is checked or not; a seek
        // selects it there.
        b.prev();
        b.prev();
        QCOMPARE(b.ui->SelectI1Files->ui->Selected->currentIndex(), 0);
        QCOMPARE(b.ui->dispA->data, i1[0]);
        b.next();
        b.next();
        QCOMPARE(b.ui->SelectI1Files->ui->Selected->currentIndex(), 2);
        QCOMPARE(b.ui->dispA->data, i1[2]);
        QCOMPARE(b.ui->ImgNo->text(), QString("2"));
        b.showData(1);
        QCOMPARE(b.ui->dispA->data, i1[1]);
        QCOMPARE(b.ui->SelectI1Files->ui->Selected->currentIndex(), 1);

        // The I0 button shows the I0 panel's image; prev and next then move that panel, and the I1 list
        // no longer moves the view.
        b.ui->ShowI0->setChecked(true);
        QCOMPARE(b.ui->dispA->data, i0);
        b.prev();
        QCOMPARE(b.ui->SelectI0Files->ui->Selected->currentIndex(), 0);
        b.ui->SelectI1Files->select(3);
        QCOMPARE(b.ui->dispA->data, i0);
        QCOMPARE(b.ui->SelectI0Files->ui->Selected->currentIndex(), 0);
        b.ui->ShowData->setChecked(true);
        QCOMPARE(b.ui->dispA->data, i1[3]);
        QVERIFY(!i0->image);
    }

    // A drag of the bar recolours the current image; Set All writes its debug line and recolours the
    // whole stack: the image on screen at once, the others when they are next shown, with the same pixels
    // as colouring every image at once with those cuts.
    void colourBarRecolours()
    {
        BodyRig rig;
        Body &b = rig.body();
        QVector<TiffData *> stack;
        for (int i = 0; i < 3; ++i)
            stack << give(b, true, 5, 4, [i](int x, int y) { return 100 * i + 10 * x + y; });
        b.ui->SelectI1Files->select(0);
        QCOMPARE(b.ui->dispA->data, stack[0]);
        stack[2]->makeImage(ColorCuts()); // a display image left from earlier cuts
        const auto colouredWith = [](const TiffData *t, const ColorCuts &cuts) {
            auto copy =
                qmk::test::makeImage(t->width, t->height, [t](int x, int y) { return t->pixelAt(x, y); });
            copy->makeImage(cuts);
            return copy->image->copy();
        };
        ColorCuts cuts;
        cuts.lower = 0.25;
        cuts.upper = 0.5;
        b.ui->CBar->cuts = cuts;

        b.cBarUpdating();
        QCOMPARE(*stack[0]->image, colouredWith(stack[0], cuts));
        QCOMPARE(*stack[2]->image, colouredWith(stack[2], ColorCuts()));

        cuts.lower = 0.1;
        b.ui->CBar->cuts = cuts;
        qmk::test::DebugCapture cap;
        b.cBarUpdated();
        QCOMPARE(cap.lines().size(), 1);
        QVERIFY(cap.lines().first().startsWith("cBarUpdated"));
        QCOMPARE(*stack[0]->image, colouredWith(stack[0], cuts));
        QVERIFY(!stack[2]->image);
        for (int i : {2, 1}) {
            b.showData(i);
            QCOMPARE(*stack[i]->image, colouredWith(stack[i], cuts));
        }

        // With the selection outside the stack nothing is recoloured.
        b.ui->SelectI1Files->ui->Selected->setCurrentIndex(-1);
        b.ui->CBar->cuts = ColorCuts();
        b.cBarUpdated();
        QCOMPARE(*stack[1]->image, colouredWith(stack[1], cuts));
    }

    // The shift map is regenerated while it is shown, and only when it holds values.
    void colourBarWithTheShiftMapShown()
    {
        BodyRig rig;
        Body &b = rig.body();
        giveFlat(b, true, 5);
        b.ui->ShowShiftMap->setChecked(true);
        b.cBarUpdated();
        QVERIFY(!b.eShiftMap.img());
        b.eShiftMap.setCond(AnalyzeCond(4, 4, 0, 0, 0, 0, 4, 4, 1, 1));
        b.eShiftMap.setData(1, 1, 0, 0, 1.0);
        b.eShiftMap.setData(2, 2, 0, 0, 2.0);
        b.eShiftMap.setData(3, 3, 0, 0, 3.0);
        b.ui->CBar->cuts.upper = 0.5;
        b.cBarUpdating();
        QVERIFY(b.eShiftMap.img());
        const QImage before = b.eShiftMap.img()->copy();
        b.ui->CBar->cuts.upper = 0.9;
        b.cBarUpdating();
        QVERIFY(*b.eShiftMap.img() != before);
    }

    // What the view shows follows the checked display button after every step: Data or I0 the selected
    // image of that stack (nothing when it has none), Shift the shift map when it is valid (else nothing),
    // Res. Analysis the panel's selected map. Two I1 and two I0 images, I1 image 1 and I0 image 0
    // selected, the fit-quality map selected in the panel.
    void whatTheViewShows_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("shown");
        QTest::newRow("at the start") << ""
                                      << "I1 1";
        QTest::newRow("res") << "res"
                             << "Z";
        QTest::newRow("shift without a map") << "shift"
                                             << "nothing";
        QTest::newRow("res, shift without a map, data") << "res shift data"
                                                        << "I1 1";
        QTest::newRow("res, shift without a map, I0") << "res shift i0"
                                                      << "I0 0";
        QTest::newRow("res, shift without a map, data, prev") << "res shift data prev"
                                                              << "I1 0";
        QTest::newRow("shift with a map") << "shiftMap shift"
                                          << "shift";
        QTest::newRow("shift with a map, data") << "shiftMap shift data"
                                                << "I1 1";
        QTest::newRow("the shift map cleared") << "shiftMap shift clearShift"
                                               << "nothing";
        QTest::newRow("the shift map made while shown") << "shift shiftMap"
                                                        << "shift";
        QTest::newRow("a scan's maps under shift") << "shiftMap shift scan"
                                                   << "shift";
        QTest::newRow("a scan's maps under res") << "res scan"
                                                 << "Z";
        QTest::newRow("a scan's maps under data") << "scan"
                                                  << "I1 1";
        QTest::newRow("another map under res") << "res ref0"
                                               << "ref0";
        QTest::newRow("another map under data") << "ref0"
                                                << "I1 1";
        QTest::newRow("I0 cleared under data") << "clearI0"
                                               << "I1 1";
        QTest::newRow("I1 then I0 loaded under data") << "loadI1 loadI0"
                                                      << "I1 1";
        QTest::newRow("I1 reloaded under res") << "res loadI1"
                                               << "Z";
        QTest::newRow("I1 cleared under data") << "clearI1"
                                               << "nothing";
        QTest::newRow("I0 cleared under I0") << "i0 clearI0"
                                             << "nothing";
        QTest::newRow("I0 reloaded under I0") << "i0 clearI0 loadI0"
                                              << "I0 0";
        QTest::newRow("I0 next") << "i0 next"
                                 << "I0 1";
        QTest::newRow("the I1 list moves under I0") << "i0 i1Select0"
                                                    << "I0 0";
        QTest::newRow("a seek is kept") << "seek0 i0 data"
                                        << "I1 0";
        QTest::newRow("I0 with an empty I0 stack") << "clearI0 i0"
                                                   << "nothing";
    }
    void whatTheViewShows()
    {
        QFETCH(QString, steps);
        QFETCH(QString, shown);
        BodyRig rig;
        Body &b = rig.body();
        const auto load = [&b](bool i1) {
            i1 ? b.clearI1Files() : b.clearI0Files();
            giveFlat(b, i1, 1);
            giveFlat(b, i1, 2);
            endLoad(b, i1);
        };
        load(false);
        load(true);
        Analyzer &a = *b.analyzer;
        a.ui->ShowZ->setChecked(true);
        for (Analyzed2DRes *m : QVector<Analyzed2DRes *>{&a.zansaMap} + a.lcfrs[0]->maps) {
            m->setCond(AnalyzeCond(32, 32, 0, 0, 0, 0, 32, 32, 1, 1));
            m->setData(1, 1, 0, 0, 1.0);
            m->genImg();
        }

        const QMap<QString, std::function<void()>> act{
            {"data", [&] { b.ui->ShowData->setChecked(true); }},
            {"i0", [&] { b.ui->ShowI0->setChecked(true); }},
            {"shift", [&] { b.ui->ShowShiftMap->setChecked(true); }},
            {"res", [&] { b.ui->ShowResAnalysis->setChecked(true); }},
            {"prev", [&] { b.prev(); }},
            {"next", [&] { b.next(); }},
            {"seek0", [&] { b.seekImage(0); }},
            {"i1Select0", [&] { b.ui->SelectI1Files->select(0); }},
            {"clearI0", [&] { b.clearI0Files(); }},
            {"clearI1", [&] { b.clearI1Files(); }},
            {"loadI0", [&] { load(false); }},
            {"loadI1", [&] { load(true); }},
            {"scan", [&] { b.generateResImages(); }},
            {"ref0", [&] { a.selectRefRow(0); }},
            {"clearShift", [&] { b.clearShiftMap(); }},
            {"shiftMap",
             [&] {
                 // The end of a calibration run over a map it filled (in the builds that calibrate in one
                 // call, whose run cannot be ended from outside, the smoothing of that map).
                 b.eShiftMap.setCond(AnalyzeCond(32, 32, 0, 0, 0, 0, 32, 32, 1, 1));
                 b.eShiftMap.setData(2, 2, 0, 0, 3.0);
#if QMK_HAS_STEPPED_CALIBRATION
                 b.finishCalib();
#else
                 b.normalizeEShift();
#endif
             }},
        };
        for (const QString &step : steps.split(' ', Qt::SkipEmptyParts)) {
            QVERIFY2(act.contains(step), qPrintable(step));
            act[step]();
        }

        const ImgDispA *view = b.ui->dispA;
        QString actual = "nothing";
        if (view->showOverlayer) {
            const OverlayMap *m = view->res.data();
            if (m == &b.eShiftMap)
                actual = "shift";
            else if (m == &a.zansaMap)
                actual = "Z";
            else if (m && m == a.lcfrs[0]->maps.value(a.imageType()))
                actual = "ref0";
            else if (m)
                actual = "another map";
            // An invalid map draws nothing.
            if (m && !m->hasData())
                actual = "nothing";
        } else if (view->data) {
            const int i = b.i1Datas.indexOf(view->data);
            actual = i >= 0 ? QString("I1 %1").arg(i) : QString("I0 %1").arg(b.i0Datas.indexOf(view->data));
            QVERIFY(view->data->image);
        }
        QCOMPARE(actual, shown);
    }

    // The value listing of the selected map, deglitching and the processed-image switch; without a
    // selected map nothing happens.
    void mapOperations()
    {
        BodyRig rig;
        Body &b = rig.body();
        Analyzed2DRes &m = b.analyzer->zansaMap;
        b.analyzer->ui->ShowZ->setChecked(true);
        m.setCond(AnalyzeCond(2, 1, 0, 0, 0, 0, 2, 1, 1, 1));
        m.setData(0, 0, 0, 0, 1.5);
        m.setData(1, 0, 0, 0, -2.25);
        {
            qmk::test::DebugCapture cap;
            b.showAnalyzedVals();
            QCOMPARE(cap.lines(),
                     QStringList({"vals of a2d Zansa", "   0    0        1.500000        0.000000",
                                  "   1    0       -2.250000        0.000000"}));
        }
        b.ui->DeGlitchFactor->setText("3.5");
        b.ui->DeGlitchRatio->setText("x");
        b.deglitch();
        QCOMPARE(m.deglitchFactor, 3.5);
        QCOMPARE(m.deglitchRange, 0.0);
        QVERIFY(m.showProc);
        QVERIFY(m.img());
        b.showProcImg(false);
        QVERIFY(!m.showProc);

        b.analyzer->selectAnalysisMode(1); // no residual-absorption map yet: none selected
        QVERIFY(!b.analyzer->selectedMap());
        qmk::test::DebugCapture cap;
        b.showAnalyzedVals();
        b.deglitch();
        b.showProcImg(true);
        QVERIFY(cap.lines().isEmpty());
        QVERIFY(!m.showProc);
    }

    // The overlay: the cursor's bin box, the cross lines over the image size, the selection with its
    // corners in BoxSize, and the two dark areas.
    void overlay()
    {
        BodyRig rig;
        Body &b = rig.body();
        ChCoord &c = b.ui->dispA->coord; // image pixels are screen pixels
        c.rx0 = c.ry0 = c.ix0 = c.iy0 = 0;
        c.rx1 = c.ry1 = c.ix1 = c.iy1 = 1;
        b.imgWidth = 100;
        b.imgHeight = 100;
        b.cursorX = 50;
        b.cursorY = 40;
        b.ui->HWidth->setText("-2");
        b.ui->VWidth->setText("3");
        b.ui->dispA->selectionValid = true;
        b.ui->dispA->selectedArea = QRectF(10.7, 20.2, 5.6, 3.9);
        b.i0DarkAreaSet = true;
        b.i0DarkArea = QRectF(60, 60, 10, 10);
        b.i1DarkArea = QRectF(75, 75, 10, 10);

        QImage img(100, 100, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        b.draw(&p);
        p.end();
        QCOMPARE(b.ui->BoxSize->text(), QString("(  10,   20)-(  16,   24)"));
        QCOMPARE(img.pixelColor(48, 38), rgb(255, 0, 0));   // the bin box's left side, 5 columns wide
        QCOMPARE(img.pixelColor(53, 38), rgb(255, 0, 0));   // and its right side
        QCOMPARE(img.pixelColor(50, 10), rgb(192, 192, 0)); // the vertical cross line
        QCOMPARE(img.pixelColor(90, 40), rgb(192, 192, 0)); // the horizontal one
        QCOMPARE(img.pixelColor(10, 21), rgb(192, 192, 255));
        QCOMPARE(img.pixelColor(60, 65), rgb(192, 255, 192));
        QCOMPARE(img.pixelColor(75, 80), rgb(255, 255, 255)); // no I1 dark area set
    }

    // Scripts that put the cursor, the selection or the view far beyond the image: the overlay is
    // painted without an integer overflow (the test tree traps one). A dark area set from a script's
    // selection restores no selection a script never made, so zooming in afterwards keeps the view; in the
    // builds that leave the selection as drawn, zooming in shows the selection.
    void overlayFarOutside_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QRectF>("zoomedTo"); // null: the view window stays
        QTest::newRow("cursor far right") << false << "move_position 2147483647 10" << false << QRectF();
        QTest::newRow("selection far down")
            << true << "select_region 0 2147483647 abc 63" << true << QRectF();
        const bool restores = qmk::thisBuild().restoresSelectionAfterDarkArea();
        QTest::newRow("zoom after a dark area")
            << true << "select_region 32 22 13 14\nset_i0_dark_area\nzoom_in" << !restores
            << (restores ? QRectF() : QRectF(13, 14, 19, 8));
    }
    void overlayFarOutside()
    {
        QFETCH(bool, loaded);
        QFETCH(QString, script);
        QFETCH(bool, selected);
        QFETCH(QRectF, zoomedTo);
        BodyRig rig;
        Body &b = rig.body();
        ImgDispA *view = b.ui->dispA;
        view->resize(200, 160);
        if (loaded) {
            giveFlat(b, true, 10, 64);
            giveFlat(b, false, 20, 64);
        }
        const QRectF window = view->viewW;
        for (const QString &line : script.split('\n'))
            QVERIFY2(runLine(b, line), qPrintable(line));
        QVERIFY(!view->grab().isNull());
        QCOMPARE(view->selectionValid, selected);
        QCOMPARE(view->viewW, zoomedTo.isNull() ? window : zoomedTo);
    }

    // The background spectrum and the total-I0 spectra: the I0 value of each point on the debug stream
    // (0 where the I0 curve has none); a plain file after a scan file keeps no I0 curve of the scan.
    void backgroundAndTotalI0()
    {
        QVERIFY(writeBytes("scan.dat", kI0Scan));
        QVERIFY(writeBytes("plain.dat", "8900 1\n8950 2\n9000 3\n"));
        BodyRig rig;
        Body &b = rig.body();

        b.selectedBG("plain.dat");
        QCOMPARE(b.bgView.target.points.size(), 3);
        b.selectedBG("missing.dat");
        QCOMPARE(b.bgView.target.points.size(), 3);

        qmk::test::DebugCapture cap;
        b.newTotalI0ofI1File("scan.dat");
        QCOMPARE(b.totalI0ofI1.i0Curve.points.size(), 2);
        QCOMPARE(cap.lines().size(), 2);
        QVERIFY(cap.lines()[0].endsWith(" 500"));
        QVERIFY(cap.lines()[1].endsWith(" 600"));
        cap.clear();
        b.newTotalI0ofI1File("plain.dat");
        QVERIFY(b.totalI0ofI1.i0Curve.points.isEmpty());
        QCOMPARE(cap.lines(), QStringList({"8900 0", "8950 0", "9000 0"}));
        cap.clear();
        b.newTotalI0ofI0File("scan.dat");
        QCOMPARE(b.totalI0ofI0.i0Curve.points.size(), 2);
        QCOMPARE(cap.lines().size(), 2);
    }

#if QMK_HAS_BAD_PIXEL_MASKS
    // A list chosen through a row's "Add. Setup" corrects the TIFF images that row loads while the row's
    // box is checked and the second panel's switch is on, as both are from the start, whether or not the
    // configuration names a default list it could read.
    void rowListCorrectsWhatTheRowLoads_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<bool>("rowBox");
        QTest::addColumn<bool>("panelSwitch");
        QTest::addColumn<double>("pixel"); // at the listed pixel after the load

        const double corrected = 1000 + 2 + 3; // its neighbours' mean
        QTest::newRow("no default list") << QString() << true << true << corrected;
        QTest::newRow("default list unreadable") << "ErrPoints missing.txt\n" << true << true << corrected;
        QTest::newRow("row's box off") << QString() << false << true << 60000.0;
        QTest::newRow("second panel's switch off") << QString() << true << false << 60000.0;
    }
    void rowListCorrectsWhatTheRowLoads()
    {
        QFETCH(QString, config);
        QFETCH(bool, rowBox);
        QFETCH(bool, panelSwitch);
        QFETCH(double, pixel);
        QVERIFY(writeExifTiff(
            "i1.tif", 8, 8, [](int x, int y) { return x == 2 && y == 3 ? 60000 : 1000 + x + y; }, 0.1));
        QVERIFY(writeBytes("bad.txt", "# Size 8 8\n2 3\n"));
        BodyRig rig(config);
        Body &b = rig.body();
        SelectDataFiles *panel = b.ui->SelectI1Files;
        SelectDataFilesAdditionalSetup &setup = panel->additionalSetup;

        panel->ui->AdditionalSetup->click();
        setup.ui->SelectErrPsDef->click();
        QVERIFY(setup.errPsFileDialog->isVisible());
        setup.errPsFileDialog->selectFile(QDir::current().absoluteFilePath("bad.txt"));
        static_cast<QDialog *>(setup.errPsFileDialog.get())->accept(); // as its Open button does
        QCOMPARE(setup.errPoints.points, QVector<QPoint>{QPoint(2, 3)});
        if (!rowBox)
            setup.ui->UseErrPs->click();
        if (!panelSwitch)
            b.analyzer2->ui->UseErrPMask->click();

        panel->ui->Select->click();
        emit panel->fileDialog->filesSelected({QDir::current().absoluteFilePath("i1.tif")});
        QVERIFY(waitForLoads(b));
        QCOMPARE(b.i1Datas.size(), 1);
        QCOMPARE(b.i1Datas[0]->pixelAt(2, 3), pixel);
        QCOMPARE(b.i1Datas[0]->pixelAt(3, 3), 1000.0 + 3 + 3);
    }
#endif

    // The "Total I0 of I1" picker as a user works it: a chosen file's I0 curve is every bin's I0; Clear
    // forgets it, so the spectra take the I0 stack again; a file that cannot be read leaves the one in
    // use and its name.
    void totalI0PickerClearAndRefusal()
    {
        QVERIFY(writeBytes("scan.dat", kI0Scan));
        BodyRig rig;
        Body &b = rig.body();
        for (int i = 0; i < 2; ++i) {
            giveFlat(b, true, 1000, 16);
            giveFlat(b, false, 200, 16);
        }
        b.ui->UseI0->setChecked(true);
        XafsFileSelect *picker = b.ui->TotalI0ofI1XAFS;
        const QVector<double> byTotal{std::log(500.0 / 1000), std::log(600.0 / 1000)};
        const QVector<double> byStack(2, std::log(200.0 / 1000));

        picker->fileSelected("scan.dat");
        QCOMPARE(yOf(b.spectrumAtBand(5, 5, 0, 0)), byTotal);
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        picker->fileSelected("missing.dat");
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(picker->ui->Selected->text(), QString("scan.dat"));
        QCOMPARE(yOf(b.spectrumAtBand(5, 5, 0, 0)), byTotal);

        picker->ui->Clear->click();
        QCOMPARE(picker->ui->Selected->text(), QString());
        QCOMPARE(yOf(b.spectrumAtBand(5, 5, 0, 0)), byStack);
        QVERIFY(!cap.contains("Total I0 not used"));
    }

    // A shift moves what every later read of the image sees: pixel (10, 10) is the stored sample at
    // (7, 12); the dark-area levels see it at once where they follow their stack, and stay as taken where
    // they are measured once; the display image stays until it is rebuilt.
    void alignmentShift()
    {
        BodyRig rig;
        Body &b = rig.body();
        const Pixel px = [](int x, int y) { return x + 100 * y; };
        TiffData *first = give(b, true, 16, 16, px);
        TiffData *current = give(b, true, 16, 16, px);
        TiffData *i0 = give(b, false, 16, 16, px);
        b.ui->dispA->selectedArea = QRectF(8, 8, 2, 2);
        b.setI1DarkArea();
        const double levelBefore = b.i1DarkLevels[1];
        const QImage shownBefore = current->image->copy();

        b.setImgShift(3, -2);
        QCOMPARE(current->pixelAt(10, 10), 7.0 + 100 * 12);
        QCOMPARE(first->pixelAt(10, 10), 10.0 + 100 * 10);
        QCOMPARE(*current->image, shownBefore);
        const bool updates = qmk::thisBuild().hasDarkLevelUpdates();
        b.spectrumAtBand(1, 1, 0, 0); // what reads the levels
        QCOMPARE(b.i1DarkLevels.size(), 2);
        QCOMPARE(b.i1DarkLevels[1], updates ? current->rectMean(b.i1DarkArea) : levelBefore);
        QCOMPARE(b.i1DarkLevels[1] != levelBefore, updates);
        b.cBarUpdating();
        QVERIFY(*current->image != shownBefore);

        i0->xShift = 5;
        b.clearAllShifts();
        QCOMPARE(current->xShift, 0);
        QCOMPARE(current->yShift, 0);
        QCOMPARE(i0->xShift, 5);
        b.spectrumAtBand(1, 1, 0, 0);
        QCOMPARE(b.i1DarkLevels.size(), 2);
        QCOMPARE(b.i1DarkLevels[1], levelBefore);

        // No selected I1 image: nothing changes.
        b.ui->SelectI1Files->ui->Selected->setCurrentIndex(-1);
        b.setImgShift(1, 1);
        QCOMPARE(first->xShift + current->xShift, 0);
        b.clearI1Files();
        b.setImgShift(1, 1);
        QCOMPARE(i0->yShift, 0);
    }

    // Real files through the loader thread: TIFF files written by libtiff with EXIF exposure times, one
    // file that is no image (named in the log and skipped), a "Live" file left out by the panel's box, skip
    // "0" and cuts "-3" as 1 and 0.
    void realTiffStack()
    {
        QStringList files = writeStack("i1", 10, 16, 12);
        QVERIFY(!files.isEmpty());
        QVERIFY(writeExifTiff(
            files[7], 16, 12, [](int x, int y) { return 1070 + x + y; }, 0.125));
        QFile broken("broken.tif");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("II*\0garbage");
        broken.close();
        files.insert(5, "broken.tif");
        QVERIFY(QFile::copy(files[0], "i1-Live.tif"));
        files.append("i1-Live.tif");
        BodyRig rig;
        Body &b = rig.body();
        SelectDataFiles *panel = b.ui->SelectI1Files;
        panel->ui->Skip->setText("0");
        panel->ui->CutFirst->setText("-3");
        panel->ui->CutLast->setText("-3");
        QSignalSpy answered(&b, &Body::finishBatchExec);
        qmk::test::DebugCapture cap;

        b.readI1Files(files, true);
        QVERIFY(waitForLoads(b));
        files.removeAt(5);
        files.removeLast();
        QVERIFY(panel->ignoreLiveBox()->isChecked());
        QCOMPARE(fileNames(b.i1Datas), files);
        QVERIFY(cap.contains("broken.tif"));
        QCOMPARE(b.i1Datas[3]->pixelAt(2, 1), 1000.0 + 30 + 3);
        QCOMPARE(b.imgWidth, 16);
        QCOMPARE(b.imgHeight, 12);
        QCOMPARE(b.ui->SeekBar->maximum(), 9);
        QCOMPARE(panel->ui->Selected->currentIndex(), 9);
        QCOMPARE(b.ui->dispA->data, b.i1Datas.last());
        QCOMPARE(answered.count(), 0); // a load the user starts answers no batch line
        QVERIFY(!b.spectrumView->autoXRange);
        // The row shows the first image's exposure time, pink since image 7's differs; the builds without
        // exposure times read none.
#if QMK_HAS_EXPOSURE_TIMES
        QCOMPARE(b.i1Datas[7]->exposureMs, 125.0);
        QCOMPARE(panel->ui->ExpTime->text(), QString("100"));
        QCOMPARE(panel->ui->ExpTime->styleSheet(), QString("background-color: rgb(255, 192, 192);"));
#else
        QCOMPARE(b.i1Datas[7]->exposureMs, 100.0);
#endif
    }

    // The stack is cleared, by a NEW request or by Clear, while the loader is still inside a request: the
    // rest of that request is dropped on arrival, whichever comes when. Its end is announced as
    // superseded and leaves the view to the new request, whose end brings it up to date. The I0 stack,
    // loading at the same time, keeps its own images.
    void clearedDuringALoad_data()
    {
        QTest::addColumn<bool>("reload");
        QTest::newRow("NEW request") << true;
        QTest::newRow("Clear") << false;
    }
    void clearedDuringALoad()
    {
        QFETCH(bool, reload);
        const QStringList first = writeStack("old", 40, 16, 16);
        const QStringList second = writeStack("new", 5, 8, 6);
        const QStringList i0 = writeStack("i0", 6, 8, 6);
        QVERIFY(!first.isEmpty() && !second.isEmpty() && !i0.isEmpty());
        BodyRig rig;
        Body &b = rig.body();
        QSemaphore gate;
        GateOpener opener{gate};
        std::atomic<int> sent{0};
        // The loader holds on after sending the second image of its first request.
        QObject::connect(
            b.loadI1, &LoadTiff::loaded, b.loadI1,
            [&] {
                if (++sent == 2)
                    gate.acquire();
            },
            Qt::DirectConnection);
        QSignalSpy answered(&b, &Body::finishBatchExec);
        QSignalSpy ended(&b.i1Loads, &StackLoads::ended);

        b.readI0Files(i0, true);
        b.readI1Files(first, true);
        QVERIFY(QTest::qWaitFor([&b] { return !b.i1Datas.isEmpty(); }, 20000));
        if (reload)
            b.readI1Files(second, true);
        else
            b.clearI1Files();
        gate.release();
        QVERIFY(waitForLoads(b));

        QCOMPARE(fileNames(b.i1Datas), reload ? second : QStringList());
        QCOMPARE(b.ui->SelectI1Files->ui->Selected->count(), reload ? second.size() : 0);
        QCOMPARE(fileNames(b.i0Datas), i0);
        QCOMPARE(answered.count(), 0); // loads the user starts answer no batch line
        QCOMPARE(ended.count(), reload ? 2 : 1);
        QCOMPARE(ended[0], QList<QVariant>({quint64(1), true}));
        if (reload) {
            QCOMPARE(ended[1], QList<QVariant>({quint64(2), false}));
            QCOMPARE(b.imgWidth, 8);
        }
    }
};

QMK_TEST_MAIN(TestBodyStacks)
#include "tst_bodystacks.moc"

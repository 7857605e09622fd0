#include "tests/analysis/synthspectra.h"
#include "tests/support/testsupport.h"

#include "analysis/analyzer.h"
#include "analysis/lcfreference.h"
#include "core/memory.h"
#include "images/tiffwriter.h"
#include "tests/mainwindow/bodyrig.h"
#include "tests/mainwindow/edgestack.h"

#include "ui_Analyzer.h"
#include "ui_Body.h"
#include "ui_LCFReference.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <cmath>

namespace {

// The steps whose large allocations can find no memory.
enum class Step {
    LoadImage,
    LcfScan,
    SaveSpectra,
    Fourier,
    FlatDark,
    MapPicture,
    Deglitch,
    MapTiff,
    MapText,
    TiffPicture,
    EnergyMap,     // the window's, read with no image loaded
    PanelEnergyMap // one of the analysis panel's
};

constexpr int kW = 12;
constexpr int kH = 8;

// A stack of one 16-bit file on disk, loaded as the panel loads it.
bool loadFile(Body &b)
{
    QVector<quint16> pixels(kW * kH);
    for (int i = 0; i < pixels.size(); ++i)
        pixels[i] = quint16(100 + i);
    if (!QFile::exists("a.tif") && !TiffWriter().write16("a.tif", kW, kH, pixels.constData()))
        return false;
    b.readI1Files({"a.tif"}, true);
    return QTest::qWaitFor([&b] { return b.i1Loads.inFlight() == 0; }, 60000);
}

// A 12 x 8 energy map file of shifts 0 at 9000 eV, loaded into the window's map or the panel's first.
bool loadEnergyMap(Body &b, Step step)
{
    QFile f("e.emp");
    if (!f.exists()) {
        QByteArray text = "###Quillomark::QMRK\nRecord Date             : 24/01/02 10:11:12.013\n"
                          "Std Edge Energy [eV]    : 9000\nSpacing [nm]            : 3.13553\n"
                          "Width [pix]             : 12\nHeight [pix]            : 8\n"
                          "Bin Half Width [pix]    : 0\nBin Half Height [pix]   : 0\n"
                          "Area X0                 : 0\nArea X1                 : 12\n"
                          "Area Y0                 : 0\nArea Y1                 : 8\n"
                          "Std File Name           : std.dat\n##-----------------\n";
        for (int i = 0; i < kW * kH; ++i)
            text += i % kW == kW - 1 ? "0\n" : "0 ";
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return false;
        f.close();
    }
    if (step == Step::EnergyMap)
        b.loadEMap("e.emp");
    else
        b.analyzer->loadEShiftMap1(QFileInfo(f).absoluteFilePath());
    return true;
}

// A 3 x 2 map of one 7 where the step loads its energy map, with the calibration geometry of its own.
void setOldEnergyMap(Body &b, Step step)
{
    Analyzed2DRes &m = step == Step::EnergyMap ? b.eShiftMap : b.analyzer->eShiftMap1;
    b.calibCond = AnalyzeCond(3, 2, 0, 0, 0, 0, 3, 2, -1, -1);
    m.setCond(b.calibCond);
    m.setData(1, 1, 0, 0, 7);
}

// An edge stack in memory, one-pixel bins over the whole image and the LCF panel's references.
void prepare(Body &b)
{
    loadI1(b, kW, kH, edgeEnergies(),
           [](int i, int x, int y) { return std::exp(-(1 + edgeFraction(i) * (1 + 0.05 * x + 0.1 * y))); });
    b.ui->UseI0->setChecked(false);
    b.ui->HWidth->setText("0");
    b.ui->VWidth->setText("0");
    b.ui->dispA->selectedArea = QRectF(0, 0, kW, kH);
    b.ui->dispA->selectionValid = true;
    b.analyzer->setLCFStd(0, true, 0, synth::writeRefFile("refA.dat", synth::kA), "0");
    b.analyzer->setLCFStd(1, true, 0, synth::writeRefFile("refB.dat", synth::kB), "0");
    b.analyzer->lcfrs[0]->ui->Show->setChecked(true);
}

bool scan(Body &b)
{
    QSignalSpy ended(&b, &Body::scanEnded);
    b.startLCF2DAnalysis();
    return QTest::qWaitFor([&] { return ended.count() == 1; }, 60000) && !b.analyzing2D;
}

QByteArray contents(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the step; false where it could not be driven.
bool run(Body &b, Step step)
{
    Analyzed2DRes *map = b.analyzer->selectedMap();
    switch (step) {
    case Step::LoadImage:
        return loadFile(b);
    case Step::LcfScan:
        return scan(b);
    case Step::SaveSpectra:
        b.saveEachNormalizedXafsSpectrum("s.dat");
        return true;
    case Step::Fourier:
        b.execFourierA();
        return true;
    case Step::FlatDark:
        b.saveFlatDark();
        return true;
    case Step::MapPicture:
        map->markChanged();
        map->genImg();
        return true;
    case Step::Deglitch:
        b.ui->DeGlitchFactor->setText("3");
        b.deglitch();
        return true;
    case Step::MapTiff:
        b.saveDataAsTiff("m", 0);
        return true;
    case Step::MapText:
        b.saveDataAsText("m", 0);
        return true;
    case Step::TiffPicture:
        // A picture on show, which its colour bar goes with (the stack here is listed in no panel, so the
        // scan's end left the view empty).
        b.ui->dispA->setImage(b.i1Datas.first());
        b.saveImage("p.tif");
        return true;
    case Step::EnergyMap:
    case Step::PanelEnergyMap:
        return loadEnergyMap(b, step);
    }
    return false;
}

// What the step leaves when it ran short (done false) or ran through (done true).
void checkResult(Body &b, Step step, bool done, const qmk::test::DebugCapture &cap)
{
    const Analyzed2DRes *map = b.analyzer->selectedMap();
    switch (step) {
    case Step::LoadImage:
        if (b.i1Datas.isEmpty()) {
            QVERIFY(!done);
            break;
        }
        // Loaded even without its display image, which the view makes when it next shows the image.
        QCOMPARE(b.i1Datas.size(), 1);
        QVERIFY(!b.i1Datas[0]->rows.isEmpty());
        b.refreshView();
        QVERIFY(b.i1Datas[0]->image);
        break;
    case Step::LcfScan:
        // A scan without the memory for its maps or rows ends on the one line, with no line of its own.
        QVERIFY(!cap.contains("scan stopped"));
        QCOMPARE(cap.contains("2da 3:"), done);
        QCOMPARE(map->holding() == Analyzed2DRes::Holding::Results, done);
        break;
    case Step::SaveSpectra:
        QCOMPARE(contents("s.dat") == "the earlier file\n", !done);
        break;
    case Step::Fourier:
        QCOMPARE(cap.contains("Res 0"), done);
        break;
    case Step::FlatDark:
        QCOMPARE(contents("flat.dat") == "the earlier file\n", !done);
        QCOMPARE(qmk::test::readTiff16("dark.dat").width, kW);
        break;
    case Step::MapPicture:
        QCOMPARE(map->img() != nullptr, done);
        QVERIFY(map->data);
        break;
    case Step::Deglitch:
        // Refused, the map keeps its conditions and the view its values, not processed values never made.
        QCOMPARE(map->showProc, done);
        QCOMPARE(map->deglitchFactor, done ? 3.0 : 2.0);
        QVERIFY(map->img());
        break;
    case Step::MapTiff:
        QCOMPARE(qmk::test::readTiff16("m-0.tif").width, done ? kW : -1);
        break;
    case Step::MapText:
        QCOMPARE(contents("m-0.dat") == "the earlier file\n", !done);
        break;
    case Step::TiffPicture:
        QCOMPARE(qmk::test::readRgbTiff("p-cBar.tif").isNull(), !done);
        break;
    case Step::EnergyMap:
    case Step::PanelEnergyMap: {
        // Refused, the old map, the image size and the calibration geometry stay, and the panel names no
        // file for it.
        const Analyzed2DRes &m = step == Step::EnergyMap ? b.eShiftMap : b.analyzer->eShiftMap1;
        QCOMPARE(m.cond.width, done ? kW : 3);
        QCOMPARE(m.valueAt(m.data.get(), 1, 1) == 7.0, !done);
        QCOMPARE(b.imgWidth, done ? kW : -1);
        QCOMPARE(b.imgHeight, done ? kH : -1);
        QCOMPARE(b.calibCond.width, done && step == Step::EnergyMap ? kW : 3);
        if (step == Step::PanelEnergyMap)
            QCOMPARE(b.analyzer->ui->Map1Name->text().endsWith("e.emp"), done);
        break;
    }
    }
}

QStringList outOfMemoryLines(const qmk::test::DebugCapture &cap)
{
    return cap.lines().filter("Out of memory for");
}

} // namespace

Q_DECLARE_METATYPE(Step)

class TestBodyMemory : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // The nth large allocation of a step finds no memory: the step ends (or its image is refused, or shown
    // without its picture) with the one line that names what ran short, what was loaded and saved stays
    // as it was, and the same step runs through once the memory is there.
    void aStepWithoutMemoryEndsOnOneLine_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<int>("nth");
        QTest::addColumn<QString>("what");
        QTest::newRow("image samples") << Step::LoadImage << 1 << "image 12 8";
        // The cursor's spectrum comes between the samples and the display image.
        QTest::newRow("display image") << Step::LoadImage << 3 << "display image 12 8";
        QTest::newRow("scan maps") << Step::LcfScan << 1 << "map 12 8";
        QTest::newRow("the last scan map") << Step::LcfScan << 9 << "map 12 8";
        QTest::newRow("the first scan row") << Step::LcfScan << 10 << "bin spectra 12 16";
        QTest::newRow("a scan row sent ahead") << Step::LcfScan << 12 << "bin spectra 12 16";
        QTest::newRow("spectra of all bins, the third bin") << Step::SaveSpectra << 3 << "bin spectra 1 16";
        QTest::newRow("FFT buffers") << Step::Fourier << 1 << "FFT buffers 16 4";
        QTest::newRow("flat image save") << Step::FlatDark << 1 << "image save 12 8";
        QTest::newRow("map picture") << Step::MapPicture << 1 << "map picture 12 8";
        QTest::newRow("deglitch") << Step::Deglitch << 1 << "deglitch 12 8";
        QTest::newRow("map TIFF save") << Step::MapTiff << 1 << "map save 12 8";
        QTest::newRow("map text save") << Step::MapText << 1 << "map text 12 8";
        // Without its picture the colour bar is not written either.
        QTest::newRow("picture TIFF save") << Step::TiffPicture << 1 << "picture save 12 8";
        QTest::newRow("colour bar TIFF save") << Step::TiffPicture << 2 << "picture save 20 600";
        // The file's angles come first, then the map they become.
        QTest::newRow("energy map") << Step::EnergyMap << 2 << "map 12 8";
        QTest::newRow("the analysis panel's energy map") << Step::PanelEnergyMap << 2 << "map 12 8";
    }
    void aStepWithoutMemoryEndsOnOneLine()
    {
        QFETCH(Step, step);
        QFETCH(int, nth);
        QFETCH(QString, what);
        BodyRig rig;
        Body &b = rig.body();
        if (step == Step::EnergyMap || step == Step::PanelEnergyMap) {
            setOldEnergyMap(b, step);
        } else if (step != Step::LoadImage) {
            prepare(b);
            QVERIFY(scan(b));
        }
        for (const char *name : {"s.dat", "flat.dat", "m-0.dat"}) {
            QFile old(name);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the earlier file\n");
        }
        {
            qmk::test::DebugCapture cap;
            qmk::failLargeAllocationForTests(nth);
            const bool ran = run(b, step);
            qmk::failLargeAllocationForTests(0);
            QVERIFY(ran);
            const QStringList lines = outOfMemoryLines(cap);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].startsWith("Out of memory for " + what + ' ') && lines[0].endsWith(" bytes"),
                     qPrintable(lines[0]));
            checkResult(b, step, false, cap);
        }
        qmk::test::DebugCapture cap;
        QVERIFY(run(b, step));
        QCOMPARE(outOfMemoryLines(cap), QStringList());
        checkResult(b, step, true, cap);
    }
};

QMK_TEST_MAIN(TestBodyMemory)
#include "tst_bodymemory.moc"

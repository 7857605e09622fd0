/*
 * Exercises the Analyzer panel under Qt Test: its form widgets, its reference and element rows,
 * the requests it sends to its worker thread in each analysis mode, the maps it selects, scales,
 * captures and processes, and the correlation it computes against a standard. Synthetic mixtures
 * of two references let LCF results be checked against an exact fraction. Hand-filled maps let map
 * processing and correlation be checked cell by cell. Two panels, one untouched and one shown, are
 * shared across data rows because building a panel is slow; every other test builds its own.
 * Asynchronous replies are awaited through signal spies with bounded waits, and diagnostic lines
 * are counted through a debug capture.
 */
#include "tests/support/testsupport.h"

#include "analysis/analyzeproc.h"
#include "analysis/analyzer.h"
#include "analysis/elemctrl.h"
#include "analysis/lcfreference.h"
#include "builds/thisbuild.h"
#include "core/diagnostics.h"
#include "core/elements.h"
#include "core/resources.h"
#include "display/eshiftmapdialog.h"
#include "display/xafsview.h"
#include "images/fieldtext.h"
#include "tests/analysis/synthspectra.h"
#include "ui_Analyzer.h"
#include "ui_ElemCtrl.h"
#include "ui_LCFReference.h"
#include "ui_XafsFileSelect.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTextStream>

#include <climits>
#include <cmath>

namespace {

// A reference whose features end 5 eV above the other's start, so that every mixture's base-line ranges
// (10 eV off its edge) see straight lines only.
const synth::Ref kRefA{9000, 1.5, 0.2, 1e-4};
const synth::Ref kRefB{9003, 0.6, 0.5, -2e-5};

double fractionOfA(double w)
{
    // Turns the weight w of kRefA in a mixture into the fraction the fit reports, which weighs
    // each reference by its jump. w = 0 gives 0 and w = 1 gives 1 for any positive jumps. In
    // between, the reference with the larger jump gets more than its weight.
    return w * kRefA.jump / (w * kRefA.jump + (1 - w) * kRefB.jump);
}

XafsSpectrum mixture(double w)
{
    return synth::mixtureOf(kRefA, kRefB, w);
}

QString writeRef(const QString &name, const synth::Ref &r)
{
    // Returns the path of the file it wrote, which loadRefs passes straight to setLCFStd as the
    // reference file.
    return synth::writeRefFile(name, r);
}

// Loads the two references into rows 0 and 1 with straight base lines.
void loadRefs(Analyzer &a)
{
    // Rows 2 and 3 are left as constructed, with Use unchecked as constructionState shows, so fits
    // use these two references only.
    a.setLCFStd(0, true, 0, writeRef("refA.dat", kRefA), "0");
    a.setLCFStd(1, true, 0, writeRef("refB.dat", kRefB), "0");
}

// Waits a minute at most, however loaded the machine.
bool waitFor(QSignalSpy &spy, int count)
{
    // Counts signals already caught, so a signal that arrived before the call is not waited for
    // again, and the loop exits as soon as the count is reached.
    for (int i = 0; i < 3000 && spy.count() < count; i++)
        spy.wait(20);
    // Gives false on timeout instead of failing, so each caller wraps it in QVERIFY and the
    // failure points at the caller.
    return spy.count() >= count;
}

// An element spectrum: linear background with jumps of 0.8 at 7112 eV (Fe K) and 0.3 at 8979 eV (Cu K).
XafsSpectrum twoEdges()
{
    Spectrum s;
    // Steps of 1 eV from 6900 to 9300 eV give 2401 points, with flat stretches before, between and
    // after the two jumps.
    for (double e = 6900; e <= 9300; e += 1) {
        // A background slope of 1e-5 per eV. Over any 40 eV it rises 0.0004, the excess that
        // elementResultsAndCorrelation expects on each jump.
        double y = 0.1 + 1e-5 * (e - 6900);
        if (e >= 7112)
            y += 0.8;
        if (e >= 8979)
            y += 0.3;
        s.addPoint(e, y);
    }
    return XafsSpectrum(s, "elems", 1, 0, SuggestElm());
}

QStringList rowNames(const Analyzer &a)
{
    QStringList l;
    // Reads each row's Name label in row order, so the tests check the order in which rows were
    // built as well as their names.
    for (ElemCtrl *e : a.elems)
        l << e->ui->Name->text();
    return l;
}

AnalyzeCond grid(int w, int h, int half)
{
    // w and h are the image size, and half is both half sizes of a bin. grid(9, 6, 1) gives 3 x 3
    // pixel bins, three across and two down, as scanFillsTheLcfMaps walks them.
    return AnalyzeCond(w, h, half, half, 0, 0, w, h, -1, -1);
}

// A map of the given size holding v(x, y) at every pixel.
template <typename F> void fillMap(Analyzed2DRes &m, int w, int h, F v)
{
    // Half size 0 makes each bin a single pixel, so each setData call below writes exactly one
    // cell.
    m.setCond(grid(w, h, 0));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            m.setData(x, y, 0, 0, v(x, y));
    m.genImg();
}

} // namespace

// Holds two panels shared across data rows. Each is created by the first row that needs it and
// released in cleanupTestCase.
class TestAnalyzer : public qmk::test::TempDirTest {
    Q_OBJECT
    std::unique_ptr<Analyzer> m_fresh;
    // Shown at its form's size with two element rows, so measured field widths are those of a
    // laid-out window.
    std::unique_ptr<Analyzer> m_shown;

private slots:
    void initTestCase()
    {
        // Resources and the table are loaded once, before any panel is built by a test.
        initResources();
        loadVictoreenTable();
    }

    // The batch commands and the main window drive these widgets by name.
    void formWidgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("checked"); // -1: not checkable
        // clang-format off
        QTest::newRow("SelMLCFA") << "SelMLCFA" << "LCF / MLCF Analysis" << 1;
        QTest::newRow("Progress") << "Progress" << "0%" << -1;
        // clang-format on
        if (qmk::thisBuild().hasLcfMethodChoice())
            // clang-format off
            QTest::newRow("OldLCF") << "OldLCF"
                                    << "LCF as Old" << 0;
        QTest::newRow("AskAnalyze") << "AskAnalyze" << "Analyze" << -1;
        QTest::newRow("DispOnTime") << "DispOnTime" << "Disp. on Time" << 0;
        QTest::newRow("DispZansa") << "DispZansa" << "0.0" << -1;
        QTest::newRow("LCFRange1") << "LCFRange1" << "0" << -1;
        QTest::newRow("LCFRange2") << "LCFRange2" << "30000" << -1;
        QTest::newRow("ShowZ") << "ShowZ" << "Zansa" << 0;
        QTest::newRow("MLCF") << "MLCF" << "MLCF" << 0;
        QTest::newRow("AddRef") << "AddRef" << "Add Ref" << -1;
        QTest::newRow("SelDMut") << "SelDMut" << "DMut" << 1;
        QTest::newRow("SelRatio") << "SelRatio" << "Ratio" << 0;
        QTest::newRow("FixedScale") << "FixedScale" << "Fixed Scale" << 0;
        QTest::newRow("DMutScaleMin") << "DMutScaleMin" << "0.0" << -1;
        QTest::newRow("DMutScaleMax") << "DMutScaleMax" << "1.0" << -1;
        QTest::newRow("RatioScaleMin") << "RatioScaleMin" << "0.0" << -1;
        QTest::newRow("RatioScaleMax") << "RatioScaleMax" << "1.0" << -1;
        QTest::newRow("SelRAA") << "SelRAA" << "Residual Absorption Analysis" << 0;
        QTest::newRow("RAAtEV") << "RAAtEV" << "8200" << -1;
        QTest::newRow("RAFactor") << "RAFactor" << "1.0" << -1;
        QTest::newRow("ShowDMuT") << "ShowDMuT" << "Show dmut" << 1;
        QTest::newRow("ShowRest") << "ShowRest" << "Show the Rest" << 0;
        QTest::newRow("ShowRatio") << "ShowRatio" << "Show Ratio" << 0;
        QTest::newRow("AskRAAnalyze") << "AskRAAnalyze" << "Analyze" << -1;
        QTest::newRow("SelSumUp") << "SelSumUp" << "Sum Up" << 0;
        QTest::newRow("AskSumUp") << "AskSumUp" << "Sum Up" << -1;
        QTest::newRow("SelElemA") << "SelElemA" << "Element Analysis" << 0;
        QTest::newRow("ElemsProgress") << "ElemsProgress" << "100.00" << -1; // the correlation maps were computed
        QTest::newRow("ElemsDispOnTime") << "ElemsDispOnTime" << "Disp. on TIme" << 0;
        QTest::newRow("AskAnalyzeElems") << "AskAnalyzeElems" << "Analyze" << -1;
        QTest::newRow("AElemNames") << "AElemNames" << "" << -1;
        QTest::newRow("SortByANo") << "SortByANo" << "Sort by A. No." << 1;
        QTest::newRow("CorTh") << "CorTh" << "0.999" << -1;
        QTest::newRow("ReCalcCor") << "ReCalcCor" << "ReCalc Cor." << -1;
        QTest::newRow("ElemsCorrelation") << "ElemsCorrelation" << "1.0" << -1;
        QTest::newRow("SetSTD") << "SetSTD" << "Set STD" << -1;
        QTest::newRow("ShowElemsDMut0") << "ShowElemsDMut0" << "dMut of The Elem." << 1;
        QTest::newRow("ShowElemsDMutN") << "ShowElemsDMutN" << "N. dMut of The Elem." << 0;
        QTest::newRow("ShowElemsCorr") << "ShowElemsCorr" << "Correlation" << 0;
        QTest::newRow("ShowElemsCorrTh") << "ShowElemsCorrTh" << "Cor. Th" << 0;
        QTest::newRow("ShowElemsMutPlus") << "ShowElemsMutPlus" << "Mut+" << 0;
        QTest::newRow("ShowElemsMutMinus") << "ShowElemsMutMinus" << "Mut-" << 0;
        QTest::newRow("ShowElemsDE") << "ShowElemsDE" << "dE" << 0;
        QTest::newRow("ShowElemsROI") << "ShowElemsROI" << "ROI" << 0;
        QTest::newRow("ShowElemsNROI") << "ShowElemsNROI" << "N.ROI" << 0;
        QTest::newRow("SelProcMaps") << "SelProcMaps" << "Process Maps" << 0;
        QTest::newRow("SelMap1") << "SelMap1" << "Select Map 1" << -1;
        QTest::newRow("SelMap2") << "SelMap2" << "Select Map 2" << -1;
        QTest::newRow("Map1Name") << "Map1Name" << "" << -1;
        QTest::newRow("CaptureAsMap1") << "CaptureAsMap1" << "Capture" << -1;
        QTest::newRow("Map2Name") << "Map2Name" << "" << -1;
        QTest::newRow("CaptureAsMap2") << "CaptureAsMap2" << "Capture" << -1;
        QTest::newRow("ShowMap1") << "ShowMap1" << "Map1" << 0;
        QTest::newRow("ShowMap2") << "ShowMap2" << "Map2" << 0;
        QTest::newRow("ShowProcessedMap") << "ShowProcessedMap" << "Processed" << 1;
        QTest::newRow("ProcTypeSub") << "ProcTypeSub" << "Sub." << 1;
        QTest::newRow("ProcTypeMask") << "ProcTypeMask" << "Mask" << 0;
        QTest::newRow("ProcTypeDiv") << "ProcTypeDiv" << "Div." << 0;
        QTest::newRow("AskProcessMaps") << "AskProcessMaps" << "Process" << -1;
        // clang-format on
    }
    void formWidgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, checked);
        // One untouched panel serves every row: building a panel takes a while.
        if (!m_fresh)
            m_fresh = std::make_unique<Analyzer>();
        // findChild searches all descendants by object name, so a widget moved within the form
        // still passes, while a renamed one fails with its name printed.
        QWidget *w = m_fresh->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        // Text and checked state are read as Qt properties, so buttons, labels and line edits are
        // checked alike. A widget with no text property reads as an empty string.
        QCOMPARE(w->property("text").toString(), text);
        if (checked >= 0)
            QCOMPARE(w->property("checked").toBool(), checked == 1);
    }

    // The LCF frame's top row, column by column: "LCF as Old" and its spacer only in the builds with two
    // LCF methods, where the box switches the worker.
    void lcfFrameTopRow()
    {
        Analyzer a;
        // The top row is read from the grid layout of the frame named frame_11, cell by cell.
        auto *grid = qobject_cast<QGridLayout *>(a.findChild<QFrame *>("frame_11")->layout());
        QVERIFY(grid);
        QStringList row;
        for (int c = 0; c < grid->columnCount(); ++c) {
            QLayoutItem *item = grid->itemAtPosition(0, c);
            // An empty cell reads "", and an item without a widget reads "spacer". The grid keeps
            // five columns either way, so without OldLCF its last two cells are empty.
            row << (!item ? "" : item->widget() ? item->widget()->objectName() : "spacer");
        }
        const bool choice = qmk::thisBuild().hasLcfMethodChoice();
        QCOMPARE(row, choice ? QStringList({"SelMLCFA", "OldLCF", "spacer", "AskAnalyze", "Progress"})
                             : QStringList({"SelMLCFA", "AskAnalyze", "Progress", "", ""}));
        // The box exists only in builds with the choice. Checking it must reach the worker on the
        // analysis thread, seen as a debug line within 60 s.
        if (auto *box = a.findChild<QCheckBox *>("OldLCF")) {
            qmk::test::DebugCapture debug;
            box->setChecked(true);
            QTRY_VERIFY_WITH_TIMEOUT(debug.contains("lcf old flg true"), 60000);
        }
    }

    void cleanupTestCase()
    {
        // The shared panels are released here explicitly, at the end of the test case, instead of
        // being left to the fixture's destructor.
        m_fresh.reset();
        m_shown.reset();
    }

    // Every number field holds its longest value whole at the size the panel opens with: too narrow, the
    // reference rows showed "0582" for 1.30582 and "0.00" for 100.00 %, the element rows "8386" for -2.08386.
    void numberFieldsHoldTheirLongestValues_data()
    {
        QTest::addColumn<QString>("owner"); // panel, reference (first row) or element (first row)
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("longest");
        QTest::newRow("fit quality") << "panel"
                                     << "DispZansa"
                                     << "1.23457e-05";
        QTest::newRow("fit start") << "panel"
                                   << "LCFRange1"
                                   << "12345.6";
        QTest::newRow("scale min") << "panel"
                                   << "DMutScaleMin"
                                   << "-1.23456";
        QTest::newRow("ratio scale max") << "panel"
                                         << "RatioScaleMax"
                                         << "-1.23456";
        QTest::newRow("reference dE") << "reference"
                                      << "DeltaE"
                                      << "-2.08386";
        QTest::newRow("reference jump") << "reference"
                                        << "DMut"
                                        << "-1.30582";
        QTest::newRow("reference edge") << "reference"
                                        << "MidE"
                                        << "12282.5";
        QTest::newRow("fraction") << "reference"
                                  << "R"
                                  << "-100.00";
        QTest::newRow("amount") << "reference"
                                << "T"
                                << "-1.30582";
        QTest::newRow("element edge") << "element"
                                      << "Eng"
                                      << "12657.8";
        QTest::newRow("element jump") << "element"
                                      << "DMuT"
                                      << "-1.22885";
        QTest::newRow("element ratio") << "element"
                                       << "Ratio"
                                       << "-1.22885";
        QTest::newRow("edge shift") << "element"
                                    << "DE"
                                    << "-2.08386";
        QTest::newRow("ROI start") << "element"
                                   << "ROIs"
                                   << "12345.6";
        QTest::newRow("ROI value") << "element"
                                   << "ROI"
                                   << "-12.5";
        QTest::newRow("standard ratio") << "element"
                                        << "StdRatio"
                                        << "-1.22885";
        QTest::newRow("atomic number") << "element"
                                       << "No"
                                       << "110";
        QTest::newRow("element name") << "element"
                                      << "Name"
                                      << "Hg-LIII";
    }
    void numberFieldsHoldTheirLongestValues()
    {
        QFETCH(QString, owner);
        QFETCH(QString, name);
        QFETCH(QString, longest);
        // One panel, shown at its form's size, serves every row.
        if (!m_shown) {
            // Two element rows give the element rows in the data a first row to search. Waiting
            // for exposure lets the layout settle before widths are measured.
            m_shown = std::make_unique<Analyzer>();
            m_shown->setTargetElements("Se-K Tl-L3");
            m_shown->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_shown.get()));
        }
        Analyzer &a = *m_shown;
        // Searches within the first reference row, the first element row, or the whole panel,
        // because the rows repeat the same object names.
        QWidget *parent = owner == "reference" ? static_cast<QWidget *>(a.lcfrs[0])
                          : owner == "element" ? static_cast<QWidget *>(a.elems[0])
                                               : &a;
        auto *field = parent->findChild<QLineEdit *>(name);
        QVERIFY2(field, qPrintable(name));
        // fieldHolds decides whether the text fits the field whole. On failure, the message gives
        // the field's actual width.
        QVERIFY2(fieldHolds(field, longest),
                 qPrintable(QString("%1 is %2 px wide").arg(name).arg(field->width())));
    }

    void constructionState()
    {
        Analyzer a;
        QCOMPARE(a.windowTitle(), QString("Analyzer"));
        QCOMPARE(a.xafsView->windowTitle(), QString("Analyzing Spectrum"));
        // The panel starts with four reference rows, of which only the first two are in use.
        QCOMPARE(a.lcfrs.size(), 4);
        for (int i = 0; i < 4; i++) {
            QCOMPARE(a.lcfrs[i]->ui->XFS->ui->Select->text(), QString("Select Ref%1").arg(i + 1));
            QCOMPARE(a.lcfrs[i]->ui->XFS->ui->Use->isChecked(), i < 2);
            QCOMPARE(a.lcfrs[i]->use, i < 2);
            // Row i's Show radio has id i in refGroup, while rows 0 to 3 exist.
            QCOMPARE(a.refGroup.id(a.lcfrs[i]->ui->Show), i);
        }
        // Id 4 is ShowDMuT, as addedRowsGetTheirOwnIds confirms, so no reference row is shown at
        // first.
        QCOMPARE(a.refGroup.checkedId(), 4);
        // The map radios take ids 4 to 7: ShowDMuT 4, ShowRest 5, ShowRatio 6 and ShowZ 7, as the
        // error line in addedRowsGetTheirOwnIds lists them.
        QCOMPARE(a.refGroup.id(a.ui->ShowZ), 7);
        QVERIFY(a.elems.isEmpty());
        QCOMPARE(a.corTh, 0.999);
        QCOMPARE(a.correlation, 0.0);
        QCOMPARE(a.nMapsPerRef, 2);
        QVERIFY(!a.contAccess);
        // The analysis thread runs from construction, and the worker lives on it rather than on
        // the panel's thread.
        QVERIFY(a.analysisThread.isRunning());
        QCOMPARE(a.worker->thread(), &a.analysisThread);
        // No rows yet: the correlation maps hold nothing, and progress reads 100.
        QCOMPARE(a.ui->ElemsProgress->text(), QString("100.00"));
        QCOMPARE(a.elemsCorMap.holding(), Analyzed2DRes::Holding::Nothing);
        a.show();
        QVERIFY(a.isVisible() && a.xafsView->isVisible());
        a.close(); // hides; the panel lives on
        QVERIFY(!a.isVisible());
        // The ten map names identify the maps in lines and captures, for example "a2d Zansa" in
        // Map1Name after a capture.
        const QStringList names{
            a.zansaMap.name,      a.dmutMap.name,  a.restMap.name,      a.ratiMap.name,    a.elemsCorMap.name,
            a.elemsCorThMap.name, a.sumUpMap.name, a.processedMap.name, a.eShiftMap1.name, a.eShiftMap2.name};
        QCOMPARE(names, (QStringList{"a2d Zansa", "a2d DMut", "a2d Rest", "a2d Rati", "a2d ElemsCor",
                                     "a2d ElemsCorTh", "Sum Up Img", "Processed Map", "E-Shift Map 1",
                                     "E-Shift Map 2"}));
    }

    // Rows added later keep clear of the ids of the four map radios.
    void addedRowsGetTheirOwnIds()
    {
        Analyzer a;
        const int h = a.height();
        // The AddRef click and the direct addNewRef call each add one row, taking four rows to six
        // and the panel 44 px taller.
        a.ui->AddRef->click();
        a.addNewRef();
        QCOMPARE(a.height(), h + 44);
        QCOMPARE(a.lcfrs.size(), 6);
        QCOMPARE(a.lcfrs[4]->ui->XFS->ui->Select->text(), QString("Select Ref5"));
        QVERIFY(!a.lcfrs[4]->ui->XFS->ui->Use->isChecked());
        // New row ids skip 4 to 7, which the map radios hold: row 4 gets id 8 and row 5 gets id 9.
        QCOMPARE(a.refGroup.id(a.lcfrs[4]->ui->Show), 8);
        QCOMPARE(a.refGroup.id(a.lcfrs[5]->ui->Show), 9);
        QCOMPARE(a.refGroup.id(a.ui->ShowDMuT), 4);

        QSignalSpy sel(&a, &Analyzer::changedSelection);
        // selectImage takes a refGroup id, so 9 picks row 5 and its first map.
        a.selectImage(9);
        QVERIFY(a.lcfrs[5]->ui->Show->isChecked());
        QCOMPARE(a.selectedMap(), a.lcfrs[5]->maps[0]);
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        a.selectImage(5); // ShowRest: no map in LCF mode, which a note says
        QVERIFY(a.ui->ShowRest->isChecked());
        QCOMPARE(a.selectedMap(), nullptr);
        QCOMPARE(cap.lines(), QStringList{"Map choice 5 counts in the analysis mode \"" +
                                          a.ui->SelRAA->text() + "\": the panel is in another mode"});
        // The mode note is not an error, so errorLineCount stays where it was.
        QCOMPARE(qmk::errorLineCount(), errors);
        cap.clear();
        // An unknown id leaves ShowRest checked and names every valid id in one line.
        a.selectImage(99);
        QVERIFY(a.ui->ShowRest->isChecked());
        // Ids 9, 5 and 99 each announce a selection, the rejected one included.
        QCOMPARE(sel.count(), 3);
        QCOMPARE(cap.lines(),
                 QStringList{"No map choice 99: the choices are reference rows 0 to 3 and 8 to 9, "
                             "Show dmut 4, Show the Rest 5, Show Ratio 6, Zansa 7"});
    }

    // A row chosen by its number (selectRefRow) is that row: never a map radio that carries the same id.
    void selectingARowByItsNumber()
    {
        Analyzer a;
        QSignalSpy sel(&a, &Analyzer::changedSelection);
        a.selectRefRow(2);
        QVERIFY(a.lcfrs[2]->ui->Show->isChecked());
        for (int row : {4, 5, -1, 99}) { // ids 4 and 5 are ShowDMuT and ShowRest while four rows exist
            a.selectRefRow(row);
            QVERIFY(a.lcfrs[2]->ui->Show->isChecked());
        }
        // One announcement per call, five in all, even for the four rejected row numbers that left
        // row 2 shown.
        QCOMPARE(sel.count(), 5);

        a.addNewRef();
        a.addNewRef();
        // With six rows, row 5 is reached by its number although its radio's id is 9.
        a.selectRefRow(5);
        QVERIFY(a.lcfrs[5]->ui->Show->isChecked());
        QCOMPARE(a.selectedMap(), a.lcfrs[5]->maps[0]);
    }

    void setters()
    {
        Analyzer a;
        // Mode 1 checks MLCF, and 2 unchecks it.
        a.setLCFMode(1);
        QVERIFY(a.ui->MLCF->isChecked());
        a.setLCFMode(2);
        QVERIFY(!a.ui->MLCF->isChecked());
        a.setRaEnergy(8333.123456);
        // Shown to six significant digits: 8333.123456 reads 8333.12.
        QCOMPARE(a.ui->RAAtEV->text(), QString("8333.12"));
        a.setRaFactor(0.5);
        QCOMPARE(a.ui->RAFactor->text(), QString("0.5"));
        a.setDMutScaleMax(2.5);
        a.setRatioScaleMin(-1e-7);
        QCOMPARE(a.ui->DMutScaleMax->text(), QString("2.5"));
        // The same six-digit form writes -1e-7 as -1e-07.
        QCOMPARE(a.ui->RatioScaleMin->text(), QString("-1e-07"));
        a.setProgress(3.14159);
        // Progress is printed as %5.2f: 3.14159 becomes " 3.14", padded to five characters.
        QCOMPARE(a.ui->Progress->text(), QString(" 3.14"));
        a.setElemsProgress(100);
        QCOMPARE(a.ui->ElemsProgress->text(), QString("100.00"));

        a.selectAnalysisMode(2);
        QVERIFY(a.ui->SelElemA->isChecked());
        // Mode 5 is out of range and leaves element analysis checked.
        a.selectAnalysisMode(5);
        QVERIFY(a.ui->SelElemA->isChecked());
        a.selectAnalysisMode(0);
        QVERIFY(a.ui->SelMLCFA->isChecked() && !a.ui->SelElemA->isChecked());

        a.selectImageType(0);
        // imageType reads back the other value: type 0 selects 1 and type 1 selects 0, while 7
        // leaves it at 0.
        QCOMPARE(a.imageType(), 1);
        a.selectImageType(1);
        QCOMPARE(a.imageType(), 0);
        a.selectImageType(7);
        QCOMPARE(a.imageType(), 0);

        a.setLCFStd(4, true, 1, "none.dat", ""); // no such row: nothing
        a.setLCFStd(-1, true, 1, "none.dat", "");
        // Neither out-of-range call touched row 3, the last existing row.
        QVERIFY(!a.lcfrs[3]->ui->XFS->ui->Use->isChecked());
    }

    // What each mode sends: an LCF request with the panel's settings, an element request, or nothing.
    void requestsFollowTheMode()
    {
        Analyzer a;
        QSignalSpy lcf(&a, &Analyzer::analyzeSpectrum0);
        QSignalSpy el(&a, &Analyzer::analyzeSpectrumElems0);
        QSignalSpy done(&a, &Analyzer::finished);
        XafsSpectrum s = mixture(0.5);
        SuggestElm sug;
        sug.z = 26;

        // A non-numeric start parses to 0, as req.sE0 shows below.
        a.ui->LCFRange1->setText("abc");
        a.ui->LCFRange2->setText("9100");
        a.ui->MLCF->setChecked(true);
        QVERIFY(a.analyzeSpectrum(s, sug));
        QCOMPARE(lcf.count(), 1);
        // The LcfRequest carried by the signal holds the energy range, the MLCF flag, the rows and
        // the suggested element.
        const LcfRequest req = lcf.at(0).at(0).value<LcfRequest>();
        QCOMPARE(req.sE0, 0.0);
        QCOMPARE(req.eE0, 9100.0);
        QVERIFY(req.isMLCF);
        // All four rows travel with the request, the two unused ones included.
        QCOMPARE(req.refs.size(), 4);
        QCOMPARE(req.sElm.z, 26);
        // Waiting for the reply keeps the later requests from queuing behind this one, as
        // onlyTheLatestRequestIsReported shows they would.
        QVERIFY(waitFor(done, 1));

        // Modes 1, 3 and 4 send nothing and return false, yet each records the suggested element
        // in sElm: 31, 33 and 34.
        for (int mode : {1, 3, 4}) {
            a.selectAnalysisMode(mode);
            sug.z = 30 + mode;
            QVERIFY(!a.analyzeSpectrum(s, sug));
            QCOMPARE(a.sElm.z, 30 + mode);
        }
        QCOMPARE(lcf.count(), 1);
        QCOMPARE(el.count(), 0);

        a.selectAnalysisMode(2); // no element rows yet: main target 0
        QVERIFY(a.analyzeSpectrum(s, sug));
        QCOMPARE(el.count(), 1);
        QCOMPARE(el.at(0).at(0).value<ElemsRequest>().mainT, 0);
        QSignalSpy elDone(&a, &Analyzer::analyzeElemsFinished);
        QVERIFY(waitFor(elDone, 1));
        a.setTargetElements(""); // groups exist but are empty: no main target
        QVERIFY(a.analyzeSpectrum(s, sug));
        // The second element request reports mainT -1, unlike the 0 sent before any groups
        // existed.
        QCOMPARE(el.at(1).at(0).value<ElemsRequest>().mainT, -1);
        QVERIFY(waitFor(elDone, 2));
    }

    // The real worker fits a known mixture; the rows, the fit quality and the fit curve show it.
    void singleFitShowsInRows()
    {
        Analyzer a;
        loadRefs(a);
        QSignalSpy done(&a, &Analyzer::finished);
        QSignalSpy repaint(a.xafsView.get(), &XafsView::updated);
        // The spectrum and the view's target are set at once, before the fit arrives through
        // finished.
        a.analyzeAndShowSpectrum(mixture(0.3), SuggestElm());
        QCOMPARE(a.spectrum.name, QString("mix"));
        QCOMPARE(a.xafsView->target.points.size(), a.spectrum.points.size());
        QVERIFY(waitFor(done, 1));
        // R shows each row's fraction in percent, formatted %5.2f, and the two rows sum to 100.
        QCOMPARE(a.lcfrs[0]->ui->R->text(), QString::asprintf("%5.2f", 100 * fractionOfA(0.3)));
        QCOMPARE(a.lcfrs[1]->ui->R->text(), QString::asprintf("%5.2f", 100 * (1 - fractionOfA(0.3))));
        // The stored fraction must lie within 0.002 of the exact one.
        QVERIFY(std::fabs(a.lcfrs[0]->fraction - fractionOfA(0.3)) < 2e-3);
        QVERIFY(a.ui->DispZansa->text() != "0.0");
        QVERIFY(!a.res.points.isEmpty());
        QVERIFY(repaint.count() >= 1);

        // Continuous mode: rows and view are left alone.
        a.setContAccess(true);
        // The flag is passed on to the worker as well as kept by the panel.
        QVERIFY(a.worker->contAccess);
        const QString shown = a.lcfrs[0]->ui->R->text();
        repaint.clear();
        XafsSpectrum s2 = mixture(0.9);
        a.analyzeSpectrum(s2, SuggestElm());
        QVERIFY(waitFor(done, 2));
        QCOMPARE(a.lcfrs[0]->ui->R->text(), shown);
        QCOMPARE(repaint.count(), 0);
        // The result still reaches the worker, whose coefs hold the new fit although rows and view
        // are untouched.
        QVERIFY(std::fabs(a.worker->coefs.value(0) - fractionOfA(0.9)) < 2e-3);
        a.setContAccess(false);
        QVERIFY(!a.worker->contAccess);
    }

    // A scan driven as the main window drives it: one bin at a time, each bin's coefficients recorded.
    void scanFillsTheLcfMaps()
    {
        Analyzer a;
        loadRefs(a);
        // Weights of reference A per bin, indexed by bin row, then bin column.
        const double ws[2][3] = {{0, 0.3, 0.7}, {1, 0.5, 0.2}};
        AnalyzeCond c = grid(9, 6, 1); // 3 x 2 bins of 3 x 3 pixels
        for (LCFReference *r : a.lcfrs)
            for (Analyzed2DRes *m : r->maps)
                m->setCond(c);
        a.setContAccess(true);
        // Bin centres lie at 1, 4 and 7 across and at 1 and 4 down, so (c - 1) / 3 turns a centre
        // into its bin index.
        auto bin = [&] { return mixture(ws[(c.cy - 1) / 3][(c.cx - 1) / 3]); };
        bool done = false;
        int bins = 0;
        // Acts as the main window does on each finished: it stores amounts in map 0 and
        // coefficients in map 1 for the rows the worker used, then advances the cursor and sends
        // the next bin.
        connect(&a, &Analyzer::finished, &a, [&] {
            for (int k = 0; k < a.worker->lcfRows.size(); k++) {
                // lcfRows gives the panel row of the worker's k-th result, so results land in
                // their own row's maps.
                LCFReference *r = a.lcfrs[a.worker->lcfRows[k]];
                r->maps[0]->setData(c.cx, c.cy, c.halfWidth, c.halfHeight, a.worker->amounts[k]);
                r->maps[1]->setData(c.cx, c.cy, c.halfWidth, c.halfHeight, a.worker->coefs[k]);
            }
            bins++;
            // next returns false after the sixth bin, which ends the chain before a seventh
            // request is sent.
            if (!c.next()) {
                done = true;
                return;
            }
            XafsSpectrum s = bin();
            a.analyzeSpectrum(s, SuggestElm());
        });
        XafsSpectrum s = bin();
        a.analyzeSpectrum(s, SuggestElm());
        // The event loop runs while waiting, so replies arrive and the lambda sends each next bin.
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        a.setContAccess(false);
        QCOMPARE(bins, 6);
        for (int by = 0; by < 2; by++)
            for (int bx = 0; bx < 3; bx++)
                for (int p = 0; p < 9; p++) {
                    // Pixel p of a bin's nine lies at column p % 3 and row p / 3 within the bin.
                    // For example, bin bx = 2, by = 1 with p = 5 gives x = 8, y = 4.
                    const int x = bx * 3 + p % 3, y = by * 3 + p / 3;
                    const double f = fractionOfA(ws[by][bx]);
                    const Analyzed2DRes *m0 = a.lcfrs[0]->maps[1], *m1 = a.lcfrs[1]->maps[1];
                    // Every pixel of a bin holds that bin's coefficient. Row 1 holds the
                    // complement, since the two fractions sum to 1.
                    QVERIFY(std::fabs(m0->valueAt(m0->data.get(), x, y) - f) < 2e-3);
                    QVERIFY(std::fabs(m1->valueAt(m1->data.get(), x, y) - (1 - f)) < 2e-3);
                }
    }

    // One request in flight: a request made meanwhile waits, and the one it replaced is not reported.
    // The fit curve beside the spectrum on show, drawn and saved as the analysis window's fit file, is that
    // spectrum's own fit: a spectrum no fit is asked for, or whose fit makes no curve (the current build's
    // LCF of a spectrum without edge jump), has none, and a save of the window says so in one line.
    void theFitCurveIsTheShownSpectrumsOwn()
    {
        Analyzer a;
        loadRefs(a);
        QSignalSpy done(&a, &Analyzer::finished);
        a.analyzeAndShowSpectrum(mixture(0.3), SuggestElm());
        QVERIFY(waitFor(done, 1));
        QVERIFY(!a.res.points.isEmpty());
        // The fit curve is written beside the spectrum as f-other0.dat.
        a.xafsView->saveData("f.dat");
        QVERIFY(QFile::exists("f-other0.dat"));

        // True only if the spectrum file was written, the fit file was not, exactly one "other0"
        // line names the empty curve by its absolute path, and exactly one error line was counted.
        const auto savedWithoutFit = [&a](const QString &name) {
            qmk::test::DebugCapture cap;
            const int errors = qmk::errorLineCount();
            a.xafsView->saveData(name + ".dat");
            const QString other = QDir::current().absoluteFilePath(name + "-other0.dat");
            return QFile::exists(name + "-T.dat") && !QFile::exists(other) &&
                   cap.lines().filter("other0").join('\n') ==
                       QStringLiteral("Spectrum holds no points, not saved : \"%1\"").arg(other) &&
                   qmk::errorLineCount() - errors == 1;
        };
        a.selectAnalysisMode(1); // residual absorption: no fit is asked for
        a.analyzeAndShowSpectrum(mixture(0.6), SuggestElm());
        // The curve of the earlier fit is cleared rather than kept beside the new spectrum.
        QVERIFY(a.res.points.isEmpty());
        QVERIFY(savedWithoutFit("g"));

        // Only builds with the LCF method choice go on to the spectrum whose fit makes no curve.
        if (!qmk::thisBuild().hasLcfMethodChoice())
            return;
        a.selectAnalysisMode(0);
        a.analyzeAndShowSpectrum(mixture(0.3), SuggestElm());
        QVERIFY(waitFor(done, 2));
        QVERIFY(!a.res.points.isEmpty());
        const synth::Ref falling{9000, -1.0, 0.2, 1e-4};
        // Both references of the mixture are the same falling one, given whole weight.
        a.analyzeAndShowSpectrum(synth::mixtureOf(falling, falling, 1), SuggestElm());
        // done already holds two, so waiting for three waits for this fit alone.
        QVERIFY(waitFor(done, 3));
        QVERIFY(a.res.points.isEmpty());
        QVERIFY(savedWithoutFit("h"));
    }

    void onlyTheLatestRequestIsReported()
    {
        Analyzer a;
        loadRefs(a);
        QSignalSpy done(&a, &Analyzer::finished);
        QSignalSpy sent(&a, &Analyzer::analyzeSpectrum0);
        XafsSpectrum mouse = mixture(0.1);
        XafsSpectrum bin0 = mixture(0.8);
        // Sent at once, before the scan flag is set.
        a.analyzeSpectrum(mouse, SuggestElm());
        a.setContAccess(true);
        a.analyzeSpectrum(bin0, SuggestElm());
        QCOMPARE(sent.count(), 1); // bin 0 waits for the mouse request
        QVERIFY(waitFor(done, 1));
        QTest::qWait(100);
        // Only one finished in all, and the coefficient shows it belongs to bin 0: the reply to
        // the mouse request was never reported.
        QCOMPARE(done.count(), 1);
        // Bin 0 went out as the second request once the first was answered.
        QCOMPARE(sent.count(), 2);
        QVERIFY(std::fabs(a.worker->coefs.value(0) - fractionOfA(0.8)) < 2e-3);

        // A DeltaE edit during a scan sends nothing that could be taken for a bin.
        a.lcfrs[0]->ui->DeltaE->setText("1");
        // editingFinished is emitted by hand because setText does not emit it.
        emit a.lcfrs[0]->ui->DeltaE->editingFinished();
        QTest::qWait(100);
        QCOMPARE(sent.count(), 2);
        QCOMPARE(done.count(), 1);
        a.setContAccess(false);
    }

    // A scan never waits for a completion that cannot come.
    void scansNeedAModeThatSends()
    {
        Analyzer a;
        QSignalSpy lcf(&a, &Analyzer::askAnalyze);
        QSignalSpy el(&a, &Analyzer::askAnalyzeElems);
        a.selectAnalysisMode(1);
        qmk::test::DebugCapture cap;
        // In residual absorption mode, neither button may start a scan, and each refusal writes
        // one line.
        a.ui->AskAnalyze->click();
        a.ui->AskAnalyzeElems->click();
        QCOMPARE(lcf.count(), 0);
        QCOMPARE(el.count(), 0);
        QCOMPARE(cap.lines().size(), 2);
        a.selectAnalysisMode(0);
        a.ui->AskAnalyze->click();
        // Back in LCF mode, the LCF button starts a scan.
        QCOMPARE(lcf.count(), 1);
        // While a scan runs the buttons stop it, whatever the mode.
        a.setContAccess(true);
        a.selectAnalysisMode(3);
        a.ui->AskAnalyzeElems->click();
        QCOMPARE(el.count(), 1);

        // The scan keeps its kind when the mode is changed under it.
        QSignalSpy sent(&a, &Analyzer::analyzeSpectrum0);
        XafsSpectrum s = mixture(0.5);
        // Mode 3 sends nothing on its own, as requestsFollowTheMode shows, yet the running scan
        // still sends its LCF request.
        QVERIFY(a.analyzeSpectrum(s, SuggestElm()));
        QCOMPARE(sent.count(), 1);
        QSignalSpy done(&a, &Analyzer::finished);
        QVERIFY(waitFor(done, 1));
        a.setContAccess(false);
    }

    void destroyedWithARequestInFlight()
    {
        auto a = std::make_unique<Analyzer>();
        loadRefs(*a);
        XafsSpectrum s = mixture(0.5);
        a->analyzeSpectrum(s, SuggestElm());
        // The panel is destroyed while the worker still holds the request. The test passes if the
        // 50 ms of event loop that follow bring no crash from a late reply.
        a.reset();
        QTest::qWait(50);
    }

    void selectedMapFollowsModeAndRadios()
    {
        Analyzer a;
        QCOMPARE(a.selectedMap(), nullptr); // LCF mode, ShowDMuT
        a.selectImage(2);
        QCOMPARE(a.selectedMap(), a.lcfrs[2]->maps[0]);
        // Image type 0 selects the row's second map.
        a.selectImageType(0);
        QCOMPARE(a.selectedMap(), a.lcfrs[2]->maps[1]);
        a.selectImage(7);
        // Id 7, ShowZ, selects the Zansa map.
        QCOMPARE(a.selectedMap(), &a.zansaMap);

        // No residual absorption yet: the maps chosen are chosen all the same, and hold nothing.
        a.selectAnalysisMode(1);
        const Analyzed2DRes *raMaps[] = {&a.dmutMap, &a.restMap, &a.ratiMap};
        for (int id : {4, 5, 6}) {
            a.selectImage(id);
            // Ids 4, 5 and 6 select the dmut, rest and ratio maps, in that order.
            QCOMPARE(a.selectedMap(), raMaps[id - 4]);
            QCOMPARE(a.selectedMap()->holding(), Analyzed2DRes::Holding::Nothing);
        }

        a.selectAnalysisMode(2);
        QCOMPARE(a.selectedMap(), nullptr); // no element rows
        a.selectElemsDispMode(2);
        // Display modes 2 and 3 select the two correlation maps, which need no element row.
        QCOMPARE(a.selectedMap(), &a.elemsCorMap);
        a.selectElemsDispMode(3);
        QCOMPARE(a.selectedMap(), &a.elemsCorThMap);
        a.setTargetElements("Fe Cu");
        a.selectElemsDispMode(6);
        // Display mode m from 4 up selects the shown row's map m - 2: mode 6 gives map 4 and mode
        // 8 gives map 6.
        QCOMPARE(a.selectedMap(), a.elems[0]->map(4));
        // The shown row moves to Cu-K, row 1, whose maps are then chosen.
        a.selectShowElem("Cu-K");
        a.selectElemsDispMode(8);
        QCOMPARE(a.selectedMap(), a.elems[1]->map(6));

        a.selectAnalysisMode(3);
        QCOMPARE(a.selectedMap(), &a.sumUpMap);
        a.selectAnalysisMode(4);
        QCOMPARE(a.selectedMap(), &a.processedMap);
        a.ui->ShowMap2->click();
        // In process mode, the Map2 radio selects the second slot instead of the processed map.
        QCOMPARE(a.selectedMap(), &a.eShiftMap2);
    }

    void scalesReachEveryAnalysisMap()
    {
        Analyzer a;
        a.setTargetElements("Fe");
        a.ui->DMutScaleMin->setText("-1");
        a.ui->DMutScaleMax->setText("3");
        a.ui->RatioScaleMin->setText("0.25");
        a.ui->RatioScaleMax->setText("x"); // not a number: 0
        QSignalSpy sel(&a, &Analyzer::changedSelection);
        // All four fields are read in one call, which announces one selection.
        a.scaleChanged();
        QCOMPARE(sel.count(), 1);
        // The dmut range reaches the reference rows' first maps, Zansa, rest and the element rows'
        // maps.
        for (const Analyzed2DRes *m : QVector<const Analyzed2DRes *>{a.lcfrs[0]->maps[0], &a.zansaMap,
                                                                     &a.restMap, a.elems[0]->map(6)}) {
            QCOMPARE(m->fixMin, -1.0);
            QCOMPARE(m->fixMax, 3.0);
        }
        // The ratio range reaches the reference rows' second maps and the ratio map.
        QCOMPARE(a.lcfrs[3]->maps[1]->fixMin, 0.25);
        QCOMPARE(a.ratiMap.fixMax, 0.0);
        // The processed map is beyond scaleChanged's reach and keeps its untouched 1e300.
        QCOMPARE(a.processedMap.fixMin, 1e300); // keeps its own range

        a.setFixedScale(true);
        QVERIFY(a.lcfrs[1]->maps[1]->fixedScale);
        QVERIFY(a.ratiMap.fixedScale);
        QVERIFY(a.elems[0]->map(3)->fixedScale);
        // The sum-up map is left out of the fixed scale as well.
        QVERIFY(!a.sumUpMap.fixedScale);
        // setFixedScale announces the change, making the second selection signal.
        QCOMPARE(sel.count(), 2);
        a.setFixedScale(false);
        QVERIFY(!a.zansaMap.fixedScale);
    }

    void captureIntoTheSlots()
    {
        Analyzer a;
        a.captureAsMap1(); // nothing chosen: the slot stays
        QCOMPARE(a.ui->Map1Name->text(), QString("E-Shift Map 1"));
        QCOMPARE(a.eShiftMap1.holding(), Analyzed2DRes::Holding::Nothing);

        // Values x + 10 y make each cell recognisable: (2, 1) holds 12 and (1, 1) holds 11.
        fillMap(a.zansaMap, 3, 2, [](int x, int y) { return x + 10.0 * y; });
        a.selectImage(7);
        a.captureAsMap1();
        // The capture copies results and the source map's name into slot 1.
        QCOMPARE(a.eShiftMap1.holding(), Analyzed2DRes::Holding::Results);
        QCOMPARE(a.ui->Map1Name->text(), QString("a2d Zansa"));
        QCOMPARE(a.eShiftMap1.valueAt(a.eShiftMap1.data.get(), 2, 1), 12.0);

        // The slot shown is captured into itself: it stays whole.
        a.selectAnalysisMode(4);
        a.ui->ShowMap1->click();
        a.captureAsMap1();
        QCOMPARE(a.eShiftMap1.valueAt(a.eShiftMap1.data.get(), 2, 1), 12.0);
        // Capturing into slot 2 while slot 1 is shown copies slot 1, name included, so (1, 1)
        // reads 11.
        a.captureAsMap2();
        QCOMPARE(a.ui->Map2Name->text(), QString("a2d Zansa"));
        QCOMPARE(a.eShiftMap2.valueAt(a.eShiftMap2.data.get(), 1, 1), 11.0);
    }

    void loadingASlotAsksTheMainWindow()
    {
        Analyzer a;
        QString asked;
        bool answer = false;
        // Acts as the main window does: it records the file, checks that it was handed slot 2 and
        // an empty header, and answers through the header's valid flag.
        connect(&a, &Analyzer::loadMap, &a, [&](QString fname, Analyzed2DRes &map, EMPHeader &h) {
            asked = fname;
            QVERIFY(&map == &a.eShiftMap2);
            QVERIFY(!h.valid && h.width == 0 && h.spacing == 0);
            h.valid = answer;
        });
        // The header comes back invalid, so Map2Name stays empty.
        a.loadEShiftMap2("/no/such.emp");
        QCOMPARE(asked, QString("/no/such.emp"));
        QCOMPARE(a.ui->Map2Name->text(), QString());
        answer = true;
        // The dialog's fileSelected takes the same path. With a valid header, the path shows in
        // Map2Name.
        a.map2Dialog->fileSelected("/data/shift.emp");
        QCOMPARE(a.ui->Map2Name->text(), QString("/data/shift.emp"));
    }

    void processMaps_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<double>("m1");
        QTest::addColumn<double>("m2");
        QTest::addColumn<double>("expected"); // per bin of 25 cells
        // clang-format off
        QTest::newRow("sub") << "sub" << 3.0 << 1.0 << 50.0;
        QTest::newRow("none checked is sub") << "" << 3.0 << 1.0 << 50.0;
        // Div: the bin sums, 100 over -50, give -2.
        QTest::newRow("div") << "div" << 4.0 << -2.0 << -2.0;
        // A zero divisor yields 1, as 0 over 0 does below.
        QTest::newRow("div by zero") << "div" << 4.0 << 0.0 << 1.0;
        QTest::newRow("div zero by zero") << "div" << 0.0 << 0.0 << 1.0;
        // Mask keeps slot 1's sum, 25 x 2 = 50, where slot 2 is positive, and gives 0 where it is
        // zero or negative.
        QTest::newRow("mask on") << "mask" << 2.0 << 0.5 << 50.0;
        QTest::newRow("mask off") << "mask" << 2.0 << 0.0 << 0.0;
        QTest::newRow("mask negative") << "mask" << 2.0 << -1.0 << 0.0;
        // clang-format on
    }
    void processMaps()
    {
        QFETCH(QString, op);
        QFETCH(double, m1);
        QFETCH(double, m2);
        QFETCH(double, expected);
        Analyzer a;
        fillMap(a.eShiftMap1, 10, 5, [m1](int, int) { return m1; });
        fillMap(a.eShiftMap2, 10, 5, [m2](int, int) { return m2; });
        if (op == "div")
            a.ui->ProcTypeDiv->setChecked(true);
        else if (op == "mask")
            a.ui->ProcTypeMask->setChecked(true);
        else if (op.isEmpty()) {
            // With exclusivity off, every operation button can be unchecked, which a user cannot
            // do. The result shows sub as the default.
            a.procTypeGroup.setExclusive(false);
            a.ui->ProcTypeSub->setChecked(false);
        }
        // processMaps asks the main window for the cursor: a 10 x 5 image in bins of 5 x 5.
        connect(&a, &Analyzer::askAnalyzeCond, &a, [](AnalyzeCond &ac) { ac = grid(10, 5, 2); });
        QSignalSpy sel(&a, &Analyzer::changedSelection);
        qmk::test::DebugCapture cap;
        a.processMaps();
        QCOMPARE(a.processedMap.holding(), Analyzed2DRes::Holding::Results);
        QCOMPARE(a.processedMap.cond.width, 10);
        QCOMPARE(cap.lines().size(), 2); // two bins of 5 x 5
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 10; x++)
                QCOMPARE(a.processedMap.valueAt(a.processedMap.data.get(), x, y), expected);
        // The main window is told, so the view shows the new map rather than the picture it had.
        QCOMPARE(sel.count(), 1);
    }

    // Blocks reaching past a slot count its missing cells as 0; a slot without results stops everything,
    // in one line that names it and why.
    void processMapsAtTheEdges()
    {
        Analyzer a;
        // Bins of 3 x 3 on a 6 x 6 cursor, while slot 1 is only 2 x 2.
        connect(&a, &Analyzer::askAnalyzeCond, &a, [](AnalyzeCond &ac) { ac = grid(6, 6, 1); });
        fillMap(a.eShiftMap1, 2, 2, [](int x, int y) { return 1.0 + x + 2 * y; });
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        a.processMaps();
        QCOMPARE(cap.lines(), QStringList{"Process Maps not run: Map2 of Process Maps holds no results (no "
                                          "analysis has filled it yet)"});
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(a.processedMap.holding(), Analyzed2DRes::Holding::Nothing);
        cap.clear();
        // Slot 2 gets a single cell, so most of each bin lies past it.
        fillMap(a.eShiftMap2, 1, 1, [](int, int) { return 0.5; });
        a.processMaps();
        // Four bins of the 6 x 6 cursor, one line each.
        QCOMPARE(cap.lines().size(), 4);
        // Bin (1, 1): slot 1 sums 1 + 2 + 3 + 4, slot 2 holds 0.5 at (0, 0).
        QCOMPARE(a.processedMap.valueAt(a.processedMap.data.get(), 0, 0), 9.5);
        // Bin (4, 4) lies wholly past both slots, so the result is 0 - 0.
        QCOMPARE(a.processedMap.valueAt(a.processedMap.data.get(), 3, 3), 0.0);

        // No image: the main window leaves the default cursor, one point at (0, 0).
        Analyzer b;
        fillMap(b.eShiftMap1, 2, 2, [](int, int) { return 1.0; });
        fillMap(b.eShiftMap2, 2, 2, [](int, int) { return 1.0; });
        cap.clear();
        b.processMaps();
        // One line, and the processed map takes the default cursor's width of 0.
        QCOMPARE(cap.lines().size(), 1);
        QCOMPARE(b.processedMap.cond.width, 0);
    }

    // A cursor filled in by hand with negative half sizes and no steps, or a bin far larger than the
    // image, still walks whole bins and ends at once.
    void processMapsWithOddCursors_data()
    {
        QTest::addColumn<int>("half");
        QTest::addColumn<int>("lines");
        QTest::addColumn<double>("atOrigin");
        // A half of -1 with no steps still walks four 3 x 3 bins, each summing nine 1s.
        QTest::newRow("negative half, no steps") << -1 << 4 << 9.0;
        // A half of 2^30 makes a single bin that holds all 36 cells.
        QTest::newRow("huge half") << (1 << 30) << 1 << 36.0;
        // INT_MIN cannot be negated in int, and still gives that one whole bin.
        QTest::newRow("most negative half") << INT_MIN << 1 << 36.0;
    }
    void processMapsWithOddCursors()
    {
        QFETCH(int, half);
        QFETCH(int, lines);
        QFETCH(double, atOrigin);
        Analyzer a;
        fillMap(a.eShiftMap1, 6, 6, [](int, int) { return 1.0; });
        fillMap(a.eShiftMap2, 6, 6, [](int, int) { return 0.0; });
        connect(&a, &Analyzer::askAnalyzeCond, &a, [half](AnalyzeCond &ac) {
            ac = grid(6, 6, 1);
            ac.halfWidth = ac.halfHeight = half;
            ac.dx = ac.dy = 0;
        });
        qmk::test::DebugCapture cap;
        a.processMaps();
        QCOMPARE(cap.lines().size(), lines);
        QCOMPARE(a.processedMap.valueAt(a.processedMap.data.get(), 0, 0), atOrigin);
        QCOMPARE(a.processedMap.valueAt(a.processedMap.data.get(), 5, 5), atOrigin);
    }

    void elementRowsFromTheList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sort");
        QTest::addColumn<QStringList>("names");
        // clang-format off
        QTest::newRow("sorted") << "Cu, Fe Zn" << true << QStringList{"Fe-K", "Cu-K", "Zn-K"};
        QTest::newRow("as typed") << "Cu, Fe Zn" << false << QStringList{"Cu-K", "Fe-K", "Zn-K"};
        // Written edges keep their spelling, and leading and trailing spaces are dropped.
        QTest::newRow("edges") << " Fe-LIII,Cu-l3 " << false << QStringList{"Fe-LIII", "Cu-l3"};
        // The lowercase "fe", the bare "-K" and the unknown "Xx" make no row. "Fe-X" does, as
        // elementRowEdgeEnergies shows with edge index 0.
        QTest::newRow("unknown skipped") << "-K fe Xx Fe-X" << true << QStringList{"Fe-X"};
        QTest::newRow("empty") << "" << true << QStringList{};
        // clang-format on
    }
    void elementRowsFromTheList()
    {
        QFETCH(QString, text);
        QFETCH(bool, sort);
        QFETCH(QStringList, names);
        Analyzer a;
        a.setSortByAN(sort);
        a.setTargetElements(text);
        QCOMPARE(rowNames(a), names);
        // Both button groups exist even when no row does.
        QVERIFY(a.targetGroup && a.showGroup);
        for (int i = 0; i < a.elems.size(); i++) {
            // Row i has id i in both groups, so ids follow row order after sorting.
            QCOMPARE(a.targetGroup->id(a.elems[i]->ui->MainTarget), i);
            QCOMPARE(a.showGroup->id(a.elems[i]->ui->Show), i);
            // Each row's maps are named after the row, "Elem Ctrl", and the map's tag.
            QCOMPARE(a.elems[i]->map(0)->name, names[i] + " Elem Ctrl 0");
            QCOMPARE(a.elems[i]->map(6)->name, names[i] + " Elem Ctrl NROI");
            QCOMPARE(a.elems[i]->ui->No->text(), QString::number(a.elems[i]->z));
        }
        if (!names.isEmpty()) {
            // The first row starts as both main target and shown.
            QVERIFY(a.elems[0]->ui->MainTarget->isChecked());
            QVERIFY(a.elems[0]->ui->Show->isChecked());
        }
    }

    void elementRowEdgeEnergies()
    {
        Analyzer a;
        a.setTargetElements("Fe-LIII Fe-X");
        // Fe-LIII takes edge index 3, and the unknown edge of Fe-X falls back to 0.
        QCOMPARE(a.elems[0]->edgeIndex, 3);
        // Eng shows the edge energy to six significant digits.
        QCOMPARE(a.elems[0]->ui->Eng->text(), QString::number(edgeEnergyEV(26, 3), 'g', 6));
        QCOMPARE(a.elems[1]->edgeIndex, 0);
        QCOMPARE(a.elems[1]->ui->Eng->text(), QString::number(edgeEnergyEV(26, 0), 'g', 6));
        // The spectrum view marks the rows the panel holds now, at the energy their fields hold.
        const auto markers = [&a] {
            QStringList l;
            for (const EdgeMarker &m : a.xafsView->edgeMarkers)
                l << QStringLiteral("%1 %2").arg(m.label).arg(m.energy);
            return l;
        };
        QCOMPARE(markers(), (QStringList{QStringLiteral("Fe-LIII %1").arg(edgeEnergyEV(26, 3)),
                                         QStringLiteral("Fe-X %1").arg(edgeEnergyEV(26, 0))}));
        // Markers follow the field's text as soon as it changes, with no rebuild of the rows.
        a.elems[1]->ui->Eng->setText("7100.5");
        QCOMPARE(markers().at(1), QStringLiteral("Fe-X 7100.5"));
        a.elems[0]->ui->Eng->setText("no number");
        // Text that is not a number places its marker at 0.
        QCOMPARE(markers().at(0), QStringLiteral("Fe-LIII 0"));
        a.setTargetElements("");
        // Emptying the list removes every marker.
        QVERIFY(a.xafsView->edgeMarkers.isEmpty());
    }

    // Holders of the old rows' maps hear of it before the rows go; a result for the old rows is dropped.
    void rebuildingRowsIsSafe()
    {
        Analyzer a;
        a.setTargetElements("Fe Cu");
        a.selectAnalysisMode(2);
        bool toldBefore = false;
        // Set when the signal fires, and true only if both old rows still exist at that moment.
        connect(&a, &Analyzer::elemsAboutToChange, &a, [&] { toldBefore = a.elems.size() == 2; });
        QSignalSpy done(&a, &Analyzer::analyzeElemsFinished);
        XafsSpectrum s = twoEdges();
        // The element request leaves with the old rows and is still in flight when they are
        // replaced.
        a.analyzeSpectrum(s, SuggestElm());
        QPointer<ElemCtrl> old = a.elems[0];
        a.setTargetElements("Zn");
        QVERIFY(toldBefore);
        QVERIFY(old); // out of the layout, and gone once the current event is over
        QCOMPARE(a.ui->AElemBaseLayout->indexOf(old), -1);
        // The wait runs the event loop, which deletes the old row and delivers the stale reply,
        // dropped as the zero count shows.
        QTest::qWait(300);
        QVERIFY(!old);
        QCOMPARE(done.count(), 0);
        // The new row shows its initial 0.0, not the old request's jump.
        QCOMPARE(a.elems[0]->ui->DMuT->text(), QString("0.0"));

        // Not during an element scan: its maps are being written.
        a.setContAccess(true);
        qmk::test::DebugCapture cap;
        a.setTargetElements("Fe Cu");
        // The rebuild is refused: Zn-K stays, and one line says why.
        QCOMPARE(rowNames(a), QStringList{"Zn-K"});
        QCOMPARE(cap.lines().size(), 1);
        a.setContAccess(false);
    }

    // The worker's element results reach the rows, and the correlation with the standard follows.
    void elementResultsAndCorrelation()
    {
        Analyzer a;
        a.setTargetElements("Fe Cu");
        a.selectAnalysisMode(2);
        for (ElemCtrl *e : a.elems) {
            // A pre/post window of 20 eV, and an ROI from 50 to 60 eV above each row's edge.
            e->ui->PrePostDE->setText("20");
            e->ui->ROIs->setText(QString::number(e->ui->Eng->text().toDouble() + 50));
            e->ui->ROIe->setText(QString::number(e->ui->Eng->text().toDouble() + 60));
        }
        QSignalSpy done(&a, &Analyzer::analyzeElemsFinished);
        QSignalSpy cor(&a, &Analyzer::setNewCorrelation);
        XafsSpectrum s = twoEdges();
        a.analyzeSpectrum(s, SuggestElm());
        QVERIFY(waitFor(done, 1));
        QCOMPARE(cor.count(), 1);
        ElemCtrl *fe = a.elems[0], *cu = a.elems[1];
        // The measured jump exceeds 0.8 by the background's rise over 40 eV, twice the 20 eV
        // window: 40 x 1e-5.
        QVERIFY(std::fabs(fe->dmut - (0.8 + 40e-5)) < 1e-6);
        QVERIFY(std::fabs(cu->dmut - (0.3 + 40e-5)) < 1e-6);
        QCOMPARE(fe->ui->DMuT->text(), QString::number(fe->dmut, 'g', 6));
        // The ratio is each row's jump over the main target's, and Fe in row 0 is the target.
        QVERIFY(std::fabs(cu->ratio - cu->dmut / fe->dmut) < 1e-12);
        QCOMPARE(a.elemsRes.size(), 2);
        // The ROI field shows the worker's value cut to five characters.
        QCOMPARE(cu->ui->ROI->text(), QString::number(a.worker->roi.value(1), 'g', 6).left(5));
        // Standards (1, 1) against ratios (1, r).
        const double r = cu->ratio;
        // With r = 0.3004 / 0.8004 ≈ 0.375, this cosine gives about 0.91.
        QVERIFY(std::fabs(a.correlation - (1 + r) / std::sqrt(2 * (1 + r * r))) < 1e-12);
    }

    void correlationReadOut()
    {
        Analyzer a;
        a.setTargetElements("Fe Cu");
        ElemCtrl *fe = a.elems[0], *cu = a.elems[1];
        auto run = [&](double r0, double r1, double s0, double s1) {
            fe->ratio = r0;
            cu->ratio = r1;
            fe->stdRatio = s0;
            cu->stdRatio = s1;
            a.calcCorrelation();
        };
        // (1, 0) against (0, 1) gives cosine 0. Below the threshold and never above it yet, the
        // field has no background colour.
        run(1, 0, 0, 1);
        QCOMPARE(a.correlation, 0.0);
        QCOMPARE(a.ui->ElemsCorrelation->styleSheet(), QString());
        // (2, 4) is parallel to (1, 2): cosine 1, above 0.999, shown as "1" on the rgb(211, 255,
        // 241) background.
        run(2, 4, 1, 2);
        QCOMPARE(a.correlation, 1.0);
        QCOMPARE(a.ui->ElemsCorrelation->text(), QString("1"));
        QCOMPARE(a.ui->ElemsCorrelation->styleSheet(), QString("background-color: rgb(211, 255, 241);"));
        // Dropping below the threshold after being above it gives the grey background, not none.
        run(1, 0, 0, 1);
        QCOMPARE(a.ui->ElemsCorrelation->styleSheet(), QString("background-color: rgb(176, 192, 192);"));
        // Undefined (all ratios 0, or no row in use): recorded as 0, not the previous value.
        run(2, 4, 1, 2);
        // All ratios 0 leave the cosine undefined, and 0 is recorded instead of the previous 1.
        run(0, 0, 1, 2);
        QCOMPARE(a.correlation, 0.0);
        run(2, 4, 1, 2);
        fe->ui->Use->setChecked(false);
        cu->ui->Use->setChecked(false);
        a.calcCorrelation();
        QCOMPARE(a.correlation, 0.0);
        // Equal to the threshold is not above it.
        a.corTh = 1.0;
        fe->ui->Use->setChecked(true);
        cu->ui->Use->setChecked(true);
        run(2, 4, 1, 2);
        // corAbove needs a correlation strictly greater than corTh.
        QVERIFY(!a.corAbove);
    }

    // Both maps from the rows' relative jumps and the standard, by hand.
    void correlationMaps()
    {
        Analyzer a;
        a.setTargetElements("Fe Cu Zn");
        const AnalyzeCond c = grid(4, 2, 0);
        // Map 1 values of Fe, Cu and Zn for the eight pixels of a 4 x 2 grid, row by row.
        const double n[3][8] = {{1, 1, 1, 0, 1, 2, 0, 1}, {2, 0, 1, 0, 1, 2, 0, 1}, {0, 5, 1, 0, 1, 4, 1, 1}};
        for (int k = 0; k < 3; k++) {
            Analyzed2DRes *m = a.elems[k]->map(1);
            m->setCond(c);
            for (int p = 0; p < 8; p++)
                m->setData(p % 4, p / 4, 0, 0, n[k][p]);
        }
        a.elemsCorMap.setCond(c);
        a.elemsCorThMap.setCond(c);
        a.elems[0]->stdRatio = 1;
        a.elems[1]->stdRatio = 2;
        a.elems[2]->stdRatio = 0;
        // Zn is out of use, so only Fe and Cu count, against the standard (1, 2).
        a.elems[2]->ui->Use->setChecked(false);
        a.ui->CorTh->setText("0.95");
        QSignalSpy sel(&a, &Analyzer::changedSelection);
        // Editing the threshold recomputes both maps, announces once, and finishes at 100 %
        // progress.
        emit a.ui->CorTh->editingFinished();
        QCOMPARE(a.corTh, 0.95);
        QCOMPARE(sel.count(), 1);
        QCOMPARE(a.ui->ElemsProgress->text(), QString("100.00"));
        for (int p = 0; p < 8; p++) {
            const double v0 = n[0][p], v1 = n[1][p];
            // saa = 1 + 2 x 2 = 5. For pixel 0, with (1, 2), sac = 5 and scc = 5, giving a cosine
            // of 1. An all-zero pixel gives 0.
            const double saa = 1 + 4, scc = v0 * v0 + v1 * v1, sac = v0 + 2 * v1;
            const double cos = scc > 0 ? sac / std::sqrt(saa * scc) : 0.0;
            QCOMPARE(a.elemsCorMap.valueAt(a.elemsCorMap.data.get(), p % 4, p / 4), cos);
            // The threshold map keeps cosines at or above 0.95 and zeroes the rest. Pixel 1, with
            // (1, 0), gives 1 / sqrt 5 ≈ 0.447, so 0.
            QCOMPARE(a.elemsCorThMap.valueAt(a.elemsCorThMap.data.get(), p % 4, p / 4),
                     cos >= 0.95 ? cos : 0.0);
        }

        // Set STD: the current ratios become the standard.
        a.elems[0]->ratio = 3;
        a.elems[1]->ratio = 0.5;
        // The current ratios are copied into stdRatio and into each row's StdRatio field.
        a.ui->SetSTD->click();
        QCOMPARE(a.elems[0]->stdRatio, 3.0);
        QCOMPARE(a.elems[1]->ui->StdRatio->text(), QString("0.5"));
    }

    // An area of no height: the walk ends and the progress figure is never computed from a zero height.
    void correlationProgressOfAFlatArea()
    {
        Analyzer a;
        a.setTargetElements("Fe");
        a.elemsCorMap.setCond(AnalyzeCond(4, 4, 0, 0, 0, 2, 4, 0, -1, -1));
        a.elemsCorThMap.setCond(a.elemsCorMap.cond);
        fillMap(*a.elems[0]->map(1), 4, 4, [](int, int) { return 2.0; });
        a.recalcCorMap();
        QCOMPARE(a.ui->ElemsProgress->text(), QString("100.00"));
        // The flat area's one row, y = 2, is still computed, and its cell holds 1.
        QCOMPARE(a.elemsCorMap.valueAt(a.elemsCorMap.data.get(), 0, 2), 1.0);
    }

    void elementSetters()
    {
        Analyzer a;
        // Sorted rows are Fe-K, Fe-K and Cu-K, so the named setters below reach rows 0 and 1 for
        // Fe-K and row 2 for Cu-K.
        a.setTargetElements("Fe Cu Fe");
        QSignalSpy sel(&a, &Analyzer::changedSelection);
        // setElemsDE sets the window of every row at once.
        a.setElemsDE(12.5);
        a.setElemNoNeg("Fe-K", false);
        a.setElemThDMut("Fe-K", 0.25);
        a.setElemROI("Cu-K", 7100, 7110.5);
        for (ElemCtrl *e : a.elems)
            QCOMPARE(e->ui->PrePostDE->text(), QString("12.5"));
        QVERIFY(!a.elems[0]->ui->NoNeg->isChecked() && !a.elems[1]->ui->NoNeg->isChecked());
        QVERIFY(a.elems[2]->ui->NoNeg->isChecked());
        QCOMPARE(a.elems[1]->ui->ThDMut->text(), QString("0.25"));
        QCOMPARE(a.elems[2]->ui->ROIe->text(), QString("7110.5"));
        // None of these setters announces a selection.
        QCOMPARE(sel.count(), 0);

        // Mode 9 is out of range and leaves the default dMut radio checked, yet it still
        // announces, as the count of 2 shows.
        a.selectElemsDispMode(9);
        QVERIFY(a.ui->ShowElemsDMut0->isChecked());
        a.selectElemsDispMode(4);
        QVERIFY(a.ui->ShowElemsMutPlus->isChecked());
        QCOMPARE(sel.count(), 2);
    }

    // The element rows by name or, failing that, by number: Use, Show and Target set the first row of the
    // name, ROI, Th dmut and No Neg every one. A text that is neither changes nothing and is said in one
    // line that names the rows there are. Only Show and Target by number announce the choice, and Target
    // by name. Rows Fe-K, Fe-K, Cu-K (sorted); Show and Target start on row 1, Use and No Neg everywhere.
    void elementRowsByNameOrNumber_data()
    {
        QTest::addColumn<QString>("elements");
        QTest::addColumn<QString>("setter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<int>>("rows"); // the rows set; none: Show and Target stay on row 1
        QTest::addColumn<int>("announced");
        const QString rows = "Fe Cu Fe";
        // Six setters with eight cases each make 48 rows.
        for (const QString setter : {"use", "show", "target", "roi", "thdmut", "noneg"}) {
            const bool every = setter == "roi" || setter == "thdmut" || setter == "noneg";
            const int byNumber = int(setter == "show" || setter == "target");
            const auto row = [&setter](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(setter + ' ' + name));
            };
            // By name: Use, Show and Target take the first Fe-K row, while ROI, Th dmut and No Neg
            // take both. Only Target announces.
            row("by name") << rows << setter << "Fe-K" << (every ? QVector<int>{0, 1} : QVector<int>{0})
                           << int(setter == "target");
            // Number 2 is the Cu-K row. Only Show and Target announce it.
            row("by number") << rows << setter << "2" << QVector<int>{2} << byNumber;
            row("a word") << rows << setter << "Ni-K" << QVector<int>{} << 0;
            row("the element alone") << rows << setter << "Fe" << QVector<int>{} << 0;
            row("empty") << rows << setter << "" << QVector<int>{} << 0;
            // 3 is past the last row number, 2.
            row("past the rows") << rows << setter << "3" << QVector<int>{} << 0;
            row("negative") << rows << setter << "-1" << QVector<int>{} << 0;
            // With no rows at all, even 0 is no row.
            row("no rows") << "" << setter << "0" << QVector<int>{} << 0;
        }
    }
    void elementRowsByNameOrNumber()
    {
        QFETCH(QString, elements);
        QFETCH(QString, setter);
        QFETCH(QString, text);
        QFETCH(QVector<int>, rows);
        QFETCH(int, announced);
        Analyzer a;
        a.setTargetElements(elements);
        if (!a.elems.isEmpty()) {
            // Row 1 starts as shown and main target, so a move away from it can be seen.
            a.elems[1]->ui->Show->setChecked(true);
            a.elems[1]->ui->MainTarget->setChecked(true);
        }
        QSignalSpy sel(&a, &Analyzer::changedSelection);
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        if (setter == "use")
            a.setElemUse(text, false);
        else if (setter == "show")
            a.selectShowElem(text);
        else if (setter == "target")
            a.selectTargetElem(text);
        else if (setter == "roi")
            a.setElemROI(text, 7100, 7110.5);
        else if (setter == "thdmut")
            a.setElemThDMut(text, 0.25);
        else
            a.setElemNoNeg(text, false);
        QCOMPARE(sel.count(), announced);
        if (rows.isEmpty()) {
            // The failure line lists the rows by name and number range, or says that none exist.
            const QString there = elements.isEmpty() ? "there are no element rows"
                                                     : "the rows are Fe-K, Fe-K, Cu-K (numbers 0 to 2)";
            QCOMPARE(cap.lines(), QStringList{QStringLiteral("No element row \"%1\": %2").arg(text, there)});
            QCOMPARE(qmk::errorLineCount() - errors, 1);
        } else {
            QCOMPARE(cap.lines(), QStringList());
        }
        for (int i = 0; i < a.elems.size(); ++i) {
            const Ui_ElemCtrl *r = a.elems[i]->ui.get();
            const bool set = rows.contains(i);
            // The single row that Show and Target may move to, or row 1 when the text matched
            // nothing.
            const int shown = rows.isEmpty() ? 1 : rows.first();
            QCOMPARE(r->Use->isChecked(), setter != "use" || !set);
            QCOMPARE(r->Show->isChecked(), setter == "show" ? i == shown : i == 1);
            QCOMPARE(r->MainTarget->isChecked(), setter == "target" ? i == shown : i == 1);
            // ROI 7000 to 7005 and Th dmut 0.1 are the values a row starts with. Only the rows
            // that were set differ.
            QCOMPARE(r->ROIs->text(), setter == "roi" && set ? QString("7100") : QString("7000"));
            QCOMPARE(r->ROIe->text(), setter == "roi" && set ? QString("7110.5") : QString("7005"));
            QCOMPARE(r->ThDMut->text(), setter == "thdmut" && set ? QString("0.25") : QString("0.1"));
            QCOMPARE(r->NoNeg->isChecked(), setter != "noneg" || !set);
        }
    }

    // Names that make no element row are said in one line; a list of known ones, and an empty one, say
    // nothing.
    void unknownElementsAreSaid_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("line");
        QTest::newRow("known") << "Cu, Zn-K" << QStringList{"Cu-K", "Zn-K"} << "";
        QTest::newRow("empty") << "" << QStringList{} << "";
        QTest::newRow("unknown") << "Qq" << QStringList{}
                                 << "No element row made for \"Qq\": no element has that symbol (symbols are "
                                    "written as Fe, Cu)";
        // All unknown names are quoted together, in input order, in a single line, while the known
        // Cu still makes its row.
        QTest::newRow("some unknown") << "fe Cu -K" << QStringList{"Cu-K"}
                                      << "No element row made for \"fe\", \"-K\": no element has that symbol "
                                         "(symbols are written as Fe, Cu)";
    }
    void unknownElementsAreSaid()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, rows);
        QFETCH(QString, line);
        Analyzer a;
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        a.setTargetElements(list);
        QStringList names;
        for (const ElemCtrl *e : a.elems)
            names << e->ui->Name->text();
        QCOMPARE(names, rows);
        QCOMPARE(cap.lines(), line.isEmpty() ? QStringList() : QStringList{line});
        QCOMPARE(qmk::errorLineCount() - errors, line.isEmpty() ? 0 : 1);
    }
};

// The moc output included after this line carries the Q_OBJECT code of the class, which lives in
// this .cpp.
QMK_TEST_MAIN(TestAnalyzer)
#include "tst_analyzer.moc"

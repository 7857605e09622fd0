/*
 * Drives the main window's batch-command executor through BodyRig and checks, line by line, which
 * widget each command sets, how many times a line is reported done through finishBatchExec, and
 * which error and debug lines it leaves. The helpers at the top read a widget's state from a short
 * probe name, write small 16-bit TIFF images into the working directory, and hand a line to
 * execCmdSlot without waiting for it. The data-driven slots pair a setup script, the line under
 * test and a probe with an expected text: the slot runs the setup, takes a snapshot of the probe,
 * runs the line and compares. The load tests hold the I1 loader with LoaderGate, so that a line's
 * report can be checked against the end of its own request, a later Clear, or a newer line that
 * replaces it. Some rows and slots depend on build features read from qmk::thisBuild(), so the set
 * of cases changes from build to build.
 */
#include "tests/support/testsupport.h"

#include "analysis/aelemsconds.h"
#include "analysis/analyzer.h"
#include "analysis/elemctrl.h"
#include "analysis/lcfreference.h"
#include "batch/batchctrl.h"
#include "batch/batchkeywords.h"
#include "core/diagnostics.h"
#include "display/colorbar.h"
#include "display/savedatacfg.h"
#include "images/eofsetup.h"
#include "images/loadtiff.h"
#include "images/selectdatafiles.h"
#include "images/tiffwriter.h"
#include "mainwindow/calibctrl.h"
#include "tests/core/spectrumfixture.h"
#include "tests/mainwindow/bodyrig.h"
#include "tests/support/specialfiles.h"

#include "ui_AElemsConds.h"
#include "ui_Analyzer.h"
#include "ui_BatchCtrl.h"
#include "ui_Body.h"
#include "ui_CalibCtrl.h"
#include "ui_ElemCtrl.h"
#include "ui_EngOfFilesSetup.h"
#include "ui_LCFReference.h"
#include "ui_SaveDataCfg.h"
#include "ui_SelectDataFiles.h"
#include "ui_XafsFileSelect.h"
#include "ui_XafsView.h"

#include <QDir>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <vector>

namespace {

// Turns a button's checked state into the "on" or "off" text that the expected columns hold. The
// button must exist, because every caller passes a findChild result for a name the probe is known
// to hold.
QString onOff(const QAbstractButton *b)
{
    return b->isChecked() ? "on" : "off";
}

// A widget state by a short name: "I1.CutFirst", "I0e.Start" (the I0 energy panel), "Body.HWidth", ...
QString state(Body &b, const QString &probe)
{
    // The panel is the text before the first dot and the widget is everything after it, so
    // "I0e.Start" gives the panel "I0e" and the widget "Start". A probe with no dot gives an empty
    // widget name.
    const QString panelName = probe.section('.', 0, 0);
    const QString w = probe.section('.', 1);
    // I1 and I0 share this branch. Each picks the file-selection panel of its own stack.
    // ShowLatest is read through its accessor, and any other name is looked up as a QLineEdit
    // child by object name.
    if (panelName == "I1" || panelName == "I0") {
        SelectDataFiles *p = panelName == "I1" ? b.ui->SelectI1Files : b.ui->SelectI0Files;
        if (w == "ShowLatest")
            return onOff(p->showLatestBox());
        // The findChild result is used without a check, so a field name that the panel does not
        // hold stops the test instead of returning a text.
        return p->findChild<QLineEdit *>(w)->text();
    }
    // The "e" panels reach the energy setup that sits inside the same stack's selection panel.
    // DisplayUnit is a combo box and is reported by its index, which is -1 when no entry is
    // selected.
    if (panelName == "I1e" || panelName == "I0e") {
        EOFSetup *e = (panelName == "I1e" ? b.ui->SelectI1Files : b.ui->SelectI0Files)->eofSetup;
        if (w == "DisplayUnit")
            return QString::number(e->ui->DisplayUnit->currentIndex());
        // Buttons are tried before line edits, so a name that belongs to a radio or a check box
        // gives on or off. Any other name must be a line edit.
        if (auto *button = e->findChild<QAbstractButton *>(w))
            return onOff(button);
        return e->findChild<QLineEdit *>(w)->text();
    }
    if (panelName == "Body") {
        // "shown" is the checked id of the window's showGroup, which is -1 when no button of the
        // group is checked. The "select_disp_image" rows compare against this.
        if (w == "shown")
            return QString::number(b.showGroup.checkedId());
        if (w == "SuggestingEdge")
            return QString::number(b.ui->SuggestingEdge->currentIndex());
        // The rectangle is reported as x, y, width and height, then 1 or 0 for selectionValid. The
        // row "select_region 10 20 5 8" expects "5 8 5 12 1": the two corners become the smaller x
        // and y, and the spans between them.
        if (w == "selection") {
            const QRectF &r = b.ui->dispA->selectedArea;
            return QString("%1 %2 %3 %4 %5")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height())
                .arg(int(b.ui->dispA->selectionValid));
        }
        // Reports the colour bar's data minimum and maximum, so "cbar_set_range 10 200.5" reads
        // back as "10 200.5".
        if (w == "cbar")
            return QString("%1 %2").arg(b.ui->CBar->dataMin()).arg(b.ui->CBar->dataMax());
        if (auto *button = b.findChild<QAbstractButton *>(w))
            return onOff(button);
        return b.findChild<QLineEdit *>(w)->text();
    }
    // View is the window's own spectrum view and AView is the view held by the analyzer. Only
    // buttons are probed here, so the name must be a button of that view.
    if (panelName == "View" || panelName == "AView") {
        XafsView *v = panelName == "View" ? b.spectrumView : b.analyzer->xafsView.get();
        return onOff(v->findChild<QAbstractButton *>(w));
    }
    if (panelName == "Analyzer") {
        Analyzer *a = b.analyzer;
        // Gives the index of the first reference row whose Show box is checked, or "none" when no
        // box is checked. The "select image" rows use this to tell which map choice took effect.
        if (w == "shownRow") {
            for (int i = 0; i < a->lcfrs.size(); ++i) {
                if (a->lcfrs[i]->ui->Show->isChecked())
                    return QString::number(i);
            }
            return "none";
        }
        // corTh is the analyzer's stored threshold. Probing it next to the CorTh field shows that
        // the command sets both the field and the value.
        if (w == "corTh")
            return QString::number(a->corTh);
        if (w == "rows")
            return QString::number(a->elems.size());
        // The Use flags of the element rows in row order, separated by spaces. After "Fe Cu" with
        // Cu turned off this reads "on off".
        if (w == "elemsUsed") {
            QStringList used;
            for (const ElemCtrl *e : a->elems)
                used << onOff(e->ui->Use);
            return used.join(' ');
        }
        // This is the checked id of the analyzer's own button group, which is held through a
        // pointer, unlike the window's group.
        if (w == "elemShown")
            return QString::number(a->showGroup->checkedId());
        if (auto *button = a->findChild<QAbstractButton *>(w))
            return onOff(button);
        return a->findChild<QLineEdit *>(w)->text();
    }
    // The Calib and Save panels use the same lookup as the others: a button by name first, then a
    // line edit by name.
    if (panelName == "Calib") {
        if (auto *button = b.calibCtrl->findChild<QAbstractButton *>(w))
            return onOff(button);
        return b.calibCtrl->findChild<QLineEdit *>(w)->text();
    }
    if (panelName == "Save") {
        if (auto *button = b.saveDataCfg->findChild<QAbstractButton *>(w))
            return onOff(button);
        return b.saveDataCfg->findChild<QLineEdit *>(w)->text();
    }
    // A panel name that matches no branch returns a text that no expected value holds. The
    // comparison then fails and shows the bad probe, instead of the test crashing.
    return "no such probe";
}

QString batchLog(Body &b)
{
    // The tests look for "Err:" lines in this text. The log is compared whole where an exact error
    // line is expected.
    return b.batchCtrl->ui->BatchLogs->toPlainText();
}

// A 16-bit TIFF of 4 x 3 pixels; false when it cannot be written.
bool writeImage(const QString &path, uint16_t value = 1000)
{
    // All twelve pixels hold the same value. The default gives identical images, and
    // noUnitAndNoEdgeAreReadSoundly passes 1000, 2000 and 3000 so that its images differ.
    std::vector<uint16_t> px(4 * 3, value);
    // The result of the write is passed on. Callers wrap it in QVERIFY, so a file that cannot be
    // written ends the test before any line runs.
    return TiffWriter().write16(path, 4, 3, px.data());
}

QStringList fileNames(const QVector<TiffData *> &stack)
{
    QStringList names;
    for (const TiffData *t : stack)
        names << t->fileName;
    return names;
}

// Hands one line over as the interpreter does, without waiting for it.
CmdLine sendLine(Body &b, const QString &text, quint64 seq)
{
    // The text is parsed as a script line. The sequence number goes with the line, and the tests
    // read it back as the first argument of finishBatchExec to tell which line was reported.
    CmdLine cmd = scriptLine(text);
    cmd.seq = seq;
    // Nothing here waits for the line to end. The reports are counted by the caller's spy,
    // immediately for lines that end at once, or later for lines that wait for a load or a scan.
    b.execCmdSlot(cmd, false);
    return cmd;
}

// Holds the I1 loader after the first image of every request until the test lets it go.
struct LoaderGate {
    // The semaphore starts with no permits, so the first loaded signal blocks the thread that
    // emits it until open() or the destructor releases permits.
    QSemaphore gate;
    // Counts the loaded signals that reached the gate. It is atomic because the emitting thread
    // increments it while the test thread polls it in qWaitFor.
    std::atomic<int> sent{0};
    explicit LoaderGate(Body &b)
    {
        // DirectConnection runs the lambda in the emitting thread, so acquire blocks the loader
        // itself and not the test's event loop. The loaded signal is then delivered only after the
        // gate lets it go.
        QObject::connect(
            b.loadI1, &LoadTiff::loaded, b.loadI1, [this] { ++sent, gate.acquire(); }, Qt::DirectConnection);
    }
    // Released again on destruction, so a loader still blocked is let go. Each test declares the
    // gate after the rig, so the gate is destroyed first and the loader is released before the
    // Body goes away.
    ~LoaderGate() { gate.release(1 << 20); }
    // 1 << 20 permits is far more than the acquires any test makes, so once the gate is open no
    // later image blocks.
    void open() { gate.release(1 << 20); }
};

bool hasCalibType()
{
    // Decides whether the calib_type rows are valid commands (commandsSetWidgets) or lines
    // expected to be logged as unknown (unknownAndControlLines).
    return qmk::thisBuild().hasInnerProductCalibration();
}

} // namespace

// Each slot builds its own BodyRig, so no widget state passes from one test to the next. Image and
// text files are written by relative path into the working directory.
class TestBodyExecutor : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // Each line sets what a user would set, as the argument conventions read it, and is reported done
    // once, at once. Setup lines run first; "=" expects the state from before the line.
    void commandsSetWidgets_data()
    {
        // setup holds lines separated by newlines and may be empty. expected is the probe's text
        // after the line, or "=" when the line must leave the probe as it was after the setup.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("expected");

        // Stacks and panels: integers in decimal, text that is no integer 0, flags exactly 1.
        QTest::newRow("cut_f_i1 abc") << "cut_f_i1 5"
                                      << "cut_f_i1 abc"
                                      << "I1.CutFirst"
                                      << "0";
        // Leading zeros are dropped: "007" is read as decimal 7 and written back as "7".
        QTest::newRow("cut_f_i0 007") << ""
                                      << "cut_f_i0 007"
                                      << "I0.CutFirst"
                                      << "7";
        QTest::newRow("cut_l_i1") << ""
                                  << "cut_l_i1 3"
                                  << "I1.CutLast"
                                  << "3";
        // A missing argument is read as 0, so the setup value 4 is replaced rather than kept.
        QTest::newRow("cut_l_i0 missing") << "cut_l_i0 4"
                                          << "cut_l_i0"
                                          << "I0.CutLast"
                                          << "0";
        // A plain integer is written back as given.
        QTest::newRow("skip_i1") << ""
                                 << "skip_i1 2"
                                 << "I1.Skip"
                                 << "2";
        // Negative values pass through, so the field accepts -1.
        QTest::newRow("skip_i0 -1") << ""
                                    << "skip_i0 -1"
                                    << "I0.Skip"
                                    << "-1";
        // Only the value 1 turns the flag on. 0 in the setup turns it off first, so "on" shows the
        // change.
        QTest::newRow("show_latest_i0 1") << "show_latest_i0 0"
                                          << "show_latest_i0 1"
                                          << "I0.ShowLatest"
                                          << "on";
        // 2 is not 1, so it turns the flag off, even though it is nonzero.
        QTest::newRow("show_latest_i0 2") << "show_latest_i0 1"
                                          << "show_latest_i0 2"
                                          << "I0.ShowLatest"
                                          << "off";
        // A word is not an integer and reads as 0, so the flag set on by the setup goes off.
        QTest::newRow("show_latest_i1 yes") << "show_latest_i1 1"
                                            << "show_latest_i1 yes"
                                            << "I1.ShowLatest"
                                            << "off";
        // "01" parses to the integer 1, so it counts as exactly 1 and turns the flag on.
        QTest::newRow("show_latest_i1 01") << "show_latest_i1 0"
                                           << "show_latest_i1 01"
                                           << "I1.ShowLatest"
                                           << "on";

        // Energy assignment: reals written with six significant digits, End or Delta recomputed.
        QTest::newRow("eng_calc_base_i0 8979.1234") << ""
                                                    << "eng_calc_base_i0 8979.1234"
                                                    << "I0e.Start"
                                                    << "8979.12";
        // End = Start + points x Delta: 9000 + 10 x 2 = 9020. Setting the base recomputes End from
        // the points and the Delta already set.
        QTest::newRow("base moves End") << "eng_calc_num_i1 10\neng_calc_delta_i1 2"
                                        << "eng_calc_base_i1 9000"
                                        << "I1e.End"
                                        << "9020";
        // Setting End recomputes Delta from the span over the points: (9005 - 9000) / 10 = 0.5.
        QTest::newRow("end moves Delta") << "eng_calc_base_i0 9000\neng_calc_num_i0 10"
                                         << "eng_calc_end_i0 9005"
                                         << "I0e.Delta"
                                         << "0.5";
        // The point count takes integers only, so 2.5 reads as 0.
        QTest::newRow("eng_calc_num_i0 2.5") << ""
                                             << "eng_calc_num_i0 2.5"
                                             << "I0e.NumOfPoints"
                                             << "0";
        // A small factor is written back without rounding away its digit.
        QTest::newRow("eng_by_name_factor_i1") << ""
                                               << "eng_by_name_factor_i1 0.001"
                                               << "I1e.Factor"
                                               << "0.001";
        // The pattern is taken as raw text, and its backslashes reach the field unchanged.
        QTest::newRow("set_i1_energy_pattern") << ""
                                               << "set_i1_energy_pattern \\d+eV"
                                               << "I1e.Pattern"
                                               << "\\d+eV";
        // The quotes group "a b" into one argument and are removed from the stored pattern.
        QTest::newRow("eng_by_name_reg_exp_i0") << ""
                                                << "eng_by_name_reg_exp_i0 \"a b\""
                                                << "I0e.Pattern"
                                                << "a b";
        // The factor follows the pattern as the user's edit of the field sets it.
        QTest::newRow("a pattern in keV sets the factor") << "eng_by_name_factor_i1 5"
                                                          << "set_i1_energy_pattern \\d\\d_\\d\\d\\dKeV"
                                                          << "I1e.Factor"
                                                          << "1000";
        // An eV pattern sets the factor to 1, replacing the 1000 from the setup, just as a keV
        // pattern sets it to 1000.
        QTest::newRow("a pattern in eV sets the factor") << "eng_by_name_factor_i0 1000"
                                                         << "eng_by_name_reg_exp_i0 \\d+eV"
                                                         << "I0e.Factor"
                                                         << "1";
        // "#" after the command word is an argument, not the start of a remark. Only the first
        // argument becomes the pattern, so "x" is dropped.
        QTest::newRow("# is an argument") << ""
                                          << "set_i0_energy_pattern # x"
                                          << "I0e.Pattern"
                                          << "#";
        // Switching from name-derived energies to calculated ones checks FromFileNum.
        QTest::newRow("eng_by_calc_i0 1") << "eng_by_name_i0"
                                          << "eng_by_calc_i0 1"
                                          << "I0e.FromFileNum"
                                          << "on";
        // The argument 0 does not uncheck a radio, so calculation stays the chosen source.
        QTest::newRow("eng_by_calc_i0 0 keeps the radio") << "eng_by_calc_i0 1"
                                                          << "eng_by_calc_i0 0"
                                                          << "I0e.FromFileNum"
                                                          << "on";
        // Choosing energies by name unchecks the calc radio through the radio group.
        QTest::newRow("eng_by_name_i1 leaves calc") << "eng_by_calc_i1 1"
                                                    << "eng_by_name_i1"
                                                    << "I1e.FromFileNum"
                                                    << "off";
        // The same line seen from the other radio: FromFileName becomes checked.
        QTest::newRow("eng_by_name_i1") << "eng_by_calc_i1 1"
                                        << "eng_by_name_i1"
                                        << "I1e.FromFileName"
                                        << "on";
        // Choosing even steps in angle clears EvenInEnergy, the other radio of the pair.
        QTest::newRow("even in angle") << ""
                                       << "eng_calc_even_in_deg_i1 1"
                                       << "I1e.EvenInEnergy"
                                       << "off";
        // As with the source radios, 0 leaves the checked radio as it is.
        QTest::newRow("even in energy 0 keeps it") << "eng_calc_even_in_eng_i0 1"
                                                   << "eng_calc_even_in_eng_i0 0"
                                                   << "I0e.EvenInEnergy"
                                                   << "on";
        // The unit is chosen by its combo-box index.
        QTest::newRow("disp unit 1") << ""
                                     << "eng_calc_disp_unit_i0 1"
                                     << "I0e.DisplayUnit"
                                     << "1";
        // An index past the entries is refused and the unit chosen in the setup stays.
        QTest::newRow("disp unit 7") << "eng_calc_disp_unit_i1 2"
                                     << "eng_calc_disp_unit_i1 7"
                                     << "I1e.DisplayUnit"
                                     << "=";
        // An index equal to the count of entries is out of range as well and is refused in the
        // same way.
        QTest::newRow("disp unit 3, the count") << "eng_calc_disp_unit_i0 2"
                                                << "eng_calc_disp_unit_i0 3"
                                                << "I0e.DisplayUnit"
                                                << "=";
        // -1 is accepted and leaves no unit selected. noUnitAndNoEdgeAreReadSoundly checks how the
        // energies are read in that state.
        QTest::newRow("disp unit -1 leaves none") << "eng_calc_disp_unit_i1 2"
                                                  << "eng_calc_disp_unit_i1 -1"
                                                  << "I1e.DisplayUnit"
                                                  << "-1";

        // Bins and spectra.
        QTest::newRow("set_band_w 2.7") << "set_band_w 4"
                                        << "set_band_w 2.7"
                                        << "Body.HWidth"
                                        << "0";
        // The vertical bin width takes an integer as given.
        QTest::newRow("set_band_h") << ""
                                    << "set_band_h 3"
                                    << "Body.VWidth"
                                    << "3";
        // The flag turns the radio on when it is exactly 1.
        QTest::newRow("set_fluo_type 1") << "set_fluo_type 0"
                                         << "set_fluo_type 1"
                                         << "Body.FluoType"
                                         << "on";
        // A word reads as 0, so the I0 flag set by the setup is cleared.
        QTest::newRow("Use_I0 yes") << "Use_I0 1"
                                    << "Use_I0 yes"
                                    << "Body.UseI0"
                                    << "off";

        // Display.
        QTest::newRow("select_disp_image 2") << ""
                                             << "select_disp_image 2"
                                             << "Body.shown"
                                             << "2";
        // The window offers image choices 0 to 3, so 7 is refused and the setup's choice stays.
        QTest::newRow("select_disp_image 7") << "select_disp_image 1"
                                             << "select_disp_image 7"
                                             << "Body.shown"
                                             << "=";
        // Negative choices are refused too, leaving the image shown by the setup.
        QTest::newRow("select_disp_image -1") << "select_disp_image 3"
                                              << "select_disp_image -1"
                                              << "Body.shown"
                                              << "=";
        QTest::newRow("select_region") << ""
                                       << "select_region 10 20 5 8"
                                       << "Body.selection"
                                       << "5 8 5 12 1";
        // seek_image writes the image number into the ImgNo field.
        QTest::newRow("seek_image") << ""
                                    << "seek_image 3"
                                    << "Body.ImgNo"
                                    << "3";
        QTest::newRow("cbar_set_range") << ""
                                        << "cbar_set_range 10 200.5"
                                        << "Body.cbar"
                                        << "10 200.5";
        // A non-numeric minimum reads as 0 and a missing maximum also reads as 0.
        QTest::newRow("cbar_set_range words") << ""
                                              << "cbar_set_range low"
                                              << "Body.cbar"
                                              << "0 0";
        // The main spectrum view's toggles are set from the flag.
        QTest::newRow("xafs_view_normalize 0") << ""
                                               << "xafs_view_normalize 0"
                                               << "View.Normalized"
                                               << "off";
        // The command word is written exactly as the build spells it.
        QTest::newRow("xafs_view_enerugy_correction") << ""
                                                      << "xafs_view_enerugy_correction 1"
                                                      << "View.ECorrect"
                                                      << "on";

        // Save options.
        QTest::newRow("save as text") << ""
                                      << "saveDataCfg_save_as_text"
                                      << "Save.SaveAsTextData"
                                      << "on";
        // Choosing TIFF output after text checks SaveAsTiff. The save types form one group.
        QTest::newRow("save as tiff") << "saveDataCfg_save_as_text"
                                      << "saveDataCfg_save_as_tiff"
                                      << "Save.SaveAsTiff"
                                      << "on";
        // Fixed scale for TIFF output is a flag that 1 sets.
        QTest::newRow("tiff fix scale") << ""
                                        << "saveDataCfg_tiff_fix_scale 1"
                                        << "Save.TiffFixedScale"
                                        << "on";
        // The scale minimum keeps six significant digits: 0.123456789 is written as 0.123457.
        QTest::newRow("tiff scale min") << ""
                                        << "saveDataCfg_tiff_scale_min 0.123456789"
                                        << "Save.TiffScaleMin"
                                        << "0.123457";
        // Exponent notation is parsed: 1e3 is written back as 1000.
        QTest::newRow("tiff scale max") << ""
                                        << "saveDataCfg_tiff_scale_max 1e3"
                                        << "Save.TiffScaleMax"
                                        << "1000";
        // 2 is not exactly 1, so the as-analyzed box set by the setup goes off.
        QTest::newRow("tiff as analyzed 2") << "saveDataCfg_tiff_as_analyzed 1"
                                            << "saveDataCfg_tiff_as_analyzed 2"
                                            << "Save.TiffAsAnalyzed"
                                            << "off";
        QTest::newRow("text as ssv") << ""
                                     << "saveDataCfg_text_as_ssv"
                                     << "Save.DataSpaceSeparated"
                                     << "on";
        // Comma separation after space separation checks the comma radio of the same group.
        QTest::newRow("text as csv") << "saveDataCfg_text_as_ssv"
                                     << "saveDataCfg_text_as_csv"
                                     << "Save.DataCommaSeparated"
                                     << "on";
        QTest::newRow("text as vals") << ""
                                      << "saveDataCfg_text_as_vals"
                                      << "Save.DataValValVal"
                                      << "on";
        // The X-Y-value layout replaces the value-only layout chosen by the setup.
        QTest::newRow("text as xyz") << "saveDataCfg_text_as_vals"
                                     << "saveDataCfg_text_as_xyz"
                                     << "Save.DataXYVal"
                                     << "on";

        // The analysis panel.
        QTest::newRow("LCF mode 1") << ""
                                    << "analyzer_set_LCF_mode 1"
                                    << "Analyzer.MLCF"
                                    << "on";
        // Only mode 1 checks MLCF, so 2 clears it.
        QTest::newRow("LCF mode 2") << "analyzer_set_LCF_mode 1"
                                    << "analyzer_set_LCF_mode 2"
                                    << "Analyzer.MLCF"
                                    << "off";
        // Choices 0 to 3 are the reference rows, so choice 2 shows row 2 of the LCF list.
        QTest::newRow("select image 2") << ""
                                        << "analyzer_select_image 2"
                                        << "Analyzer.shownRow"
                                        << "2";
        // 9 is past the map choices, so the row shown by the setup stays.
        QTest::newRow("select image 9") << "analyzer_select_image 1"
                                        << "analyzer_select_image 9"
                                        << "Analyzer.shownRow"
                                        << "=";
        // Type 0 selects the ratio image and type 1 selects dMut, switching between the two
        // radios.
        QTest::newRow("image type 0") << "analyzer_select_image_type 1"
                                      << "analyzer_select_image_type 0"
                                      << "Analyzer.SelRatio"
                                      << "on";
        QTest::newRow("image type 1") << ""
                                      << "analyzer_select_image_type 1"
                                      << "Analyzer.SelDMut"
                                      << "on";
        QTest::newRow("ra energy") << ""
                                   << "analyzer_set_ra_energy 8979.1234"
                                   << "Analyzer.RAAtEV"
                                   << "8979.12";
        // A word reads as 0 for the ratio factor.
        QTest::newRow("ra factor") << ""
                                   << "analyzer_set_ra_factor x"
                                   << "Analyzer.RAFactor"
                                   << "0";
        QTest::newRow("fixed scale") << ""
                                     << "analyzer_set_fixed_scale 1"
                                     << "Analyzer.FixedScale"
                                     << "on";
        // The same line sets both the dMut and the ratio maximum, as this row and the next show.
        QTest::newRow("scale max, dMut") << ""
                                         << "analyzer_set_scale_max 3"
                                         << "Analyzer.DMutScaleMax"
                                         << "3";
        QTest::newRow("scale max, ratio") << ""
                                          << "analyzer_set_scale_max 3"
                                          << "Analyzer.RatioScaleMax"
                                          << "3";
        QTest::newRow("scale min, ratio") << ""
                                          << "analyzer_set_scale_min -2"
                                          << "Analyzer.RatioScaleMin"
                                          << "-2";
        // The dMut-only line leaves the ratio minimum set by the shared line in the setup.
        QTest::newRow("dMut scale min only") << "analyzer_set_scale_min 1"
                                             << "analyzer_set_dMut_scale_min 0.5"
                                             << "Analyzer.RatioScaleMin"
                                             << "1";
        QTest::newRow("ratio scale max") << ""
                                         << "analyzer_set_ratio_scale_max 7"
                                         << "Analyzer.RatioScaleMax"
                                         << "7";
        // Analysis mode 2 selects the element analysis radio.
        QTest::newRow("analysis mode 2") << ""
                                         << "analyzer_select_analysis_mode 2"
                                         << "Analyzer.SelElemA"
                                         << "on";
        // The analyzer's own view is set separately from the main spectrum view.
        QTest::newRow("analyzer view normalize") << "analyzer_view_normalize 1"
                                                 << "analyzer_view_normalize 0"
                                                 << "AView.Normalized"
                                                 << "off";

        // Elements.
        QTest::newRow("target elements") << ""
                                         << "analyzer_target_elements \"Cu Zn Fe\""
                                         << "Analyzer.rows"
                                         << "3";
        // The value is taken from the second argument and the first is skipped. One argument
        // leaves no second, which reads as 0 and replaces the 2 from the setup.
        QTest::newRow("bg_dE one argument") << "analyzer_elems_bg_dE - 2"
                                            << "analyzer_elems_bg_dE 0.5"
                                            << "Analyzer.BGVDE"
                                            << "0";
        // With a placeholder first argument, the second, 0.5, is the value.
        QTest::newRow("bg_dE two arguments") << ""
                                             << "analyzer_elems_bg_dE - 0.5"
                                             << "Analyzer.BGVDE"
                                             << "0.5";
        // The first argument is again skipped, whatever word it holds.
        QTest::newRow("bg_dMut") << ""
                                 << "analyzer_elems_bg_dMut x 1.25"
                                 << "Analyzer.BGVDMut"
                                 << "1.25";
        QTest::newRow("bg_dMutR") << ""
                                  << "analyzer_elems_bg_dMutR x 2"
                                  << "Analyzer.BGVDMutR"
                                  << "2";
        QTest::newRow("bg_ROI") << ""
                                << "analyzer_elems_bg_ROI x 3"
                                << "Analyzer.BGVROI"
                                << "3";
        QTest::newRow("bg_NROI") << ""
                                 << "analyzer_elems_bg_NROI x 4"
                                 << "Analyzer.BGVNROI"
                                 << "4";
        // The threshold reaches both the line edit and the analyzer's stored value, as the next
        // row checks.
        QTest::newRow("corr th field") << ""
                                       << "analyzer_elems_set_corr_th 0.95"
                                       << "Analyzer.CorTh"
                                       << "0.95";
        QTest::newRow("corr th value") << ""
                                       << "analyzer_elems_set_corr_th 0.95"
                                       << "Analyzer.corTh"
                                       << "0.95";
        QTest::newRow("sort by AN") << ""
                                    << "analyzer_elems_sort_by_an 1"
                                    << "Analyzer.SortByANo"
                                    << "on";
        // Rows are named as element-edge, such as "Cu-K". Turning Cu-K off leaves Fe-K on: "on
        // off".
        QTest::newRow("use by name") << "analyzer_target_elements \"Fe Cu\""
                                     << "analyzer_elems_set_use Cu-K 0"
                                     << "Analyzer.elemsUsed"
                                     << "on off";
        // A number picks the row by index, so 0 turns off Fe, the first row.
        QTest::newRow("use by number") << "analyzer_target_elements \"Fe Cu\""
                                       << "analyzer_elems_set_use 0 0"
                                       << "Analyzer.elemsUsed"
                                       << "off on";
        // Showing Cu-K checks the button with id 1, Cu's row index.
        QTest::newRow("show by name") << "analyzer_target_elements \"Fe Cu\""
                                      << "analyzer_elems_select_show Cu-K"
                                      << "Analyzer.elemShown"
                                      << "1";
        // The ids of the map choices: the four map radios after the first four rows.
        QTest::newRow("select image 4: Show dmut") << "analyzer_select_image 1"
                                                   << "analyzer_select_image 4"
                                                   << "Analyzer.ShowDMuT"
                                                   << "on";
        // Id 5 is the second of the four map radios after the reference rows.
        QTest::newRow("select image 5: Show the Rest") << ""
                                                       << "analyzer_select_image 5"
                                                       << "Analyzer.ShowRest"
                                                       << "on";
        QTest::newRow("select image 6: Show Ratio") << ""
                                                    << "analyzer_select_image 6"
                                                    << "Analyzer.ShowRatio"
                                                    << "on";
        QTest::newRow("select image 7: Zansa") << ""
                                               << "analyzer_select_image 7"
                                               << "Analyzer.ShowZ"
                                               << "on";

        // Calibration.
        QTest::newRow("edge eV as given") << ""
                                          << "calib_set_edge_eV 8979.1234x"
                                          << "Calib.EdgeEeV"
                                          << "8979.1234x";
        // These rows exist only in builds with inner-product calibration. Elsewhere calib_type is
        // an unknown word.
        if (hasCalibType()) {
            QTest::newRow("calib_type 1") << ""
                                          << "calib_type 1"
                                          << "Calib.CalibTypeInnerP"
                                          << "on";
            // Type 5 after type 1 moves the check to CalibTypeDMidX.
            QTest::newRow("calib_type 5") << "calib_type 1"
                                          << "calib_type 5"
                                          << "Calib.CalibTypeDMidX"
                                          << "on";
        }

        // The edge suggestion and its energy refresh.
        QTest::newRow("Suggesting_Elm Fe") << ""
                                           << "Suggesting_Elm Fe"
                                           << "Body.SuggestingEeV"
                                           << "7112";
        // An unknown symbol is refused and the energy set for Fe stays.
        QTest::newRow("Suggesting_Elm unknown") << "Suggesting_Elm Fe"
                                                << "Suggesting_Elm Xx"
                                                << "Body.SuggestingEeV"
                                                << "=";
        // A symbol past the table's last element is refused in the same way.
        QTest::newRow("Suggesting_Elm Fm, beyond the table") << "Suggesting_Elm Fe"
                                                             << "Suggesting_Elm Fm"
                                                             << "Body.SuggestingEeV"
                                                             << "=";
        // Picking an edge sets the energy of that edge for the current element.
        QTest::newRow("Suggesting_Edge 1") << ""
                                           << "Suggesting_Edge 1"
                                           << "Body.SuggestingEeV"
                                           << "1100";
        // An edge index past the entries leaves no edge selected, which the probe reads as -1.
        QTest::newRow("Suggesting_Edge 4 leaves none") << "Suggesting_Edge 2"
                                                       << "Suggesting_Edge 4"
                                                       << "Body.SuggestingEdge"
                                                       << "-1";
        // -1 clears the edge selection, the same as an index that is out of range.
        QTest::newRow("Suggesting_Edge -1 leaves none") << "Suggesting_Edge 2"
                                                        << "Suggesting_Edge -1"
                                                        << "Body.SuggestingEdge"
                                                        << "-1";
        // With no edge chosen, nothing suggests an energy, so the value typed in the setup stays.
        QTest::newRow("no edge, no energy") << "Suggesting_Edge_eV 123"
                                            << "Suggesting_Edge 4"
                                            << "Body.SuggestingEeV"
                                            << "=";
        // Changing the element while no edge is chosen leaves the typed energy in place.
        QTest::newRow("no edge, then an element") << "Suggesting_Edge -1\nSuggesting_Edge_eV 123"
                                                  << "Suggesting_Elm Fe"
                                                  << "Body.SuggestingEeV"
                                                  << "=";
        // Choosing an edge again brings the element's edge energy back.
        QTest::newRow("an edge again") << "Suggesting_Edge -1\nSuggesting_Elm Fe"
                                       << "Suggesting_Edge 0"
                                       << "Body.SuggestingEeV"
                                       << "7112";
        // Turning the suggestion on refreshes the energy and overwrites the 1 typed by the setup.
        QTest::newRow("Suggest_Elm refreshes") << "Suggesting_Edge_eV 1"
                                               << "Suggest_Elm 1"
                                               << "Body.SuggestingEeV"
                                               << "8984.36";
        // The flag turns UseSuggestElm on when it is exactly 1.
        QTest::newRow("Suggest_Elm 1") << "Suggest_Elm 0"
                                       << "Suggest_Elm 1"
                                       << "Body.UseSuggestElm"
                                       << "on";
        // The energy field takes its argument as text, so a word is stored as given.
        QTest::newRow("Suggesting_Edge_eV text") << ""
                                                 << "Suggesting_Edge_eV abc"
                                                 << "Body.SuggestingEeV"
                                                 << "abc";
        // The offsets are text as well: "-30.00" keeps its trailing zeros.
        QTest::newRow("Pre_End text") << ""
                                      << "Suggesting_Pre_End_eV -30.00"
                                      << "Body.DPreE"
                                      << "-30.00";
        QTest::newRow("Post_Start text") << ""
                                         << "Suggesting_Post_Start_eV 25"
                                         << "Body.DPostS"
                                         << "25";
    }
    // Runs the setup, takes a snapshot of the probe, and then counts the reports of the line under
    // test alone.
    void commandsSetWidgets()
    {
        QFETCH(QString, setup);
        QFETCH(QString, line);
        QFETCH(QString, probe);
        QFETCH(QString, expected);
        BodyRig rig;
        Body &b = rig.body();
        // Each setup line must pass runLine. A failing line is named in the message.
        for (const QString &l : setup.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(runLine(b, l), qPrintable(l));
        const QString before = state(b, probe);
        // The spy starts after the setup, so only the line under test is counted, and it must be
        // reported exactly once.
        QSignalSpy answered(&b, &Body::finishBatchExec);
        QVERIFY(runLine(b, line));
        QCOMPARE(answered.count(), 1);
        QCOMPARE(state(b, probe), expected == "=" ? before : expected);
        // The log also covers the setup lines, so any of them logging an error fails the row.
        QVERIFY(!batchLog(b).contains("Err:"));
    }

    // Every command of the build, with no arguments at all, runs and is reported done exactly once: none
    // waits for input, none is left without its handler.
    void everyCommandIsReportedOnce()
    {
        // One rig serves every command in turn, so each runs on the state that the commands before
        // it left.
        BodyRig rig;
        Body &b = rig.body();
        for (const BatchKeyword &k : batchCommands(qmk::thisBuild())) {
            // Quit is skipped because it closes the program and is never reported. See
            // quitClosesAndIsNotReported.
            if (batchCommand(scriptLine(k.name), qmk::thisBuild()) == BatchCommand::Quit)
                continue;
            // A fresh spy for each command, so each count holds that command's reports alone.
            QSignalSpy answered(&b, &Body::finishBatchExec);
            QVERIFY2(runLine(b, k.name), qPrintable(k.name));
            // Lets queued events run, so a late second report is counted before the check.
            QTest::qWait(0);
            QVERIFY2(answered.count() == 1, qPrintable(k.name));
        }
        QVERIFY2(!batchLog(b).contains("Err:"), qPrintable(batchLog(b)));
    }

    // Debug lines of the commands that announce themselves.
    void debugLines_data()
    {
        // Each row names one line and one debug message it must print.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("debug");
        // The non-numeric maximum prints as 0, the value the command uses.
        QTest::newRow("cbar_set_range") << "cbar_set_range 1.5 abc"
                                        << "setting cbar 1.5 0";
        QTest::newRow("cbar_set_all") << "cbar_set_all"
                                      << "cbar set all";
        // The type is printed as given, even for an out-of-range 7.
        QTest::newRow("image type") << "analyzer_select_image_type 7"
                                    << "Selecting img Type 7";
        QTest::newRow("save as tiff") << "saveDataCfg_save_as_tiff"
                                      << "setting save as tiff";
        QTest::newRow("save as text") << "saveDataCfg_save_as_text"
                                      << "setting save as text";
    }
    // The capture is made after the rig is built. The message must be among the lines captured
    // while the line runs.
    void debugLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, debug);
        BodyRig rig;
        qmk::test::DebugCapture cap;
        QVERIFY(runLine(rig.body(), line));
        QVERIFY2(cap.lines().contains(debug), qPrintable(cap.lines().join('\n')));
    }

    // A word that is no command of the build is logged with the line up to its "#"; control lines and
    // lines of a remark block pass silently. The script goes on in every case.
    void unknownAndControlLines_data()
    {
        // log is the exact log text after the line, with its trailing newline. inRem runs the line
        // as if inside a remark block.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("inRem");
        QTest::addColumn<QString>("log");
        QTest::newRow("foo 1 2") << "foo 1 2" << false << "Err: foo 1 2\n";
        // The log keeps the text up to the "#", so the space before it remains: "foo bar ".
        QTest::newRow("comment after an unknown word") << "foo bar # note" << false << "Err: foo bar \n";
        // A colon word that is no control word is logged like any unknown word.
        QTest::newRow(":foo") << ":foo" << false << "Err: :foo\n";
        // :for and :ECHO are control lines and pass without a log entry.
        QTest::newRow(":for") << ":for i #i 1 3" << false << "";
        QTest::newRow(":ECHO") << ":ECHO hello" << false << "";
        // A line of blanks has no command word and is logged with its blanks.
        QTest::newRow("line of blanks") << "   " << false << "Err:    \n";
        // Inside a remark block even quit does nothing. The slot checks that finishing is not
        // emitted.
        QTest::newRow("quit in a remark block") << "quit" << true << "";
        QTest::newRow("unknown in a remark block") << "foo" << true << "";
        // :let is silent only in builds that have batch variables. Elsewhere it is logged as
        // unknown.
        const bool let = qmk::thisBuild().hasBatchVariables();
        QTest::newRow(":let") << ":let x 5" << false << (let ? "" : "Err: :let x 5\n");
        if (!hasCalibType())
            QTest::newRow("calib_type") << "calib_type 1" << false << "Err: calib_type 1\n";
    }
    void unknownAndControlLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, inRem);
        QFETCH(QString, log);
        BodyRig rig;
        Body &b = rig.body();
        QSignalSpy finishing(&b, &Body::finishing);
        QSignalSpy answered(&b, &Body::finishBatchExec);
        // Taken before the line, so an unknown calib_type line is shown to change nothing.
        const bool innerP = b.calibCtrl->ui->CalibTypeInnerP->isChecked();
        QVERIFY(runLine(b, line, inRem));
        // Every row, silent or logged, is reported once, so the script goes on.
        QCOMPARE(answered.count(), 1);
        QCOMPARE(batchLog(b), log);
        // No row closes the program, quit in a remark block included.
        QCOMPARE(finishing.count(), 0);
        QCOMPARE(b.calibCtrl->ui->CalibTypeInnerP->isChecked(), innerP);
    }

    // A line inside a remark block changes nothing.
    void remarkLinesRunNothing()
    {
        // "Cu" is the element the window starts with. The line inside a remark block must not
        // replace it with Fe.
        BodyRig rig;
        Body &b = rig.body();
        QVERIFY(runLine(b, "Suggesting_Elm Fe", true));
        QCOMPARE(b.ui->SuggestingElm->text(), QString("Cu"));
    }

    // quit closes the program and is never reported done.
    void quitClosesAndIsNotReported()
    {
        BodyRig rig;
        Body &b = rig.body();
        QSignalSpy finishing(&b, &Body::finishing);
        QSignalSpy answered(&b, &Body::finishBatchExec);
        // Upper-case QUIT is recognised. finishing is counted right after the call, so it is
        // emitted during execCmdSlot.
        sendLine(b, "QUIT", 5);
        QCOMPARE(finishing.count(), 1);
        // Gives a late report time to arrive before the check that there is none.
        QTest::qWait(50);
        QCOMPARE(answered.count(), 0);
    }

    // Loads by list: the line waits for its loader; "add" adds; NEW alone loads nothing and is done at once.
    void loadLines()
    {
        // Three identical images to load by name.
        for (const char *f : {"a.tif", "b.tif", "c.tif"})
            QVERIFY(writeImage(f));
        BodyRig rig;
        Body &b = rig.body();
        QSignalSpy answered(&b, &Body::finishBatchExec);
        // runLine returns after the load, since the stack is read right after. The mode word "new"
        // is taken in lower case.
        QVERIFY(runLine(b, "load_I1_files new a.tif b.tif"));
        QCOMPARE(fileNames(b.i1Datas), QStringList({"a.tif", "b.tif"}));
        // "add" appends to the stack, keeping the two files already loaded.
        QVERIFY(runLine(b, "load_I1_files add c.tif"));
        QCOMPARE(fileNames(b.i1Datas), QStringList({"a.tif", "b.tif", "c.tif"}));
        // The mode is case-insensitive ("NEw"), and the files keep the order given, c before a.
        QVERIFY(runLine(b, "load_I0_files NEw c.tif a.tif"));
        QCOMPARE(fileNames(b.i0Datas), QStringList({"c.tif", "a.tif"}));

        // The last request number before the empty NEW line. It is compared after the line to show
        // that no request went out.
        const quint64 sent = b.i1Loads.lastSent();
        sendLine(b, "load_I1_files NEW", 900);
        // Three earlier loads plus this one make four reports. The last carries sequence 900, the
        // number of the empty line.
        QCOMPARE(answered.count(), 4);
        QCOMPARE(answered.last().at(0).value<quint64>(), quint64(900));
        QCOMPARE(b.i1Loads.lastSent(), sent);
        // An empty NEW sends no load, so the three images stay.
        QCOMPARE(b.i1Datas.size(), 3);
    }

    // Pattern loads: the matching files of the folder, sorted by name with case ignored, the folder
    // pasted in front as written. Without the final slash every name misses its separator and none is
    // found; with no match the line still waits for the (empty) load to end, which clears a NEW stack.
    void patternLoads_data()
    {
        // missing is a file name the debug output must contain, or empty when nothing is checked.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QString>("missing");
        QTest::newRow("two filters") << "load_I0_files_of_pattern NEW d/ *.tif *.TIF"
                                     << QStringList({"d/A001.tif", "d/a002.TIF", "d/b003.tif"}) << "";
        // Only names starting with a or A: b003 is left out, and the two a files sort by name with
        // case ignored.
        QTest::newRow("one filter, case ignored")
            << "load_I0_files_of_pattern NEW d/ a*.tif" << QStringList({"d/A001.tif", "d/a002.TIF"}) << "";
        // Without the slash the folder "d" is glued to "A001.tif", giving "dA001.tif", which does
        // not exist.
        QTest::newRow("no final slash")
            << "load_I0_files_of_pattern NEW d *.tif" << QStringList() << "dA001.tif";
        // No match loads nothing, and the NEW mode empties the stack, so old.tif is gone.
        QTest::newRow("no match") << "load_I0_files_of_pattern NEW d/ *.png" << QStringList() << "";
        // "add" keeps old.tif in front and appends the one match of b*.
        QTest::newRow("add to the stack")
            << "load_I0_files_of_pattern add d/ b*" << QStringList({"old.tif", "d/b003.tif"}) << "";
    }
    void patternLoads()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, loaded);
        QFETCH(QString, missing);
        // A folder named like a TIFF matches *.tif but is not listed.
        QVERIFY(QDir().mkpath("d/c.tif")); // a folder never joins the list
        // .hidden.tif matches *.tif, yet no expected list holds it. Hidden files are left out.
        // old.tif lies outside d/ and is loaded first.
        for (const char *f : {"d/a002.TIF", "d/A001.tif", "d/b003.tif", "d/.hidden.tif", "old.tif"})
            QVERIFY(writeImage(f));
        // An empty text file in d/ that none of the TIFF filters match.
        QFile text("d/notes.txt");
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.close();
        BodyRig rig;
        Body &b = rig.body();
        // old.tif is loaded first, so the "add" row can show that it is kept and the NEW rows that
        // it is dropped.
        QVERIFY(runLine(b, "load_I0_files NEW old.tif"));
        qmk::test::DebugCapture cap;
        QSignalSpy answered(&b, &Body::finishBatchExec);
        const quint64 sent = b.i0Loads.lastSent();
        QVERIFY(runLine(b, line));
        QCOMPARE(answered.count(), 1);
        // Exactly one request is sent, even when no file matches, and none is still in flight when
        // the line is reported.
        QCOMPARE(b.i0Loads.lastSent(), sent + 1);
        QCOMPARE(b.i0Loads.inFlight(), quint64(0));
        QCOMPARE(fileNames(b.i0Datas), loaded);
        if (!missing.isEmpty())
            QVERIFY2(cap.contains(missing), qPrintable(cap.lines().join('\n')));
    }

    // A pattern load that finds nothing to load says so in one line naming the folder and why; the matches
    // that are no regular file (a FIFO, a folder, a broken link) are named in one line and left out, and the
    // regular files and links to them are loaded. Every such line counts as an error. A NEW load that finds
    // nothing still empties the stack, so that no later line works on the images of before.
    void patternLoadsSayWhatTheyLeaveOut_data()
    {
        // lines holds the messages the load must print, in order. The test filters the debug
        // output down to these kinds.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QStringList>("lines");
        // A folder name holding a NUL character between "s" and "/".
        const QString nul = QStringLiteral("s") + QChar(0) + QStringLiteral("/");
        // clang-format off
        QTest::newRow("no such folder") << "load_I0_files_of_pattern NEW none/ *.tif" << QStringList()
            << QStringList{"No file loaded from \"none/\" \"No such file or directory\""};
        // A file given as the folder loads nothing, and with "add" the stack keeps old.tif.
        QTest::newRow("a file for a folder") << "load_I0_files_of_pattern add old.tif *.tif"
            << QStringList{"old.tif"}
            << QStringList{"No file loaded from \"old.tif\" \"Not a directory\""};
        // The message lists the filters that matched nothing, separated by spaces.
        QTest::newRow("no match") << "load_I0_files_of_pattern add s/ *.png *.jpg" << QStringList{"old.tif"}
            << QStringList{"No file loaded from \"s/\" \"no file matches *.png *.jpg\""};
        // No filter means every file, but e/ is empty, so the message says the folder holds no
        // file.
        QTest::newRow("no file of any name") << "load_I0_files_of_pattern NEW e/" << QStringList()
            << QStringList{"No file loaded from \"e/\" \"the folder holds no file\""};
        // s/ holds a.tif, a link to it, a FIFO, a folder and a broken link. The two regular files
        // are loaded, and the three others are named in one line in name order.
        QTest::newRow("FIFO, folder and broken link") << "load_I0_files_of_pattern NEW s/"
            << QStringList{"s/a.tif", "s/link"}
            << QStringList{"Files refused, not regular files, in \"s/\": \"broken\", \"directory\", \"fifo\""};
        // The name is refused before any folder is read. NEW still empties the stack.
        QTest::newRow("NUL in the folder") << "load_I0_files_of_pattern NEW " + nul + " *.tif" << QStringList()
            << QStringList{"No file loaded from \"s\\u0000/\" \"the name holds a NUL character\""};
        // clang-format on
    }
    void patternLoadsSayWhatTheyLeaveOut()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, loaded);
        QFETCH(QStringList, lines);
        // e/ stays empty. s/ receives one image and the special entries below.
        QVERIFY(QDir().mkpath("e") && QDir().mkpath("s"));
        QVERIFY(writeImage("old.tif") && writeImage("s/a.tif"));
        QVERIFY(!qmk::test::makeSpecialFile("fifo", "s").isEmpty());
        QVERIFY(!qmk::test::makeSpecialFile("directory", "s").isEmpty());
        // "broken" points at a file that is never written, and "link" points at the image in s/.
        QVERIFY(QFile::link("none.tif", "s/broken") && QFile::link("a.tif", "s/link"));
        BodyRig rig;
        Body &b = rig.body();
        // The names hold no energy: the energies are counted from the file numbers, which is no fallback.
        QVERIFY(runLine(b, "eng_by_calc_i0 1"));
        QVERIFY(runLine(b, "load_I0_files NEW old.tif"));
        // The error count is read before the line, so the difference counts only the lines this
        // load printed.
        const int errors = qmk::errorLineCount();
        qmk::test::DebugCapture cap;
        QVERIFY(runLine(b, line));
        QCOMPARE(fileNames(b.i0Datas), loaded);
        // Keeps only the refusal lines and any complaint about file names. The latter would show
        // that energies were read from names, which the eng_by_calc_i0 line rules out.
        QStringList said;
        for (const QString &l : cap.lines())
            if (l.startsWith("No file loaded") || l.startsWith("Files refused") || l.contains("filename"))
                said << l;
        QCOMPARE(said, lines);
        // Each printed line counts as exactly one error, so the increase equals the number of
        // expected lines.
        QCOMPARE(qmk::errorLineCount() - errors, lines.size());
    }

    // An empty folder argument is the working directory; no filter matches every file.
    void patternLoadOfTheWorkingDirectory()
    {
        // Two names that differ in case, to show the sort of the working directory.
        QVERIFY(writeImage("x1.tif"));
        QVERIFY(writeImage("X0.tif"));
        BodyRig rig;
        Body &b = rig.body();
        // The quoted empty string is the folder, and with no filter every file is taken. X0 sorts
        // before x1 because case is ignored.
        QVERIFY(runLine(b, "load_I1_files_of_pattern NEW \"\""));
        QCOMPARE(fileNames(b.i1Datas), QStringList({"X0.tif", "x1.tif"}));
    }

    // A load line waits for the end of its own request only: the end of an earlier request the user
    // made on the same stack, a load of the other stack and the end of a scan leave it waiting.
    void aLoadLineWaitsForItsOwnRequest()
    {
        // The user's two files plus one for the line and one for the other stack.
        const QStringList user{"u1.tif", "u2.tif"};
        for (const QString &f : user + QStringList{"s.tif", "i0.tif"})
            QVERIFY(writeImage(f));
        BodyRig rig;
        Body &b = rig.body();
        // Declared after the rig, so that it is destroyed before the rig.
        LoaderGate gate(b);
        QSignalSpy answered(&b, &Body::finishBatchExec);
        QVector<int> answeredAtEnd;
        // Records how many reports there were each time an I1 request ended, to order the report
        // against the ends.
        QObject::connect(&b.i1Loads, &StackLoads::ended, &b,
                         [&answered, &answeredAtEnd] { answeredAtEnd << answered.count(); });

        // A direct request, as the user's own load would make. The gate holds it after its first
        // image.
        b.readI1Files(user, true); // the user's request, held by the gate
        QVERIFY(QTest::qWaitFor([&gate] { return gate.sent.load() == 1; }, 20000));
        // The line's request queues behind the held one. Its sequence number 41 is what the report
        // must carry.
        sendLine(b, "load_I1_files add s.tif", 41);
        // A load of the other stack, which runs while I1 is held and must not end the line.
        b.readI0Files({"i0.tif"}, true);
        QSignalSpy i0Ended(&b.i0Loads, &StackLoads::ended);
        QVERIFY(i0Ended.wait(20000));
        // Neither end signal belongs to a load, so the line stays waiting, and the count is still
        // 0.
        emit b.scanEnded();
        emit b.calibrationEnded();
        QCOMPARE(answered.count(), 0);

        // Opening the gate lets both I1 requests finish, the user's first.
        gate.open();
        QVERIFY(QTest::qWaitFor([&answered] { return answered.count() == 1; }, 20000));
        // {0, 1}: when the user's request ended no report had been made, and by the time the
        // line's own request ended it had.
        QCOMPARE(answeredAtEnd, QVector<int>({0, 1}));
        QCOMPARE(answered.at(0).at(0).value<quint64>(), quint64(41));
        // The line's add appends s.tif after the user's two files.
        QCOMPARE(fileNames(b.i1Datas), user + QStringList{"s.tif"});
        // Waits for a possible second report, which must not come.
        QTest::qWait(50);
        QCOMPARE(answered.count(), 1);
    }

    // The line's request superseded by a Clear still ends the line when it ends: a script never waits
    // for a load that is not coming.
    void aClearedLoadStillEndsItsLine()
    {
        // Two images, so the gate can hold the load between them.
        for (const char *f : {"a.tif", "b.tif"})
            QVERIFY(writeImage(f));
        BodyRig rig;
        Body &b = rig.body();
        LoaderGate gate(b);
        QSignalSpy answered(&b, &Body::finishBatchExec);
        // Sent without waiting. Sequence 7 identifies the line.
        sendLine(b, "load_I1_files NEW a.tif b.tif", 7);
        QVERIFY(QTest::qWaitFor([&gate] { return gate.sent.load() == 1; }, 20000));
        // The Clear supersedes the held request while the line is still waiting on it.
        b.clearI1Files();
        gate.open();
        // The line is still reported once its request ends, and the Clear leaves the stack empty.
        QVERIFY(QTest::qWaitFor([&answered] { return answered.count() == 1; }, 20000));
        QVERIFY(b.i1Datas.isEmpty());
    }

    // A new line replaces one still waiting (the interpreter was stopped or restarted): the old line's
    // load then ends without a report.
    void aNewLineReplacesAWaitingOne()
    {
        // One image is enough, because the gate holds after the first.
        QVERIFY(writeImage("a.tif"));
        BodyRig rig;
        Body &b = rig.body();
        LoaderGate gate(b);
        QSignalSpy answered(&b, &Body::finishBatchExec);
        sendLine(b, "load_I1_files NEW a.tif", 1);
        QVERIFY(QTest::qWaitFor([&gate] { return gate.sent.load() == 1; }, 20000));
        // A second line arrives while the load line waits. It is a line that ends at once.
        sendLine(b, "set_band_w 1", 2);
        // Only the new line is reported, immediately. The waiting line is dropped, not answered.
        QCOMPARE(answered.count(), 1);
        gate.open();
        // Waits for the held load to end after the gate opens.
        QSignalSpy ended(&b.i1Loads, &StackLoads::ended);
        QVERIFY(ended.wait(20000));
        // Gives a late report for the dropped line a moment to appear. None must come.
        QTest::qWait(20);
        QCOMPARE(answered.count(), 1);
        // The one report carries sequence 2, the replacing line's number.
        QCOMPARE(answered.at(0).at(0).value<quint64>(), quint64(2));
    }

    // A scan line with no image loaded, and "calib_exec" with no standard, are done at once. When the
    // work runs after the start, the line waits for its end (finish, the user's stop, or a refusal
    // reported later) and for no other, and is reported once; when the start stopped work that was
    // running instead, the line is done at once.
    void linesThatWaitForTheirWork_data()
    {
        // calibration tells the slot which running flag and which end signal belong to the line's
        // own work.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("calibration");
        QTest::newRow("LCF scan") << "analyzer_exec_LCF" << false;
        QTest::newRow("element scan") << "analyzer_exec_elems" << false;
        QTest::newRow("calibration") << "calib_exec" << true;
    }
    void linesThatWaitForTheirWork()
    {
        QFETCH(QString, line);
        QFETCH(bool, calibration);
        BodyRig rig;
        Body &b = rig.body();
        QSignalSpy answered(&b, &Body::finishBatchExec);
        // With no image and no standard, the line ends at once and is reported immediately.
        QVERIFY(runLine(b, line));
        QCOMPARE(answered.count(), 1);
#if QMK_HAS_STEPPED_CALIBRATION
        // A reference to the Body's own flag. Setting it makes the executor see work as running
        // when the line starts.
        bool &running = calibration ? b.inCalibration : b.analyzing2D;
#else
        // A calibration of this build runs within one event and is never seen running.
        if (calibration)
            return;
        // The scan flag is the only one seen in this build.
        bool &running = b.analyzing2D;
#endif
        // own picks the line's own end signal, and false picks the other kind. For a calibration
        // line, ended(true) emits calibrationEnded and ended(false) emits scanEnded. For a scan
        // line it is the reverse.
        const auto ended = [&b, calibration](bool own) {
            if (own == calibration)
                emit b.calibrationEnded();
            else
                emit b.scanEnded();
        };

        // Pretends the work is already running before the line arrives.
        running = true;
        sendLine(b, line, 10);
        // If the flag is still set after the line, the start left the work running and the line
        // waits. If the start cleared it, the line was done at once and has already been reported.
        if (running) {
            // The executor sees the work running: the line waits for its end, not for the other kind.
            ended(false);
            // The other kind's end does not report the line.
            QCOMPARE(answered.count(), 1);
            // The flag is cleared before the line's own end signal, as a real end would leave it.
            running = false;
            ended(true);
        }
        // Either path gives two reports: the first runLine's and this line's, which carries
        // sequence 10.
        QCOMPARE(answered.count(), 2);
        QCOMPARE(answered.last().at(0).value<quint64>(), quint64(10));
        // A repeated end after the report must not report the line a second time.
        ended(true);
        QCOMPARE(answered.count(), 2);
    }

    // Lines that leave no unit and no edge chosen, then every reader of the two boxes: with no unit a
    // calculated energy is Start + i x Delta even in angle; with no edge nothing suggests an energy, and
    // the cursor's spectrum and an element scan read the suggestion without one.
    void noUnitAndNoEdgeAreReadSoundly()
    {
        // The images differ in value, 1000, 2000 and 3000, though only their energies are checked.
        const char *const files[] = {"a.tif", "b.tif", "c.tif"};
        for (int i = 0; i < 3; ++i)
            QVERIFY(writeImage(files[i], uint16_t(1000 * (i + 1))));
        BodyRig rig;
        Body &b = rig.body();
        // Sets calculated energies 8000 + i x 500, then clears the unit with -1. The refused 3
        // leaves no unit. Edge 7 is refused and leaves no edge, and the cursor move and the
        // element scan then read both boxes.
        for (const char *l :
             {"eng_by_calc_i1 1", "eng_calc_base_i1 8000", "eng_calc_num_i1 2", "eng_calc_delta_i1 500",
              "eng_calc_disp_unit_i1 -1", "eng_calc_disp_unit_i1 3", "load_I1_files NEW a.tif b.tif c.tif",
              "Suggest_Elm 1", "Suggesting_Elm Fe", "Suggesting_Edge_eV 8500", "Suggesting_Edge 7",
              "move_position 1 1", "analyzer_target_elements Cu", "analyzer_select_analysis_mode 2",
              "analyzer_exec_elems"})
            QVERIFY2(runLine(b, l), l);
        EOFSetup *e = b.ui->SelectI1Files->eofSetup;
        QCOMPARE(e->ui->DisplayUnit->currentIndex(), -1);
        // With no unit selected the energy rule also has no unit, not a default one.
        QCOMPARE(int(e->rule().unit), int(qmk::EnergyRule::Unit::None));
        QVector<double> energies;
        for (const TiffData *t : b.i1Datas)
            energies << t->energy;
        // Start + i x Delta for the three files: 8000, 8500 and 9000, taken as energies even
        // though the steps are set even in angle.
        QCOMPARE(energies, QVector<double>({8000, 8500, 9000}));
        QCOMPARE(b.ui->SuggestingEdge->currentIndex(), -1);
        // With no edge chosen, the typed 8500 is not replaced by a suggestion from Fe.
        QCOMPARE(b.ui->SuggestingEeV->text(), QString("8500"));
        // The element scan has ended, or never started, by the time its line is done.
        QVERIFY(!b.analyzing2D);
    }

    // A line that names no element row, no element, no reference row or no map choice, and a scan with
    // nothing to analyse: one error line says what there is, and nothing changes. Rows Fe-K and Cu-K.
    void commandsThatDoNothingSaySo_data()
    {
        // said is the last refusal line expected. Each row's setup is two element rows, Fe-K and
        // Cu-K.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("said");
        const QString rows = "the rows are Fe-K, Cu-K (numbers 0 to 1)";
        // "Cu" alone names no row, because rows are matched by their full name, such as Cu-K.
        QTest::newRow("roi of the element alone") << "analyzer_elems_roi Cu 9000 9050"
                                                  << "No element row \"Cu\": " + rows;
        QTest::newRow("thdmut of the element alone") << "analyzer_elems_thdmut Cu 100"
                                                     << "No element row \"Cu\": " + rows;
        // 2 is past rows 0 and 1.
        QTest::newRow("no_neg of a row past the rows") << "analyzer_elems_no_neg 2 0"
                                                       << "No element row \"2\": " + rows;
        QTest::newRow("set_use by a word") << "analyzer_elems_set_use Ni 0"
                                           << "No element row \"Ni\": " + rows;
        QTest::newRow("select_show by a word") << "analyzer_elems_select_show Ni"
                                               << "No element row \"Ni\": " + rows;
        QTest::newRow("select_target past the rows") << "analyzer_elems_select_target 5"
                                                     << "No element row \"5\": " + rows;
        // Fe and Cu have symbols, but Qq does not. The message gives two real symbols to show the
        // form.
        QTest::newRow("no such element") << "analyzer_target_elements \"Fe Cu Qq\""
                                         << "No element row made for \"Qq\": no element has that symbol "
                                            "(symbols are written as Fe, Cu)";
        // The reference rows are 0 to 3, so row 7 is refused and nothing is loaded from ref.dat.
        QTest::newRow("no such reference row") << "analyzer_set_LCF_std 7 1 5 ref.dat VIC"
                                               << "No reference row 7: the rows are 0 to 3";
        // The message spells out all eight map choices: reference rows 0 to 3 and the four map
        // radios 4 to 7.
        QTest::newRow("no such map choice") << "analyzer_select_image 9"
                                            << "No map choice 9: the choices are reference rows 0 to 3, Show "
                                               "dmut 4, Show the Rest 5, Show Ratio 6, Zansa 7";
        QTest::newRow("no such shown image") << "select_disp_image 7"
                                             << "No image choice 7: the choices are 0 to 3";
        // Two lines: a target list with no element, then a scan with no rows. Each is refused in
        // its own line.
        QTest::newRow("an element scan without rows")
            << "analyzer_target_elements Qq\nanalyzer_exec_elems"
            << "Element scan not started: there are no element rows (Target Element Names \"Qq\" names no "
               "element)";
    }
    void commandsThatDoNothingSaySo()
    {
        QFETCH(QString, line);
        QFETCH(QString, said);
        BodyRig rig;
        Body &b = rig.body();
        QVERIFY(writeImage("a.tif"));
        // One image and two element rows with row 1 shown, so a refused line has a state that it
        // could change.
        QVERIFY(runLine(b, "load_I1_files new a.tif"));
        QVERIFY(runLine(b, "analyzer_select_analysis_mode 2"));
        QVERIFY(runLine(b, "analyzer_target_elements \"Fe Cu\""));
        QVERIFY(runLine(b, "analyzer_elems_select_show 1"));
        const Analyzer &a = *b.analyzer;
        // Records every element and reference field and the two map radios, so a refused line can
        // be shown to change none.
        const auto panel = [&a] {
            QStringList s;
            for (const ElemCtrl *e : a.elems) {
                const Ui_ElemCtrl &r = *e->ui;
                s << r.Name->text() << r.ROIs->text() << r.ROIe->text() << r.ThDMut->text() << onOff(r.NoNeg)
                  << onOff(r.Use) << onOff(r.Show) << onOff(r.MainTarget);
            }
            for (const LCFReference *r : a.lcfrs)
                s << r->ui->DeltaE->text() << onOff(r->ui->IsVictreen) << onOff(r->ui->Show);
            s << onOff(a.ui->ShowDMuT) << onOff(a.ui->ShowZ);
            return s;
        };
        // The snapshot is taken after the setup, so it holds the state each refused line must
        // keep.
        const QStringList before = panel();
        const QStringList lines = line.split('\n');
        qmk::test::DebugCapture cap;
        // Counted before the lines, so the difference counts only the refusals.
        const int errors = qmk::errorLineCount();
        for (const QString &l : lines)
            QVERIFY(runLine(b, l));
        // One line for each line that did nothing (the scan's set-up line is one too).
        const QStringList refusals = cap.lines().filter(QRegularExpression("^No |not started"));
        // One refusal for each line, the scan's set-up line included.
        QCOMPARE(refusals.size(), lines.size());
        QCOMPARE(refusals.last(), said);
        // Every refusal counts as one error.
        QCOMPARE(qmk::errorLineCount() - errors, lines.size());
        QVERIFY(!b.analyzing2D);
        // Only single lines other than target_elements are compared against the snapshot, since
        // target_elements sets the element rows itself.
        if (lines.size() == 1 && !line.startsWith("analyzer_target_elements"))
            QCOMPARE(panel(), before);
    }

    // Reference rows: the row, its use flag, dE, file and the edge-line choice; a row outside the rows
    // changes nothing.
    void referenceRows_data()
    {
        // vic is the fifth argument of the line, and victoreen is whether IsVictreen must end up
        // checked.
        QTest::addColumn<QString>("vic");
        QTest::addColumn<bool>("victoreen");
        // No word, "vic" and "2" all leave IsVictreen checked, while "0" and "#" leave it
        // unchecked.
        QTest::newRow("none") << "" << true;
        QTest::newRow("vic") << "vic" << true;
        QTest::newRow("2") << "2" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("#") << "#" << false;
    }
    void referenceRows()
    {
        QFETCH(QString, vic);
        QFETCH(bool, victoreen);
        // A reference both forms of edge lines can be fitted to: a refused file would change nothing.
        {
            // The reference file is written first, so loading it into the row succeeds.
            QFile f("ref.dat");
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(tanhEdgeText(8900, 9000)) > 0);
        }
        BodyRig rig;
        Body &b = rig.body();
        // Row 1 is set opposite to the expected result, so the check shows that the line changed
        // it.
        LCFReference *row = b.analyzer->lcfrs[1];
        row->ui->IsVictreen->setChecked(!victoreen);
        QVERIFY(runLine(b, "analyzer_set_LCF_std 1 1 1.23456789 ref.dat " + vic));
        QCOMPARE(row->ui->IsVictreen->isChecked(), victoreen);
        // dE keeps six significant digits: 1.23456789 becomes 1.23457.
        QCOMPARE(row->ui->DeltaE->text(), QString("1.23457"));
        QVERIFY(row->ui->XFS->ui->Use->isChecked());
        // The row's file selector is marked in use and holds a selected file once the line has
        // run.
        QCOMPARE(row->ui->XFS->isSelected(), true);

        LCFReference *last = b.analyzer->lcfrs.last();
        const QString dE = last->ui->DeltaE->text();
        // The count of rows is one past the last index, so this row number is out of range.
        QVERIFY(runLine(b, QString("analyzer_set_LCF_std %1 1 5 ref.dat").arg(b.analyzer->lcfrs.size())));
        QVERIFY(runLine(b, "analyzer_set_LCF_std -1 1 5 ref.dat"));
        // Neither out-of-range line changes the last row's dE.
        QCOMPARE(last->ui->DeltaE->text(), dE);
    }

    // The reference list of Bragg angles: the line checks FromRefFile for a name (no name cannot uncheck
    // it while it is the source in use) and shows the name it was given. A file that cannot be read is
    // named with the reader's refusal, and the energies stay those of the list held before.
    void referenceEnergyList_data()
    {
        // fromRef is whether FromRefFile must be checked, path the shown name, energies the count
        // held and refused whether "Can't open ref file" is printed.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("fromRef");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("energies");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a readable list") << ""
                                         << "eng_by_ref_i0 ref-a.dat" << true << "ref-a.dat" << 2 << false;
        // A missing file after a readable one keeps the old name and its two energies, and it is
        // refused.
        QTest::newRow("a missing file after a list")
            << "eng_by_ref_i1 ref-a.dat"
            << "eng_by_ref_i1 /nonexistent" << true << "ref-a.dat" << 2 << true;
        // With no list before, a missing file leaves no energies and shows no name.
        QTest::newRow("a missing file, no list") << ""
                                                 << "eng_by_ref_i0 /nonexistent" << true << "" << 0 << true;
        QTest::newRow("a missing file after calculation")
            << "eng_by_ref_i1 ref-a.dat\neng_by_calc_i1 1"
            << "eng_by_ref_i1 /nonexistent" << true << "ref-a.dat" << 2 << true;
        // A folder cannot be read as a list and is refused like a missing file.
        QTest::newRow("a folder") << ""
                                  << "eng_by_ref_i1 ." << true << "" << 0 << true;
        // ref-b holds three angles, so the count rises to 3 and the name follows.
        QTest::newRow("a second list replaces the first")
            << "eng_by_ref_i0 ref-a.dat"
            << "eng_by_ref_i0 ref-b.dat" << true << "ref-b.dat" << 3 << false;
        // The radio stays checked, the name field becomes empty, and the two energies held stay.
        QTest::newRow("no name keeps the checked radio") << "eng_by_ref_i1 ref-a.dat"
                                                         << "eng_by_ref_i1" << true << "" << 2 << false;
        // After switching to calculation, an empty name leaves FromRefFile unchecked. The list of
        // two is kept but is not the source in use.
        QTest::newRow("no name after calculation") << "eng_by_ref_i0 ref-a.dat\neng_by_calc_i0 1"
                                                   << "eng_by_ref_i0 \"\"" << false << "" << 2 << false;
    }
    void referenceEnergyList()
    {
        QFETCH(QString, setup);
        QFETCH(QString, line);
        QFETCH(bool, fromRef);
        QFETCH(QString, path);
        QFETCH(int, energies);
        QFETCH(bool, refused);
        // ref-a.dat holds two angles and ref-b.dat holds three, each after a header line.
        for (const auto &[name, text] :
             {std::pair{"ref-a.dat", "angles\n20\n30\n"}, std::pair{"ref-b.dat", "angles\n20\n25\n30\n"}}) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) > 0);
        }
        BodyRig rig;
        Body &b = rig.body();
        for (const QString &l : setup.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(runLine(b, l), qPrintable(l));
        // The stack is picked from the command word. Lines without "_i1" go to I0.
        EOFSetup *e = (line.contains("_i1") ? b.ui->SelectI1Files : b.ui->SelectI0Files)->eofSetup;
        // The list before the line, to compare with when the file is refused.
        const QVector<double> before = e->refEnergies;
        qmk::test::DebugCapture cap;
        QVERIFY(runLine(b, line));
        QCOMPARE(e->ui->FromRefFile->isChecked(), fromRef);
        QCOMPARE(e->ui->RefFilePath->text(), path);
        QCOMPARE(e->refEnergies.size(), energies);
        // The energy rule's source follows the radio: a reference file exactly when FromRefFile is
        // checked.
        QCOMPARE(e->rule().source == qmk::EnergyRule::Source::RefFile, fromRef);
        QCOMPARE(cap.contains("Can't open ref file"), refused);
        if (refused) {
            // Nothing is taken from the file: the list held before gives the energies, or file number + 8000.
            QCOMPARE(e->refEnergies, before);
            // File number 5 with no list gives 8005. With a list it gives the list's last energy,
            // since 5 is past a list of two or three.
            QCOMPARE(e->energyOf("x.tif", 5), before.isEmpty() ? 8005.0 : before.last());
        }
    }

    // The configuration's "batch" lines, in any letter case, run in order once the event loop runs; a
    // "-x" script queued at start runs after them. "quit", from either, closes the program after the
    // lines before it.
    void startupLines_data()
    {
        // config is the configuration text the rig starts with. queued is a script put in the
        // batch panel, and eV is the suggested energy expected when the program quits.
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("queued");
        QTest::addColumn<QString>("eV");
        // "batch" and "Batch" both count as batch lines. seek_image 3 runs before quit, so ImgNo
        // reads 3 at the close.
        QTest::newRow("seek then quit") << "batch seek_image 3\nBatch quit\n"
                                        << ""
                                        << "8984.36";
        // "batchx" is not a batch line, so Zn is never chosen and Fe's energy is expected. The
        // queued "quit" comes after the three configuration lines.
        QTest::newRow("then the queued script")
            << "batchx Suggesting_Elm Zn\nbatch Suggesting_Elm Fe\nBATCH seek_image 3\n"
            << "quit"
            << "7112";
    }
    // The 2023-10-05 build runs none of them: the interpreter stays idle, a queued script runs at once and
    // the window is as built when its "quit" comes.
    void startupLines()
    {
        QFETCH(QString, config);
        QFETCH(QString, queued);
        QFETCH(QString, eV);
        // The rig reads the given configuration text.
        BodyRig rig(config);
        Body &b = rig.body();
        const bool runsLines = qmk::thisBuild().runsStartupBatch();
        // The values as the window was built, for builds that run no startup line.
        const QString builtEV = b.ui->SuggestingEeV->text();
        const QString builtImgNo = b.ui->ImgNo->text();
        if (!queued.isEmpty()) {
            b.batchCtrl->ui->BatchCmds->setPlainText(queued);
            b.batchCtrl->queueCmdsSlot();
        }
        QString eVAtQuit, imgNoAtQuit;
        // The state is read at the moment finishing is emitted, before the program closes.
        QObject::connect(&b, &Body::finishing, [&] {
            eVAtQuit = b.ui->SuggestingEeV->text();
            imgNoAtQuit = b.ui->ImgNo->text();
        });
        QSignalSpy finishing(&b, &Body::finishing);
        // Nothing to run and nothing queued: the program must not quit, the window stays as built,
        // and the log stays empty.
        if (!runsLines && queued.isEmpty()) {
            QVERIFY(!finishing.wait(1000));
            QCOMPARE(b.ui->ImgNo->text(), builtImgNo);
            QVERIFY(b.batchCtrl->ui->BatchLogs->toPlainText().isEmpty());
            return;
        }
        // Either the configuration's quit or the queued one must close the program.
        QVERIFY(finishing.wait(20000));
        QCOMPARE(eVAtQuit, runsLines ? eV : builtEV);
        QCOMPARE(imgNoAtQuit, runsLines ? QString("3") : builtImgNo);
    }

    // A script through the interpreter thread: each line runs after the one before is done, loads
    // included, and the last line sees the loaded stack.
    void scriptThroughTheInterpreter()
    {
        for (const char *f : {"a.tif", "b.tif", "c.tif"})
            QVERIFY(writeImage(f));
        BodyRig rig;
        Body &b = rig.body();
        // The "#" line is a remark. The last line sets HWidth, which the test waits for.
        b.batchCtrl->ui->BatchCmds->setPlainText("load_I1_files NEW a.tif b.tif c.tif\n"
                                                 "# the next line runs after the load\n"
                                                 "seek_image 1\n"
                                                 "set_band_w 2\n");
        // Runs the script through the interpreter thread, so the test polls for its last effect.
        b.batchCtrl->execCmdsSlot();
        QVERIFY(QTest::qWaitFor([&b] { return b.ui->HWidth->text() == "2"; }, 20000));
        // The load line ended before the lines after it ran, so all three images are loaded.
        QCOMPARE(b.i1Datas.size(), 3);
        // seek_image 1 ran on the loaded stack and shows its second image.
        QCOMPARE(b.ui->dispA->data, b.i1Datas[1]);
    }
};

QMK_TEST_MAIN(TestBodyExecutor)
#include "tst_bodyexecutor.moc"

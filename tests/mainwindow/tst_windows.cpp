#include "tests/support/testsupport.h"
#include "tests/support/windowchecks.h"

#include "analysis/analyzer.h"
#include "analysis/analyzer2.h"
#include "analysis/lcfreference.h"
#include "batch/batchctrl.h"
#include "core/diagnostics.h"
#include "display/savedatacfg.h"
#include "images/eofsetup.h"
#include "images/fieldtext.h"
#include "images/selectdatafiles.h"
#include "images/tiffwriter.h"
#include "mainwindow/calibctrl.h"
#include "tests/analysis/synthspectra.h"
#include "tests/mainwindow/bodyrig.h"
#include "tests/mainwindow/edgestack.h"
#include "ui_Analyzer.h"
#include "ui_BatchCtrl.h"
#include "ui_Body.h"
#include "ui_LCFReference.h"
#include "ui_SelectDataFiles.h"

#include <QDebug>
#include <QWindow>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTranslator>

#include <cmath>
#include <optional>
#include <utility>

namespace {

// The installed translation for the life of the object, or none (as with "-e").
class Language {
public:
    explicit Language(bool japanese)
    {
        if (japanese)
            m_installed = installTranslation(*qApp, m_translator, QCoreApplication::applicationDirPath());
    }
    ~Language()
    {
        if (m_installed)
            QCoreApplication::removeTranslator(&m_translator);
    }
    bool failed(bool japanese) const { return japanese && !m_installed; }

private:
    QTranslator m_translator;
    bool m_installed = false;
};

// A main window with every window it makes, with element rows in the analysis panel or as it first opens
// (fewer rows leave the panel's sections narrower).
std::unique_ptr<BodyRig> everyWindow(bool elementRows = true)
{
    auto rig = std::make_unique<BodyRig>();
    if (elementRows)
        rig->body().analyzer->setTargetElements(QStringLiteral("Se-K Tl-L3"));
    return rig;
}

// Rows of a test run once in English and once in Japanese.
void languageRows()
{
    QTest::addColumn<bool>("japanese");
    QTest::newRow("English") << false;
    QTest::newRow("Japanese") << true;
}

// Rows of a test run in both languages on a desktop's and on a laptop's screen; with `elementRows` each
// also with element rows in the analysis panel.
void screenRows(bool elementRows = false)
{
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("elementRows");
    const std::pair<const char *, QRect> screens[] = {{"desktop", qmk::test::kDesktopArea},
                                                      {"laptop", qmk::test::kLaptopArea}};
    for (const bool elements : {false, true}) {
        if (elements && !elementRows)
            break;
        for (const auto &[screen, area] : screens) {
            for (const bool japanese : {false, true}) {
                const QString tag =
                    QStringLiteral("%1, %2%3")
                        .arg(japanese ? "Japanese" : "English", screen, elements ? ", element rows" : "");
                QTest::newRow(qPrintable(tag)) << japanese << area << elements;
            }
        }
    }
}

QScrollArea *centralScrollArea(Body &b)
{
    return b.findChild<QScrollArea *>(QStringLiteral("centralScrollArea"));
}

// Counts the times a window is raised (the toolkit tells a widget of each raise, whatever the window
// system makes of it).
class RaiseCounter : public QObject {
public:
    explicit RaiseCounter(QWidget *window) { window->installEventFilter(this); }
    int raised = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            ++raised;
        return false;
    }
};

// While it lives windows lie in front of each other, as on a screen with a window manager; the offscreen
// platform keeps no order, and the program raises no window there.
struct StackingWindows {
    StackingWindows() { qmk::windowsStackForTests() = true; }
    ~StackingWindows() { qmk::windowsStackForTests().reset(); }
};

// A window the main window opens, by a short name; null for a name the build has no window for.
QWidget *windowNamed(Body &b, const QString &name)
{
    const QMap<QString, std::function<QWidget *()>> windows
    {
        {"spectrum", [&] { return b.spectrumView; }},
            {"analyzer", [&] { return static_cast<QWidget *>(b.analyzer); }},
            {"analyzer's spectrum", [&] { return b.analyzer->xafsView.get(); }},
            {"analyzer2", [&] { return static_cast<QWidget *>(b.analyzer2); }},
            {"batch", [&] { return static_cast<QWidget *>(b.batchCtrl); }},
            {"calibration", [&] { return static_cast<QWidget *>(b.calibCtrl); }},
            {"save options", [&] { return static_cast<QWidget *>(b.saveDataCfg); }},
            {"image processor", [&] { return static_cast<QWidget *>(&b.imgProc); }},
            {"BG file", [&] { return static_cast<QWidget *>(&b.bgFileSelect); }},
            {"BG spectrum", [&] { return static_cast<QWidget *>(&b.bgView); }},
            {"image save dialog", [&] { return static_cast<QWidget *>(b.imageSaveDialog.made()); }},
            {"dark dialog", [&] { return static_cast<QWidget *>(b.darkFileDialog.made()); }},
            {"I1 energies", [&] { return static_cast<QWidget *>(b.ui->SelectI1Files->eofSetup); }},
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
            {"I0 additional set-up",
             [&] { return static_cast<QWidget *>(&b.ui->SelectI0Files->additionalSetup); }},
#endif
    };
    return windows.contains(name) ? windows[name]() : nullptr;
}

// What opens a window: a button by its object name (in a data-file row "I1 " or "I0 " before it, on the
// analysis panel "Analyzer "), or a batch line.
bool openWindow(Body &b, const QString &how)
{
    if (how.contains(QLatin1Char('_')))
        return runLine(b, how);
    QWidget *in = &b;
    QString name = how;
    if (how.startsWith("I1 ") || how.startsWith("I0 ")) {
        in = how.startsWith("I1") ? b.ui->SelectI1Files : b.ui->SelectI0Files;
        name = how.mid(3);
    } else if (how.startsWith("Analyzer ")) {
        in = b.analyzer;
        name = how.section(' ', 1);
    }
    auto *button = in->findChild<QAbstractButton *>(name);
    if (!button)
        return false;
    button->click();
    return true;
}

// One line per problem (a failure message would be cut short), then the verdict.
void report(const QStringList &problems)
{
    for (const QString &p : problems)
        qWarning().noquote() << p;
    QVERIFY2(problems.isEmpty(),
             qPrintable(QStringLiteral("%1 problems, listed above").arg(problems.size())));
}

} // namespace

// Every window of the build as a user meets it, in English and in Japanese: texts whole at the size the
// window opens with, and every button within reach on a laptop's screen.
class TestWindows : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void initTestCase() { qmk::test::useDesktopFont(); }

    // Texts and the values of the fields: a number field holds its value whole.
    void textsAreWhole_data() { screenRows(true); }
    void textsAreWhole()
    {
        QFETCH(bool, japanese);
        QFETCH(QRect, area);
        QFETCH(bool, elementRows);
        const Language language(japanese);
        QVERIFY(!language.failed(japanese));
        const auto rig = everyWindow(elementRows);
        QStringList problems;
        for (QWidget *w : qmk::test::ownWindows()) {
            qmk::test::openOn(w, area);
            problems += qmk::test::cutTexts(w);
            w->hide();
        }
        report(problems);
    }

    void everyButtonIsWithinReachOnALaptop_data() { languageRows(); }
    void everyButtonIsWithinReachOnALaptop()
    {
        QFETCH(bool, japanese);
        const Language language(japanese);
        QVERIFY(!language.failed(japanese));
        const auto rig = everyWindow();
        QStringList problems;
        for (QWidget *w : qmk::test::ownWindows()) {
            qmk::test::openOn(w, qmk::test::kLaptopArea);
            const QRect frame = w->frameGeometry();
            if (!qmk::test::kLaptopArea.contains(w->geometry()))
                problems.append(QStringLiteral("%1 opens at %2, %3, %4 x %5")
                                    .arg(w->objectName())
                                    .arg(frame.x())
                                    .arg(frame.y())
                                    .arg(frame.width())
                                    .arg(frame.height()));
            problems += qmk::test::unreachableButtons(w, qmk::test::kLaptopArea);
            w->hide();
        }
        report(problems);
    }

    // The main window opens as large as its contents ask for where the screen holds them: on a 1920 x 1080
    // screen nothing scrolls and every control lies in view; on a 1366 x 768 screen the window scrolls
    // rather than squeeze its contents below what they need. The dark file's label takes a share of its row
    // and shows the chosen file's name, the end of its path where the label is too short for the whole: a
    // usual name of 30 characters lies whole in it. On the desktop each data row's list shows a usual file
    // name of 24 characters whole.
    void mainWindowOpensAtItsContents_data() { screenRows(); }
    void mainWindowOpensAtItsContents()
    {
        QFETCH(bool, japanese);
        QFETCH(QRect, area);
        const Language language(japanese);
        QVERIFY(!language.failed(japanese));
        const QString folder = QStringLiteral("a-folder-with-a-long-name-as-beamline-folders-often-have");
        QVERIFY(QDir().mkpath(folder));
        const QString darkName = QStringLiteral("dark_Cu_K_XANES_200s_00001.tif");
        const QString path = QDir::current().absoluteFilePath(folder + QLatin1Char('/') + darkName);
        QVERIFY(TiffWriter().writeDark(path, 8, 8));
        BodyRig rig;
        Body &b = rig.body();
        b.selectedDark(path);
        const QString dataName = QStringLiteral("Cu_K_XANES_8979_00eV.tif");
        for (SelectDataFiles *row : {b.ui->SelectI1Files, b.ui->SelectI0Files})
            row->addFile(QDir::current().absoluteFilePath(folder + QLatin1Char('/') + dataName), 0);
        qmk::test::openOn(&b, area);
        qInfo().noquote()
            << QStringLiteral("The main window opens at %1 x %2").arg(b.width()).arg(b.height());
        const QScrollArea *scroll = centralScrollArea(b);
        QVERIFY(scroll);
        QVERIFY(scroll->widget()->width() >= scroll->widget()->minimumSizeHint().width());
        const bool desktop = area == qmk::test::kDesktopArea;
        if (desktop) {
            QVERIFY(!scroll->horizontalScrollBar()->isVisible());
            QVERIFY(!scroll->verticalScrollBar()->isVisible());
            report(qmk::test::controlsOutOfView(&b));
            for (SelectDataFiles *row : {b.ui->SelectI1Files, b.ui->SelectI0Files}) {
                const QString shown = shownPathEnd(row->ui->Selected);
                QVERIFY2(shown.endsWith(QLatin1Char('/') + dataName), qPrintable(shown));
            }
        }

        const auto *label = b.findChild<QLabel *>(QStringLiteral("DarkFileName"));
        QVERIFY(label);
        QVERIFY(label->text().endsWith(QLatin1Char('/') + darkName) || label->text() == darkName);
        QCOMPARE(label->toolTip(), path);
        // The file's name lies whole in the label, and the text, drawn from the label's right edge, shows
        // its end. A framed label indents its text by half an x.
        const QFontMetrics fm = label->fontMetrics();
        const int indent = label->indent() >= 0      ? label->indent()
                           : label->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2
                                                     : 0;
        const int room = label->contentsRect().width() - 2 * label->margin() - indent;
        const int nameWidth = fm.horizontalAdvance(darkName);
        QVERIFY2(room >= nameWidth,
                 qPrintable(QStringLiteral("%1 px for the name's %2").arg(room).arg(nameWidth)));
        QVERIFY(label->alignment() & Qt::AlignRight);
    }

    // The LCF reference rows show their read-outs whole on a laptop's screen: the normalised jump of a
    // reference, 0.342808, lost its last digit in a field sized for "-1.23456".
    void lcfReadOutsAreWholeOnALaptop()
    {
        const auto rig = everyWindow();
        Analyzer *analyzer = rig->body().analyzer;
        qmk::test::openOn(analyzer, qmk::test::kLaptopArea);
        QStringList problems;
        for (LCFReference *row : analyzer->lcfrs) {
            for (QLineEdit *field : {row->ui->DMut, row->ui->T, row->ui->DeltaE}) {
                for (const double v : {0.342808, -0.342808}) {
                    setFieldNumber(field, v);
                    if (!fieldHolds(field, field->text()))
                        problems.append(QStringLiteral("%1 \"%2\" needs %3, has %4")
                                            .arg(field->objectName(), field->text())
                                            .arg(fieldWidthHolding(field, field->text()))
                                            .arg(field->width()));
                }
            }
        }
        analyzer->hide();
        report(problems);
    }

    // A button or a line that opens a window brings it forward when it is open already: the window is
    // raised and becomes the active one, where it stayed behind the main window before. "Show Analyzer"
    // brings the panel and its spectrum window, the spectrum window in front.
    void openingBringsTheWindowForward_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("alsoRaised");
        QTest::newRow("Show Spectrum") << "ShowXafsView"
                                       << "spectrum"
                                       << "";
        QTest::newRow("Show Analyzer") << "ShowAnalyzer"
                                       << "analyzer's spectrum"
                                       << "analyzer";
        QTest::newRow("Show Analyzer's view") << "Analyzer ShowView"
                                              << "analyzer's spectrum"
                                              << "";
        QTest::newRow("Show Analyzer2") << "ShowAnalyzer2"
                                        << "analyzer2"
                                        << "";
        QTest::newRow("Batch Ctrl.") << "BatchCtrlB"
                                     << "batch"
                                     << "";
        QTest::newRow("Show Cali. Ctrl.") << "OpenCalibCtrl"
                                          << "calibration"
                                          << "";
        QTest::newRow("Cfg.") << "SaveDataCfgB"
                              << "save options"
                              << "";
        QTest::newRow("Show ImgProc") << "ShowImgProc"
                                      << "image processor"
                                      << "";
        QTest::newRow("Select BG") << "SelectBG"
                                   << "BG file"
                                   << "";
        QTest::newRow("Show BG") << "ShowBG"
                                 << "BG spectrum"
                                 << "";
        QTest::newRow("Save Image") << "SaveImage"
                                    << "image save dialog"
                                    << "";
        QTest::newRow("Select dark") << "SelectDark"
                                     << "dark dialog"
                                     << "";
        QTest::newRow("I1 energy Setup") << "I1 EngOfFilesSetup"
                                         << "I1 energies"
                                         << "";
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
        QTest::newRow("I0 Add. Setup") << "I0 AdditionalSetup"
                                       << "I0 additional set-up"
                                       << "";
#endif
        QTest::newRow("analyzer_show_window") << "analyzer_show_window"
                                              << "analyzer's spectrum"
                                              << "analyzer";
        QTest::newRow("calib_show_window") << "calib_show_window"
                                           << "calibration"
                                           << "";
        QTest::newRow("saveDataCfg_show_window") << "saveDataCfg_show_window"
                                                 << "save options"
                                                 << "";
    }
    void openingBringsTheWindowForward()
    {
        QFETCH(QString, how);
        QFETCH(QString, window);
        QFETCH(QString, alsoRaised);
        const StackingWindows stacking;
        BodyRig rig;
        Body &b = rig.body();
        b.show();
        // The button of the analyzer's spectrum window is on its panel.
        if (how.startsWith("Analyzer "))
            b.analyzer->show();
        QVERIFY(openWindow(b, how));
        QWidget *w = windowNamed(b, window);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));

        // The main window in front again, as a click on it brings it.
        b.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &b);
        RaiseCounter raised(w);
        std::unique_ptr<RaiseCounter> alsoCounter;
        if (!alsoRaised.isEmpty())
            alsoCounter = std::make_unique<RaiseCounter>(windowNamed(b, alsoRaised));
        QVERIFY(openWindow(b, how));
        QTRY_COMPARE(QApplication::activeWindow(), w);
        QVERIFY(w->isVisible());
        QVERIFY(raised.raised > 0);
        if (alsoCounter)
            QVERIFY(alsoCounter->raised > 0);

        // Minimized, it comes back as it was.
        w->showMinimized();
        b.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &b);
        QVERIFY(w->isMinimized());
        QVERIFY(openWindow(b, how));
        QTRY_COMPARE(QApplication::activeWindow(), w);
        QTRY_VERIFY(!w->isMinimized()); // a window manager may tell of the minimizing only now
        QVERIFY(w->isVisible());
    }

    // Several windows asked for at once, the last one minimized: the last one ends in front, also when one
    // asked for before it comes up only afterwards (as a window manager maps a new window a moment later,
    // and the toolkit activates it then).
    void lastAskedForEndsInFront()
    {
        const StackingWindows stacking;
        BodyRig rig;
        Body &b = rig.body();
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        b.saveDataCfg->show();
        b.saveDataCfg->showMinimized();
        for (const char *line : {"calib_show_window", "analyzer_show_window", "saveDataCfg_show_window"})
            b.execCmdSlot(scriptLine(line), false);
        b.calibCtrl->windowHandle()->requestActivate(); // the late one
        QTRY_COMPARE(QApplication::activeWindow(), b.saveDataCfg);
        QTest::qWait(100);
        QCOMPARE(QApplication::activeWindow(), b.saveDataCfg);
        QVERIFY(!b.saveDataCfg->isMinimized());

        // The user's choice afterwards stands.
        QTest::mouseClick(b.calibCtrl, Qt::LeftButton);
        b.calibCtrl->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), b.calibCtrl);
        QTest::qWait(100);
        QCOMPARE(QApplication::activeWindow(), b.calibCtrl);
    }

    // The batch window, opened, gives the keys to its script: typed text lands there, and the arrow keys
    // move in it instead of switching tabs.
    void batchWindowTypesIntoItsScript()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QVERIFY(openWindow(b, "BatchCtrlB"));
        QTRY_COMPARE(QApplication::activeWindow(), b.batchCtrl);
        QCOMPARE(QApplication::focusWidget(), b.batchCtrl->ui->BatchCmds);
        // Keys as the window system hands them to the window.
        for (const char c : QByteArray("quit"))
            QTest::keyClick(b.batchCtrl->windowHandle(), Qt::Key(QChar(c).toUpper().unicode()),
                            Qt::NoModifier);
        QTest::keyClick(b.batchCtrl->windowHandle(), Qt::Key_Right);
        QCOMPARE(b.batchCtrl->ui->BatchCmds->toPlainText(), QString("quit"));
        QCOMPARE(b.batchCtrl->ui->tabWidget->currentIndex(), 0);
    }

    // The spectrum window, shown while the main window is built, comes up over the main window once that
    // is shown, which keeps the keyboard. Where windows do not stack (offscreen) nothing is raised, and the
    // platform has no cause to warn.
    void spectrumWindowIsNotLeftUnderTheMainWindow_data()
    {
        QTest::addColumn<bool>("stack");
        QTest::newRow("windows stack") << true;
        QTest::newRow("offscreen") << false;
    }
    void spectrumWindowIsNotLeftUnderTheMainWindow()
    {
        QFETCH(bool, stack);
        std::optional<StackingWindows> stacking;
        if (stack)
            stacking.emplace();
        qmk::test::DebugCapture cap;
        BodyRig rig;
        Body &b = rig.body();
        QVERIFY(b.spectrumView->isVisible());
        RaiseCounter raised(b.spectrumView);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QTRY_COMPARE(QApplication::activeWindow(), &b);
        if (stack) {
            QTRY_VERIFY(raised.raised > 0);
            return;
        }
        QTest::qWait(50);
        QCOMPARE(raised.raised, 0);
        QVERIFY2(!cap.contains("does not support raise"), qPrintable(cap.lines().join('\n')));
    }

    // Closing the window while work runs ends the run cut short: one counted line names the work (the
    // load, the scan, a script not yet over); closed idle, it says nothing. "quit" names the work it cuts
    // short but not its own script.
    void closingNamesTheWorkCutShort_data()
    {
        QTest::addColumn<QStringList>("work");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<QString>("said"); // empty: nothing
        using L = QStringList;
        QTest::newRow("idle") << L{} << false << "";
        QTest::newRow("an I1 load") << L{"load"} << false << "Closing the window cut short the I1 load";
        QTest::newRow("an LCF scan") << L{"scan"} << false << "Closing the window cut short the LCF scan";
        QTest::newRow("a load and a script")
            << L{"load", "script"} << false
            << "Closing the window cut short the I1 load and the batch script";
        QTest::newRow("quit") << L{"load", "script"} << true << "\"quit\" cut short the I1 load";
        QTest::newRow("quit, idle") << L{"script"} << true << "";
    }
    void closingNamesTheWorkCutShort()
    {
        QFETCH(QStringList, work);
        QFETCH(bool, quit);
        QFETCH(QString, said);
        BodyRig rig;
        Body &b = rig.body();
        // Each starts work whose end comes through the event loop, which does not run before the close.
        if (work.contains("load")) {
            for (const char *f : {"a.tif", "b.tif"})
                QVERIFY(TiffWriter().writeConstant(f, 8, 8, 1000));
            b.readI1Files({"a.tif", "b.tif"}, true);
        }
        if (work.contains("scan")) {
            loadI1(b, 4, 4, edgeEnergies(), [](int i, int, int) { return std::exp(-edgeFraction(i)); });
            b.ui->UseI0->setChecked(false);
            b.analyzer->setLCFStd(0, true, 0, synth::writeRefFile("refA.dat", synth::kA), "0");
            b.analyzer->setLCFStd(1, true, 0, synth::writeRefFile("refB.dat", synth::kB), "0");
            b.startLCF2DAnalysis();
            QVERIFY(b.analyzing2D);
        }
        if (work.contains("script")) {
            b.batchCtrl->ui->BatchCmds->setPlainText("Use_I0 1");
            b.batchCtrl->execCmdsSlot();
        }
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        if (quit)
            b.execCmdSlot(scriptLine("quit"), false);
        QVERIFY(b.close());
        QCOMPARE(cap.lines().filter("cut short"), said.isEmpty() ? QStringList() : QStringList{said});
        QCOMPARE(qmk::errorLineCount() - errorsBefore, said.isEmpty() ? 0 : 1);
    }

    // The two data rows take their natural height at the size the main window opens with: the I1 row was
    // squashed, its buttons' texts cut in half.
    void dataRowsHaveTheirNaturalHeight_data()
    {
        languageRows();
    }
    void dataRowsHaveTheirNaturalHeight()
    {
        QFETCH(bool, japanese);
        const Language language(japanese);
        QVERIFY(!language.failed(japanese));
        BodyRig rig;
        Body &b = rig.body();
        qmk::test::openOn(&b, qmk::test::kDesktopArea);
        QWidget *i1 = b.findChild<QWidget *>(QStringLiteral("SelectI1Files"));
        QWidget *i0 = b.findChild<QWidget *>(QStringLiteral("SelectI0Files"));
        QVERIFY(i1 && i0);
        QCOMPARE(i1->height(), i0->height());
        QCOMPARE(i1->height(), i1->sizeHint().height());
    }
};

QMK_TEST_MAIN(TestWindows)
#include "tst_windows.moc"

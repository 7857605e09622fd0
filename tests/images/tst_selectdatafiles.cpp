/*
 * Tests the data-file row (SelectDataFiles) and the windows it opens. The checks cover its form,
 * laid out cell by cell against the row each build is expected to have, its meta-methods, and the
 * signals it passes on from its file dialog and buttons. They also cover stepping through its file
 * list, the setters it hands to the energy window, the bad-pixel list of the additional set-up
 * window, and a whole load through a LoadTiff on its own thread. Build differences are chosen both
 * at compile time (the QMK_HAS_* macros) and at run time (qmk::thisBuild()), and the two must
 * agree for the expected rows to match. Files are written under relative names into the current
 * directory, and GlobalCfg is process-wide state that the additional set-up tests reset before and
 * after use.
 */
#include "tests/support/testsupport.h"

#include "core/cfg.h"
#include "core/filenames.h"
#include "core/resources.h"
#include "images/eofsetup.h"
#include "images/fieldtext.h"
#include "images/loadtiff.h"
#include "images/selectdatafiles.h"
#include "images/selectimgdialog.h"
#include "images/tiffdata.h"
#include "images/tiffwriter.h"
#include "tests/images/imagefixtures.h"
#include "tests/images/loadrequest.h"
#include "ui_EngOfFilesSetup.h"
#include "ui_SelectDataFiles.h"
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
#include "ui_SelectDataFilesAdditionalSetup.h"
#endif

#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QSignalSpy>
#include <QThread>
#include <QTranslator>

#include <algorithm>
#include <cmath>

namespace {

// Writes the text as UTF-8 in text mode. A QVERIFY here returns from this helper only: the failure
// is recorded, but the calling test goes on.
void writeErrPointsFile(const QString &name, const QString &text)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
    f.write(text.toUtf8());
}

// Small 16-bit TIFF images whose names carry their energies.
QStringList writeStack(int n)
{
    // Image k has pixel i = 100 * k + i over its 4 x 3 samples, so pixel (0, 0) is 100 * k. The
    // name carries 8979 + k and k * 25 padded to four digits, e.g. k = 1 gives "s_08980_0025.tif",
    // read as energy 8980.0025.
    QStringList names;
    QVector<uint16_t> px(4 * 3);
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < px.size(); ++i)
            px[i] = uint16_t(100 * k + i);
        const QString name = QDir::current().absoluteFilePath(
            QString("s_0%1_%2.tif").arg(8979 + k).arg(k * 25, 4, 10, QChar('0')));
        // One failed write returns an empty list, so callers check the size against n before using
        // it.
        if (!TiffWriter().write16(name, 4, 3, px.constData()))
            return {};
        names << name;
    }
    return names;
}

// The dark-area buttons: on the additional set-up window, or on the row in the builds without it.
QPushButton *setDA(SelectDataFiles &p)
{
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    // The additional set-up window is a member of the row, reached through its own ui.
    return p.additionalSetup.ui->SetDA;
#else
    return p.ui->SetDA;
#endif
}

// The same build choice as setDA, for the button that clears the area.
QPushButton *clearDA(SelectDataFiles &p)
{
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    return p.additionalSetup.ui->ClearDA;
#else
    return p.ui->ClearDA;
#endif
}

// The texts of every label of the row (and of its additional set-up window).
QStringList labelTexts(SelectDataFiles &p)
{
    // Taken as a snapshot before and after clicks: the two lists are compared for equality, so
    // only a changed text or a changed set of labels fails.
    QList<QLabel *> labels = p.findChildren<QLabel *>();
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    labels += p.additionalSetup.findChildren<QLabel *>();
#endif
    QStringList texts;
    for (const QLabel *l : labels)
        texts << l->text();
    return texts;
}

// One cell of the row's grid as the form lays it out.
struct RowCell {
    // Needed so RowCell can be a QTest data column.
    RowCell() = default;
    RowCell(int c, const QString &n, const QString &k, const QString &t, int w = QWIDGETSIZE_MAX,
            const QString &tt = QString())
        : column(c), name(n), kind(k), text(t), maxWidth(w), tip(tt)
    {
    }
    // Grid column in the row's single line (row 0).
    int column = 0;
    QString name;
    // The class name, except "Line", which stands for a QFrame drawn as a vertical line.
    QString kind;
    QString text;
    // QWIDGETSIZE_MAX where the form sets no maximum.
    int maxWidth = QWIDGETSIZE_MAX;
    QString tip;                // "exposure": the exposure tool tip
    bool defaultPolicy = false; // no size policy set in the form: the widget's own
};

// Compared in full with the tool tip of every cell marked "exposure", so the text must match the
// form character for character.
const QString kExposureTip =
    "<html><head/><body><p>The exporsure eime is used when the time is not recorded in "
    "image file.</p></body></html>";

// The row of the build: the current one with its "Add. Setup" button, the 2023-10-17 one that holds the
// additional set-up's boxes and buttons itself, the 2023-10-10 one without an exposure field, Clear
// after Show Latest and no empty column, or the 2023-10-05 one, that row without its second line and with
// an empty label at its end.
QVector<RowCell> rowOfTheBuild()
{
    // Builds without exposure times: 20 cells, one in each of columns 0 to 19.
    if (!qmk::thisBuild().hasExposureTimes()) {
        QVector<RowCell> cells{{0, "Select", "QPushButton", "Data Select"},
                               {1, "LoadNewFiles", "QRadioButton", "New"},
                               {2, "AddFiles", "QRadioButton", "Add"},
                               {3, "Selected", "QComboBox", ""},
                               {4, "label_3", "QLabel", "Cut F."},
                               {5, "CutFirst", "QLineEdit", "0", 40},
                               {6, "SkipLabel", "QLabel", "Skip"},
                               {7, "Skip", "QLineEdit", "1", 40},
                               {8, "label_4", "QLabel", "Cut L."},
                               {9, "CutLast", "QLineEdit", "0", 40},
                               {10, "Count", "QLabel", "0"},
                               {11, "ShowLatest", "QCheckBox", "Show Latest"},
                               {12, "Clear", "QPushButton", "Clear", 50},
                               {13, "line", "Line", ""},
                               {14, "label", "QLabel", "Eng."},
                               {15, "EngOfFilesSetup", "QPushButton", "Setup", 50},
                               {16, "line_2", "Line", ""},
                               {17, "IgnoreLiveFiles", "QCheckBox", "Ign. 'Live'"},
                               {18, "SetDA", "QPushButton", "Set DA.", 60},
                               {19, "ClearDA", "QPushButton", "CLR", 30}};
        // Removing index 16 (line_2) shifts every later cell a column left, e.g. IgnoreLiveFiles
        // 17 to 16 and ClearDA 19 to 18. label_2 then takes 19, so the row keeps 20 cells over
        // columns 0 to 19.
        if (!qmk::thisBuild().hasRowLiveSeparator()) {
            // No line before "Ign. 'Live'": its group moves a column left, and an empty label ends the row.
            cells.removeAt(16);
            for (int i = 16; i < cells.size(); ++i)
                --cells[i].column;
            RowCell end(19, "label_2", "QLabel", "");
            end.defaultPolicy = true;
            cells += end;
        }
        return cells;
    }
    // Exposure builds share columns 0 to 14. One column is left empty, 15 or 16 depending on the
    // branch below. rowCells still counts it through columnCount, while grid->count() counts only
    // filled cells.
    QVector<RowCell> cells{{0, "Select", "QPushButton", "Data Select"},
                           {1, "LoadNewFiles", "QRadioButton", "New"},
                           {2, "AddFiles", "QRadioButton", "Add"},
                           {3, "Clear", "QPushButton", "Clear", 50},
                           {4, "Selected", "QComboBox", ""},
                           {5, "label_2", "QLabel", "Exp.", QWIDGETSIZE_MAX, "exposure"},
                           {6, "ExpTime", "QLineEdit", "50", 40, "exposure"},
                           {7, "label_5", "QLabel", "[ms]", QWIDGETSIZE_MAX, "exposure"},
                           {8, "label_3", "QLabel", "Cut F."},
                           {9, "CutFirst", "QLineEdit", "0", 40},
                           {10, "SkipLabel", "QLabel", "Skip"},
                           {11, "Skip", "QLineEdit", "1", 40},
                           {12, "label_4", "QLabel", "Cut L."},
                           {13, "CutLast", "QLineEdit", "0", 40},
                           {14, "Count", "QLabel", "0"}};
    // With the window, Show Latest, Ign. 'Live' and the dark-area buttons leave the row; the label
    // reads "X ax." instead of "Eng.".
    if (qmk::thisBuild().hasAdditionalSetupWindow()) {
        cells += {{16, "line", "Line", ""},
                  {17, "label", "QLabel", "X ax."},
                  {18, "EngOfFilesSetup", "QPushButton", "Setup", 50},
                  {19, "line_2", "Line", ""},
                  {20, "AdditionalSetup", "QPushButton", "Add. Setup"}};
    } else {
        // Without the window, the row itself holds the box and buttons that the window would hold.
        cells += {{15, "ShowLatest", "QCheckBox", "Show Latest"},
                  {17, "line", "Line", ""},
                  {18, "label", "QLabel", "Eng."},
                  {19, "EngOfFilesSetup", "QPushButton", "Setup", 50},
                  {20, "line_2", "Line", ""},
                  {21, "IgnoreLiveFiles", "QCheckBox", "Ign. 'Live'"},
                  {22, "SetDA", "QPushButton", "Set DA.", 60},
                  {23, "ClearDA", "QPushButton", "CLR", 30}};
    }
    return cells;
}

} // namespace
// Lets QFETCH(RowCell, ...) read rows of rowCells_data.
Q_DECLARE_METATYPE(RowCell)

class TestSelectDataFiles : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void freshPanel()
    {
        SelectDataFiles p;
        QCOMPARE(p.windowTitle(), QString("SelectDataFiles"));
        QCOMPARE(p.ui->Select->text(), QString("Data Select"));
        QCOMPARE(p.ui->Skip->text(), QString("1"));
        QCOMPARE(p.ui->CutFirst->text(), QString("0"));
        QCOMPARE(p.ui->CutLast->text(), QString("0"));
        QCOMPARE(p.ui->Count->text(), QString("0"));
        QVERIFY(p.ui->LoadNewFiles->isChecked());
        QVERIFY(!p.ui->AddFiles->isChecked());
#if QMK_HAS_EXPOSURE_TIMES
        QCOMPARE(p.ui->ExpTime->text(), QString("50"));
        QVERIFY(
            p.ui->ExpTime->toolTip().contains("The exporsure eime is used when the time is not recorded"));
        QCOMPARE(p.ui->label_5->toolTip(), p.ui->ExpTime->toolTip());
#else
        // No widget of the row shows or takes an exposure time.
        for (const char *name : {"ExpTime", "label_5"})
            QVERIFY2(!p.findChild<QWidget *>(name), name);
        for (const QWidget *w : p.findChildren<QWidget *>())
            QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));
#endif
        QVERIFY(!p.eofSetup->isVisible());
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
        QVERIFY(!p.additionalSetup.isVisible());
#endif
        QVERIFY(p.showLatestBox()->isChecked());
        QVERIFY(p.ignoreLiveBox()->isChecked());
        // The file dialog has no parent widget, so it is a separate top-level window.
        QVERIFY(!p.fileDialog->parentWidget());
        // The earlier builds open the platform's own dialog.
        QCOMPARE(p.fileDialog->testOption(QFileDialog::DontUseNativeDialog),
                 !qmk::thisBuild().usesNativeFileDialogs());
    }

    // The row's grid, cell by cell: kind, text, maximum width, size policy (buttons, boxes and line edits
    // Maximum by Fixed, labels Maximum by Preferred unless the form sets none), alignment and tool tip; no
    // other cell is filled.
    void rowCells_data()
    {
        QTest::addColumn<RowCell>("cell");
        // Each row is tagged "column name", e.g. "5 CutFirst" in an exposure-less build.
        for (const RowCell &c : rowOfTheBuild())
            QTest::newRow(qPrintable(QString("%1 %2").arg(c.column).arg(c.name))) << c;
    }
    void rowCells()
    {
        QFETCH(RowCell, cell);
        SelectDataFiles p;
        // The form's fixed geometry; any change to the .ui size shows up here first.
        QCOMPARE(p.size(), QSize(1319, 29));
        QCOMPARE(p.windowTitle(), QString("SelectDataFiles"));
        auto *grid = qobject_cast<QGridLayout *>(p.layout());
        QVERIFY(grid);
        QCOMPARE(grid->spacing(), 3);
        QCOMPARE(grid->contentsMargins(), QMargins());
        const QVector<RowCell> row = rowOfTheBuild();
        // Every item of the grid is one expected cell: an extra or missing widget fails here
        // before the per-cell checks.
        QCOMPARE(grid->count(), row.size());
        // Columns run from 0 to the last cell's column, empty ones included.
        QCOMPARE(grid->columnCount(), row.last().column + 1);

        QLayoutItem *item = grid->itemAtPosition(0, cell.column);
        QVERIFY(item && item->widget());
        QWidget *w = item->widget();
        QCOMPARE(w->objectName(), cell.name);
        // A "Line" cell is a plain QFrame by class name.
        QCOMPARE(QString(w->metaObject()->className()), cell.kind == "Line" ? QString("QFrame") : cell.kind);
        // Combo boxes and lines have no text property to compare.
        if (cell.kind != "QComboBox" && cell.kind != "Line")
            QCOMPARE(w->property("text").toString(), cell.text);
        // Line edits are sized in code: the minimum holds kLongestCount. If that minimum comes to
        // more than the form's 40, the maximum rises to match it.
        if (auto *field = qobject_cast<QLineEdit *>(w)) {
            // A time or count keeps five digits however the row is squeezed; the form's maximum gives way.
            QCOMPARE(field->minimumWidth(), fieldWidthHolding(field, kLongestCount));
            QCOMPARE(field->maximumWidth(), std::max(cell.maxWidth, field->minimumWidth()));
        } else {
            // Other widgets keep the form's maximum as it is.
            QCOMPARE(w->maximumWidth(), cell.maxWidth);
        }
        QCOMPARE(w->toolTip(), cell.tip == "exposure" ? kExposureTip : QString());
        const QSizePolicy policy = w->sizePolicy();
        // Only the trailing empty label of the older row has no policy from the form; it must
        // equal a fresh QLabel's.
        if (cell.defaultPolicy) {
            QCOMPARE(policy, QLabel().sizePolicy());
        } else if (cell.kind == "QLabel") {
            QCOMPARE(policy.horizontalPolicy(), QSizePolicy::Maximum);
            QCOMPARE(policy.verticalPolicy(), QSizePolicy::Preferred);
        } else if (cell.kind != "QComboBox" && cell.kind != "Line") {
            QCOMPARE(policy.horizontalPolicy(), QSizePolicy::Maximum);
            QCOMPARE(policy.verticalPolicy(), QSizePolicy::Fixed);
        }
        // The count label is right-aligned like the fields, so the numbers line up.
        if (cell.kind == "QLineEdit" || cell.name == "Count")
            QCOMPARE(Qt::Alignment(w->property("alignment").toInt()),
                     Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        if (cell.kind == "Line") {
            auto *line = qobject_cast<QFrame *>(w);
            QCOMPARE(line->frameShape(), QFrame::VLine);
            QCOMPARE(line->frameShadow(), QFrame::Sunken);
        }
        // Every check box of the row starts checked.
        if (cell.kind == "QCheckBox")
            QVERIFY(w->property("checked").toBool());
    }

    // The row's signals and slots: the builds without the additional set-up window show no dark-area text,
    // those without exposure times take none.
    void metaMethods()
    {
        const QMetaObject &m = SelectDataFiles::staticMetaObject;
        const bool window = qmk::thisBuild().hasAdditionalSetupWindow();
        const bool exposures = qmk::thisBuild().hasExposureTimes();
        // The count covers the class's own signals, slots and invokables only: 26 shared, plus one
        // each for darkArea and setExpTimeMS, e.g. 28 in a build with both.
        QCOMPARE(m.methodCount() - m.methodOffset(), 26 + (window ? 1 : 0) + (exposures ? 1 : 0));
        QCOMPARE(m.indexOfSlot("darkArea(QRectF)") >= 0, window);
        QCOMPARE(m.indexOfSlot("setExpTimeMS(double,bool)") >= 0, exposures);
        for (const char *sig : {"setShowLatest(bool)", "newImageSelected(int)", "setEngByRef(QString)"})
            QVERIFY2(m.indexOfSlot(sig) >= 0, sig);
        for (const char *sig : {"currentIndexChanged(int)", "filesSelected(QStringList,bool)", "clear()",
                                "setDarkArea()", "clearDarkArea()"})
            QVERIFY2(m.indexOfSignal(sig) >= 0, sig);
    }

    void chosenFilesCarryTheNewOrAddChoice()
    {
        SelectDataFiles p;
        QSignalSpy spy(&p, &SelectDataFiles::filesSelected);
        // Emitting the dialog's own signal stands for a user's choice without showing the dialog.
        emit p.fileDialog->filesSelected({"a.tif", "b.tif"});
        p.ui->AddFiles->click();
        emit p.fileDialog->filesSelected({"c.tif"});
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toStringList(), QStringList({"a.tif", "b.tif"}));
        // The second argument is true while "New" is checked (the default) and false after "Add"
        // is clicked.
        QCOMPARE(spy.at(0).at(1).toBool(), true);
        QCOMPARE(spy.at(1).at(1).toBool(), false);
    }

    // The dialog's files are taken in name order with case ignored, whatever order the dialog hands
    // them over in (a keyboard selection comes in reverse).
    // The image-file dialog lists files whose names are not UTF-8 (Latin-1, from an older Windows share),
    // and hands them over under names that open the files.
    void dialogListsNamesThatAreNotUtf8()
    {
        // Installed before any name is written or listed, so the names given in bytes and those
        // the model lists go through the same conversion.
        qmk::installFileNameCodec();
        QVERIFY(QDir().mkpath("lat"));
        for (const char *name : {"lat/M\xfcller_I1_8900_00eV.tif", "lat/M\xfcller_I1_8910_00eV.tif",
                                 "lat/plain_I1_8920_00eV.tif"})
            QVERIFY(fixtures::writeFileNamedInBytes(name, "II"));
        SelectDataFiles p;
        const QString dir = QDir::current().absoluteFilePath("lat");
        p.fileDialog->setDirectory(dir);
        // The dialog's model fills its folder asynchronously, so the rows are waited for (20 s at
        // most) before they are read.
        auto *model = p.fileDialog->findChild<QFileSystemModel *>();
        QVERIFY(model);
        const QModelIndex folder = model->index(dir);
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(folder), 3, 20000);
        QStringList listed;
        for (int r = 0; r < 3; ++r)
            listed << model->fileInfo(model->index(r, 0, folder)).absoluteFilePath();
        // Opening each listed path shows that the name handed over leads back to the file on disk.
        for (const QString &path : listed)
            QVERIFY2(QFile(path).open(QIODevice::ReadOnly), qPrintable(qmk::printableName(path)));
    }

    void chosenFilesAreTakenInNameOrder_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("taken");
        QTest::newRow("descending") << QStringList{"/d/s_0003.tif", "/d/s_0002.tif", "/d/s_0001.tif"}
                                    << QStringList{"/d/s_0001.tif", "/d/s_0002.tif", "/d/s_0003.tif"};
        QTest::newRow("case ignored") << QStringList{"/d/b.tif", "/d/A.tif", "/d/a2.tif", "/d/B1.tif"}
                                      << QStringList{"/d/A.tif", "/d/a2.tif", "/d/b.tif", "/d/B1.tif"};
        // Names equal but for case keep the order in which they were chosen.
        QTest::newRow("equal but for case: as chosen")
            << QStringList{"/d/x.TIF", "/d/x.tif"} << QStringList{"/d/x.TIF", "/d/x.tif"};
    }
    void chosenFilesAreTakenInNameOrder()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, taken);
        SelectDataFiles p;
        QSignalSpy spy(&p, &SelectDataFiles::filesSelected);
        emit p.fileDialog->filesSelected(chosen);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), taken);
    }

    void buttonsForwardTheirSignals()
    {
        SelectDataFiles p;
        QSignalSpy clear(&p, &SelectDataFiles::clear);
        QSignalSpy set(&p, &SelectDataFiles::setDarkArea);
        QSignalSpy unset(&p, &SelectDataFiles::clearDarkArea);
        // One item in the list, so a Clear that emptied the row's own list would show at 1022.
        p.addFile("a.tif", 0);
        p.ui->Clear->click();
        // Label snapshot taken before the dark-area buttons are clicked.
        const QStringList texts = labelTexts(p);
        setDA(p)->click();
        QCOMPARE(set.count(), 1);
        QCOMPARE(unset.count(), 0);
        clearDA(p)->click();
        QCOMPARE(clear.count(), 1);
        QCOMPARE(p.ui->Selected->count(), 1); // the main window empties the list
        QCOMPARE(set.count(), 1);
        QCOMPARE(unset.count(), 1);
        QCOMPARE(labelTexts(p), texts); // the row itself shows no area
        p.ui->EngOfFilesSetup->click();
        QVERIFY(p.eofSetup->isVisible());
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
        p.ui->AdditionalSetup->click();
        QVERIFY(p.additionalSetup.isVisible());
#endif
    }

    void fileListAndStepping()
    {
        SelectDataFiles p;
        QSignalSpy spy(&p, &SelectDataFiles::currentIndexChanged);
        // The first file added becomes current, and its energy comes from its name: "08979_5000"
        // gives 8979.5.
        QCOMPARE(p.addFile("/d/s_08979_5000.tif", 0), 8979.5);
        QCOMPARE(p.ui->Selected->currentIndex(), 0);
        for (int k = 1; k < 5; ++k)
            p.addFile(QString("/d/s_0898%1_0000.tif").arg(k), k);
        QCOMPARE(p.ui->Count->text(), QString("5"));
        QCOMPARE(p.ui->Selected->itemData(3).toDouble(), 8983.0);
        QCOMPARE(p.ui->Selected->itemText(3), QString("/d/s_08983_0000.tif"));
        // Only that first add changed the current index; later adds leave the selection where it
        // is.
        QCOMPARE(spy.count(), 1);

        // Already at the first item: prev stays at 0 and emits nothing.
        p.prev();
        QCOMPARE(p.ui->Selected->currentIndex(), 0);
        p.select(4);
        // At the last item, next stays at 4.
        p.next();
        QCOMPARE(p.ui->Selected->currentIndex(), 4);
        p.prev();
        QCOMPARE(p.ui->Selected->currentIndex(), 3);
        // Indices outside 0 to count - 1 are ignored, so the spy's count stays at 3 (first add,
        // select(4), prev).
        p.select(5);
        p.select(-1);
        QCOMPARE(p.ui->Selected->currentIndex(), 3);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.last().at(0).toInt(), 3);

        p.clearFiles();
        QCOMPARE(p.ui->Selected->count(), 0);
        QCOMPARE(p.ui->Count->text(), QString("0"));
        // On an empty list, stepping and selecting do nothing, and the next file added becomes
        // current again at 0.
        p.next();
        p.prev();
        p.select(0);
        p.addFile("x.tif", 9);
        QCOMPARE(p.ui->Selected->currentIndex(), 0);
    }

    // A long path never widens the row: the list shows the path's end, the whole path in the tool tip.
    void longPathsShowTheirEnds()
    {
        SelectDataFiles p;
        // Shown, so that the size hint and eliding use a real layout.
        p.show();
        const QSize hint = p.sizeHint();
        const QString shortPath("/d/a.tif");
        const QString longPath("/data/beamtime/" + QString(200, QChar('x')) + "/cu_I1_8981_00eV.tif");
        p.addFile(shortPath, 0);
        QCOMPARE(shownPathEnd(p.ui->Selected), shortPath);
        QCOMPARE(p.ui->Selected->toolTip(), shortPath);
        p.addFile(longPath, 1);
        p.select(1);
        // The hint is the same as with only the short path, so the long item does not widen the
        // row.
        QCOMPARE(p.sizeHint(), hint);
        QCOMPARE(p.ui->Selected->itemText(1), longPath);
        QCOMPARE(p.ui->Selected->toolTip(), longPath);
        const QString shown = shownPathEnd(p.ui->Selected);
        // U+2026 is the ellipsis the elided text begins with, keeping the "_00eV.tif" end visible.
        QVERIFY2(shown.startsWith(QChar(0x2026)) && shown.endsWith("_00eV.tif"), qPrintable(shown));
        p.ui->Selected->grab(); // painted through the elided label without trouble
        p.clearFiles();
        // Emptying the list clears the tool tip as well.
        QCOMPARE(p.ui->Selected->toolTip(), QString());
    }

    void showLatestGatesTheIndexSignal()
    {
        SelectDataFiles p;
        p.addFile("a.tif", 0);
        p.addFile("b.tif", 1);
        QSignalSpy spy(&p, &SelectDataFiles::currentIndexChanged);
        // With Show Latest off, a change of the current item emits currentIndexChanged no more.
        p.setShowLatest(false);
        QVERIFY(!p.showLatestBox()->isChecked());
        // The builds without the additional set-up window hold the box on the row.
        QCOMPARE(p.showLatestBox()->parentWidget() == &p, !qmk::thisBuild().hasAdditionalSetupWindow());
        p.ui->Selected->setCurrentIndex(1);
        QCOMPARE(spy.count(), 0);
        // Turned back on, the next change emits again: one signal in all.
        p.setShowLatest(true);
        p.ui->Selected->setCurrentIndex(0);
        QCOMPARE(spy.count(), 1);
    }

    void optionSetters()
    {
        SelectDataFiles p;
        p.setSkip(3);
        p.setCutF(2);
        // Negative values are written as they are, with no clamping.
        p.setCutL(-1);
        QCOMPARE(p.ui->Skip->text(), QString("3"));
        QCOMPARE(p.ui->CutFirst->text(), QString("2"));
        QCOMPARE(p.ui->CutLast->text(), QString("-1"));
    }

#if QMK_HAS_EXPOSURE_TIMES
    void exposureTime_data()
    {
        QTest::addColumn<double>("ms");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        // A time that does not agree is shown on pink; an agreeing one on white. The text is the
        // value in its shortest form.
        QTest::newRow("disagreeing") << 100.0 << false << "100"
                                     << "background-color: rgb(255, 192, 192);";
        QTest::newRow("agreeing") << 0.1 << true << "0.1"
                                  << "background-color: rgb(255, 255, 255);";
    }
    void exposureTime()
    {
        QFETCH(double, ms);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QString, style);
        SelectDataFiles p;
        p.setExpTimeMS(ms, ok);
        QCOMPARE(p.ui->ExpTime->text(), text);
        QCOMPARE(p.ui->ExpTime->styleSheet(), style);
    }
#endif

    void energySourceSettersCanLeaveNoneChecked()
    {
        SelectDataFiles p;
        EOFSetup *e = p.eofSetup;
        // Passing false to the checked source leaves no source checked at all.
        p.setEngByName(false);
        QVERIFY(!e->ui->FromFileName->isChecked() && !e->ui->FromFileNum->isChecked() &&
                !e->ui->FromRefFile->isChecked());
        // With no source checked the energy is calculated: even in angle from 8000 eV, file 0.
        QCOMPARE(p.addFile("/d/s_09000_0000.tif", 0), 8000.0);
        // Calculation checks FromFileNum while no source is checked; setEngByName(true) then moves
        // the check, and setEngByCalc(false) leaves FromFileName as it is.
        p.setEngByCalc(true);
        QVERIFY(e->ui->FromFileNum->isChecked());
        p.setEngByName(true);
        QVERIFY(e->ui->FromFileName->isChecked() && !e->ui->FromFileNum->isChecked());
        p.setEngByCalc(false);
        QVERIFY(e->ui->FromFileName->isChecked());

        // The even-in-angle and even-in-energy pair follows the same rules as the sources.
        p.setEvenInDeg(false);
        QVERIFY(!e->ui->EvenInAngle->isChecked() && !e->ui->EvenInEnergy->isChecked());
        p.setEvenInEng(true);
        QVERIFY(e->ui->EvenInEnergy->isChecked());
        p.setEvenInDeg(true);
        QVERIFY(e->ui->EvenInAngle->isChecked() && !e->ui->EvenInEnergy->isChecked());
    }

    void calculationSetters()
    {
        SelectDataFiles p;
        EOFSetup *e = p.eofSetup;
        // 1.5 agrees with (9500 − 8000) / 1000: the end moved with the start and the count kept,
        // so the step was recomputed.
        p.setEngCalcEnd(9500);
        QCOMPARE(e->ui->Delta->text(), QString("1.5"));
        // A new start keeps the step and count and moves the end: 8500 + 1000 * 1.5 = 10000.
        p.setEngCalcStart(8500);
        QCOMPARE(e->ui->End->text(), QString("10000"));
        // A new count keeps start and end: (10000 − 8500) / 500 = 3.
        p.setEngCalcNum(500);
        QCOMPARE(e->ui->NumOfPoints->text(), QString("500"));
        QCOMPARE(e->ui->Delta->text(), QString("3"));
        // A new step moves the end: 8500 + 500 * 0.25 = 8625.
        p.setEngCalcDelta(0.25);
        QCOMPARE(e->ui->End->text(), QString("8625"));
        // A count of zero leaves the step at 0.25.
        p.setEngCalcNum(0);
        QCOMPARE(e->ui->Delta->text(), QString("0.25"));
    }

    void displayUnit_data()
    {
        QTest::addColumn<int>("idx");
        QTest::addColumn<int>("current");
        QTest::newRow("keV") << 1 << 1;
        QTest::newRow("deg") << 2 << 2;
        // An index past the unit list lands on 0, while a negative one leaves no unit current
        // (-1).
        QTest::newRow("beyond") << 3 << 0;
        QTest::newRow("negative") << -2 << -1;
    }
    void displayUnit()
    {
        QFETCH(int, idx);
        QFETCH(int, current);
        SelectDataFiles p;
        p.setDispUnit(idx);
        QCOMPARE(p.eofSetup->ui->DisplayUnit->currentIndex(), current);
    }

    void patternSetters()
    {
        SelectDataFiles p;
        p.setEngByNameRegExp("\\d\\d_\\d\\d\\d\\d\\d\\dKeV");
        QCOMPARE(p.eofSetup->ui->Pattern->text(), QString("\\d\\d_\\d\\d\\d\\d\\d\\dKeV"));
        // Setting the pattern does not touch the factor text, which still shows 1.
        QCOMPARE(p.eofSetup->ui->Factor->text(), QString("1")); // only finished editing updates the factor
        p.setEngByNameFactor(1000);
        // The pattern matches "09_123456KeV", and factor 1000 gives 9123.456.
        QCOMPARE(p.addFile("x_09_123456KeV.img", 0), 9123.456);
        p.setEngByNameFactor(0.0001234567);
        // The factor is shown with six significant digits: 0.0001234567 becomes "0.000123457".
        QCOMPARE(p.eofSetup->ui->Factor->text(), QString("0.000123457"));
    }

    // A name checks FromRefFile and shows in the path; a file that cannot be read leaves the list held
    // before and the path that names it; no name unchecks the source, clears the path and reads nothing.
    void referenceSetter()
    {
        writeErrPointsFile("ref.txt", "angles\n20\n30\n");
        SelectDataFiles p;
        const Ui_EngOfFilesSetup *e = p.eofSetup->ui.get();
        qmk::test::DebugCapture cap;
        // An unreadable name still checks the source, but sets no path and loads nothing; it says
        // "Can't open ref file".
        p.setEngByRef("missing.txt");
        QVERIFY(e->FromRefFile->isChecked());
        QCOMPARE(e->RefFilePath->text(), QString());
        QVERIFY(p.eofSetup->refEnergies.isEmpty());
        QVERIFY(cap.contains("Can't open ref file"));
        p.setEngByRef("ref.txt");
        QCOMPARE(e->RefFilePath->text(), QString("ref.txt"));
        QCOMPARE(p.eofSetup->refEnergies.size(), 2);
        // A later unreadable name keeps both the list read before and the path that names it.
        p.setEngByRef("missing.txt");
        QVERIFY(e->FromRefFile->isChecked());
        QCOMPARE(e->RefFilePath->text(), QString("ref.txt"));
        QCOMPARE(p.eofSetup->refEnergies.size(), 2);
        // An empty name unchecks the source and clears the path, yet keeps the two energies read
        // earlier.
        p.setEngByRef(QString());
        QVERIFY(!e->FromRefFile->isChecked());
        QVERIFY(e->RefFilePath->text().isEmpty());
        QCOMPARE(p.eofSetup->refEnergies.size(), 2);
    }

#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    void darkAreaText_data()
    {
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<QString>("text");
        // Left and top are truncated toward zero. The right edge is x + w truncated, e.g. 10.7 +
        // 5.5 = 16.2 gives 16, and 20.2 + 3.9 = 24.1 gives 24.
        QTest::newRow("fractions") << QRectF(10.7, 20.2, 5.5, 3.9) << "(10,20)-(16,24)";
        QTest::newRow("from the origin") << QRectF(3.9, 0, 10, 10.5) << "(3,0)-(13,10)";
        // -0.5 truncates to 0, and so does -1.5 + 1 = -0.5.
        QTest::newRow("negative toward zero") << QRectF(-1.5, -0.5, 1, 1) << "(-1,0)-(0,0)";
        // NaN gives 0 and 1e300 gives the int maximum; x + w is NaN + inf, which is NaN, and gives
        // 0.
        QTest::newRow("not finite") << QRectF(qQNaN(), 1e300, qInf(), 1) << "(0,2147483647)-(0,2147483647)";
    }
    void darkAreaText()
    {
        QFETCH(QRectF, area);
        QFETCH(QString, text);
        SelectDataFiles p;
        // The text before any area is set.
        QCOMPARE(p.additionalSetup.ui->DarkArea->text(), QString("(-,-)-(-,-)"));
        p.darkArea(area);
        QCOMPARE(p.additionalSetup.ui->DarkArea->text(), text);
    }
#endif

    // The title names the stack on the row's button and energy window, and on its image-file dialog in the
    // builds that title it (made before or after the title is set).
    void dataTitle_data()
    {
        QTest::addColumn<bool>("dialogFirst");
        QTest::newRow("dialog made later") << false;
        QTest::newRow("dialog made first") << true;
    }
    void dataTitle()
    {
        QFETCH(bool, dialogFirst);
        // The title a fresh dialog of this build has, for the builds that do not retitle their
        // file dialog.
        const QString untitled = SelectImgDialog(qmk::thisBuild()).windowTitle();
        SelectDataFiles p;
        // get() makes the dialog now, before the title is set; in the other row the first
        // fileDialog-> after setDataTitle makes it.
        if (dialogFirst)
            p.fileDialog.get();
        p.setDataTitle("I1 Data");
        QCOMPARE(p.ui->Select->text(), QString("I1 Data"));
        QCOMPARE(p.eofSetup->windowTitle(), QString("I1 Data"));
        QCOMPARE(p.fileDialog->windowTitle(),
                 qmk::thisBuild().titlesImageFileDialogs() ? QString("I1 Data") : untitled);
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
        QCOMPARE(p.additionalSetup.windowTitle(), QString("I1 Data"));
#endif
    }

    // The installed translation reaches the row's own texts.
    void translatedRow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("japanese");
        // The rows follow the texts that the build's row actually holds.
        if (qmk::thisBuild().hasAdditionalSetupWindow()) {
            QTest::newRow("label") << "label"
                                   << "X 軸";
            QTest::newRow("AdditionalSetup") << "AdditionalSetup"
                                             << "詳細設定";
        } else {
            QTest::newRow("label") << "label"
                                   << "エネルギー";
            QTest::newRow("ShowLatest") << "ShowLatest"
                                        << "最新表示";
            QTest::newRow("IgnoreLiveFiles") << "IgnoreLiveFiles"
                                             << "'Live' 無視";
            QTest::newRow("SetDA") << "SetDA"
                                   << "DA 設定";
            QTest::newRow("ClearDA") << "ClearDA"
                                     << "解除";
        }
        QTest::newRow("Clear") << "Clear"
                               << "クリア";
    }
    void translatedRow()
    {
        QFETCH(QString, name);
        QFETCH(QString, japanese);
        initResources();
        QTranslator translator;
        // The translation is read from the program's resources, which initResources registers
        // first.
        QVERIFY(translator.load(":Quillomark_ja_JP"));
        // Installed only while the row is built, so the texts checked are those set at
        // construction.
        QCoreApplication::installTranslator(&translator);
        SelectDataFiles p;
        QCoreApplication::removeTranslator(&translator);
        QObject *w = p.findChild<QObject *>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->property("text").toString(), japanese);
    }

    // The road of a stack: files chosen, loaded on a real loader thread, listed with their energies.
    void loadsThroughARealLoader()
    {
        // With skip 2 and cut-first 1, the files read are 1, 3 and 5 of these six.
        const QStringList files = writeStack(6);
        QCOMPARE(files.size(), 6);
        SelectDataFiles p;
        LoadTiff loader;
        QThread thread;
        loader.moveToThread(&thread);
        thread.start();
        QVector<TiffData *> images;
        // Runs in the test's thread, with p as context. Each image is owned from here on and freed
        // at 1372; its energy comes from its name, and each one is made current as it arrives.
        connect(&loader, &LoadTiff::loaded, &p, [&](LoadedImage image, int fNo) {
            TiffData *d = image.take().release();
            d->energy = p.addFile(d->fileName, fNo);
            images.append(d);
            p.select(p.ui->Selected->count() - 1);
        });
        QSignalSpy finished(&loader, &LoadTiff::finishLoadFiles);
        QSignalSpy shown(&p, &SelectDataFiles::currentIndexChanged);
        // With the loader as context, this runs in the loader's thread, and the request takes the
        // row's settings as they stand then.
        connect(&p, &SelectDataFiles::filesSelected, &loader, [&](QStringList chosen, bool) {
            QVERIFY(queueLoad(&loader, chosen, p.ignoreLiveBox()->isChecked(), p.ui->Skip->text().toInt(),
                              p.ui->CutFirst->text().toInt(), p.ui->CutLast->text().toInt()));
        });
        p.setSkip(2);
        p.setCutF(1);
        emit p.fileDialog->filesSelected(files);
        // The spy counts in the loader's thread: the end may come before a wait would start.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        // The queued images may reach this thread after the finish signal.
        QTRY_COMPARE_WITH_TIMEOUT(images.size(), 3, 60000);
        // Stopping the thread first means no image can arrive during the checks, and the loader is
        // not destroyed while its thread still runs.
        thread.quit();
        thread.wait();

        QCOMPARE(p.ui->Count->text(), QString("3"));
        QCOMPARE(images.size(), 3);
        // From the names of files 1, 3 and 5: "08980_0025" gives 8980.0025, and so on.
        const double expected[] = {8980.0025, 8982.0075, 8984.0125};
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(p.ui->Selected->itemText(k), files[1 + 2 * k]);
            QCOMPARE(p.ui->Selected->itemData(k).toDouble(), expected[k]);
            QCOMPARE(images[k]->energy, expected[k]);
            QCOMPARE(images[k]->pixelAt(0, 0), 100.0 * (1 + 2 * k));
        }
        QCOMPARE(p.ui->Selected->currentIndex(), 2);
        // The first add makes item 0 current, and each later select moves it on: three signals in
        // all.
        QCOMPARE(shown.count(), 3);
        deleteTiffDataList(images);
    }

#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    void additionalSetupWithoutConfiguredFile()
    {
        // A default configuration names no list file.
        GlobalCfg = Cfg();
        qmk::test::DebugCapture cap;
        SelectDataFilesAdditionalSetup s;
        QCOMPARE(cap.lines(), QStringList()); // no list configured: nothing to open, nothing said
        QCOMPARE(s.windowTitle(), QString("Select Data Files Additional Setup"));
        QVERIFY(s.ui->ShowLatest->isChecked());
        QVERIFY(s.ui->IgnoreLiveFiles->isChecked());
        QCOMPARE(s.ui->IgnoreLiveFiles->text(), QString("Ignore  'Live' file"));
        // The box starts checked, yet use stays false while no points are held.
        QVERIFY(s.ui->UseErrPs->isChecked());
        QVERIFY(s.ui->ErrPsFile->text().isEmpty());
        QVERIFY(s.errPoints.points.isEmpty());
        QVERIFY(!s.errPoints.use);
        QVERIFY(s.errPsFileDialog->testOption(QFileDialog::DontUseNativeDialog));
    }

    void additionalSetupReadsTheConfiguredFileInAnyCase()
    {
        writeErrPointsFile("bad.txt", "# Size 100 100\n5 5\n7 8 # hot\n");
        GlobalCfg = Cfg();
        // Names "bad.txt" as the list file, which the window reads when it is built.
        GlobalCfg.add("errpoints", "bad.txt", " bad.txt", QString());
        SelectDataFilesAdditionalSetup s;
        QCOMPARE(s.errPoints.points, QVector<QPoint>({QPoint(5, 5), QPoint(7, 8)}));
        QVERIFY(s.errPoints.use);
        QCOMPARE(s.ui->ErrPsFile->text(), QString("bad.txt"));
        // The entry is marked as used once the window has read it.
        QCOMPARE(GlobalCfg.used.at(0), char(1));
        // Reset at once, so that no later test sees this entry.
        GlobalCfg = Cfg();

        // The box switches use on and off but keeps the points it holds.
        s.ui->UseErrPs->setChecked(false);
        QVERIFY(!s.errPoints.use);
        QCOMPARE(s.errPoints.points.size(), 2);
        s.ui->UseErrPs->setChecked(true);
        QVERIFY(s.errPoints.use);

        // A file chosen while the box is off loads without being put in use.
        s.ui->UseErrPs->setChecked(false);
        writeErrPointsFile("bad2.txt", "# Size 10 10\n1 2\n");
        s.errPsDefSelected("bad2.txt");
        QCOMPARE(s.errPoints.points.size(), 1);
        QVERIFY(!s.errPoints.use);

        qmk::test::DebugCapture cap;
        // An unreadable file clears the path, the points and the use flag.
        s.errPsDefSelected("missing.txt");
        QVERIFY(s.ui->ErrPsFile->text().isEmpty());
        QVERIFY(s.errPoints.points.isEmpty());
        QVERIFY(!s.errPoints.use);
    }

    // Reloading the row's list while its loader reads images with it is safe (the loader works on a copy).
    void reloadingTheListDuringALoad()
    {
        QStringList files = writeStack(4);
        // Doubled four times: 4 * 16 = 64 files, which makes the load long enough to overlap the
        // reloads.
        for (int k = 0; k < 4; ++k)
            files += files;
        writeErrPointsFile("bad.txt", "# Size 4 3\n1 1\n2 2\n");
        SelectDataFiles p;
        p.additionalSetup.errPsDefSelected("bad.txt");
        LoadTiff loader;
        QThread thread;
        loader.moveToThread(&thread);
        thread.start();
        int count = 0;
        connect(&loader, &LoadTiff::loaded, &p, [&](LoadedImage, int) { ++count; });
        QSignalSpy finished(&loader, &LoadTiff::finishLoadFiles);
        // Called by name with ignoreLive true, skip 1 and no cuts. The loader gets a pointer to
        // the row's own list, the one reloaded below.
        QMetaObject::invokeMethod(&loader, "loadTiffs", Qt::QueuedConnection, Q_ARG(QStringList, files),
                                  Q_ARG(bool, true), Q_ARG(int, 1), Q_ARG(int, 0), Q_ARG(int, 0),
                                  Q_ARG(ErrPoints *, &p.additionalSetup.errPoints));
        // Reloads and toggles the list over and over until the finish arrives; processEvents lets
        // the queued images be delivered meanwhile.
        while (finished.isEmpty()) {
            p.additionalSetup.errPsDefSelected("bad.txt");
            p.additionalSetup.ui->UseErrPs->toggle();
            QCoreApplication::processEvents();
        }
        // The spy hears the end in the loader thread; the queued images arrive here after it.
        QTRY_COMPARE_WITH_TIMEOUT(count, files.size(), 60000);
        thread.quit();
        thread.wait();
    }
#endif
};

QMK_TEST_MAIN(TestSelectDataFiles)
#include "tst_selectdatafiles.moc"

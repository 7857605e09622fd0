/*
 * Tests for the two file dialogs and the XAFS file picker. Each slot builds its own objects and
 * checks their settings, widget states and signals without opening a native dialog.
 * EShiftMapDialog and SelectImgDialog take their start folder from the global DataRoot when they
 * are built, so the slots set DataRoot first. XafsFileSelect is driven through its slots and read
 * through its generated ui members.
 */
#include "tests/support/testsupport.h"

#include "core/globals.h"
#include "display/eshiftmapdialog.h"
#include "display/xafsfileselect.h"
#include "images/selectimgdialog.h"
#include "ui_XafsFileSelect.h"

#include <QDir>
#include <QSignalSpy>

// The spectrum-file picker and the two file dialogs: their set-up and signals (no native dialog is opened).
class TestFilePickers : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void eShiftMapDialogSetUp()
    {
        QDir().mkdir("maps");
        DataRoot = QDir::current().absoluteFilePath("maps");
        // The dialog reads DataRoot only when it is built, so the folder must be set before this
        // line.
        EShiftMapDialog d("Load E Map", nullptr);
        QCOMPARE(d.windowTitle(), QString("Load E Map"));
        QCOMPARE(d.nameFilters(), QStringList({"Energy Distribution Map File (*.emp)", "Any Files (* *.*)"}));
        QCOMPARE(d.fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(d.acceptMode(), QFileDialog::AcceptOpen);
        // Unlike the current build's image dialog, this one keeps the platform dialog.
        QVERIFY(!d.testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(d.directory().absolutePath(), DataRoot);

        // A later change of DataRoot does not move a dialog already built.
        const QString first = DataRoot;
        QDir().mkdir("other");
        DataRoot = QDir::current().absoluteFilePath("other");
        QCOMPARE(d.directory().absolutePath(), first);
        // A dialog built after the change opens in the new folder.
        EShiftMapDialog d2("x", nullptr);
        QCOMPARE(d2.directory().absolutePath(), DataRoot);
    }

    // The current build uses the toolkit's dialog, the earlier builds the platform's.
    void selectImgDialogSetUp_data()
    {
        QTest::addColumn<qmk::Build>("build");
        QTest::addColumn<bool>("native");
        // One row per build, named by its program; a native dialog is expected for every build
        // except the current one.
        for (qmk::Build b : qmk::kAllBuilds)
            QTest::newRow(b.programName()) << b << !b.isCurrent();
    }
    void selectImgDialogSetUp()
    {
        QFETCH(qmk::Build, build);
        QFETCH(bool, native);
        DataRoot = QDir::currentPath();
        SelectImgDialog d(build);
        QVERIFY(!d.parentWidget());
        QCOMPARE(d.testOption(QFileDialog::DontUseNativeDialog), !native);
        QCOMPARE(d.fileMode(), QFileDialog::ExistingFiles);
        QCOMPARE(d.acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(d.nameFilters(), QStringList({"VKDN Files, IMG Files, Tiff Files (*.dat *.img *.tif *.tiff)",
                                               "Any Files (* *.*)"}));
        QCOMPARE(d.directory().absolutePath(), DataRoot);
        if (native)
            return; // a platform dialog is never opened by a test
        d.show();
        QVERIFY(d.isVisible());
        d.hide();
    }

    void freshPicker()
    {
        DataRoot = QDir::currentPath();
        XafsFileSelect p;
        QCOMPARE(p.windowTitle(), QString("XAFS File Select"));
        // The Use box starts hidden but ticked.
        QVERIFY(p.ui->Use->isHidden());
        QVERIFY(p.ui->Use->isChecked());
        QVERIFY(p.ui->Selected->text().isEmpty());
        QVERIFY(p.ui->Selected->isReadOnly());
        QVERIFY(!p.isSelected());
        // findChild looks only among the picker's children, so finding no QFileDialog shows the
        // dialog is not parented to the picker.
        auto *dialog = p.findChild<QFileDialog *>();
        QVERIFY(!dialog); // the dialog has no parent
    }

    void loadAndFileSelectedReportEveryName()
    {
        XafsFileSelect p;
        QSignalSpy spy(&p, &XafsFileSelect::newFile);
        // Loading the same name twice emits newFile twice, since nothing filters repeats.
        // fileSelected emits it as well, which gives three signals.
        p.load("a.dat");
        p.load("a.dat");
        p.fileSelected("b.dat");
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(1).at(0).toString(), QString("a.dat"));
        QCOMPARE(spy.at(2).at(0).toString(), QString("b.dat"));
        QCOMPARE(p.ui->Selected->text(), QString("b.dat"));
        QVERIFY(p.isSelected());
    }

    void clearKeepsTheSelectedState()
    {
        XafsFileSelect p;
        p.load("ref.dat");
        QSignalSpy spy(&p, &XafsFileSelect::cleared);
        // Clear empties the text and emits cleared but leaves isSelected true; calling clear()
        // directly emits cleared again.
        p.ui->Clear->click();
        QCOMPARE(spy.count(), 1);
        QVERIFY(p.ui->Selected->text().isEmpty());
        QVERIFY(p.isSelected());
        p.clear();
        QCOMPARE(spy.count(), 2);
    }

    void useBoxAndWidths()
    {
        XafsFileSelect p;
        QSignalSpy spy(&p, &XafsFileSelect::changedUse);
        // changedUse fires only on a real change: the second setUse(false) finds the box already
        // unticked and stays silent.
        p.setUse(false);
        p.setUse(false);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        p.showUse(true);
        QVERIFY(!p.ui->Use->isHidden());
        p.showUse(false);
        QVERIFY(p.ui->Use->isHidden());
        // The two setters cap the maximum widths of the Select and Clear buttons independently.
        p.setMaxSelectBW(50);
        p.setMaxClearBW(40);
        QCOMPARE(p.ui->Select->maximumWidth(), 50);
        QCOMPARE(p.ui->Clear->maximumWidth(), 40);
    }
};

QMK_TEST_MAIN(TestFilePickers)
#include "tst_filepickers.moc"

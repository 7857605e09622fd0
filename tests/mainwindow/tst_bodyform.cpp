/*
 * Builds the form generated from the Body layout on a bare QMainWindow and checks it: which named
 * children were promoted to custom classes, the window's title and menu bar, the tool box and
 * combo box contents, and that each radio-button group keeps exactly one button checked. Each test
 * sets up its own window, so no state passes between tests.
 */
#include "tests/support/testsupport.h"

#include "ui_Body.h"

#include <QMainWindow>

class TestBodyForm : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // The main window reaches these through their own classes' members: the promotion must hold.
    void promotedWidgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        QTest::newRow("dispA") << "dispA" << "ImgDispA";
        QTest::newRow("VCross") << "VCross" << "CrossSView";
        QTest::newRow("HCross") << "HCross" << "CrossSView";
        QTest::newRow("CBar") << "CBar" << "ColorBar";
        QTest::newRow("CBarAll") << "CBarAll" << "VPushButton";
        QTest::newRow("SelectI1Files") << "SelectI1Files" << "SelectDataFiles";
        QTest::newRow("SelectI0Files") << "SelectI0Files" << "SelectDataFiles";
        QTest::newRow("TotalI0ofI1XAFS") << "TotalI0ofI1XAFS" << "XafsFileSelect";
        QTest::newRow("TotalI0ofI0XAFS") << "TotalI0ofI0XAFS" << "XafsFileSelect";
    }
    void promotedWidgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, cls);
        QMainWindow w;
        Ui::Body ui;
        ui.setupUi(&w);
        // findChild searches all descendants by object name; a null result fails with the missing
        // name as the message.
        QWidget *child = w.findChild<QWidget *>(name);
        QVERIFY2(child, qPrintable(name));
        // className() reports the most-derived class, so a widget left as its base class fails
        // here.
        QCOMPARE(QString(child->metaObject()->className()), cls);
        // Exactly one child may carry the name, so findChild cannot have picked one duplicate
        // among several.
        QCOMPARE(w.findChildren<QWidget *>(name).size(), 1);
    }

    void windowShell()
    {
        QMainWindow w;
        Ui::Body ui;
        ui.setupUi(&w);
        QCOMPARE(w.objectName(), QString("Body"));
        QCOMPARE(w.windowTitle(), QString("Tarrowind"));
        QCOMPARE(w.centralWidget(), ui.centralwidget);
        QCOMPARE(w.menuBar(), static_cast<QMenuBar *>(ui.menubar));
        QVERIFY(ui.menubar->actions().isEmpty());
        // The vertical button carries its caption in its text holder; the plain text stays empty.
        QCOMPARE(ui.CBarAll->text(), QString("B"));
        // QAbstractButton::text() is not virtual, so the cast calls the base accessor rather than
        // the derived class's own text().
        QVERIFY(static_cast<QPushButton *>(ui.CBarAll)->text().isEmpty());
        QVERIFY(ui.ImgNo->isReadOnly());
        QCOMPARE(ui.ToolBox->count(), 4);
        QCOMPARE(ui.ToolBox->currentIndex(), 0);
        QCOMPARE(ui.ToolBox->itemText(0), QString("Save Img/Data"));
        // Four items whose last, at index 3, reads "L3".
        QCOMPARE(ui.SuggestingEdge->count(), 4);
        QCOMPARE(ui.SuggestingEdge->currentIndex(), 0);
        QCOMPARE(ui.SuggestingEdge->itemText(3), QString("L3"));
    }

    // One display button is checked at start and user clicks never leave none or two checked.
    void displayButtonsExclusive()
    {
        QMainWindow w;
        Ui::Body ui;
        ui.setupUi(&w);
        const QList<QRadioButton *> group{ui.ShowData, ui.ShowI0, ui.ShowShiftMap, ui.ShowResAnalysis};
        const auto checkedOnes = [&group]() {
            QList<QRadioButton *> on;
            for (QRadioButton *b : group) {
                if (b->isChecked())
                    on.append(b);
            }
            return on;
        };
        QCOMPARE(checkedOnes(), QList<QRadioButton *>{ui.ShowData});
        // ShowShiftMap is clicked twice: a second click on an already-checked radio button in an
        // exclusive group must leave it checked, not clear it.
        for (QRadioButton *b : {ui.ShowShiftMap, ui.ShowShiftMap, ui.ShowI0, ui.ShowResAnalysis, ui.ShowData}) {
            b->click();
            QCOMPARE(checkedOnes(), QList<QRadioButton *>{b});
        }
    }

    void spectraFileFormExclusive()
    {
        QMainWindow w;
        Ui::Body ui;
        ui.setupUi(&w);
        // Normalised XAFS is the starting choice; a click on SaveAsRaw must clear it and leave the
        // raw XAFS option unchecked.
        QVERIFY(ui.SaveAsNormalizedXAFS->isChecked());
        QVERIFY(!ui.SaveAsRawXAFS->isChecked());
        QVERIFY(!ui.SaveAsRaw->isChecked());
        ui.SaveAsRaw->click();
        QVERIFY(ui.SaveAsRaw->isChecked());
        QVERIFY(!ui.SaveAsNormalizedXAFS->isChecked());
        QVERIFY(!ui.SaveAsRawXAFS->isChecked());
    }
};

QMK_TEST_MAIN(TestBodyForm)
#include "tst_bodyform.moc"

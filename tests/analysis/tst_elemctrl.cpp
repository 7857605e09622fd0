/*
 * Tests ElemCtrl, one row of the element table. It checks the row's default texts and numbers and
 * how the StdRatio field reads typed text. It checks how showResult formats numbers into the
 * fields, and what settings() reads from the fields. Last come the static settingsOf and
 * showResults. settingsOf numbers the rows by their place in the list, and showResults sends each
 * entry of a result to the row its rows list names.
 */
#include "analysis/elemctrl.h"

#include "tests/support/testsupport.h"
#include "ui_ElemCtrl.h"

class TestElemCtrl : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void newRow();
    void stdRatioField_data();
    void stdRatioField();
    void showsResults_data();
    void showsResults();
    void settingsForRequest();
    void resultsGoToTheirRows();
};

void TestElemCtrl::newRow()
{
    ElemCtrl row;
    QCOMPARE(row.windowTitle(), QString("Frame"));
    QCOMPARE(row.ui->Name->text(), QString("H"));
    QCOMPARE(row.ui->No->text(), QString("1"));
    QCOMPARE(row.ui->Eng->text(), QString("0.0"));
    QCOMPARE(row.ui->PrePostDE->text(), QString("20"));
    QCOMPARE(row.ui->ThDMut->text(), QString("0.1"));
    QCOMPARE(row.ui->ROIs->text(), QString("7000"));
    QCOMPARE(row.ui->ROIe->text(), QString("7005"));
    QVERIFY(row.ui->NoNeg->isChecked());
    QVERIFY(row.ui->Use->isChecked());
    QVERIFY(row.ui->Name->isReadOnly() && row.ui->DMuT->isReadOnly() && !row.ui->DE->isReadOnly());
    QCOMPARE(row.ui->MainTarget->text(), QString("Target"));
    QCOMPARE(
        row.ui->ThDMut->toolTip(),
        QString("<html><head/><body><p>Threshold value of the dmut.</p><p>When the dmut is less than the "
                "Threshold, most of the values (ROI, dmut,...) is set at BG Val.</p></body></html>"));
    QCOMPARE(row.ui->Eng->styleSheet(),
             QString("background-color: rgb(255, 255, 231);\nbackground-color: rgb(255, 255, 255);"));
    QCOMPARE(row.z, 0);
    QCOMPARE(row.edgeIndex, 0);
    QCOMPARE(row.dmut, 0.0);
    QCOMPARE(row.ratio, 1.0);
    QCOMPARE(row.stdRatio, 1.0);
    const QStringList names{"Elem Ctrl 0",  "Elem Ctrl N",   "Elem Ctrl MP",  "Elem Ctrl MM",
                            "Elem Ctrl DE", "Elem Ctrl ROI", "Elem Ctrl NROI"};
    // map() gives null for an index outside 0 .. kMaps - 1 instead of failing.
    for (int i = 0; i < ElemCtrl::kMaps; ++i)
        QCOMPARE(row.map(i)->name, names[i]);
    QVERIFY(!row.map(-1) && !row.map(7));
}

void TestElemCtrl::stdRatioField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("value");
    // The field is rewritten in a short form, while stdRatio keeps the full parsed value:
    // "0.50000001" shows "0.5" yet stores 0.50000001. Text that is not a finite number shows "0"
    // and stores 0.
    QTest::newRow("rounded display") << "0.50000001"
                                     << "0.5" << 0.50000001;
    QTest::newRow("not a number") << "abc"
                                  << "0" << 0.0;
    QTest::newRow("not finite") << "inf"
                                << "0" << 0.0;
    QTest::newRow("plain") << "2.25"
                           << "2.25" << 2.25;
}

void TestElemCtrl::stdRatioField()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(double, value);
    ElemCtrl row;
    row.ui->StdRatio->setText(typed);
    // setText does not send editingFinished; the row reacts only to that signal, so the test sends
    // it by hand.
    emit row.ui->StdRatio->editingFinished();
    QCOMPARE(row.ui->StdRatio->text(), shown);
    QCOMPARE(row.stdRatio, value);
}

void TestElemCtrl::showsResults_data()
{
    QTest::addColumn<double>("roi");
    QTest::addColumn<QString>("shown");
    // ROI and NROI texts are cut to their first five characters, not rounded. So 0.123456 gives
    // "0.123", and 1.2e-05 is cut inside its exponent to "1.2e-".
    QTest::newRow("cut to five") << 0.123456 << "0.123";
    QTest::newRow("short") << -12.5 << "-12.5";
    QTest::newRow("small negative") << -0.000123 << "-0.00";
    QTest::newRow("exponent cut") << 1.2e-05 << "1.2e-";
    QTest::newRow("small positive") << 0.000123456 << "0.000";
}

void TestElemCtrl::showsResults()
{
    QFETCH(double, roi);
    QFETCH(QString, shown);
    ElemCtrl row;
    // Arguments in order: dmut, ratio, mu+, mu-, DE, ROI, NROI. Ratio is not cut: 0.123456789 is
    // shown as "0.123457".
    row.showResult(0.8, 0.123456789, 1.3, 0.5, -0.25, roi, roi);
    QCOMPARE(row.ui->ROI->text(), shown);
    QCOMPARE(row.ui->NROI->text(), shown);
    QCOMPARE(row.ui->DMuT->text(), QString("0.8"));
    QCOMPARE(row.ui->Ratio->text(), QString("0.123457"));
    QCOMPARE(row.ui->DE->text(), QString("-0.25"));
    QCOMPARE(row.dmut, 0.8);
    QCOMPARE(row.ratio, 0.123456789);
    QCOMPARE(row.mutPlus, 1.3);
    QCOMPARE(row.mutMinus, 0.5);
}

void TestElemCtrl::settingsForRequest()
{
    ElemCtrl row;
    row.ui->Eng->setText("8979");
    row.ui->PrePostDE->setText("15");
    row.ui->ROIs->setText("9000");
    // A field that does not parse is read as 0, as roiEnd shows below.
    row.ui->ROIe->setText("x");
    row.ui->ThDMut->setText("0.05");
    row.ui->NoNeg->setChecked(false);
    // The row index comes from the argument, not from the No field, which still holds "1".
    const qmk::ElemRowSettings s = row.settings(3);
    QCOMPARE(s.row, 3);
    QCOMPARE(s.e0, 8979.0);
    QCOMPARE(s.dE, 15.0);
    QCOMPARE(s.roiStart, 9000.0);
    QCOMPARE(s.roiEnd, 0.0);
    QCOMPARE(s.thDMut, 0.05);
    QVERIFY(!s.noNeg);
    // Th is shown but read by nothing.
    row.ui->Th->setText("99");
    const qmk::ElemRowSettings again = row.settings(3);
    QCOMPARE(again.thDMut, s.thDMut);
    QCOMPARE(again.e0, s.e0);
}

void TestElemCtrl::resultsGoToTheirRows()
{
    ElemCtrl r0, r1;
    r0.ui->Eng->setText("7112");
    r1.ui->Eng->setText("8979");
    const QVector<qmk::ElemRowSettings> s = ElemCtrl::settingsOf({&r0, &r1});
    QCOMPARE(s.size(), 2);
    QCOMPARE(s[1].row, 1);
    QCOMPARE(s[1].e0, 8979.0);

    ElemsResult res;
    qmk::ElemsOutcome &v = res.values;
    // Entry i belongs to row rows[i]. Entry 0 fills r1, and entry 1 names row 5, which does not
    // exist, so it is skipped. Row 0 appears nowhere and keeps its defaults.
    v.rows = {1, 5};
    v.dMut0 = {0.3, 9};
    v.dMutN = {0.5, 9};
    v.mutPlus = {1.2, 9};
    v.mutMinus = {0.9, 9};
    v.edgeShift = {-1, 9};
    v.roi = {0.2, 9};
    v.nroi = {0.6666666, 9};
    ElemCtrl::showResults({&r0, &r1}, res);
    QCOMPARE(r1.ui->DMuT->text(), QString("0.3"));
    // ratio is taken from dMutN, 0.5 here, and not from dMut0.
    QCOMPARE(r1.ratio, 0.5);
    QCOMPARE(r1.ui->NROI->text(), QString("0.666"));
    QCOMPARE(r0.ui->DMuT->text(), QString("0.0")); // not in the result
    // A result whose lists are short leaves the rows as they are.
    v.dMut0 = {0.7};
    v.nroi.clear();
    ElemCtrl::showResults({&r0, &r1}, res);
    QCOMPARE(r1.ui->DMuT->text(), QString("0.3"));
}

QMK_TEST_MAIN(TestElemCtrl)
#include "tst_elemctrl.moc"

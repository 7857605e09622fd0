/*
 * Tests for the save-data configuration panel. They check its defaults, the switch between TIFF
 * and text output with the frame of options that each one enables, and the texts of the TIFF scale
 * fields. They also check the separator and layout choices, which form two pairs, each exclusive
 * on its own.
 */
#include "tests/support/testsupport.h"

#include "display/savedatacfg.h"
#include "ui_SaveDataCfg.h"

class TestSaveDataCfg : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void freshPanelHasTheDefaults()
    {
        SaveDataCfg p;
        QCOMPARE(p.windowTitle(), QString("Save Data Configuration"));
        QVERIFY(p.ui->SaveAsTiff->isChecked());
        QVERIFY(!p.ui->SaveAsTextData->isChecked());
        QVERIFY(p.ui->TiffFixedScale->isChecked());
        QCOMPARE(p.ui->TiffScaleMin->text(), QString("0"));
        QCOMPARE(p.ui->TiffScaleMax->text(), QString("10"));
        QVERIFY(p.ui->TiffAsAnalyzed->isChecked());
        QVERIFY(p.ui->DataCommaSeparated->isChecked());
        QVERIFY(!p.ui->DataSpaceSeparated->isChecked());
        QVERIFY(p.ui->DataXYVal->isChecked());
        QVERIFY(!p.ui->DataValValVal->isChecked());
        // Only the frame of the chosen output is enabled: TIFF is the default, so its frame is on
        // and the text frame off.
        QVERIFY(p.ui->TiffCfg->isEnabled());
        QVERIFY(!p.ui->TextCfg->isEnabled());
    }

    void saveAsSwitchesTheOptionFrames()
    {
        SaveDataCfg p;
        // Choosing text unticks TIFF and swaps which frame is enabled; choosing TIFF again swaps
        // them back.
        p.setSaveAsText();
        QVERIFY(!p.ui->SaveAsTiff->isChecked());
        QVERIFY(!p.ui->TiffCfg->isEnabled());
        QVERIFY(p.ui->TextCfg->isEnabled());
        p.setSaveAsTiff();
        QVERIFY(!p.ui->SaveAsTextData->isChecked());
        QVERIFY(p.ui->TiffCfg->isEnabled());
        QVERIFY(!p.ui->TextCfg->isEnabled());
    }

    void scaleTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // The expected texts follow six-significant-digit 'g' style: 65535.5 fits and stays as it
        // is, while ten million needs an exponent.
        QTest::newRow("fraction") << 65535.5 << "65535.5";
        QTest::newRow("ten million") << 1e7 << "1e+07";
        QTest::newRow("negative") << -0.25 << "-0.25";
    }
    void scaleTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        SaveDataCfg p;
        // Both fields take the same value here, so min and max are not checked against each other.
        p.setSaveTiffScaleMax(value);
        p.setSaveTiffScaleMin(value);
        QCOMPARE(p.ui->TiffScaleMax->text(), text);
        QCOMPARE(p.ui->TiffScaleMin->text(), text);
    }

    void textPairsAreExclusiveEachOnItsOwn()
    {
        SaveDataCfg p;
        // Switching the separator leaves the layout pair as it was, and switching the layout
        // leaves the separator.
        p.setSaveTextAsSSV();
        QVERIFY(!p.ui->DataCommaSeparated->isChecked());
        QVERIFY(p.ui->DataSpaceSeparated->isChecked());
        QVERIFY(p.ui->DataXYVal->isChecked());
        p.setSaveTextAsValValVal();
        QVERIFY(!p.ui->DataXYVal->isChecked());
        QVERIFY(p.ui->DataSpaceSeparated->isChecked());
        p.setSaveTextAsCSV();
        p.setSaveTextAsXYVal();
        QVERIFY(p.ui->DataCommaSeparated->isChecked() && p.ui->DataXYVal->isChecked());
        QVERIFY(!p.ui->DataSpaceSeparated->isChecked() && !p.ui->DataValValVal->isChecked());
    }

    void checkBoxSetters()
    {
        SaveDataCfg p;
        // The check-box setters tick or untick their boxes directly, in either direction.
        p.setSaveTiffScaleFixed(false);
        p.setSaveTiffAsAnalyzed(false);
        QVERIFY(!p.ui->TiffFixedScale->isChecked());
        QVERIFY(!p.ui->TiffAsAnalyzed->isChecked());
        p.setSaveTiffScaleFixed(true);
        QVERIFY(p.ui->TiffFixedScale->isChecked());
    }
};

QMK_TEST_MAIN(TestSaveDataCfg)
#include "tst_savedatacfg.moc"

#include "tests/support/testsupport.h"

#include "display/savedatacfg.h"

class TestSaveDataCfg : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void freshPanelHasTheDefaults()
    {
        SaveDataCfg p;
        QCOMPARE(p.windowTitle(), QString("Save Data Configuration"));
        QVERIFY(p.SaveAsTiff->isChecked());
        QVERIFY(!p.SaveAsTextData->isChecked());
        QVERIFY(p.TiffFixedScale->isChecked());
        QCOMPARE(p.TiffScaleMin->text(), QString("0"));
        QCOMPARE(p.TiffScaleMax->text(), QString("10"));
        QVERIFY(p.TiffAsAnalyzed->isChecked());
        QVERIFY(p.DataCommaSeparated->isChecked());
        QVERIFY(!p.DataSpaceSeparated->isChecked());
        QVERIFY(p.DataXYVal->isChecked());
        QVERIFY(!p.DataValValVal->isChecked());
        QVERIFY(p.TiffCfg->isEnabled());
        QVERIFY(!p.TextCfg->isEnabled());
    }

    void saveAsSwitchesTheOptionFrames()
    {
        SaveDataCfg p;
        p.setSaveAsText();
        QVERIFY(!p.SaveAsTiff->isChecked());
        QVERIFY(!p.TiffCfg->isEnabled());
        QVERIFY(p.TextCfg->isEnabled());
        p.setSaveAsTiff();
        QVERIFY(!p.SaveAsTextData->isChecked());
        QVERIFY(p.TiffCfg->isEnabled());
        QVERIFY(!p.TextCfg->isEnabled());
    }

    void scaleTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("fraction") << 65535.5 << "65535.5";
        QTest::newRow("ten million") << 1e7 << "1e+07";
        QTest::newRow("negative") << -0.25 << "-0.25";
    }
    void scaleTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        SaveDataCfg p;
        p.setSaveTiffScaleMax(value);
        p.setSaveTiffScaleMin(value);
        QCOMPARE(p.TiffScaleMax->text(), text);
        QCOMPARE(p.TiffScaleMin->text(), text);
    }

    void textPairsAreExclusiveEachOnItsOwn()
    {
        SaveDataCfg p;
        p.setSaveTextAsSSV();
        QVERIFY(!p.DataCommaSeparated->isChecked());
        QVERIFY(p.DataSpaceSeparated->isChecked());
        QVERIFY(p.DataXYVal->isChecked());
        p.setSaveTextAsValValVal();
        QVERIFY(!p.DataXYVal->isChecked());
        QVERIFY(p.DataSpaceSeparated->isChecked());
        p.setSaveTextAsCSV();
        p.setSaveTextAsXYVal();
        QVERIFY(p.DataCommaSeparated->isChecked() && p.DataXYVal->isChecked());
        QVERIFY(!p.DataSpaceSeparated->isChecked() && !p.DataValValVal->isChecked());
    }

    void checkBoxSetters()
    {
        SaveDataCfg p;
        p.setSaveTiffScaleFixed(false);
        p.setSaveTiffAsAnalyzed(false);
        QVERIFY(!p.TiffFixedScale->isChecked());
        QVERIFY(!p.TiffAsAnalyzed->isChecked());
        p.setSaveTiffScaleFixed(true);
        QVERIFY(p.TiffFixedScale->isChecked());
    }
};

QMK_TEST_MAIN(TestSaveDataCfg)
#include "tst_savedatacfg.moc"

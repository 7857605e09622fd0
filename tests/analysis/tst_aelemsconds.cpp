/*
 * Checks the element-background form: the texts and field values it opens with, and how values()
 * turns the texts of its four analysis fields into an ElemBackground. The data-driven test writes
 * one row's texts into the fields, reads values() and compares dMut, dE, roi and nroi in that
 * order. A text that is not a finite number, or that overflows a double, reads as 0 in every
 * field, including ROI and NROI, whose fields open at -1.
 */
#include "analysis/aelemsconds.h"

#include "tests/support/testsupport.h"
#include "ui_AElemsConds.h"

class TestAElemsConds : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void formDefaults();
    void valuesFromFields_data();
    void valuesFromFields();
};

void TestAElemsConds::formDefaults()
{
    AElemsConds c;
    QCOMPARE(c.windowTitle(), QString("Analyze Elems Conditions"));
    QCOMPARE(c.ui->label_12->text(), QString("BG Values : "));
    QCOMPARE(c.ui->label_14->text(), QString("dmut-Ratio"));
    const QStringList texts{c.ui->BGVDMut->text(), c.ui->BGVDMutR->text(), c.ui->BGVDE->text(),
                            c.ui->BGVROI->text(), c.ui->BGVNROI->text()};
    // The order is DMut, DMutR, DE, ROI, NROI: only the two ROI fields open at -1, and values()
    // returns those defaults unchanged.
    QCOMPARE(texts, (QStringList{"0", "0", "0", "-1", "-1"}));
    QVERIFY(c.ui->BGVROI->alignment() & Qt::AlignRight);
    const qmk::ElemBackground bg = c.values();
    QCOMPARE(bg.dMut, 0.0);
    QCOMPARE(bg.dE, 0.0);
    QCOMPARE(bg.roi, -1.0);
    QCOMPARE(bg.nroi, -1.0);
}

void TestAElemsConds::valuesFromFields_data()
{
    QTest::addColumn<QString>("dmut");
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("roi");
    QTest::addColumn<QString>("nroi");
    QTest::addColumn<QVector<double>>("expected");
    QTest::newRow("numbers") << "0.25"
                             << "-3"
                             << "-1"
                             << "-2" << QVector<double>{0.25, -3, -1, -2};
    // "1e400" overflows a double, so, like plain text and an empty field, it reads as 0 rather
    // than as infinity.
    QTest::newRow("not numbers") << "x"
                                 << "abc"
                                 << ""
                                 << "1e400" << QVector<double>{0, 0, 0, 0};
    // NaN and both infinities read as 0 as well; only the finite 5 is kept.
    QTest::newRow("not finite") << "nan"
                                << "inf"
                                << "-inf"
                                << "5" << QVector<double>{0, 0, 0, 5};
}

void TestAElemsConds::valuesFromFields()
{
    QFETCH(QString, dmut);
    QFETCH(QString, de);
    QFETCH(QString, roi);
    QFETCH(QString, nroi);
    QFETCH(QVector<double>, expected);
    AElemsConds c;
    c.ui->BGVDMut->setText(dmut);
    c.ui->BGVDE->setText(de);
    c.ui->BGVROI->setText(roi);
    c.ui->BGVNROI->setText(nroi);
    c.ui->BGVDMutR->setText("7"); // shown, but no part of the analysis
    const qmk::ElemBackground bg = c.values();
    // Only the four fields that values() reads are compared, so the "7" in DMutR can change
    // nothing here.
    QCOMPARE((QVector<double>{bg.dMut, bg.dE, bg.roi, bg.nroi}), expected);
}

QMK_TEST_MAIN(TestAElemsConds)
#include "tst_aelemsconds.moc"

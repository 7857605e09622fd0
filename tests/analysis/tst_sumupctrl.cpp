/*
 * Tests the Sum Up Control form by driving its widgets through the public `ui` pointer and
 * checking its `ranges` list alongside the combo box. Each test builds a fresh form. Ranges are
 * added by typing both fields and clicking Add, then removed with Del or `del()`. The tests check
 * that the visible entries and the stored ranges stay in the same order.
 */
#include "tests/support/testsupport.h"

#include "analysis/sumupctrl.h"
#include "ui_SumUpCtrl.h"

namespace {

// Both fields are set before the click, so the added range reads the texts present at click time;
// each call appends exactly one entry.
void addRange(SumUpCtrl &p, const QString &from, const QString &to)
{
    p.ui->SumUpFrom->setText(from);
    p.ui->SumUpTo->setText(to);
    p.ui->AddSumUp->click();
}

// Reads the combo box texts in index order, so tests can compare the whole visible list at once.
QStringList entries(const SumUpCtrl &p)
{
    QStringList l;
    for (int i = 0; i < p.ui->SumUps->count(); i++)
        l << p.ui->SumUps->itemText(i);
    return l;
}

} // namespace

class TestSumUpCtrl : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void formDefaults()
    {
        SumUpCtrl p;
        QCOMPARE(p.windowTitle(), QString("Sum Up Control"));
        QCOMPARE(p.ui->SumUpFrom->text(), QString("0"));
        QCOMPARE(p.ui->SumUpTo->text(), QString("1000"));
        QCOMPARE(p.ui->AddSumUp->text(), QString("Add"));
        QCOMPARE(p.ui->DelSumUp->text(), QString("Del"));
        QCOMPARE(p.ui->SumUps->count(), 0);
        QVERIFY(p.ranges.isEmpty());
    }

    void addReadsBothFields_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("rFrom");
        QTest::addColumn<int>("rTo");
        QTest::addColumn<QString>("entry");
        // clang-format off
        QTest::newRow("defaults") << "0" << "1000" << 0 << 1000 << "0-1000";
        // Add neither sorts nor checks its input: "5","3" stays 5-3, and "-4","2" shows as "-4-2"
        // with no extra separator.
        QTest::newRow("reversed kept") << "5" << "3" << 5 << 3 << "5-3";
        QTest::newRow("negative kept") << "-4" << "2" << -4 << 2 << "-4-2";
        // Text that is not an integer reads as 0, so "1.5" and "nan" both give 0 and the entry
        // "0-0".
        QTest::newRow("not a number reads 0") << "abc" << "7" << 0 << 7 << "0-7";
        QTest::newRow("fraction is no integer") << "1.5" << "nan" << 0 << 0 << "0-0";
        // clang-format on
    }
    void addReadsBothFields()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, rFrom);
        QFETCH(int, rTo);
        QFETCH(QString, entry);
        SumUpCtrl p;
        addRange(p, from, to);
        QCOMPARE(p.ranges.size(), 1);
        QCOMPARE(p.ranges[0].from, rFrom);
        QCOMPARE(p.ranges[0].to, rTo);
        QCOMPARE(entries(p), QStringList{entry});
        QCOMPARE(p.ui->SumUps->currentIndex(), 0);
    }

    // Later adds are appended without changing the selection, so index 0 stays current after three
    // adds.
    void laterAddsKeepTheCurrentEntry()
    {
        SumUpCtrl p;
        addRange(p, "0", "10");
        addRange(p, "10", "20");
        addRange(p, "20", "30");
        QCOMPARE(entries(p), (QStringList{"0-10", "10-20", "20-30"}));
        QCOMPARE(p.ui->SumUps->currentIndex(), 0);
    }

    // Deleting keeps the list and the ranges in step and moves the current entry to the one before.
    void deleteKeepsListAndRangesInStep()
    {
        SumUpCtrl p;
        addRange(p, "0", "10");
        addRange(p, "10", "20");
        addRange(p, "20", "30");

        p.ui->DelSumUp->click(); // the first: the former second becomes current
        QCOMPARE(entries(p), (QStringList{"10-20", "20-30"}));
        QCOMPARE(p.ui->SumUps->currentText(), QString("10-20"));
        QCOMPARE(p.ranges.size(), 2);
        QCOMPARE(p.ranges[0].from, 10);

        p.ui->SumUps->setCurrentIndex(1); // the last: the one before it becomes current
        // Calling `del()` directly acts on the current index just as the Del button does.
        p.del();
        QCOMPARE(entries(p), QStringList{"10-20"});
        QCOMPARE(p.ui->SumUps->currentText(), QString("10-20"));
        QCOMPARE(p.ranges.size(), 1);
        QCOMPARE(p.ranges[0].to, 20);

        p.del();
        p.del(); // empty: nothing happens
        QCOMPARE(p.ui->SumUps->count(), 0);
        QVERIFY(p.ranges.isEmpty());
    }
};

QMK_TEST_MAIN(TestSumUpCtrl)
#include "tst_sumupctrl.moc"

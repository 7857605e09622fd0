#include "tests/support/testsupport.h"

#include "images/eofsetup.h"
#include "ui_EngOfFilesSetup.h"

#include <QFile>
#include <QTextStream>

#include <cmath>

namespace {

constexpr double kHc = 12398.424360387684;
constexpr double kPi = 3.1415926535;

double braggEnergy(double deg)
{
    return kHc / (2 * 3.13553 * std::sin(deg / 180 * kPi));
}

void writeFile(const QString &name, const QString &text)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
    f.write(text.toUtf8());
}

} // namespace

class TestEOFSetup : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void constructionDefaults()
    {
        EOFSetup s;
        QCOMPARE(s.windowTitle(), QString("Frame"));
        QVERIFY(s.ui->FromFileName->isChecked());
        QVERIFY(s.ui->EvenInAngle->isChecked());
        QCOMPARE(s.ui->PatternList->count(), 9);
        QCOMPARE(s.ui->PatternList->currentIndex(), 0);
        QCOMPARE(s.ui->Pattern->text(), QString("(\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d"));
        QCOMPARE(s.ui->PatternList->itemText(8), QString("\\d_\\d\\d\\d\\d\\d\\dKeV"));
        QCOMPARE(s.ui->Factor->text(), QString("1"));
        QCOMPARE(s.ui->DisplayUnit->currentText(), QString("eV"));
        QCOMPARE(s.units.D, 3.13553);
        QVERIFY(s.refEnergies.isEmpty());
        QCOMPARE(s.refFileDialog.nameFilters(), QStringList({"XAFS Data File (*.dat)", "Any Files (* *.*)"}));
    }

    void energyByName_data()
    {
        QTest::addColumn<int>("preset"); // -1: the pattern text below
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("fileNo");
        QTest::addColumn<double>("energy");
        QTest::newRow("default pattern") << 0 << ""
                                         << "/d/sample_08979_5000.tif" << 3 << 8979.5;
        QTest::newRow("keV pattern sets factor 1000") << 7 << ""
                                                      << "x_09_123456KeV.img" << 0 << 9123.456;
        QTest::newRow("eV suffix") << 3 << ""
                                   << "s_8979_50eV.tif" << 0 << 8979.5;
        QTest::newRow("dot pattern") << 4 << ""
                                     << "/d/a8990.1234.img" << 0 << 8990.1234;
        QTest::newRow("dated folder matches first") << 0 << ""
                                                    << "/d/2023_1017/s_08979_5000.tif" << 0 << 2023.1017;
        QTest::newRow("energy folder") << 0 << ""
                                       << "/d/08979_5000/img001.tif" << 0 << 8979.5;
        QTest::newRow("no match gives file number") << 0 << ""
                                                    << "/d/img.tif" << 12 << 12.0;
        QTest::newRow("no match under keV factor") << 8 << ""
                                                   << "/d/img.tif" << 7 << 7000.0;
        QTest::newRow("typed keV pattern") << -1 << "\\d\\d\\.\\d\\d\\dkev"
                                           << "e_08.979kev.tif" << 0 << 8979.0;
        QTest::newRow("invalid expression") << -1 << "(\\d"
                                            << "/d/08979_5000.tif" << 4 << 4.0;
    }
    void energyByName()
    {
        QFETCH(int, preset);
        QFETCH(QString, pattern);
        QFETCH(QString, fileName);
        QFETCH(int, fileNo);
        QFETCH(double, energy);
        EOFSetup s;
        if (preset >= 0) {
            s.ui->PatternList->setCurrentIndex(preset);
        } else {
            s.ui->Pattern->setText(pattern);
            s.newPattern();
        }
        QCOMPARE(s.energyOf(fileName, fileNo), energy);
    }

    void patternEditsSetFactorAndList()
    {
        EOFSetup s;
        s.ui->Pattern->setText("\\d\\d\\d\\dKeV");
        s.newPattern();
        QCOMPARE(s.ui->Factor->text(), QString("1000"));
        QCOMPARE(s.ui->PatternList->count(), 10);
        QCOMPARE(s.ui->PatternList->currentIndex(), 9);
        s.newPatternSelected(s.ui->PatternList->itemText(1));
        QCOMPARE(s.ui->Factor->text(), QString("1"));
        QCOMPARE(s.ui->PatternList->currentIndex(), 1);
        QCOMPARE(s.ui->Pattern->text(), s.ui->PatternList->itemText(1));
        QCOMPARE(s.ui->PatternList->count(), 10);
    }

    void energyByCalc_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<bool>("evenInEnergy");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("delta");
        QTest::addColumn<QString>("num");
        QTest::addColumn<int>("fileNo");
        QTest::addColumn<double>("energy");
        const double e20 = braggEnergy(20);
        QTest::newRow("eV even in energy") << 0 << true << "8000"
                                           << "9000"
                                           << "0.5"
                                           << "1000" << 4 << 8002.0;
        QTest::newRow("keV even in energy") << 1 << true << "8"
                                            << "9"
                                            << "0.001"
                                            << "1000" << 2 << 8002.0;
        QTest::newRow("deg, energy spacing") << 2 << true << "20"
                                             << "0"
                                             << "0"
                                             << "1000" << 7 << e20;
        QTest::newRow("deg, angle spacing") << 2 << false << "20"
                                            << "0"
                                            << "0"
                                            << "1000" << 0 << e20;
        QTest::newRow("angle first file") << 0 << false << "8000"
                                          << "9000"
                                          << "1"
                                          << "1000" << 0 << 8000.0;
        QTest::newRow("angle last file") << 0 << false << "8000"
                                         << "9000"
                                         << "1"
                                         << "1000" << 1000 << 9000.0;
        QTest::newRow("keV angle last file") << 1 << false << "8"
                                             << "9"
                                             << "1"
                                             << "1000" << 1000 << 9000.0;
        QTest::newRow("no unit") << -1 << false << "8000"
                                 << "9000"
                                 << "2"
                                 << "1000" << 3 << 8006.0;
        QTest::newRow("no points: start angle") << 0 << false << "8000"
                                                << "9000"
                                                << "1"
                                                << "0" << 5 << 8000.0;
        QTest::newRow("text points read 0") << 0 << false << "8000"
                                            << "9000"
                                            << "1"
                                            << "many" << 5 << 8000.0;
        QTest::newRow("below cut-off: file number") << 0 << false << "1000"
                                                    << "9000"
                                                    << "1"
                                                    << "1000" << 6 << 6.0;
        QTest::newRow("angle 0: file number") << 2 << true << "0"
                                              << "0"
                                              << "0"
                                              << "1000" << 9 << 9.0;
        QTest::newRow("negative angle: file number") << 2 << true << "-5"
                                                     << "0"
                                                     << "0"
                                                     << "1000" << 2 << 2.0;
        QTest::newRow("overflow: file number") << 0 << true << "1e308"
                                               << "0"
                                               << "1e308"
                                               << "10" << 2 << 2.0;
        QTest::newRow("infinite text reads 0") << 0 << true << "inf"
                                               << "0"
                                               << "1"
                                               << "10" << 2 << 2.0;
    }
    void energyByCalc()
    {
        QFETCH(int, unit);
        QFETCH(bool, evenInEnergy);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, delta);
        QFETCH(QString, num);
        QFETCH(int, fileNo);
        QFETCH(double, energy);
        EOFSetup s;
        s.ui->FromFileNum->setChecked(true);
        s.ui->DisplayUnit->setCurrentIndex(unit);
        (evenInEnergy ? s.ui->EvenInEnergy : s.ui->EvenInAngle)->setChecked(true);
        s.ui->Start->setText(start);
        s.ui->End->setText(end);
        s.ui->Delta->setText(delta);
        s.ui->NumOfPoints->setText(num);
        const double e = s.energyOf("/d/08979_5000.tif", fileNo);
        QVERIFY(std::isfinite(e));
        QVERIFY(std::fabs(e - energy) < 1e-6 * std::max(1.0, energy));
    }

    void evenInAngleStepsGrowWithEnergy()
    {
        EOFSetup s;
        s.ui->FromFileNum->setChecked(true);
        const double low = s.energyByCalc(1) - s.energyByCalc(0);
        const double high = s.energyByCalc(1000) - s.energyByCalc(999);
        QVERIFY(low > 0);
        QVERIFY(high > low);
    }

    void noBraggAngleWritesADebugLine()
    {
        EOFSetup s;
        s.ui->DisplayUnit->setCurrentIndex(2);
        s.ui->Start->setText("0");
        s.ui->Delta->setText("0");
        qmk::test::DebugCapture cap;
        QCOMPARE(s.energyByCalc(3), 3.0);
        QVERIFY(cap.contains("file number used as energy"));
    }

    void linkedFields()
    {
        EOFSetup s;
        s.ui->End->setText("9500");
        s.newEnd();
        QCOMPARE(s.ui->Delta->text(), QString("1.5"));
        s.ui->Start->setText("8500");
        s.newStart();
        QCOMPARE(s.ui->End->text(), QString("10000"));
        s.ui->Delta->setText("0.1234567");
        s.newDelta();
        QCOMPARE(s.ui->End->text(), QString("8623.46"));
        s.ui->NumOfPoints->setText("0");
        s.newNumOfPoints();
        QCOMPARE(s.ui->Delta->text(), QString("0.1234567"));
        s.newDelta();
        QCOMPARE(s.ui->End->text(), QString("8500"));
        s.ui->NumOfPoints->setText("ten");
        s.newEnd();
        QCOMPARE(s.ui->Delta->text(), QString("0.1234567"));
    }

    void energyByRef_data()
    {
        QTest::addColumn<int>("fileNo");
        QTest::addColumn<double>("energy");
        QTest::newRow("inside") << 1 << 8001.0;
        QTest::newRow("last") << 2 << 8002.0;
        QTest::newRow("beyond") << 3 << 8002.0;
        QTest::newRow("far beyond") << 50 << 8002.0;
        QTest::newRow("negative") << -1 << 8000.0;
    }
    void energyByRef()
    {
        QFETCH(int, fileNo);
        QFETCH(double, energy);
        EOFSetup s;
        QCOMPARE(s.energyByRef(12), 8012.0);
        s.refEnergies = {8000, 8001, 8002};
        s.ui->FromRefFile->setChecked(true);
        QCOMPARE(s.energyOf("x_08979_5000.tif", fileNo), energy);
    }

    void plainReferenceList()
    {
        writeFile("ref.txt", "Angles of the scan\n20\n\n# a remark\n  10 extra\n\n0\n30\n");
        EOFSetup s;
        qmk::test::DebugCapture cap;
        s.refFileSelected("ref.txt");
        QVERIFY(cap.contains("reading simple"));
        QCOMPARE(s.ui->RefFilePath->text(), QString("ref.txt"));
        QCOMPARE(s.refEnergies.size(), 4);
        QCOMPARE(s.energyByRef(0), braggEnergy(20));
        QCOMPARE(s.energyByRef(1), braggEnergy(10));
        // The angle 0 has no energy: that file falls back to its number, the next keeps its place.
        QCOMPARE(s.energyByRef(2), 2.0);
        QCOMPARE(s.energyByRef(3), braggEnergy(30));
    }

    void scanFileReference_data()
    {
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<int>("count");
        QTest::newRow("9809") << "  9809     PF   BL" << 2;
        QTest::newRow("98091 is a plain list") << "98091 PF" << 5;
    }
    void scanFileReference()
    {
        QFETCH(QString, firstLine);
        QFETCH(int, count);
        writeFile("scan.dat", firstLine + "\n Mono : D= 3.1\n Angle(c) Angle(o) time/s\n"
                                          "    Offset  0  0  826.150\n 9.5 9.44420 1.00 252916\n"
                                          " 9.4 9.43960 1.00 256349\n");
        EOFSetup s;
        s.refFileSelected("scan.dat");
        QCOMPARE(s.refEnergies.size(), count);
        if (count == 2) {
            QCOMPARE(s.refEnergies.at(0), braggEnergy(9.44420));
            QCOMPARE(s.refEnergies.at(1), braggEnergy(9.43960));
        }
    }

    void unreadableReferenceKeepsTheOldList()
    {
        EOFSetup s;
        s.refEnergies = {1, 2};
        s.ui->RefFilePath->setText("old.dat");
        qmk::test::DebugCapture cap;
        s.refFileSelected("missing.dat");
        QVERIFY(cap.contains("Can't open ref file"));
        QCOMPARE(s.refEnergies, QVector<double>({1, 2}));
        QCOMPARE(s.ui->RefFilePath->text(), QString("old.dat"));
    }

    void realScanFile()
    {
        const QString path = qmk::test::sharedDataFile("PFBL12C_2005.dat");
        if (path.isEmpty())
            QSKIP("shared data absent");
        EOFSetup s;
        s.refFileSelected(path);
        QCOMPARE(s.refEnergies.size(), 818);
        QVERIFY(std::fabs(s.refEnergies.first() - 12048) < 2);
        QCOMPARE(s.refEnergies.first(), braggEnergy(9.44420));
        QVERIFY(s.refEnergies.last() > 13000);
        for (int i = 1; i < s.refEnergies.size(); ++i)
            QVERIFY(s.refEnergies.at(i) > s.refEnergies.at(i - 1));
    }
};

QMK_TEST_MAIN(TestEOFSetup)
#include "tst_eofsetup.moc"

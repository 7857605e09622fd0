#include "tests/support/testsupport.h"

#include "core/textfile.h"
#include "images/checkbutton.h"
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
        QCOMPARE(s.refFileDialog->nameFilters(),
                 QStringList({"XAFS Data File (*.dat)", "Any Files (* *.*)"}));
    }

    // The window's pattern choice makes the rule's pattern and factor (the rule itself: tst_energyrule).
    void patternChoiceMakesTheRule_data()
    {
        QTest::addColumn<int>("preset"); // -1: the pattern text below
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<double>("energy");
        QTest::newRow("default pattern") << 0 << ""
                                         << "/d/sample_08979_5000.tif" << 8979.5;
        QTest::newRow("keV pattern sets factor 1000") << 7 << ""
                                                      << "x_09_123456KeV.img" << 9123.456;
        QTest::newRow("typed keV pattern") << -1 << "\\d\\d\\.\\d\\d\\dkev"
                                           << "e_08.979kev.tif" << 8979.0;
    }
    void patternChoiceMakesTheRule()
    {
        QFETCH(int, preset);
        QFETCH(QString, pattern);
        QFETCH(QString, fileName);
        QFETCH(double, energy);
        EOFSetup s;
        if (preset >= 0) {
            s.ui->PatternList->setCurrentIndex(preset);
        } else {
            s.ui->Pattern->setText(pattern);
            s.newPattern();
        }
        QCOMPARE(s.rule().pattern, s.ui->Pattern->text());
        QCOMPARE(s.energyOf(fileName, 0), energy);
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

    void widgetsMakeTheRule()
    {
        using Rule = qmk::EnergyRule;
        EOFSetup s;
        Rule r = s.rule();
        const Rule defaults;
        QVERIFY(r.source == Rule::Source::FileName);
        QCOMPARE(r.pattern, defaults.pattern);
        QCOMPARE(r.factor, defaults.factor);
        QVERIFY(r.unit == defaults.unit);
        QCOMPARE(r.evenInEnergy, defaults.evenInEnergy);
        QCOMPARE(r.start, defaults.start);
        QCOMPARE(r.end, defaults.end);
        QCOMPARE(r.delta, defaults.delta);
        QCOMPARE(r.numOfPoints, defaults.numOfPoints);
        QCOMPARE(r.spacing, defaults.spacing);

        s.ui->FromRefFile->setChecked(true);
        QVERIFY(s.rule().source == Rule::Source::RefFile);
        s.ui->FromFileNum->setChecked(true);
        QVERIFY(s.rule().source == Rule::Source::FileNumber);
        // A batch command may leave no source checked: the calculation then.
        setButtonChecked(s.ui->FromFileNum, false);
        QVERIFY(!s.ui->FromFileName->isChecked() && !s.ui->FromRefFile->isChecked());
        QVERIFY(s.rule().source == Rule::Source::FileNumber);

        s.ui->DisplayUnit->setCurrentIndex(2);
        s.ui->EvenInEnergy->setChecked(true);
        s.ui->Factor->setText("1000");
        s.refEnergies = {8000, 8001};
        r = s.rule();
        QVERIFY(r.unit == Rule::Unit::Deg);
        QVERIFY(r.evenInEnergy);
        QCOMPARE(r.factor, 1000.0);
        QCOMPARE(r.refEnergies, s.refEnergies);
        s.ui->DisplayUnit->setCurrentIndex(-1);
        QVERIFY(s.rule().unit == Rule::Unit::None);
    }

    // Texts that are not finite numbers read 0 (the rows of the calculation itself: tst_energyrule).
    void calcFieldsAsTyped_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("num");
        QTest::addColumn<bool>("evenInEnergy");
        QTest::addColumn<int>("fileNo");
        QTest::addColumn<double>("energy");
        QTest::newRow("text points read 0: file number") << "8000"
                                                         << "many" << false << 5 << 5.0;
        QTest::newRow("infinite text reads 0") << "inf"
                                               << "10" << true << 2 << 2.0;
    }
    void calcFieldsAsTyped()
    {
        QFETCH(QString, start);
        QFETCH(QString, num);
        QFETCH(bool, evenInEnergy);
        QFETCH(int, fileNo);
        QFETCH(double, energy);
        EOFSetup s;
        s.ui->FromFileNum->setChecked(true);
        (evenInEnergy ? s.ui->EvenInEnergy : s.ui->EvenInAngle)->setChecked(true);
        s.ui->Start->setText(start);
        s.ui->NumOfPoints->setText(num);
        QVERIFY(std::isfinite(s.rule().start));
        const double e = s.energyOf("/d/08979_5000.tif", fileNo);
        QVERIFY(std::fabs(e - energy) < 1e-6 * std::max(1.0, energy));
    }

    // Where the energies of a load's files fall back to their numbers, one line says so for the load and
    // names the stack.
    void fallbackIsSaidOncePerLoad_data()
    {
        QTest::addColumn<int>("source"); // 0 file name, 1 calculation, 2 reference list
        QTest::addColumn<QString>("said");
        QTest::addColumn<double>("energyOfFile3");
        QTest::newRow("no match of the name") << 0
                                              << "fall back to the file number (no match of the file-name "
                                                 "pattern (\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d)"
                                              << 3.0;
        QTest::newRow("no Bragg angle")
            << 1 << "fall back to the file number (the calculation gives no Bragg angle)" << 3.0;
        QTest::newRow("no reference energies")
            << 2 << "fall back to 8000 + the file number (no reference energies)" << 8003.0;
    }
    void fallbackIsSaidOncePerLoad()
    {
        QFETCH(int, source);
        QFETCH(QString, said);
        QFETCH(double, energyOfFile3);
        EOFSetup s;
        QRadioButton *const sources[] = {s.ui->FromFileName, s.ui->FromFileNum, s.ui->FromRefFile};
        sources[source]->setChecked(true);
        // Even in angle without points: no step, so no energy either.
        s.ui->NumOfPoints->setText("0");
        qmk::test::DebugCapture cap;
        for (const QString stack : {"I1", "I0"}) {
            s.beginLoad(stack);
            for (int i = 3; i < 6; ++i)
                QCOMPARE(s.energyOf("/d/img.tif", i), energyOfFile3 + i - 3);
        }
        QCOMPARE(cap.lines(), (QStringList{"Energies of the I1 stack " + said + ", first for file 3",
                                           "Energies of the I0 stack " + said + ", first for file 3"}));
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

    // A scan file's energies use the window's crystal spacing; where its header states another after "D=",
    // a line says which was used.
    void scanFileSpacing_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("stated"); // empty: no line
        QTest::newRow("another spacing") << "9809 PF\n Mono : D= 3.13551 A\n"
                                         << "3.13551";
        QTest::newRow("on the first line, the last of two") << "9809 D= 3.1\n D= 3.2\n"
                                                            << "3.2";
        QTest::newRow("on the Offset line") << "9809 PF\n"
                                            << "";
        QTest::newRow("the window's own") << "9809 PF\n Mono : D= 3.13553 A\n"
                                          << "";
        QTest::newRow("not a number") << "9809 PF\n Mono : D= ? A\n"
                                      << "?";
        QTest::newRow("none") << "9809 PF\n Mono : Si(111)\n"
                              << "";
        QTest::newRow("after the Offset line") << "9809 PF\n"
                                               << "";
    }
    void scanFileSpacing()
    {
        QFETCH(QString, header);
        QFETCH(QString, stated);
        const bool onOffsetLine = QByteArray(QTest::currentDataTag()) == "on the Offset line";
        const bool afterOffset = QByteArray(QTest::currentDataTag()) == "after the Offset line";
        writeFile("scan.dat", header + (onOffsetLine ? " Offset 0 0 D= 3.13553\n" : " Offset 0 0\n") +
                                  " 1 9.44420 1 2\n" + (afterOffset ? " D= 3.1\n" : "") + " 2 9.43960 1 2\n");
        EOFSetup s;
        qmk::test::DebugCapture cap;
        QVERIFY(s.readRefFile("scan.dat"));
        QCOMPARE(s.refEnergies.at(0), braggEnergy(9.44420));
        const QStringList said = cap.lines().filter("states D=");
        QCOMPARE(said, stated.isEmpty() ? QStringList()
                                        : QStringList{"Reference file \"scan.dat\" states D= " + stated +
                                                      "; its energies use the energy window's crystal "
                                                      "spacing D= 3.13553"});
    }

    // A list that gives no energies is refused: the list in use and its name stay.
    void referenceWithoutEnergiesIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty file") << "";
        QTest::newRow("a first line only") << "Angles of the scan\n";
        QTest::newRow("comments and blank lines") << "Angles\n# none\n\n";
        QTest::newRow("angles that give no energy") << "Angles\n0\n-5\n";
        QTest::newRow("9809 without Offset") << "9809 PF\n 1 9.4 1 2\n";
        QTest::newRow("9809 without data") << "9809 PF\n Offset 0 0\n";
    }
    void referenceWithoutEnergiesIsRefused()
    {
        QFETCH(QString, text);
        writeFile("none.dat", text);
        EOFSetup s;
        s.refEnergies = {1, 2};
        s.ui->RefFilePath->setText("old.dat");
        qmk::test::DebugCapture cap;
        s.refFileSelected("none.dat");
        QVERIFY2(cap.contains("Can't open ref file \"none.dat\" holds no energies"),
                 qPrintable(cap.lines().join('\n')));
        QCOMPARE(s.refEnergies, QVector<double>({1, 2}));
        QCOMPARE(s.ui->RefFilePath->text(), QString("old.dat"));
        // The readers of a stream keep the list too.
        QTextStream in(text.toUtf8());
        QVERIFY(!(text.startsWith("9809") ? s.readRef9809(in) : s.readRefAngles(in, QString(), 0)));
        QCOMPARE(s.refEnergies, QVector<double>({1, 2}));
    }

    void unreadableReferenceKeepsTheOldList_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("debug");
        QTest::newRow("missing") << "missing.dat"
                                 << "Can't open ref file";
        QTest::newRow("endless first line") << "first.dat"
                                            << "file refused";
        QTest::newRow("endless angle line") << "angle.dat"
                                            << "file refused";
        QTest::newRow("endless scan line") << "scan.dat"
                                           << "file refused";
    }
    void unreadableReferenceKeepsTheOldList()
    {
        QFETCH(QString, name);
        QFETCH(QString, debug);
        const QString endless(kMaxTextLineChars + 1, '9');
        writeFile("first.dat", endless + "\n20\n");
        writeFile("angle.dat", "Angles\n20\n" + endless + "\n30\n");
        writeFile("scan.dat", "9809 PF\n Offset 0 0\n 9.5 9.4 1 2\n" + endless + "\n");
        EOFSetup s;
        s.refEnergies = {1, 2};
        s.ui->RefFilePath->setText("old.dat");
        qmk::test::DebugCapture cap;
        s.refFileSelected(name);
        QVERIFY(cap.contains(debug));
        QCOMPARE(s.refEnergies, QVector<double>({1, 2}));
        QCOMPARE(s.ui->RefFilePath->text(), QString("old.dat"));
    }

    void realScanFile()
    {
        const QString path = qmk::test::sharedDataFile("PFBL12C_2005.dat");
        if (path.isEmpty())
            QSKIP("shared data absent");
        EOFSetup s;
        qmk::test::DebugCapture cap;
        s.refFileSelected(path);
        QVERIFY(cap.contains(
            "states D= 3.13551; its energies use the energy window's crystal spacing D= 3.13553"));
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

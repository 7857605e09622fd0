/*
 * Drives the EOFSetup window through its widgets and slots, as a user or batch command would, and
 * checks the EnergyRule that rule() builds from them and the energies energyOf gives. beginLoad
 * starts a load, so that a fallback is noted once per stack at its first file. Reference files are
 * either plain angle lists or 9809 scan files, read into refEnergies. A refused file leaves
 * refEnergies and RefFilePath as they were and counts one error line.
 */
#include "tests/support/testsupport.h"

#include "core/diagnostics.h"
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

// Same Bragg energy as in tst_energyrule, with the spacing as a parameter for scan files that
// state their own.
double braggEnergy(double deg, double spacing = 3.13553)
{
    return kHc / (2 * spacing * std::sin(deg / 180 * kPi));
}

// Writes the bytes unchanged and reports a short write, for fixtures whose exact bytes matter,
// such as a missing last line end.
bool fixtureFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Text mode lets the platform translate line ends; a failed open fails the test but returns only
// from this helper.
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
        // The crystal spacing the window uses where a scan file states none.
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
            // Selecting a preset alone must update the Pattern field and the factor, as the rule
            // is read from them.
            s.ui->PatternList->setCurrentIndex(preset);
        } else {
            s.ui->Pattern->setText(pattern);
            // A typed pattern takes effect only through newPattern, called here as finishing the
            // edit would.
            s.newPattern();
        }
        QCOMPARE(s.rule().pattern, s.ui->Pattern->text());
        QCOMPARE(s.energyOf(fileName, 0), energy);
    }

    void patternEditsSetFactorAndList()
    {
        EOFSetup s;
        // A pattern ending in KeV sets the factor to 1000 and joins the list as a tenth item,
        // selected.
        s.ui->Pattern->setText("\\d\\d\\d\\dKeV");
        s.newPattern();
        QCOMPARE(s.ui->Factor->text(), QString("1000"));
        QCOMPARE(s.ui->PatternList->count(), 10);
        QCOMPARE(s.ui->PatternList->currentIndex(), 9);
        // Choosing a listed pattern resets the factor to 1 and copies its text, without adding it
        // again.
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
        // A fresh window's rule equals a default EnergyRule field by field; only the source comes
        // from the checked FromFileName.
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
        // With no source button checked, the source is still FileNumber.
        QVERIFY(s.rule().source == Rule::Source::FileNumber);

        // Index 2 of DisplayUnit is degrees; index -1, no selection, gives Unit::None.
        s.ui->DisplayUnit->setCurrentIndex(2);
        s.ui->EvenInEnergy->setChecked(true);
        s.ui->Factor->setText("1000");
        // refEnergies are copied into each rule taken afterwards.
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
        // "many" reads 0 points, so the calculation gives nothing and file 5 stands in; "inf" is
        // not finite, so start reads 0 and file 2 stands in.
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
        // start must read finite even when its text says inf.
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
        // Each beginLoad starts afresh, so each stack is named once, at its first file, 3, though
        // files 3 to 5 all fall back.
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
        // With the default start 8000 and 1000 points, End 9500 makes Delta (9500 - 8000) / 1000 =
        // 1.5.
        s.ui->End->setText("9500");
        s.newEnd();
        QCOMPARE(s.ui->Delta->text(), QString("1.5"));
        s.ui->Start->setText("8500");
        // A new start keeps Delta and the points and moves End: 8500 + 1.5 × 1000 = 10000.
        s.newStart();
        QCOMPARE(s.ui->End->text(), QString("10000"));
        s.ui->Delta->setText("0.1234567");
        // End = 8500 + 0.1234567 × 1000 = 8623.4567, shown to six significant digits as 8623.46.
        s.newDelta();
        QCOMPARE(s.ui->End->text(), QString("8623.46"));
        s.ui->NumOfPoints->setText("0");
        // Zero points cannot divide, so Delta keeps its text; a new Delta then puts End at Start,
        // 8500.
        s.newNumOfPoints();
        QCOMPARE(s.ui->Delta->text(), QString("0.1234567"));
        s.newDelta();
        QCOMPARE(s.ui->End->text(), QString("8500"));
        s.ui->NumOfPoints->setText("ten");
        // Points that are no number read 0, so newEnd leaves Delta unchanged as well.
        s.newEnd();
        QCOMPARE(s.ui->Delta->text(), QString("0.1234567"));
    }

    // A plain list: its first line is a header, then one angle per line in the first column; blank and
    // "#" lines hold none.
    void plainReferenceList()
    {
        // Header, 20, blank, remark, "  10 extra" whose first column is 10, blank, 30: three
        // angles.
        writeFile("ref.txt", "Angles of the scan\n20\n\n# a remark\n  10 extra\n\n30\n");
        EOFSetup s;
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        s.refFileSelected("ref.txt");
        // A good list counts no error line; a debug line names the plain reader.
        QCOMPARE(qmk::errorLineCount(), errors);
        QVERIFY(cap.contains("reading simple"));
        QCOMPARE(s.ui->RefFilePath->text(), QString("ref.txt"));
        // Each angle becomes an energy at the window's default spacing, in file order.
        QCOMPARE(s.refEnergies, QVector<double>({braggEnergy(20), braggEnergy(10), braggEnergy(30)}));
    }

    // A "9809" scan file gives the angles of its second column after "Offset", with the crystal spacing its
    // header states (the energy window's where it states none), and a note names the spacing used; a first
    // word that is not exactly 9809 makes it a plain list, whose header lines are then no angles.
    void scanFileReference_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<double>("spacing"); // 0: refused
        QTest::addColumn<QString>("said");
        // The spacing follows "D=" in the header; where one line holds two, the later wins, as the
        // next row shows.
        QTest::newRow("stated spacing") << "  9809     PF   BL\n Mono : D= 3.13551 A\n"
                                        << 3.13551 << "with the crystal spacing D= 3.13551 of its header";
        QTest::newRow("on the first line, the last of two")
            << "9809 D= 3.1\n D= 3.2\n"
            << 3.2 << "with the crystal spacing D= 3.2 of its header";
        QTest::newRow("none stated") << "9809 PF\n Mono : Si(111)\n"
                                     << 3.13553
                                     << "with the crystal spacing D= 3.13553, as its header states none";
        // An unreadable spacing refuses the file; so does 98091, read as a plain list whose second
        // line starts with the word Mono. The backslashes match the quotes qDebug escapes inside
        // the quoted message.
        QTest::newRow("not a number") << "9809 PF\n Mono : D= ? A\n"
                                      << 0.0 << "crystal spacing D= ? is not a positive number";
        QTest::newRow("98091 is a plain list")
            << "98091 PF\n Mono : D= 3.1\n"
            << 0.0 << "line 2: angle \\\"Mono\\\" is not a finite positive number";
    }
    void scanFileReference()
    {
        QFETCH(QString, header);
        QFETCH(double, spacing);
        QFETCH(QString, said);
        // The expected energies come from 9.44420 and 9.43960, the second column of the lines
        // after Offset.
        writeFile("scan.dat", header + " Angle(c) Angle(o) time/s\n    Offset  0  0  826.150\n"
                                       " 9.5 9.44420 1.00 252916\n 9.4 9.43960 1.00 256349\n");
        EOFSetup s;
        // A list already in place, to see that a refusal keeps it.
        s.refEnergies = {1, 2};
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        QCOMPARE(s.readRefFile("scan.dat"), spacing > 0);
        // A refusal counts exactly one error line, a success none.
        QCOMPARE(qmk::errorLineCount() - errors, spacing > 0 ? 0 : 1);
        // The note naming the file and its reason appears exactly once; on failure the captured
        // lines are printed.
        QVERIFY2(cap.lines().filter("\"scan.dat\"").filter(said).size() == 1,
                 qPrintable(cap.lines().join('\n')));
        if (spacing > 0) {
            QCOMPARE(s.refEnergies,
                     QVector<double>({braggEnergy(9.44420, spacing), braggEnergy(9.43960, spacing)}));
        } else {
            QCOMPARE(s.refEnergies, QVector<double>({1, 2}));
        }
    }

    // A list that would give a file a wrong energy is refused with the line at fault: an angle that is no
    // finite positive number, a scan cut inside a line or before the data lines its "Points=" announces.
    // The list in use and its name stay, and one counted line names the file and why.
    void refusedReferenceKeepsTheOldList_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("why");
        // A good scan with one data line of five values, which sets how many values later data
        // lines need.
        const QByteArray scan = "9809 PF\n Offset 0 0\n 1 9.5 0 100 2000\n";
        QTest::newRow("a word") << QByteArray("Angles\n20\nabc\n30\n")
                                << "line 3: angle \"abc\" is not a finite positive number";
        QTest::newRow("nan") << QByteArray("Angles\n20\nnan\n")
                             << "line 3: angle \"nan\" is not a finite positive number";
        QTest::newRow("zero") << QByteArray("Angles\n0\n20\n")
                              << "line 2: angle \"0\" is not a finite positive number";
        QTest::newRow("negative") << QByteArray("Angles\n-12.8\n")
                                  << "line 2: angle \"-12.8\" is not a finite positive number";
        QTest::newRow("no angle at all") << QByteArray("Angles\n# none\n\n") << "holds no energies";
        QTest::newRow("scan angle a word") << scan + " 2 9.4x 0 1 2\n"
                                           << "line 4: angle \"9.4x\" is not a finite positive number";
        // The last line lacks its line end, which only a file's reader can see.
        QTest::newRow("scan cut inside its last line") << scan + " 2 9.4 0 100 20"
                                                       << "line 4: the file ends inside this line";
        QTest::newRow("scan line cut short") << scan + " 2 9.4 0\n 3 9.3 0 1 2\n"
                                             << "line 4: 3 values, fewer than the 5 of a data line";
        // Points= 3 is announced, but only two data lines follow.
        QTest::newRow("scan short of its Points=")
            << QByteArray("9809 Points= 3\n Offset 0 0\n 1 9.5 0 1 2\n 2 9.4 0 1 2\n")
            << "holds 2 data lines, fewer than the 3 its \"Points=\" announces";
        // Without an Offset line no line counts as data.
        QTest::newRow("scan without Offset") << QByteArray("9809 PF\n 1 9.4 1 2\n") << "holds no energies";
    }
    void refusedReferenceKeepsTheOldList()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, why);
        QVERIFY(fixtureFile("bad.dat", text));
        EOFSetup s;
        s.refEnergies = {1, 2};
        s.ui->RefFilePath->setText("old.dat");
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        QVERIFY(!s.readRefFile("bad.dat"));
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QString said;
        // The expected line is built through QDebug itself so its quoting and spacing match;
        // trimmed drops the space QDebug leaves at the end.
        QDebug(&said) << "Can't open ref file" << QString("bad.dat") << why;
        QVERIFY2(cap.contains(said.trimmed()), qPrintable(cap.lines().join('\n')));
        QCOMPARE(s.refEnergies, QVector<double>({1, 2}));
        QCOMPARE(s.ui->RefFilePath->text(), QString("old.dat"));
        // The readers of a stream keep the list too, and give a reason; a stream of bytes in memory shows
        // them no last byte, so only a file's reader sees it cut inside a line.
        if (QByteArray(QTest::currentDataTag()).contains("cut inside"))
            return;
        QTextStream in(text);
        QString streamWhy;
        // The reader is picked as a file's reader would pick it, by the leading 9809.
        QVERIFY(!(text.startsWith("9809") ? s.readRef9809(in, &streamWhy) : s.readRefAngles(in, &streamWhy)));
        QCOMPARE(s.refEnergies, QVector<double>({1, 2}));
        QVERIFY(!streamWhy.isEmpty());
    }

    // A stack of more images than the list has energies: the images after its end take its last energy,
    // and one line per load names the list and the first image without an energy of its own.
    void listShorterThanTheStack()
    {
        writeFile("short.txt", "Angles\n20\n19\n");
        EOFSetup s;
        s.ui->FromRefFile->setChecked(true);
        // Two angles, 20 and 19, for a stack of five files.
        QVERIFY(s.readRefFile("short.txt"));
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        for (const QString stack : {"I1", "I0"}) {
            s.beginLoad(stack);
            QCOMPARE(s.energyOf("/d/a.tif", 0), braggEnergy(20));
            QCOMPARE(s.energyOf("/d/b.tif", 1), braggEnergy(19));
            for (int i = 2; i < 5; ++i)
                QCOMPARE(s.energyOf("/d/c.tif", i), braggEnergy(19));
        }
        // This fallback counts one error line per load, two in all.
        QCOMPARE(qmk::errorLineCount() - errors, 2);
        const QString said =
            " stack fall back to the last energy of the list (the reference list short.txt holds 2 "
            "energies), first for file 2";
        QCOMPARE(cap.lines(), (QStringList{"Energies of the I1" + said, "Energies of the I0" + said}));
    }

    void unreadableReferenceKeepsTheOldList_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("debug");
        QTest::newRow("missing") << "missing.dat"
                                 << "Can't open ref file \"missing.dat\" \"No such file or directory\"";
        QTest::newRow("endless first line")
            << "first.dat"
            << "Can't open ref file \"first.dat\" \"a line longer than 1048576 characters\"";
        QTest::newRow("endless angle line")
            << "angle.dat"
            << "Can't open ref file \"angle.dat\" \"a line longer than 1048576 characters\"";
        QTest::newRow("endless scan line")
            << "scan.dat"
            << "Can't open ref file \"scan.dat\" \"a line longer than 1048576 characters\"";
    }
    void unreadableReferenceKeepsTheOldList()
    {
        QFETCH(QString, name);
        QFETCH(QString, debug);
        // One character over kMaxTextLineChars, all digits, so only its length is at fault; it
        // goes first, among angles, or after scan data.
        const QString endless(kMaxTextLineChars + 1, '9');
        writeFile("first.dat", endless + "\n20\n");
        writeFile("angle.dat", "Angles\n20\n" + endless + "\n30\n");
        writeFile("scan.dat", "9809 PF\n Offset 0 0\n 9.5 9.4 1 2\n" + endless + "\n");
        EOFSetup s;
        s.refEnergies = {1, 2};
        s.ui->RefFilePath->setText("old.dat");
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        // refFileSelected reads the file and, on refusal, leaves the path field alone.
        s.refFileSelected(name);
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QVERIFY2(cap.contains(debug), qPrintable(cap.lines().join('\n')));
        QCOMPARE(s.refEnergies, QVector<double>({1, 2}));
        QCOMPARE(s.ui->RefFilePath->text(), QString("old.dat"));
    }

    // The measurement's own file: its energies with the spacing it states, read whole with or without its
    // end mark and last line end; cut at a line end, short of its "Points=", it is refused.
    void realScanFile()
    {
        // A measured scan file from the shared data; the test is skipped where it is not present.
        const QString path = qmk::test::sharedDataFile("PFBL12C_2005.dat");
        if (path.isEmpty())
            QSKIP("shared data absent");
        QFile real(path);
        QVERIFY(real.open(QIODevice::ReadOnly));
        const QByteArray whole = real.readAll();
        // The file ends with a line end, an end mark and another line end; bare.dat drops these
        // three bytes to show none is needed.
        QVERIFY(whole.endsWith("\n\x1a\n"));
        QVERIFY(fixtureFile("bare.dat", whole.left(whole.size() - 3)));
        // cut.dat ends right after the line end before the first line starting "   9.2", so it
        // ends cleanly but short of its Points=.
        QVERIFY(fixtureFile("cut.dat", whole.left(whole.indexOf("\n   9.2") + 1)));
        for (const QString &name : {path, QString("bare.dat")}) {
            EOFSetup s;
            qmk::test::DebugCapture cap;
            s.refFileSelected(name);
            QVERIFY(cap.contains("gives its energies with the crystal spacing D= 3.13551 of its header"));
            // 818 data lines; the first angle 9.44420 at the stated D = 3.13551 gives about 12049
            // eV, and energies rise strictly beyond 13000.
            QCOMPARE(s.refEnergies.size(), 818);
            QCOMPARE(s.refEnergies.first(), braggEnergy(9.44420, 3.13551));
            QVERIFY(std::fabs(s.refEnergies.first() - 12049) < 1);
            QVERIFY(s.refEnergies.last() > 13000);
            for (int i = 1; i < s.refEnergies.size(); ++i)
                QVERIFY(s.refEnergies.at(i) > s.refEnergies.at(i - 1));
        }
        EOFSetup s;
        qmk::test::DebugCapture cap;
        // A fresh window: the refusal leaves its list empty and names the count its Points=
        // announces.
        QVERIFY(!s.readRefFile("cut.dat"));
        QVERIFY2(cap.lines().filter("data lines, fewer than the 818 its").size() == 1,
                 qPrintable(cap.lines().join('\n')));
        QVERIFY(s.refEnergies.isEmpty());
    }
};

QMK_TEST_MAIN(TestEOFSetup)
#include "tst_eofsetup.moc"

#include "tests/support/testsupport.h"

#include "core/resources.h"

#include "core/diagnostics.h"
#include "core/elements.h"
#include "core/textfile.h"
#include "core/xafsspectrum.h"
#include "tests/core/spectrumfixture.h"

#include <QFile>
#include <QTextStream>

#include <cmath>
#include <utility>

namespace {

// Opens without QIODevice::Text, so CR, LF and the 0x1a end mark reach the file byte for byte;
// WriteOnly truncates any earlier fixture, and the file is flushed and closed when f leaves scope.
void writeFile(const QString &name, const QByteArray &text)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Bragg relation E = hc / (2 d sin θ), with hc in eV·Å and θ in degrees. For d = 3.1355316, 20°
// gives about 5780.61 eV and 19° about 6072.72 eV, the pair the "energies falling" message quotes.
double energyOf(double thetaDeg, double d)
{
    return 12398.424360387684 / (2 * d * std::sin(thetaDeg * 3.1415926535 / 180));
}

const QByteArray kScanHead = "9809 KEK\nMono : D= 3.1355316 A\n Offset 0 0 1 1\n";

} // namespace

class TestSpectrumFiles : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void recognisesScanFiles_data();
    void recognisesScanFiles();
    void readsScanFile();
    void scanDataLines_data();
    void scanDataLines();
    void crystalSpacing_data();
    void crystalSpacing();
    void refusedScanFiles_data();
    void refusedScanFiles();
    void normalisationFaults_data();
    void normalisationFaults();
    void loadLeavesNothingOfPreviousFile();
    void reloadNormalisesLikeAFreshLoad();
    void savedFormat();
    void saveAndLoadBack();
    void saveFailureIsReported();
    void realScanFile();
};

// Only the first non-blank characters decide: "98091" still counts as a scan, while "9808" or
// "x9809" make the file plain.
void TestSpectrumFiles::recognisesScanFiles_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("scan");
    QTest::newRow("plain") << QByteArray("9808 1\n") << false;
    QTest::newRow("bare") << QByteArray("9809\n") << true;
    QTest::newRow("leading blanks") << QByteArray("   \t9809 KEK-PF\n") << true;
    QTest::newRow("fifth digit") << QByteArray("98091 2\n") << true;
    QTest::newRow("not first") << QByteArray("x9809\n") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestSpectrumFiles::recognisesScanFiles()
{
    QFETCH(QByteArray, first);
    QFETCH(bool, scan);
    // A data line is appended so every case has a readable body; only the first line varies.
    writeFile(QStringLiteral("f.dat"), first + "1 2\n");
    QCOMPARE(XafsSpectrum::isPlainText(QStringLiteral("f.dat")), !scan);
    // A file that cannot be opened is reported as plain, not as a scan.
    QVERIFY(XafsSpectrum::isPlainText(QStringLiteral("missing.dat")));
}

void TestSpectrumFiles::readsScanFile()
{
    // Scan data columns, as the test reads them: an index, the angle in degrees, an unused value,
    // I0 and I1.
    writeFile(QStringLiteral("s.dat"), kScanHead + "1 20 0 1000 500\n");
    XafsSpectrum x;
    QVERIFY(x.load(QStringLiteral("s.dat")));
    // plainFormat 0 marks a scan read; plain files give 1, as later tests check.
    QCOMPARE(x.plainFormat, 0);
    const double E = energyOf(20, 3.1355316);
    // mu is ln(I0 / I1): ln(1000 / 500) = ln 2, at the energy of 20° with the header's spacing.
    QCOMPARE(x.points, QVector<QPointF>{QPointF(E, std::log(2.0))});
    QCOMPARE(x.i0Curve.points, QVector<QPointF>{QPointF(E, 1000)});
    QCOMPARE(x.i1Curve.points, QVector<QPointF>{QPointF(E, 500)});
}

void TestSpectrumFiles::scanDataLines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QVector<double>>("mu");
    QTest::addColumn<QString>("said"); // a line the reading says, or empty
    // The first line has I1 0, so it takes mu 1; the second gives ln(5 / 5) = 0. One note covers
    // both.
    QTest::newRow("I1 zero gives 1") << QByteArray("1 20 0 1000 0\n1 19 0 5 5\n") << QVector<double>{1, 0}
                                     << "s.dat: 1 points whose intensities give no logarithm take mu 1, the "
                                        "first at line 4 (I0 1000, I1 0)";
    // Two lines fail, I0 -10 and then I1 -1, and the note counts both but names only the first;
    // the third line gives ln(4 / 1).
    QTest::newRow("negative intensities give 1, said once")
        << QByteArray("1 20 0 -10 5\n1 19 0 5 -1\n1 18 0 4 1\n") << QVector<double>{1, 1, std::log(4.0)}
        << "2 points whose intensities give no logarithm take mu 1, the first at line 4 (I0 -10, I1 5)";
    // A zero or negative angle gives no finite positive energy: the line is skipped.
    QTest::newRow("angle zero skipped") << QByteArray("1 0 0 1 1\n1 19 0 100 100\n") << QVector<double>{0}
                                        << "Skipped 1 data lines without a valid energy";
    QTest::newRow("negative angle skipped")
        << QByteArray("1 -5 0 1 1\n1 19 0 100 100\n") << QVector<double>{0} << "Skipped 1 data lines";
    QTest::newRow("descending angles")
        << QByteArray("1 20 0 2 1\n1 19 0 4 1\n") << QVector<double>{std::log(2.0), std::log(4.0)} << "";
    QTest::newRow("columns beyond the fifth, blank lines")
        << QByteArray("1 20 0 2 1 7\n\n1 19 0 4 1 7\n") << QVector<double>{std::log(2.0), std::log(4.0)}
        << "";
    QTest::newRow("DOS end mark ends the file")
        << QByteArray("1 20 0 2 1\r\n\x1a\r\n1 19 0 4 1\n") << QVector<double>{std::log(2.0)} << "";
    // A last line as long as the one before it is whole, its end or not.
    QTest::newRow("last line whole without its end")
        << QByteArray("1 20 0 2 1\n1 19 0 4 1") << QVector<double>{std::log(2.0), std::log(4.0)} << "";
}

// Calls read9809 directly: it returns true even when lines were skipped or given mu 1, and reports
// those with a single counted error line.
void TestSpectrumFiles::scanDataLines()
{
    QFETCH(QByteArray, data);
    QFETCH(QVector<double>, mu);
    QFETCH(QString, said);
    writeFile(QStringLiteral("s.dat"), kScanHead + data);
    qmk::test::DebugCapture cap;
    const int errors = qmk::errorLineCount();
    XafsSpectrum x;
    QVERIFY(x.read9809(QStringLiteral("s.dat")));
    // Points left out or given mu 1 are errors of the read: said once, counted once.
    QCOMPARE(qmk::errorLineCount() - errors, said.isEmpty() ? 0 : 1);
    // Skipped lines leave no point, so the point count equals the number of expected mu values.
    QCOMPARE(x.points.size(), mu.size());
    for (int i = 0; i < mu.size(); ++i) {
        QCOMPARE(x.points[i].y(), mu[i]);
        QVERIFY(x.points[i].x() > 0 && std::isfinite(x.points[i].x()));
    }
    // Angles fall line by line in every row, so the energies must rise strictly.
    for (int i = 1; i < mu.size(); ++i)
        QVERIFY(x.points[i].x() > x.points[i - 1].x());
    // Either exactly one captured line, the note, or none at all.
    QCOMPARE(cap.lines().size(), said.isEmpty() ? 0 : 1);
    QVERIFY2(said.isEmpty() || cap.contains(said), qPrintable(cap.lines().join('\n')));
}

void TestSpectrumFiles::crystalSpacing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("d");
    // With no "D=" the default spacing 3.13553 is used, which differs from kScanHead's 3.1355316.
    QTest::newRow("default") << QByteArray("9809\nOffset\n1 20 0 2 1\n") << 3.13553;
    QTest::newRow("last pair wins") << QByteArray("9809 D= 3.0\nx D= 3.2\nOffset\n1 20 0 2 1\n") << 3.2;
    QTest::newRow("on the Offset line") << QByteArray("9809 D= 3.0\nOffset D= 3.3\n1 20 0 2 1\n") << 3.3;
    // A "D=" with nothing after it on its line is skipped, so the earlier 3.0 stays.
    QTest::newRow("last item ignored") << QByteArray("9809 D= 3.0\nx D=\nOffset\n1 20 0 2 1\n") << 3.0;
    QTest::newRow("lower case ignored") << QByteArray("9809\nd= 3.0\nOffset\n1 20 0 2 1\n") << 3.13553;
    // Once the header has ended at "Offset", "D=" in a data line does not change the spacing.
    QTest::newRow("not after Offset") << QByteArray("9809\nOffset\n1 20 0 2 1 D= 3.0\n") << 3.13553;
}

void TestSpectrumFiles::crystalSpacing()
{
    QFETCH(QByteArray, text);
    QFETCH(double, d);
    writeFile(QStringLiteral("s.dat"), text);
    XafsSpectrum x;
    QVERIFY(x.load(QStringLiteral("s.dat")));
    QCOMPARE(x.points.size(), 1);
    // A different spacing gives a different energy for 20°, so this catches the spacing that was
    // chosen.
    QCOMPARE(x.points[0].x(), energyOf(20, d));
}

void TestSpectrumFiles::refusedScanFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("why");
    // Each reason is matched as a prefix of the text load returns, so longer messages still pass.
    QTest::newRow("spacing zero") << QByteArray("9809 D= 0\nOffset\n1 20 0 2 1\n")
                                  << "crystal spacing D= 0 is not a positive number";
    QTest::newRow("spacing not a number") << QByteArray("9809 D= abc\nOffset\n1 20 0 2 1\n")
                                          << "crystal spacing D= abc is not a positive number";
    QTest::newRow("no Offset line") << QByteArray("9809\n1 20 0 2 1\n")
                                    << "holds no points: no \"Offset\" line ends its header";
    QTest::newRow("no data line") << QByteArray("9809\nOffset\n") << "holds no points";
    QTest::newRow("no valid energy") << QByteArray("9809\nOffset\n1 0 0 2 1\n")
                                     << "holds no points: 1 data lines without a valid energy";
    QTest::newRow("a data line of four values")
        << QByteArray(kScanHead + "1 20 0 1000\n1 19 0 100 100\n") << "line 4: 4 values, fewer than the 5";
    // The first data line fixes the column count at 6, and the next line with 5 values is refused.
    QTest::newRow("fewer columns than the first")
        << QByteArray(kScanHead + "1 20 0 2 1 9\n1 19 0 3 1\n") << "line 5: 5 values, fewer than the 6";
    QTest::newRow("I1 a word") << QByteArray(kScanHead + "1 20 0 2 x\n")
                               << "line 4: \"x\" is not a finite number";
    QTest::newRow("I0 nan") << QByteArray(kScanHead + "1 20 0 nan 1\n")
                            << "line 4: \"nan\" is not a finite number";
    QTest::newRow("angle a word") << QByteArray(kScanHead + "1 2O 0 2 1\n")
                                  << "line 4: \"2O\" is not a finite number";
    // Rising angles give falling energies.
    QTest::newRow("energies falling") << QByteArray(kScanHead + "1 19 0 2 1\n1 20 0 2 1\n")
                                      << "line 5: energy 5780.609531 is below the one before it, 6072.722019";
    // Matches the cut real file below: the last line lacks its line end and is refused with its
    // own line number instead of being read as a point.
    QTest::newRow("last line cut inside a number") << QByteArray(kScanHead + "1 20 0 2 1\n1 19 0 802865 1475")
                                                   << "line 5: the file ends inside this line";
    QTest::newRow("fewer data lines than Points= announces")
        << QByteArray("9809 Points= 3\nOffset\n1 20 0 2 1\n1 19 0 4 1\n")
        << "holds 2 data lines, fewer than the 3 its \"Points=\" announces";
    // Every I0 is 0, so no point can take a logarithm; unlike a partial failure this refuses the
    // file.
    QTest::newRow("no point gives a logarithm")
        << QByteArray(kScanHead + "1 20 0 0 5\n1 19 0 0 4\n")
        << "no point's intensities give a logarithm, the first at line 4 (I0 0, I1 5)";
    // One character past kMaxTextLineChars, which the message gives as 1048576; the plain row
    // shows the same cap applies to plain files.
    const QByteArray endless(kMaxTextLineChars + 1, '7');
    QTest::newRow("endless scan line") << QByteArray(kScanHead + "1 20 0 2 1\n" + endless + "\n1 19 0 3 1\n")
                                       << "a line longer than 1048576 characters";
    QTest::newRow("endless plain line")
        << QByteArray("8000 1\n" + endless + "\n8001 2\n") << "a line longer than 1048576 characters";
}

// A refused file is named once, with the reason, and leaves the spectrum as it was.
void TestSpectrumFiles::refusedScanFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, why);
    writeFile(QStringLiteral("s.dat"), text);
    XafsSpectrum x;
    // Seeds a point, an I0 point and midx 7 so the checks after the refused load can prove nothing
    // was cleared.
    x.addPoint(1, 1);
    x.i0Curve.addPoint(1, 1);
    x.midx = 7;
    {
        qmk::test::DebugCapture capture;
        const int errors = qmk::errorLineCount();
        // No reason pointer is passed here, so the refusal is logged; exactly one line and one
        // error count are expected.
        QVERIFY(!x.load(QStringLiteral("s.dat")));
        // One refusal, one line: the reader's caller names the file and the reason, a line beyond the cap
        // included.
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY(capture.lines().at(0).startsWith("Can not read the spectrum file : \"s.dat\" \""));
    }
    QCOMPARE(x.points, QVector<QPointF>{QPointF(1, 1)});
    QCOMPARE(x.i0Curve.points.size(), 1);
    QCOMPARE(x.midx, 7.0);
    QString reason;
    // With a reason pointer the text comes back to the caller and is compared by prefix.
    QVERIFY(!x.load(QStringLiteral("s.dat"), &reason));
    QVERIFY2(reason.startsWith(why), qPrintable(reason));
}

// A standard or reference is refused when its base lines cannot be fitted: fewer points than the mode fits,
// or too few in its pre-edge or post-edge fit range (from its first point to 10 eV below the first edge
// estimate, from 10 eV above it to its last point, that point left out). The edge, a tanh step at 8950 eV
// on a 1 eV grid, is first estimated at 8949 eV: the pre-edge range ends at 8939 eV and the post-edge one
// starts at 8959 eV.
void TestSpectrumFiles::normalisationFaults_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("why"); // empty: taken
    // Mode 1 fits straight base lines and mode 0 Victoreen ones; the minimum counts differ, 3
    // against 4 points overall and 2 against 3 after the edge.
    QTest::newRow("whole edge, straight lines") << 8900 << 9000 << 1 << "";
    QTest::newRow("whole edge, Victoreen form") << 8900 << 9000 << 0 << "";
    QTest::newRow("2 points, straight lines")
        << 8949 << 8950 << 1 << "holds 2 points, fewer than the 3 its normalisation needs";
    QTest::newRow("3 points, Victoreen form")
        << 8949 << 8951 << 0 << "holds 3 points, fewer than the 4 its normalisation needs";
    QTest::newRow("cut at the edge's top")
        << 8900 << 8959 << 1
        << "its post-edge fit range (8959 to 8959 eV) holds 0 points, fewer than the 2 a straight line is "
           "fitted to";
    // The post-edge range 8959 to 8960 eV leaves out the last point, 8960, so only 8959 remains.
    QTest::newRow("one post-edge point")
        << 8900 << 8960 << 1
        << "its post-edge fit range (8959 to 8960 eV) holds 1 point, fewer than the 2 a straight line is "
           "fitted to";
    QTest::newRow("two post-edge points, Victoreen form")
        << 8900 << 8961 << 0
        << "its post-edge fit range (8959 to 8961 eV) holds 2 points, fewer than the 3 a Victoreen line is "
           "fitted to";
    // The same two post-edge points that refuse Victoreen lines are enough for straight lines.
    QTest::newRow("two post-edge points, straight lines") << 8900 << 8961 << 1 << "";
    QTest::newRow("starting at the edge's foot")
        << 8938 << 9000 << 1
        << "its pre-edge fit range (8938 to 8939 eV) holds 1 point, fewer than the 2 a straight line is "
           "fitted to";
}

void TestSpectrumFiles::normalisationFaults()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, mode);
    QFETCH(QString, why);
    // tanhEdgeText writes the fixture's step at 8950 eV on a 1 eV grid from first to last.
    writeFile(QStringLiteral("std.dat"), tanhEdgeText(first, last));
    Spectrum kept;
    // The spectrum already in use has a step at 8980 eV, so its midx is far from the new file's
    // 8950 and would show if the refused file had replaced it.
    for (int e = 8800; e < 9100; ++e)
        kept.addPoint(e, e < 8980 ? 0.1 : 1.1);
    XafsSpectrum x(kept, QStringLiteral("kept"), 1, 0, SuggestElm());
    const XafsSpectrum before = x;
    QString said;
    // loadToNormalize returns true exactly when the reason is empty, and `said` must match the
    // expected text in full.
    QCOMPARE(x.loadToNormalize(QStringLiteral("std.dat"), mode, &said), why.isEmpty());
    QCOMPARE(said, why);
    if (why.isEmpty()) {
        QCOMPARE(x.points.size(), last - first + 1);
        QCOMPARE(x.fitMode, mode);
        QVERIFY(x.pre.fitOk && x.post.fitOk);
        QVERIFY(std::fabs(x.midx - 8950) <= 1);
        return;
    }
    // Refused: the spectrum in use stays, normalised as it was.
    QCOMPARE(x.points, before.points);
    QCOMPARE(x.midx, before.midx);
    QCOMPARE(x.normCurve.points, before.normCurve.points);
    // The same rule holds for switching the form of a spectrum's base lines.
    XafsSpectrum loaded;
    // A plain load does not apply the normalisation rule, so the file that loadToNormalize refused
    // still loads here.
    QVERIFY(loaded.load(QStringLiteral("std.dat")));
    loaded.normalizeIfData(1 - mode);
    const XafsSpectrum normalised = loaded;
    // The switch can only be tested when the other mode itself fits; for rows where both modes
    // fail it is skipped.
    const bool switchable = loaded.normalisationFault(1 - mode).isEmpty();
    QString switched;
    if (switchable) {
        // Switching to the failing mode is refused with the same reason, keeping the earlier mode
        // and its base-line curves.
        QVERIFY(!loaded.normalizeChecked(mode, &switched));
        QCOMPARE(switched, why);
        QCOMPARE(loaded.fitMode, normalised.fitMode);
        QCOMPARE(loaded.dNormPreBaseCurve.points, normalised.dNormPreBaseCurve.points);
    }
}

void TestSpectrumFiles::loadLeavesNothingOfPreviousFile()
{
    Spectrum s;
    for (int i = 0; i < 60; ++i)
        s.addPoint(8950 + i, i < 30 ? 0.1 : 1.1);
    writeFile(QStringLiteral("scan.dat"), kScanHead + "1 20 0 2 1\n1 19 0 3 1\n");
    writeFile(QStringLiteral("plain.dat"), "8000 1\n8001 2\n");
    XafsSpectrum x(s, QStringLiteral("x"), 1, 0, SuggestElm());
    // The constructor normalised x, so midx and normCurve are set before the loads.
    QVERIFY(x.midx != 0 && !x.normCurve.points.isEmpty());
    QVERIFY(x.load(QStringLiteral("scan.dat")));
    QCOMPARE(x.i0Curve.points.size(), 2);
    QVERIFY(x.normCurve.points.isEmpty());
    QCOMPARE(x.midx, 0.0);
    QCOMPARE(x.dMut, 0.0);

    QVERIFY(x.load(QStringLiteral("plain.dat")));
    QCOMPARE(x.plainFormat, 1);
    QCOMPARE(x.points.size(), 2);
    // After a plain load every derived curve is empty, and maxY is back at -1e300, the value an
    // empty curve holds.
    for (const Spectrum *c : {&x.i0Curve, &x.i1Curve, &x.normCurve, &x.dNormPreBaseCurve,
                              &x.normPostBaseCurve, &x.dNormPostBaseCurve}) {
        QVERIFY(c->points.isEmpty());
        QCOMPARE(c->maxY, -1e300);
    }
}

void TestSpectrumFiles::reloadNormalisesLikeAFreshLoad()
{
    // Two edges on one grid that differ only in absorption level. The post-edge line falls faster than
    // the pre-edge line, so the pre-edge line carries a join over E0: a join kept from the thick file
    // would set the gap of the thin file's first fit.
    for (const auto &[name, level] :
         {std::pair<const char *, double>{"thick.dat", 1.0}, {"thin.dat", 0.15}}) {
        QByteArray text;
        for (int E = 7000; E <= 7300; ++E) {
            // The pre-edge line falls 1e-3 per eV; from 7112 eV a step of 1.5 is added that falls
            // 5e-3 per eV. At 7112 eV mu is 1.888 + 1.5 = 3.388 before scaling by level.
            const double mu = 2.0 - 1e-3 * (E - 7000) + (E >= 7112 ? 1.5 - 5e-3 * (E - 7112) : 0.0);
            // Seventeen significant digits let each value be read back exactly, so the later
            // QCOMPAREs hold.
            text += QByteArray::number(E) + ' ' + QByteArray::number(level * mu, 'g', 17) + '\n';
        }
        writeFile(QString::fromLatin1(name), text);
    }
    XafsSpectrum fresh;
    QVERIFY(fresh.load(QStringLiteral("thin.dat")));
    fresh.normalizeIfData(1);
    QVERIFY(std::fabs(fresh.midx - 7112) <= 1);

    XafsSpectrum reused;
    QVERIFY(reused.load(QStringLiteral("thick.dat")));
    reused.normalizeIfData(1);
    // The thick file leaves a valid join in the pre-edge fit, the state the next load must clear.
    QVERIFY(reused.pre.joinValid);
    QVERIFY(reused.load(QStringLiteral("thin.dat")));
    // Loading resets the fits: no join, no pre-edge points, post-edge c0 at 0.
    QVERIFY(!reused.pre.joinValid && reused.pre.points.isEmpty() && reused.post.c0 == 0);
    reused.normalizeIfData(1);
    // After the reset, normalising the thin file must give exactly what a new object gave.
    QCOMPARE(reused.midx, fresh.midx);
    QCOMPARE(reused.dMut, fresh.dMut);
    QCOMPARE(reused.pre.c0, fresh.pre.c0);
    QCOMPARE(reused.post.points, fresh.post.points);
    QCOMPARE(reused.normCurve.points, fresh.normCurve.points);
}

void TestSpectrumFiles::savedFormat()
{
    XafsSpectrum x;
    x.addPoint(8990, 0.5);
    x.addPoint(9000, 0.75);
    x.midx = 8980.5;
    x.dMut = 0.25;
    x.dE = 2;
    // Resets pre to a default VictLine, so its two unset coefficients are printed as 0 in the
    // header.
    x.pre = VictLine();
    x.pre.c0 = 1;
    x.pre.slope = 0.001;
    x.post.mode = 0;
    x.post.c0 = 2;
    x.post.coefD = 3e-5;
    x.post.coefC = -4;
    // The second row has no double-normalised value and is written with 0 in that column.
    x.dNormPreBaseCurve.addPoint(8990, 0.125); // one point fewer than the spectrum
    for (bool subtract : {true, false}) {
        QVERIFY(x.save(QStringLiteral("out.dat"), subtract));
        QFile f(QStringLiteral("out.dat"));
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromLatin1(f.readAll()).split('\n');
        // Wavelength in Å at 8990 eV, about 1.379. The post column is c0 + coefD·λ³ + coefC·λ⁴,
        // about 2 + 0.00008 - 14.47 ≈ -12.47. The pre column is 1 + 0.001 · 8990 = 9.99.
        const double l = 12398.424360387684 / 8990;
        const QString expected = QStringLiteral("###Quillomark::XafsSpectrum\n"
                                                "# midx    : 8980.5\n"
                                                "# dMut    : 0.25\n"
                                                "# pre   vic : 1 0.001 0 0\n"
                                                "# poste vic : 2 0 3e-05 -4\n"
                                                "#\n"
                                                "# x  double-normalized-pre-base y pre post\n") +
                                 QString::asprintf("%g\t0.125\t0.5\t%g\t%g\n", subtract ? 8988.0 : 8990.0,
                                                   1 + 0.001 * 8990, 2 + l * l * l * (3e-5 - 4 * l)) +
                                 QString::asprintf("%g\t0\t0.75\t", subtract ? 8998.0 : 9000.0);
        QVERIFY2(lines.join('\n').startsWith(expected), qPrintable(lines.join('\n')));
        // A trailing newline makes split return an empty last element, hence 10.
        QCOMPARE(lines.size(), 10); // seven header lines, two points, the end after the last newline
    }
}

void TestSpectrumFiles::saveAndLoadBack()
{
    Spectrum s;
    // Points run 2 eV apart from 8900 eV, with a step of 1.0 from i = 40, at 8980 eV.
    for (int i = 0; i < 80; ++i)
        s.addPoint(8900 + 2 * i, 0.2 + 0.001 * i + (i >= 40 ? 1.0 : 0.0));
    const XafsSpectrum x(s, QStringLiteral("x"), 1, 0, SuggestElm());
    // Saved without subtracting dE, so the x values written are those of x.
    QVERIFY(x.save(QStringLiteral("back.dat"), false));
    XafsSpectrum y;
    QVERIFY(y.load(QStringLiteral("back.dat")));
    // The saved file is read back as plain; its second column, the double-normalised value,
    // becomes mu.
    QCOMPARE(y.plainFormat, 1);
    QCOMPARE(y.points.size(), x.points.size());
    for (int i = 0; i < y.points.size(); ++i) {
        // Whole x values of at most four digits come back exactly; y is compared within 1e-5
        // because %g rounds the saved text.
        QCOMPARE(y.points[i].x(), x.points[i].x());
        QVERIFY(std::fabs(y.points[i].y() - x.dNormPreBaseCurve.points[i].y()) < 1e-5);
    }
}

void TestSpectrumFiles::saveFailureIsReported()
{
    qmk::test::DebugCapture capture;
    XafsSpectrum x;
    x.addPoint(1, 1);
    // The directory does not exist, so the open fails; save returns false and logs exactly one
    // line.
    QVERIFY(!x.save(tempPath() + QStringLiteral("/no/such/dir/out.dat"), false));
    QCOMPARE(capture.lines().size(), 1);
}

void TestSpectrumFiles::realScanFile()
{
    const QString path = qmk::test::sharedDataFile(QStringLiteral("PFBL12C_2005.dat"));
    if (path.isEmpty())
        QSKIP("shared measurement file not present");
    XafsSpectrum x;
    {
        // Its "Points=" count agrees with its rows, and its DOS end mark ends it.
        qmk::test::DebugCapture quiet;
        QVERIFY(x.load(path));
        QCOMPARE(quiet.lines(), QStringList());
    }
    QCOMPARE(x.plainFormat, 0);
    // All 818 data rows become points, the count the file's "Points=" line announces.
    QCOMPARE(x.points.size(), 818);
    QCOMPARE(x.i0Curve.points.size(), 818);
    QVERIFY(std::fabs(x.points[0].x() - 12048) < 3);
    for (int i = 1; i < x.points.size(); ++i)
        QVERIFY(x.points[i].x() > x.points[i - 1].x());

    // Cut inside the last number: that point's mu would be ln(802865 / 1475), 6.30 for -0.61. Cut at a
    // line end, before the 818 data lines its "Points=" announces. Both are refused.
    QFile real(path);
    QVERIFY(real.open(QIODevice::ReadOnly));
    const QByteArray whole = real.readAll();
    // The file ends with its last number, a line end, the 0x1a end mark and a final line end.
    QVERIFY(whole.endsWith("709\n\x1a\n"));
    // The header's 19 lines and 400 data lines.
    int line419 = -1;
    for (int i = 0; i < 419; ++i)
        line419 = whole.indexOf('\n', line419 + 1);
    ++line419;
    for (const auto &[cut, reason] :
         {std::pair<QByteArray, QString>{whole.left(whole.lastIndexOf("709")),
                                         "line 837: the file ends inside this line"},
          {whole.left(line419), "holds 400 data lines, fewer than the 818 its \"Points=\" announces"}}) {
        writeFile(QStringLiteral("cut.dat"), cut);
        // Loads into a copy of x, so a refusal can be checked against the fully read points.
        XafsSpectrum kept = x;
        QString why;
        QVERIFY(!kept.load(QStringLiteral("cut.dat"), &why));
        QCOMPARE(why, reason);
        QCOMPARE(kept.points, x.points);
    }
    // Without its end mark and last line end, all its data lines whole, it is read as it is.
    writeFile(QStringLiteral("bare.dat"), whole.left(whole.size() - 3));
    XafsSpectrum bare;
    QVERIFY(bare.load(QStringLiteral("bare.dat")));
    QCOMPARE(bare.points, x.points);
    // Announcing fewer points than it holds, it is read, and the count is a note.
    writeFile(QStringLiteral("count.dat"), QByteArray(whole).replace("Points=  818", "Points=  816"));
    qmk::test::DebugCapture cap;
    const int errors = qmk::errorLineCount();
    QVERIFY(bare.load(QStringLiteral("count.dat")));
    QCOMPARE(qmk::errorLineCount(), errors);
    QVERIFY(cap.contains("announces Points= 816 but holds 818 data lines"));

    // The element tables and Victoreen coefficients are loaded before edge energies and Victoreen
    // fits are used.
    initResources();
    loadVictoreenTable();
    SuggestElm hg;
    hg.useElm = true;
    hg.z = symbolToZ(QStringLiteral("Hg"));
    // edgeEV comes from the table for Hg and edge index 3, and must lie within 2 eV of 12284.
    hg.edge = 3;
    hg.edgeEV = edgeEnergyEV(hg.z, hg.edge);
    QVERIFY(std::fabs(hg.edgeEV - 12284) < 2);
    for (int mode : {1, 0}) {
        // init is called again before each mode, so the straight-line pass does not carry over
        // into the Victoreen one.
        x.init(QStringLiteral("Hg"), hg);
        x.normalizeIfData(mode);
        // Both modes must place the edge within 5 eV of the table energy and give a positive jump.
        QVERIFY2(std::fabs(x.midx - 12284) < 5, qPrintable(QString::number(x.midx)));
        QVERIFY(x.dMut > 0);
        QCOMPARE(x.normCurve.points.size(), 818);
    }
}

QMK_TEST_GUILESS_MAIN(TestSpectrumFiles)
#include "tst_spectrumfiles.moc"

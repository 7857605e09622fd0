#include "tests/mainwindow/bodyrig.h"
#include "tests/support/testsupport.h"

#include "analysis/analyzer.h"
#include "core/diagnostics.h"
#include "mainwindow/calibctrl.h"

#include "ui_Analyzer.h"
#include "ui_Body.h"
#include "ui_CalibCtrl.h"
#include "ui_XafsFileSelect.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <limits>

// The energy-shift map file: Bragg-angle changes written for every image pixel, read back into shifts about
// the edge energy and spacing its header names; the header and the rows checked before anything is
// replaced.

namespace {

constexpr double kHc = 12398.424360387684;
constexpr double kPi = 3.1415926535;

// A header as the writer lays it out (labels padded to 24 characters), for a width x height map at E0 eV.
QByteArray header(int width, int height, const QByteArray &e0 = "9000", const QByteArray &spacing = "3.13553",
                  const QByteArray &magic = "###Quillomark::QMRK")
{
    return magic + "\nRecord Date             : 24/01/02 10:11:12.013\n" + "Std Edge Energy [eV]    : " + e0 +
           "\nSpacing [nm]            : " + spacing +
           "\nWidth [pix]             : " + QByteArray::number(width) +
           "\nHeight [pix]            : " + QByteArray::number(height) +
           "\nBin Half Width [pix]    : 0\nBin Half Height [pix]   : 0\nArea X0                 : 0\n"
           "Area X1                 : " +
           QByteArray::number(width) +
           "\nArea Y0                 : 0\nArea Y1                 : " + QByteArray::number(height) +
           "\nStd File Name           : std.dat\n##-----------------\n";
}

// The angles of shifts 1, -2, 0, 1, 0 and -2 eV at 9000 eV with Si(111), two rows of three.
const QByteArray kAngles = "0.00143368 -0.00286638 0 \n0.00143368 0 -0.00286638 \n";
const double kShifts[] = {1, -2, 0, 1, 0, -2};

QString writeFile(const QString &name, const QByteArray &text)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(text);
    return QFileInfo(name).absoluteFilePath();
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window's map of width x height pixels with the given values in rows, its geometry that of a run.
void setMap(Body &b, int width, int height, const QVector<double> &values)
{
    b.calibCond = AnalyzeCond(width, height, 0, 0, 0, 0, width, height, -1, -1);
    b.eShiftMap.setCond(b.calibCond);
    for (int i = 0; i < values.size(); ++i)
        b.eShiftMap.setData(i % width, i / width, 0, 0, values[i]);
}

// A standard whose edge energy is e0: all the writer reads of it.
void setStandardEdge(Body &b, double e0)
{
    b.stdSpectrum.addPoint(e0, 1);
    b.stdSpectrum.midx = e0;
}

double mapAt(const Analyzed2DRes &m, int x, int y)
{
    return m.valueAt(m.data.get(), x, y);
}

double braggDegrees(double e, double d)
{
    return std::asin(kHc / (2 * d * e)) * 180 / kPi;
}

} // namespace

class TestBodyEmpFile : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    // The worked values: 1 eV and -2 eV at 9000 eV with Si(111) written as angle changes and read back; a
    // pixel the crystal cannot reach written as -1 - theta(E0); the header as laid out, with LF line ends.
    void workedValues()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.imgWidth = 4;
        b.imgHeight = 1;
        setMap(b, 4, 1, {1, -2, 0, 8000});
        setStandardEdge(b, 9000);
        b.calibCtrl->ui->SelectStd->ui->Selected->setText(QStringLiteral("std.dat"));
        qmk::test::DebugCapture cap;
        emit b.calibCtrl->saveEMap(QStringLiteral("worked"));

        const QByteArray text = readFile(QStringLiteral("worked.emp"));
        QVERIFY(!text.contains('\r'));
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), 18);
        QCOMPARE(lines[0], QByteArray("###Quillomark::QMRK"));
        QVERIFY(QRegularExpression(QStringLiteral("^Record Date             : \\d\\d/\\d\\d/\\d\\d "
                                                  "\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"))
                    .match(QString::fromLatin1(lines[1]))
                    .hasMatch());
        const QList<QByteArray> fixed = {
            "Std Edge Energy [eV]    : 9000",    "Spacing [nm]            : 3.13553",
            "Width [pix]             : 4",       "Height [pix]            : 1",
            "Bin Half Width [pix]    : 0",       "Bin Half Height [pix]   : 0",
            "Area X0                 : 0",       "Area X1                 : 4",
            "Area Y0                 : 0",       "Area Y1                 : 1",
            "Std File Name           : std.dat", "Map Height              : 1",
            "Map Width               : 0 4",     "##-----------------"};
        QCOMPARE(lines.mid(2, fixed.size()), fixed);
        const double outside = -1 - braggDegrees(9000, 3.1355316);
        QCOMPARE(lines[16], "0.00143368 -0.00286638 0 " + QString::number(outside, 'g', 6).toLatin1() + " ");
        QCOMPARE(lines[17], QByteArray());
        QVERIFY(cap.contains("EMap Write Start : "));
        QVERIFY(cap.contains("EMap Write End   : "));

        b.eShiftMap.clear();
        b.calibCond = AnalyzeCond();
        b.calibCtrl->loadEShiftMap(QStringLiteral("worked.emp"));
        QVERIFY(std::abs(mapAt(b.eShiftMap, 0, 0) - 0.9999984) < 5e-8);
        QVERIFY(std::abs(mapAt(b.eShiftMap, 1, 0) + 1.9999966) < 5e-8);
        QVERIFY(std::abs(mapAt(b.eShiftMap, 2, 0)) < 1e-9);
        QCOMPARE(b.calibCond.width, 4);
        QCOMPARE(b.calibCond.x1, 4);
        QVERIFY(b.eShiftMap.img());
        QCOMPARE(b.eShiftMap.holding(), Analyzed2DRes::Holding::Results);
        QVERIFY(cap.contains("Start Reading EMP file "));
        QVERIFY(cap.contains("End Reading EMP file   "));
    }

    // Every value is written as QString::arg writes it in general form with six significant digits: fixed
    // and exponent forms, signs and the out-of-domain angle alike.
    void valuesInGeneralForm()
    {
        const QVector<double> shifts{1e-9, -3e-7, 1e-3, 0.125, 5, -123.456, 3000, -4000, 8000, 1e6};
        BodyRig rig;
        Body &b = rig.body();
        b.imgWidth = shifts.size();
        b.imgHeight = 1;
        setMap(b, shifts.size(), 1, shifts);
        setStandardEdge(b, 9000);
        b.saveEMap(QStringLiteral("forms.emp"));
        const QList<QByteArray> items =
            readFile(QStringLiteral("forms.emp")).split('\n').value(16).split(' ');
        QCOMPARE(items.size(), shifts.size() + 1);
        // About the spacing the header names, 3.13553.
        const auto theta = [](double e) {
            const double s = kHc / (2 * 3.13553 * e);
            return std::abs(s) > 1 ? -1.0 : std::asin(s) * 180 / kPi;
        };
        for (int i = 0; i < shifts.size(); ++i)
            QCOMPARE(QString::fromLatin1(items[i]),
                     QStringLiteral("%1").arg(theta(9000 - shifts[i]) - theta(9000), 0, 'g', -1));
    }

    // Values that are no number are saved as the map's lowest; a name with a suffix keeps it.
    void nonFiniteValuesAndSuffix()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.imgWidth = 3;
        b.imgHeight = 1;
        setMap(b, 3, 1, {std::numeric_limits<double>::quiet_NaN(), -0.5, 2});
        setStandardEdge(b, 9000);
        b.saveEMap(QStringLiteral("map.txt"));
        QVERIFY(QFile::exists(QStringLiteral("map.txt")));
        b.eShiftMap.clear();
        b.loadEMap(QStringLiteral("map.txt"));
        const double expected[] = {-0.5, -0.5, 2};
        for (int x = 0; x < 3; ++x)
            QVERIFY(std::abs(mapAt(b.eShiftMap, x, 0) - expected[x]) < 1e-5);
    }

    // With no image loaded the map's size becomes the image size.
    void noImageTakesTheMapSize()
    {
        BodyRig rig;
        Body &b = rig.body();
        QCOMPARE(b.imgWidth, -1);
        EMPHeader h{};
        b.loadMap(writeFile(QStringLiteral("small.emp"), header(3, 2) + kAngles), b.eShiftMap, h);
        QVERIFY(h.valid);
        QCOMPARE(h.width, 3);
        QCOMPARE(h.height, 2);
        QCOMPARE(b.imgWidth, 3);
        QCOMPARE(b.imgHeight, 2);
        QVERIFY(std::abs(mapAt(b.eShiftMap, 1, 0) + 2) < 1e-5);
    }

    void sizeMismatch()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.imgWidth = 512;
        b.imgHeight = 512;
        setMap(b, 2, 2, {5, 5, 5, 5});
        const QString file = writeFile(QStringLiteral("half.emp"), header(512, 256));
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        EMPHeader h{};
        b.loadMap(file, b.eShiftMap, h);
        QVERIFY(!h.valid);
        QCOMPARE(h.height, 256);
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(
            cap.lines(),
            QStringList("Loading Energy Map size : 512 x 256 : is not matched to the current image size : "
                        "512 x 512 : " +
                        file));
        QCOMPARE(mapAt(b.eShiftMap, 1, 1), 5.0);
        QCOMPARE(b.calibCond.width, 2);
        QCOMPARE(b.imgHeight, 512);
    }

    // The angles are turned back about the header's edge energy and spacing, whatever the panel shows.
    // The angles become the shifts of the edge the calibration panel names, so that a map taken at one
    // edge serves at another; without a number there, of the edge the file names. The crystal is the file's.
    void panelEdgeTurnsTheAngles_data()
    {
        QTest::addColumn<QString>("edgeEeV");
        QTest::addColumn<int>("crystal");
        QTest::addColumn<double>("e0"); // the energy the angles are turned about
        QTest::newRow("empty field") << "" << 0 << 9000.0;
        QTest::newRow("a word in the field, Ge(111)") << "Cu" << 3 << 9000.0;
        QTest::newRow("the file's edge in the field") << "9000" << 0 << 9000.0;
        QTest::newRow("9500 in the field, Ge(111)") << "9500" << 3 << 9500.0;
    }
    void panelEdgeTurnsTheAngles()
    {
        QFETCH(QString, edgeEeV);
        QFETCH(int, crystal);
        QFETCH(double, e0);
        BodyRig rig;
        Body &b = rig.body();
        b.calibCtrl->ui->EdgeEeV->setText(edgeEeV);
        b.calibCtrl->ui->SelCrystal->setCurrentIndex(crystal);
        EMPHeader h{};
        b.loadMap(writeFile(QStringLiteral("m.emp"), header(3, 2) + kAngles), b.eShiftMap, h);
        QVERIFY(h.valid);
        const double d = 3.13553;
        const auto energy = [d](double deg) { return kHc / (2 * std::sin(deg / 180 * kPi) * d); };
        const double theta0 = std::asin(kHc / (2 * d * e0)) * 180 / kPi;
        const QList<QByteArray> angles = kAngles.simplified().split(' ');
        for (int i = 0; i < 6; ++i) {
            const double expected = energy(theta0) - energy(angles[i].toDouble() + theta0);
            QVERIFY(std::abs(mapAt(b.eShiftMap, i % 3, i / 3) - expected) < 1e-5);
            // The same angles give larger shifts at a higher edge.
            if (e0 > 9000 && kShifts[i] != 0)
                QVERIFY(std::abs(mapAt(b.eShiftMap, i % 3, i / 3)) > std::abs(kShifts[i]) + 0.1);
            else if (e0 == 9000)
                QVERIFY(std::abs(mapAt(b.eShiftMap, i % 3, i / 3) - kShifts[i]) < 1e-5);
        }
        // An angle change of 0 is no shift at all.
        QCOMPARE(mapAt(b.eShiftMap, 2, 0), 0.0);
    }

    // A map loaded and saved is the file it was loaded from, but its date, and so are the files of
    // further cycles: whatever the panel shows, its standard, edge energy field or crystal (a field of 9000
    // turns the file's angles about 9000 eV, and the save turns them back about the same).
    void loadAndSaveGiveTheFileBack_data()
    {
        QTest::addColumn<double>("standard"); // the standard's edge, 0 for none
        QTest::addColumn<QString>("edgeEeV");
        QTest::addColumn<int>("crystal");
        QTest::newRow("standard 8981, field 9000") << 8981.0 << "9000" << 0;
        QTest::newRow("standard 8981, field 9500, Ge(111)") << 8981.0 << "9500" << 3;
        QTest::newRow("no standard, no field") << 0.0 << "" << 0;
        QTest::newRow("standard 9000, Si(311)") << 9000.0 << "9000" << 1;
    }
    void loadAndSaveGiveTheFileBack()
    {
        QFETCH(double, standard);
        QFETCH(QString, edgeEeV);
        QFETCH(int, crystal);
        BodyRig rig;
        Body &b = rig.body();
        if (standard > 0)
            setStandardEdge(b, standard);
        b.calibCtrl->ui->SelectStd->ui->Selected->setText(QStringLiteral("other std.dat"));
        b.calibCtrl->ui->EdgeEeV->setText(edgeEeV);
        b.calibCtrl->ui->SelCrystal->setCurrentIndex(crystal);
        const QByteArray rows = "0.00143368 -0.00286638 0 \n0.01 1.5e-07 -0.003 \n";
        const QString m1 = writeFile(QStringLiteral("m1.emp"), header(3, 2, "8990", "3.13553") + rows);
        const auto content = [](const QString &name) {
            return qmk::test::textLines(name).filter(QRegularExpression("^(?!Record Date|Map )"));
        };
        QString last = m1;
        for (const QString next : {"C.emp", "C2.emp", "C3.emp"}) {
            b.loadEMap(last);
            b.saveEMap(next);
            QCOMPARE(content(next), content(m1));
            last = next;
        }
        QVERIFY(readFile(QStringLiteral("C3.emp")).contains("Std Edge Energy [eV]    : 8990\n"));
        QVERIFY(readFile(QStringLiteral("C3.emp")).contains("Std File Name           : std.dat\n"));
    }

    // A map the window made is saved about the standard and the crystal as the header names them, so that
    // its file read back and saved again is the same file.
    void calibratedMapSavedAboutTheWrittenNumbers()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.imgWidth = 3;
        b.imgHeight = 1;
        setMap(b, 3, 1, {0.37, -1.5, 0});
        setStandardEdge(b, 8979.123456);
        b.saveEMap(QStringLiteral("run.emp"));
        QVERIFY(readFile(QStringLiteral("run.emp")).contains("Std Edge Energy [eV]    : 8979.12\n"));
        b.loadEMap(QStringLiteral("run.emp"));
        QVERIFY(std::abs(mapAt(b.eShiftMap, 0, 0) - 0.37) < 1e-5);
        b.saveEMap(QStringLiteral("again.emp"));
        const auto content = [](const QString &name) {
            return qmk::test::textLines(name).filter(QRegularExpression("^(?!Record Date)"));
        };
        QCOMPARE(content("again.emp"), content("run.emp"));

        // Cleared, the window's next map is the standard's again.
        b.clearShiftMap();
        setMap(b, 3, 1, {1, 1, 1});
        setStandardEdge(b, 9100);
        b.saveEMap(QStringLiteral("next.emp"));
        QVERIFY(readFile(QStringLiteral("next.emp")).contains("Std Edge Energy [eV]    : 9100\n"));
    }

    void layouts_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QByteArray h = header(3, 2);
        QTest::newRow("as written") << h + kAngles;
        QTest::newRow("short magic") << header(3, 2, "9000", "3.13553", "###QMRK") + kAngles;
        QTest::newRow("magic with text after it") << header(3, 2, "9000", "3.13553", "###QMRK v2") + kAngles;
        QTest::newRow("labels in another order, extra lines")
            << QByteArray(
                   "###QMRK\nHeight [pix]            : 2\na note\n\nSpacing [nm]            : 3.13553\n"
                   "Width [pix]             : 3\nStd Edge Energy [eV]    : 9000  more\n"
                   "##-----------------\n") +
                   kAngles;
        QTest::newRow("a label twice with one value")
            << QByteArray("###QMRK\nWidth [pix]             : 3\n") + h.mid(h.indexOf('\n') + 1) + kAngles;
        QTest::newRow("map size lines of the map")
            << QByteArray(h).replace("##---", "Map Height              : 2\nMap Width               : 0 3\n"
                                              "Map Width               : 1 3\n##---") +
                   kAngles;
        QByteArray crlf = h + kAngles;
        crlf.replace("\n", "\r\n");
        QTest::newRow("CR LF line ends") << crlf;
        QTest::newRow("blank lines and blanks, no last line end")
            << h + "\n  0.00143368\t-0.00286638 0\n\n\n0.00143368 0 -0.00286638";
        QTest::newRow("signs and exponents")
            << h + "+1.43368e-3 -2.86638E-03 0.0\n1.43368e-03 -0 -0.00286638\n";
    }

    // Labels in any order, either magic, either line end, blank lines between the rows.
    void layouts()
    {
        QFETCH(QByteArray, text);
        BodyRig rig;
        Body &b = rig.body();
        qmk::test::DebugCapture cap;
        EMPHeader h{};
        b.loadMap(writeFile(QStringLiteral("m.emp"), text), b.eShiftMap, h);
        QVERIFY2(h.valid, qPrintable(cap.lines().join('\n')));
        QCOMPARE(h.width, 3);
        QCOMPARE(h.height, 2);
        for (int i = 0; i < 6; ++i)
            QVERIFY2(std::abs(mapAt(b.eShiftMap, i % 3, i / 3) - kShifts[i]) < 1e-5,
                     qPrintable(QString::number(i)));
    }

    void badHeaders_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        const QByteArray good = header(3, 2);
        const auto without = [&good](const char *label) {
            QList<QByteArray> lines = good.split('\n');
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].startsWith(label))
                    lines.removeAt(i--);
            return lines.join('\n');
        };
        QTest::newRow("not a map file") << QByteArray("hello\n") + good << "Not a emp file.";
        QTest::newRow("empty file") << QByteArray() << "Not a emp file.";
        QTest::newRow("no dashes line") << without("##---") << "no line";
        QTest::newRow("no width") << without("Width [pix]") << "\"Width [pix]\"";
        QTest::newRow("no height") << without("Height [pix]") << "\"Height [pix]\"";
        QTest::newRow("no edge energy") << without("Std Edge") << "\"Std Edge Energy [eV]\"";
        QTest::newRow("no spacing") << without("Spacing") << "\"Spacing [nm]\"";
        QTest::newRow("width 0") << header(0, 2) << "map size";
        QTest::newRow("height -2") << header(3, -2) << "map size";
        QTest::newRow("width 16385") << header(16385, 1) << "map size";
        QTest::newRow("width beyond int")
            << QByteArray(good).replace(": 3\n", ": 99999999999\n") << "map size";
        QTest::newRow("width a word") << QByteArray(good).replace(": 3\n", ": three\n") << "map size";
        QTest::newRow("16384 x 16384, more than a map holds")
            << header(16384, 16384) << "larger than a map can be";
        // Saved back, they would come out changed.
        QTest::newRow("bin half width negative")
            << QByteArray(good).replace("Bin Half Width [pix]    : 0", "Bin Half Width [pix]    : -2")
            << "bin half size -2 x 0 is negative";
        QTest::newRow("area of negative width")
            << QByteArray(good).replace("Area X0                 : 0", "Area X0                 : 5")
            << "area 5 to 3 x 0 to 2 has a negative size";
        // Read and saved back, they would come out as another header than the file's.
        QTest::newRow("area beyond the map's width")
            << QByteArray(good).replace("Area X1                 : 3", "Area X1                 : 640")
            << "line 10: \"Area X1\" 640 lies outside 0 to 3, the map's width of line 5";
        QTest::newRow("area above the map")
            << QByteArray(good).replace("Area Y0                 : 0", "Area Y0                 : -1")
            << "line 11: \"Area Y0\" -1 lies outside 0 to 2, the map's height of line 6";
        QTest::newRow("a label twice with another value")
            << QByteArray("###QMRK\nWidth [pix]             : 7\n") + good.mid(good.indexOf('\n') + 1)
            << "line 6: \"Width [pix]\" 3 contradicts line 2, which gives 7";
        const auto beforeEnd = [&good](const QByteArray &lines) {
            return QByteArray(good).replace("##---", lines + "##---");
        };
        QTest::newRow("map height over the rows")
            << beforeEnd("Map Height              : 3\n")
            << "line 14: \"Map Height\" 3 contradicts \"Height [pix]\" 2 of line 6";
        QTest::newRow("a row of another width")
            << beforeEnd("Map Width               : 0 3\nMap Width               : 1 4\n")
            << "line 15: \"Map Width\" 4 contradicts \"Width [pix]\" 3 of line 5";
        QTest::newRow("rows out of order")
            << beforeEnd("Map Width               : 1 3\nMap Width               : 0 3\n")
            << "line 14: \"Map Width\" names row 1 where row 0 comes next";
        QTest::newRow("fewer row lines than rows")
            << beforeEnd("Map Height              : 2\nMap Width               : 0 3\n")
            << "line 16: 1 \"Map Width\" lines for the map's 2 rows";
        QTest::newRow("spacing 0") << header(3, 2, "9000", "0") << "spacing";
        QTest::newRow("spacing negative") << header(3, 2, "9000", "-3.1") << "spacing";
        QTest::newRow("spacing nan") << header(3, 2, "9000", "nan") << "spacing";
        QTest::newRow("spacing inf") << header(3, 2, "9000", "inf") << "spacing";
        QTest::newRow("edge 0") << header(3, 2, "0") << "edge energy";
        QTest::newRow("edge negative") << header(3, 2, "-9000") << "edge energy";
        QTest::newRow("edge inf") << header(3, 2, "inf") << "edge energy";
        // Below hc / 2d the angle of the edge would be the marker -1: every pixel some 115 keV off.
        QTest::newRow("edge below the crystal's reach")
            << header(3, 2, "1500") << "edge energy 1500 eV is below the crystal's reach of 1977.";
    }

    // A refused file is named with its reason, in one line, and changes nothing: not the map, its
    // geometry, nor the image size, whatever the panel's edge energy field holds.
    void badHeaders()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        BodyRig rig;
        Body &b = rig.body();
        b.calibCtrl->ui->EdgeEeV->setText(QStringLiteral("9000"));
        setMap(b, 2, 2, {5, 5, 5, 5});
        const QString file = writeFile(QStringLiteral("bad.emp"), text + kAngles);
        qmk::test::DebugCapture cap;
        EMPHeader h{};
        b.loadMap(file, b.eShiftMap, h);
        QVERIFY(!h.valid);
        QCOMPARE(cap.lines().size(), 1);
        QVERIFY(cap.lines()[0].startsWith("Invalid Energy Map Data File : " + file + " : "));
        QVERIFY2(cap.contains(reason), qPrintable(cap.lines().join('\n')));
        QCOMPARE(mapAt(b.eShiftMap, 1, 1), 5.0);
        QCOMPARE(b.eShiftMap.cond.width, 2);
        QCOMPARE(b.calibCond.width, 2);
        QCOMPARE(b.imgWidth, -1);
    }

    // Rows of the header's size, of finite numbers, or the file is refused whole, with the line: no value
    // taken out of its place, none made up.
    void badRows_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QString>("reason");
        QTest::newRow("two extra values in a row")
            << QByteArray("0.001 0 0 0.5 0.5\n0 0 0\n") << "line 15: more values than the map's width of 3";
        QTest::newRow("a row short of a value")
            << QByteArray("0.001 0 0\n0 0\n") << "line 16: 2 values, fewer than the map's width of 3";
        QTest::newRow("a third row of a two-row map")
            << QByteArray("0.001 0 0\n0 0 0\n0 0 0\n") << "line 17: a row beyond the map's 2";
        QTest::newRow("a row missing")
            << QByteArray("0.001 0 0\n") << "line 16: the file ends after 1 of the map's 2 rows";
        QTest::newRow("no rows") << QByteArray() << "line 15: the file ends after 0 of the map's 2 rows";
        // The cap of every text reader; blanks are no exception.
        QTest::newRow("a line of 1.1 million blanks")
            << "0.001 0 0\n" + QByteArray(1100000, ' ') + "\n0 0 0\n"
            << "line 16: longer than 1048576 characters";
        QTest::newRow("a value of 1.1 million digits") << "0.001 0 0\n0 0 " + QByteArray(1100000, '1') + "\n"
                                                       << "line 16: longer than 1048576 characters";
        QTest::newRow("nan") << QByteArray("0.001 0 0\n0 nan 0\n")
                             << "line 16: \"nan\" is not a finite number";
        QTest::newRow("inf") << QByteArray("inf 0 0\n0 0 0\n") << "line 15: \"inf\" is not a finite number";
        QTest::newRow("a word") << QByteArray("0.001 zero 0\n0 0 0\n")
                                << "line 15: \"zero\" is not a finite number";
        // An angle of -theta(E0), to the last bit: the crystal at 0 degrees, no energy at all.
        const QByteArray flat = QByteArray::number(-braggDegrees(9000, 3.13553), 'g', 17);
        QTest::newRow("an angle that gives no energy")
            << "0 0 0\n0 " + flat + " 0\n"
            << "line 16: \"" + QString::fromLatin1(flat) + "\" is not a finite number";
    }
    void badRows()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QString, reason);
        BodyRig rig;
        Body &b = rig.body();
        setMap(b, 2, 2, {5, 5, 5, 5});
        const QString file = writeFile(QStringLiteral("bad.emp"), header(3, 2) + rows);
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        EMPHeader h{};
        b.loadMap(file, b.eShiftMap, h);
        QVERIFY(!h.valid);
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(cap.lines().filter("Invalid Energy Map Data File").size(), 1);
        QVERIFY2(cap.contains("Invalid Energy Map Data File : " + file + " : " + reason),
                 qPrintable(cap.lines().join('\n')));
        QVERIFY(!cap.contains("End Reading EMP file"));
        QCOMPARE(mapAt(b.eShiftMap, 1, 1), 5.0);
        QCOMPARE(b.eShiftMap.cond.width, 2);
        QCOMPARE(b.calibCond.width, 2);
        QCOMPARE(b.imgWidth, -1);
    }

    void unreadableFile()
    {
        BodyRig rig;
        Body &b = rig.body();
        setMap(b, 2, 2, {5, 5, 5, 5});
        qmk::test::DebugCapture cap;
        EMPHeader h{};
        h.width = 77;
        b.loadMap(QStringLiteral("missing.emp"), b.eShiftMap, h);
        QVERIFY(cap.contains("Can not open"));
        QCOMPARE(h.width, 77);
        QCOMPARE(mapAt(b.eShiftMap, 1, 1), 5.0);
    }

    void refusedWrites_data()
    {
        QTest::addColumn<double>("e0");
        QTest::addColumn<bool>("crystal");
        QTest::addColumn<bool>("hasMap");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no standard") << 0.0 << true << true << "target.emp"
                                     << "Energy map not written: the standard's edge energy (0 eV)";
        QTest::newRow("edge not finite")
            << std::numeric_limits<double>::infinity() << true << true << "target.emp"
            << "Energy map not written";
        QTest::newRow("no crystal") << 9000.0 << false << true << "target.emp"
                                    << "Energy map not written";
        // Si(111) reaches down to 1977 eV: every angle would be the marker, the whole map lost.
        QTest::newRow("standard below the crystal's reach")
            << 1501.0 << true << true << "target.emp"
            << "Energy map not written: the standard's edge energy (1501 eV) is below the crystal's reach of "
               "1977.";
        // Its reader refuses a 0 x 0 header: there is nothing to save.
        QTest::newRow("no shift map")
            << 9000.0 << true << false << "target.emp"
            << "Energy map not written: the energy-shift map holds no results (no calibration";
        QTest::newRow("no such folder") << 9000.0 << true << true << "no/such/folder/target.emp"
                                        << "Can not open";
        // The system would write "target", another file.
        QTest::newRow("a NUL in the name")
            << 9000.0 << true << true << QString::fromLatin1("target\0.emp", 11) << "Can't save";
    }

    // A refused or failed write leaves what was there: no half map where a good one was.
    void refusedWrites()
    {
        QFETCH(double, e0);
        QFETCH(bool, crystal);
        QFETCH(bool, hasMap);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        BodyRig rig;
        Body &b = rig.body();
        b.imgWidth = 2;
        b.imgHeight = 2;
        setMap(b, 2, 2, {1, 1, 1, 1});
        if (!hasMap)
            b.clearShiftMap();
        setStandardEdge(b, e0);
        if (!crystal)
            b.calibCtrl->ui->SelCrystal->setCurrentIndex(-1);
        writeFile(QStringLiteral("target.emp"), "the map of yesterday");
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        b.saveEMap(target);
        QVERIFY(cap.contains(reason));
        QCOMPARE(cap.lines().size(), 1);
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(readFile(QStringLiteral("target.emp")), QByteArray("the map of yesterday"));
        QCOMPARE(QDir().entryList(QDir::Files).size(), 1);
    }

    // The analysis panel loads its maps through the window: the map and the header come back, with the
    // file's geometry in the slot's map only; the window's own calibration geometry stays.
    void analysisPanelMaps()
    {
        BodyRig rig;
        Body &b = rig.body();
        setMap(b, 3, 2, {9, 9, 9, 9, 9, 9});
        b.calibCond = AnalyzeCond(3, 2, 1, 1, 0, 0, 2, 2, -1, -1);
        const QString file = writeFile(QStringLiteral("m1.emp"), header(3, 2) + kAngles);
        b.analyzer->loadEShiftMap1(file);
        QCOMPARE(b.analyzer->ui->Map1Name->text(), file);
        QVERIFY(std::abs(mapAt(b.analyzer->eShiftMap1, 0, 1) - 1) < 1e-5);
        QCOMPARE(b.analyzer->eShiftMap1.holding(), Analyzed2DRes::Holding::Results);
        QCOMPARE(b.analyzer->eShiftMap1.cond.x1, 3);
        QCOMPARE(mapAt(b.eShiftMap, 0, 1), 9.0);
        QCOMPARE(b.calibCond.x1, 2);
        QCOMPARE(b.calibCond.halfWidth, 1);
    }

    // The header and the rows describe the map written, whatever the image size or the window's geometry
    // are now (a map of a 4 x 3 calibration, then a 2 x 2 stack): read back, every pixel is the map's.
    void headerAndRowsDescribeTheMap()
    {
        BodyRig rig;
        Body &b = rig.body();
        const QVector<double> shifts{1, -2, 0, 0.5, 3, -1, 2, 0.25, -0.5, 1.5, 0, -3};
        b.eShiftMap.setCond(AnalyzeCond(4, 3, 1, 0, 0, 0, 3, 2, -1, -1));
        for (int i = 0; i < shifts.size(); ++i)
            b.eShiftMap.setData(i % 4, i / 4, 0, 0, shifts[i]);
        b.calibCond = AnalyzeCond(64, 64, 2, 2, 8, 8, 40, 40, -1, -1);
        b.imgWidth = 2;
        b.imgHeight = 2;
        setStandardEdge(b, 9000);
        b.saveEMap(QStringLiteral("map.emp"));

        const QList<QByteArray> lines = readFile(QStringLiteral("map.emp")).split('\n');
        const QList<QByteArray> geometry = {"Width [pix]             : 4", "Height [pix]            : 3",
                                            "Bin Half Width [pix]    : 1", "Bin Half Height [pix]   : 0",
                                            "Area X0                 : 0", "Area X1                 : 3",
                                            "Area Y0                 : 0", "Area Y1                 : 2"};
        QCOMPARE(lines.mid(4, geometry.size()), geometry);
        const int rows = lines.indexOf("##-----------------") + 1;
        QCOMPARE(lines.size(), rows + 3 + 1);
        QCOMPARE(lines[rows + 2].count(' '), 4);

        b.imgWidth = -1;
        b.imgHeight = -1;
        b.eShiftMap.clear();
        qmk::test::DebugCapture cap;
        b.loadEMap(QStringLiteral("map.emp"));
        QVERIFY(!cap.contains("run out!"));
        for (int i = 0; i < shifts.size(); ++i)
            QVERIFY2(std::abs(mapAt(b.eShiftMap, i % 4, i / 4) - shifts[i]) < 1e-5,
                     qPrintable(QString::number(i)));
        QCOMPARE(b.calibCond.halfWidth, 1);
    }

    // A disk that takes only part of the map keeps the good file that was there, and the failure names it.
    // The map is 2,560 bins wide and 8 high, some 200 kB: its rows go to the disk in writes larger than
    // any buffer on the way.
    void fullDiskKeepsTheOldMap()
    {
        BodyRig rig;
        Body &b = rig.body();
        QVector<double> shifts(2560 * 8);
        for (int i = 0; i < shifts.size(); ++i)
            shifts[i] = 0.001 * i;
        setMap(b, 2560, 8, shifts);
        b.imgWidth = 2560;
        b.imgHeight = 8;
        setStandardEdge(b, 9000);
        b.saveEMap(QStringLiteral("good.emp"));

        for (double &v : shifts)
            v = -v;
        setMap(b, 2560, 8, shifts);
        QMap<QString, qint64> sizes;
        const QStringList failures =
            qmk::test::failuresUnderFileSizeLimits([&] { b.saveEMap(QStringLiteral("good.emp")); }, &sizes);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QVERIFY(sizes.value("good.emp") > 128 * 1024);
    }
};

QMK_TEST_MAIN(TestBodyEmpFile)
#include "tst_bodyempfile.moc"

/*
 * Checks the element tables and Bragg conversions: symbol lookup by Z, element rows indexed by Z,
 * edge-name parsing, the compiled-in Victoreen table and the edge energies read from it, a second
 * table in the resources, and angle–energy conversion through Units. The tests read shared global
 * tables, so loadVictoreenTable runs before any edge energy is read and initResources before the
 * resource file is opened.
 */
#include "tests/support/testsupport.h"

#include "core/resources.h"

#include "core/elements.h"
#include "core/units.h"

#include <QFile>

class TestElements : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // Symbols are matched by exact case, so "fe" and "CU" give -1, as does an empty name. A single
    // blank is row 0, and D is listed after Mt, at 110.
    void symbolToZ_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("z");
        QTest::newRow("Fe") << "Fe" << 26;
        QTest::newRow("U") << "U" << 92;
        QTest::newRow("Mt") << "Mt" << 109;
        QTest::newRow("D") << "D" << 110;
        QTest::newRow("blank row") << " " << 0;
        QTest::newRow("lower case") << "fe" << -1;
        QTest::newRow("upper case") << "CU" << -1;
        QTest::newRow("no element") << "Xx" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void symbolToZ()
    {
        QFETCH(QString, symbol);
        QFETCH(int, z);
        QCOMPARE(::symbolToZ(symbol), z);
    }

    // Row i holds Z = i on every row, so the table is indexed by Z directly. Row 110 is the D row.
    void elementRowsAreIndexedByZ()
    {
        for (int i = 0; i < ElementCount; ++i)
            QCOMPARE(ElementTable[i].Z, i);
        QCOMPARE(ElementTable[110].atomicWeight, 2.01355321);
    }

    // Edge names are read case-blind, with digits or Roman numerals, against the four entries of
    // EdgeNames. A name outside them, such as M1, comes back as 0, the K index.
    void edgeNameToIndex_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("k") << "k" << 0;
        QTest::newRow("l1") << "l1" << 1;
        QTest::newRow("LI") << "LI" << 1;
        QTest::newRow("LII") << "LII" << 2;
        QTest::newRow("l3") << "l3" << 3;
        QTest::newRow("liii") << "liii" << 3;
        QTest::newRow("M1 counts as K") << "M1" << 0;
    }
    void edgeNameToIndex()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(::edgeNameToIndex(name), index);
        QCOMPARE(EdgeNames.size(), 4);
    }

    // Loading must write nothing to the debug stream. Row 0 is a heading with every edge, C and D
    // set to zero. For Z 1 the K edge energy is 0, although its C and D coefficients are set.
    void loadsTheCompiledInTable()
    {
        qmk::test::DebugCapture cap;
        loadVictoreenTable();
        QVERIFY(cap.lines().isEmpty());
        QCOMPARE(VictoreenCount, 93);
        for (int z = 0; z < VictoreenCount; ++z)
            QCOMPARE(VictoreenTable[z].Z, z);

        const VictoreenEntry &heading = VictoreenTable[0];
        for (int e = 0; e < 5; ++e) {
            QCOMPARE(heading.edge[e], 0.0);
            QCOMPARE(heading.C[e], 0.0);
            QCOMPARE(heading.D[e], 0.0);
        }
        QCOMPARE(edgeEnergyEV(1, 0), 0.0);
        QCOMPARE(VictoreenTable[1].C[0], 0.0127);
        QCOMPARE(VictoreenTable[1].D[0], 0.00000466);

        QCOMPARE(QString::number(edgeEnergyEV(29, 0), 'g', 9), QString("8984.36029"));
        QCOMPARE(edgeEnergyEV(29, 3), 935.0);
        QCOMPARE(VictoreenTable[29].C[1], 15.6);
        QCOMPARE(VictoreenTable[29].D[1], 0.779);

        const VictoreenEntry &pb = VictoreenTable[82];
        QCOMPARE(edgeEnergyEV(82, 1), 15864.0);
        QCOMPARE(pb.edge[0], 88.054);
        QCOMPARE(pb.edge[4], 3.226);
        QCOMPARE(pb.C[2], 484.0);
        QCOMPARE(pb.D[3], 104.0);
        QCOMPARE(pb.C[4], 94.1);
        QCOMPARE(pb.D[4], 20.0);

        // Edges grow with Z for every element with a K edge.
        for (int z = 3; z < VictoreenCount; ++z)
            QVERIFY2(edgeEnergyEV(z, 0) > edgeEnergyEV(z - 1, 0), qPrintable(ElementTable[z].symbol));
        QVERIFY(qAbs(edgeEnergyEV(80, 3) - 12284) < 5); // Hg LIII
    }

    // A Z without a row (Mt at 109, 500 or -1), or an edge index outside 0 to 4, gives 0 rather
    // than failing.
    void edgeEnergyOutsideTheTable_data()
    {
        QTest::addColumn<int>("z");
        QTest::addColumn<int>("edge");
        QTest::newRow("Mt has no row") << 109 << 0;
        QTest::newRow("beyond the rows") << 500 << 0;
        QTest::newRow("unknown symbol") << -1 << 0;
        QTest::newRow("edge index") << 29 << 5;
        QTest::newRow("negative edge") << 29 << -1;
    }
    void edgeEnergyOutsideTheTable()
    {
        QFETCH(int, z);
        QFETCH(int, edge);
        loadVictoreenTable();
        QCOMPARE(edgeEnergyEV(z, edge), 0.0);
    }

    // The second table is read through the Qt resource system, so initResources has to run before
    // the file is opened.
    void secondTableIsCompiledIn()
    {
        initResources();
        QFile f(":xray-KLIII.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("Cu"));
    }

    void braggConversions_data()
    {
        QTest::addColumn<double>("energy");
        QTest::addColumn<double>("angle");
        // Si(111), d = 3.13553 Angstrom: 8979 eV reflects at 12.72 degrees.
        QTest::newRow("Cu K") << 8979.0 << 12.7202;
        QTest::newRow("below cut-off") << 1000.0 << -1.0;
        QTest::newRow("zero energy") << 0.0 << -1.0;
    }
    // Below the cut-off energy, or with d set to 0, angleOfEnergy returns -1. Where an angle
    // exists, energyOfAngle turns it back into the same energy within 1e-6.
    void braggConversions()
    {
        QFETCH(double, energy);
        QFETCH(double, angle);
        Units u(3.13553);
        const double a = u.angleOfEnergy(energy);
        QVERIFY2(qAbs(a - angle) < 1e-3, qPrintable(QString::number(a, 'g', 10)));
        if (angle > 0)
            QVERIFY(qAbs(u.energyOfAngle(a) - energy) < 1e-6);
        u.setD(0);
        QCOMPARE(u.D, 0.0);
        QCOMPARE(u.angleOfEnergy(energy), -1.0);
    }
};

QMK_TEST_GUILESS_MAIN(TestElements)
#include "tst_elements.moc"

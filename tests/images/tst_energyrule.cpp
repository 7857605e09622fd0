/*
 * Checks how an EnergyRule turns an image file into an energy through qmk::energyOfFile: by
 * matching a pattern in the file's path and scaling it by a factor, by a linear or Bragg-angle
 * calculation from the file number, or by a list of reference energies. Each data row gives a
 * rule, a file and the energy expected. Every path that can give no energy is checked to fall
 * back, with EnergyFallback telling what stands in and why. The local helpers rebuild the Bragg
 * energy and a calculation rule, so rows need only their numbers.
 */
#include "images/energyrule.h"

#include "tests/support/testsupport.h"

#include <cmath>

using qmk::EnergyRule;

Q_DECLARE_METATYPE(EnergyRule::Unit)

namespace {

// refAngleWithoutEnergyFallsBackToFileNumber compares refEnergyOfAngle's result with braggEnergy
// by an exact QCOMPARE, which holds only if both compute the same double from these constants.
constexpr double kHc = 12398.424360387684;
constexpr double kPi = 3.1415926535;

// Bragg's law as the expected value: the energy kHc / λ for the wavelength λ = 2 · 3.13553 · sin
// θ, with θ in degrees; 20° gives about 12398.42 / (6.27106 · 0.34202) ≈ 5781 eV.
double braggEnergy(double deg)
{
    return kHc / (2 * 3.13553 * std::sin(deg / 180 * kPi));
}

// The source is FileNumber, so energyOfFile takes the calculation whatever the file's name
// matches; the fields not passed keep their defaults.
EnergyRule calcRule(EnergyRule::Unit unit, bool evenInEnergy, double start, double end, double delta, int num)
{
    EnergyRule r;
    r.source = EnergyRule::Source::FileNumber;
    r.unit = unit;
    r.evenInEnergy = evenInEnergy;
    r.start = start;
    r.end = end;
    r.delta = delta;
    r.numOfPoints = num;
    return r;
}

} // namespace

class TestEnergyRule : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void energyByName_data()
    {
        QTest::addColumn<int>("preset"); // -1: the pattern text below
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("fileNo");
        QTest::addColumn<double>("energy");
        QTest::addColumn<QString>("standsIn"); // what stands in where the name gives no energy
        const QString number = "the file number";
        // clang-format off
        QTest::newRow("default pattern") << 0 << "" << 1.0 << "/d/sample_08979_5000.tif" << 3 << 8979.5 << "";
        // Preset 7 reads 09_123456 as 9.123456 and the factor 1000 makes it 9123.456 eV; in the
        // row before, pattern 0 reads 08979_5000 as 8979.5, the underscore standing for the
        // decimal point.
        QTest::newRow("keV pattern, factor 1000")
            << 7 << "" << 1000.0 << "x_09_123456KeV.img" << 0 << 9123.456 << "";
        QTest::newRow("eV suffix") << 3 << "" << 1.0 << "s_8979_50eV.tif" << 0 << 8979.5 << "";
        QTest::newRow("dot pattern") << 4 << "" << 1.0 << "/d/a8990.1234.img" << 0 << 8990.1234 << "";
        // The first match in the whole path wins, even in a folder: 2023_1017 reads 2023.1017
        // before the file's own 08979_5000.
        QTest::newRow("dated folder matches first")
            << 0 << "" << 1.0 << "/d/2023_1017/s_08979_5000.tif" << 0 << 2023.1017 << "";
        QTest::newRow("energy folder") << 0 << "" << 1.0 << "/d/08979_5000/img001.tif" << 0 << 8979.5 << "";
        QTest::newRow("no match gives file number") << 0 << "" << 1.0 << "/d/img.tif" << 12 << 12.0 << number;
        // With no match the file number is scaled as well, 7 × 1000 = 7000, and standsIn says so.
        QTest::newRow("no match under keV factor")
            << 8 << "" << 1000.0 << "/d/img.tif" << 7 << 7000.0 << "1000 x the file number";
        QTest::newRow("typed keV pattern")
            << -1 << "\\d\\d\\.\\d\\d\\dkev" << 1000.0 << "e_08.979kev.tif" << 0 << 8979.0 << "";
        // An expression that does not compile, here an unclosed group, falls back as if nothing
        // matched.
        QTest::newRow("invalid expression") << -1 << "(\\d" << 1.0 << "/d/08979_5000.tif" << 4 << 4.0 << number;
        // A factor of 0 or below is left out: the matched 8979.5 stays, and a fallback gives the
        // bare file number.
        QTest::newRow("factor 0 is not applied") << 0 << "" << 0.0 << "/d/s_08979_5000.tif" << 0 << 8979.5 << "";
        QTest::newRow("negative factor is not applied") << 0 << "" << -2.0 << "/d/img.tif" << 5 << 5.0 << number;
        // clang-format on
    }
    void energyByName()
    {
        QFETCH(int, preset);
        QFETCH(QString, pattern);
        QFETCH(double, factor);
        QFETCH(QString, fileName);
        QFETCH(int, fileNo);
        QFETCH(double, energy);
        QFETCH(QString, standsIn);
        EnergyRule r;
        // Preset rows take their text from the shared table, the same texts the window offers.
        r.pattern = preset >= 0 ? QString::fromLatin1(qmk::kEnergyNamePatterns[preset]) : pattern;
        r.factor = factor;
        qmk::EnergyFallback fallback;
        QCOMPARE(qmk::energyOfFile(r, fileName, fileNo, &fallback), energy);
        QCOMPARE(fallback.standsIn, standsIn);
        // why quotes the pattern in each row that falls back and in no other row.
        QCOMPARE(fallback.why.contains(r.pattern), !standsIn.isEmpty());
    }

    void energyByCalc_data()
    {
        QTest::addColumn<EnergyRule::Unit>("unit");
        QTest::addColumn<bool>("evenInEnergy");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("delta");
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("fileNo");
        QTest::addColumn<double>("energy");
        using U = EnergyRule::Unit;
        const double e20 = braggEnergy(20);
        // Even in energy, the energy is start + fileNo × delta: 8000 + 4 × 0.5 = 8002; in keV, 8.0
        // + 2 × 0.001 = 8.002 keV comes back as 8002 eV.
        QTest::newRow("eV even in energy") << U::EV << true << 8000.0 << 9000.0 << 0.5 << 1000 << 4 << 8002.0;
        QTest::newRow("keV even in energy") << U::KeV << true << 8.0 << 9.0 << 0.001 << 1000 << 2 << 8002.0;
        // In degrees, start is the Bragg angle; with delta 0 every file stays at 20°, so both
        // spacings give braggEnergy(20).
        QTest::newRow("deg, energy spacing") << U::Deg << true << 20.0 << 0.0 << 0.0 << 1000 << 7 << e20;
        QTest::newRow("deg, angle spacing") << U::Deg << false << 20.0 << 0.0 << 0.0 << 1000 << 0 << e20;
        // Even in angle, file 0 lies at start and file numOfPoints at end, whatever delta holds;
        // keV ends come back in eV.
        QTest::newRow("angle first file") << U::EV << false << 8000.0 << 9000.0 << 1.0 << 1000 << 0 << 8000.0;
        QTest::newRow("angle last file")
            << U::EV << false << 8000.0 << 9000.0 << 1.0 << 1000 << 1000 << 9000.0;
        QTest::newRow("keV angle last file")
            << U::KeV << false << 8.0 << 9.0 << 1.0 << 1000 << 1000 << 9000.0;
        // Without a unit the energy is linear in delta: 8000 + 3 × 2 = 8006.
        QTest::newRow("no unit") << U::None << false << 8000.0 << 9000.0 << 2.0 << 1000 << 3 << 8006.0;
        QTest::newRow("no points: file number") << U::EV << false << 8000.0 << 9000.0 << 1.0 << 0 << 5 << 5.0;
        // 1000 eV lies below kHc / (2 · 3.13553) ≈ 1977 eV, the least energy any angle yields, so
        // no Bragg angle exists.
        QTest::newRow("below cut-off: file number")
            << U::EV << false << 1000.0 << 9000.0 << 1.0 << 1000 << 6 << 6.0;
        // An angle of 0 makes sin θ zero and the energy infinite; a negative angle gives a
        // negative sine; both fall back.
        QTest::newRow("angle 0: file number") << U::Deg << true << 0.0 << 0.0 << 0.0 << 1000 << 9 << 9.0;
        QTest::newRow("negative angle: file number")
            << U::Deg << true << -5.0 << 0.0 << 0.0 << 1000 << 2 << 2.0;
        // 1e308 + 2 × 1e308 overflows to infinity, which must not come back as an energy.
        QTest::newRow("overflow: file number") << U::EV << true << 1e308 << 0.0 << 1e308 << 10 << 2 << 2.0;
    }
    void energyByCalc()
    {
        QFETCH(EnergyRule::Unit, unit);
        QFETCH(bool, evenInEnergy);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, delta);
        QFETCH(int, num);
        QFETCH(int, fileNo);
        QFETCH(double, energy);
        const EnergyRule r = calcRule(unit, evenInEnergy, start, end, delta, num);
        qmk::EnergyFallback fallback;
        const double e = qmk::energyOfFile(r, "/d/08979_5000.tif", fileNo, &fallback);
        // Every row, fallback or not, must give a finite number; the tolerance is 1e-6 of the
        // energy, and never finer than 1e-6 absolute.
        QVERIFY(std::isfinite(e));
        QVERIFY(std::fabs(e - energy) < 1e-6 * std::max(1.0, energy));
        // The row's tag carries its expectation: tags ending in "file number" expect that
        // fallback, the others an empty standsIn.
        const bool fellBack = QByteArray(QTest::currentDataTag()).endsWith("file number");
        QCOMPARE(fallback.standsIn, fellBack ? QString("the file number") : QString());
    }

    void evenInAngleStepsGrowWithEnergy()
    {
        EnergyRule r; // the window's defaults: eV, even in angle, 8000 to 9000 eV over 1000 steps
        r.source = EnergyRule::Source::FileNumber;
        // Equal angle steps give growing energy steps as the energy rises, since energy goes as 1
        // / sin θ and steepens at small angles.
        const double low = qmk::energyByCalc(r, 1) - qmk::energyByCalc(r, 0);
        const double high = qmk::energyByCalc(r, 1000) - qmk::energyByCalc(r, 999);
        QVERIFY(low > 0);
        QVERIFY(high > low);
    }

    void energyByRef_data()
    {
        QTest::addColumn<int>("fileNo");
        QTest::addColumn<double>("energy");
        QTest::addColumn<bool>("ownEnergy"); // the list holds one for the file
        // Files inside the list take their own entry; a file past its end takes the last, 8002,
        // with a fallback; -1 is expected to take the first, 8000, with none.
        QTest::newRow("inside") << 1 << 8001.0 << true;
        QTest::newRow("last") << 2 << 8002.0 << true;
        QTest::newRow("beyond") << 3 << 8002.0 << false;
        QTest::newRow("far beyond") << 50 << 8002.0 << false;
        QTest::newRow("negative") << -1 << 8000.0 << true;
    }
    void energyByRef()
    {
        QFETCH(int, fileNo);
        QFETCH(double, energy);
        QFETCH(bool, ownEnergy);
        EnergyRule r;
        r.source = EnergyRule::Source::RefFile;
        qmk::EnergyFallback fallback;
        // Without a list energyByRef still answers, 8000 + 12 = 8012, and reports both what stands
        // in and why.
        QCOMPARE(qmk::energyByRef(r, 12, &fallback), 8012.0);
        QCOMPARE(fallback.standsIn, QString("8000 + the file number"));
        QCOMPARE(fallback.why, QString("no reference energies"));
        r.refEnergies = {8000, 8001, 8002};
        r.refFile = "/d/ref.dat";
        fallback = {};
        // The name matches the default pattern, yet the RefFile source decides, so the energy
        // comes from the list.
        QCOMPARE(qmk::energyOfFile(r, "x_08979_5000.tif", fileNo, &fallback), energy);
        // A file beyond the list's end takes its last energy, which is not its own: said.
        QCOMPARE(fallback.standsIn, ownEnergy ? QString() : QString("the last energy of the list"));
        QCOMPARE(fallback.why,
                 ownEnergy ? QString() : QString("the reference list /d/ref.dat holds 3 energies"));
    }

    void refAngleWithoutEnergyFallsBackToFileNumber()
    {
        EnergyRule r;
        r.source = EnergyRule::Source::RefFile;
        // An angle of 0 gives NaN here rather than an infinite energy.
        r.refEnergies = {qmk::refEnergyOfAngle(r.spacing, 20), qmk::refEnergyOfAngle(r.spacing, 0)};
        QCOMPARE(r.refEnergies.at(0), braggEnergy(20));
        QVERIFY(std::isnan(r.refEnergies.at(1)));
        qmk::EnergyFallback fallback;
        // File 1's entry is the NaN, so the file number 1 stands in, with a reason of its own.
        QCOMPARE(qmk::energyOfFile(r, "f.tif", 1, &fallback), 1.0);
        QCOMPARE(fallback.standsIn, QString("the file number"));
        QCOMPARE(fallback.why, QString("its reference angle gives no energy"));
    }
};

QMK_TEST_GUILESS_MAIN(TestEnergyRule)
#include "tst_energyrule.moc"

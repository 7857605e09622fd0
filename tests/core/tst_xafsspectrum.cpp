#include "tests/support/testsupport.h"

#include "core/xafsspectrum.h"

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdint>

// A synthetic edge of height J at E0 (a tanh step one point wide) on two parallel base lines, either
// straight (a + b E) or Victoreen-shaped; every point lies on a 1 eV grid.
struct EdgeFixture {
    double E0 = 8980;
    double J = 0.8;
    bool victoreen = false;
    double noisePre = 0;
    double noisePost = 0;

    double base(double E) const
    {
        if (!victoreen)
            return 0.3 + 2e-5 * E;
        const double l = 12398.424360387684 / E;
        return 0.1 + l * l * l * (0.05 - 0.01 * l);
    }
    double mu(double E, int i) const
    {
        const double noise = (i % 2 ? 1 : -1) * (E < E0 ? noisePre : noisePost);
        return base(E) + J * (0.5 + 0.5 * std::tanh(E - E0)) + noise;
    }
    Spectrum spectrum(double shift = 0, bool repeatOne = false) const
    {
        Spectrum s;
        int i = 0;
        for (double E = E0 - 100; E <= E0 + 150; E += 1, ++i) {
            s.addPoint(E + shift, mu(E, i));
            if (repeatOne && E == E0 - 50)
                s.addPoint(E + shift, mu(E, i));
        }
        s.useShift = shift != 0;
        s.shift = shift;
        return s;
    }
};

class TestXafsSpectrum : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void defaults();
    void suggestionSetsRanges_data();
    void suggestionSetsRanges();
    void emptySpectrumIsNotNormalised();
    void knownEdgeAndJump_data();
    void knownEdgeAndJump();
    void edgeSearchOnRepeatedEnergies_data();
    void edgeSearchOnRepeatedEnergies();
    void firstEstimate_data();
    void firstEstimate();
    void rejection_data();
    void rejection();
    void invertedGapIsWidened();
    void noiseBinsKeepBoundedLines();
    void curvesKeepEveryPointWithoutEdge();
    void nanEnergyIsReported();
    void copiesAreIndependentAndCrossThreads();
};

void TestXafsSpectrum::defaults()
{
    const XafsSpectrum x;
    QCOMPARE(x.name, QStringLiteral("No Name"));
    QCOMPARE(x.midx, 0.0);
    QCOMPARE(x.dMut, 0.0);
    QCOMPARE(x.preEnd, -10.0);
    QCOMPARE(x.postStart, 10.0);
    QCOMPARE(x.plainFormat, 1);
    QCOMPARE(x.fitMode, 1);
    QCOMPARE(x.sElm.useElm, false);
    QCOMPARE(x.sElm.z, 29);
    QCOMPARE(x.sElm.edge, 0);
    QCOMPARE(x.sElm.edgeEV, 8984.36029);
    QCOMPARE(x.sElm.dPreE, -20.0);
    QCOMPARE(x.sElm.dPostS, 20.0);
    QCOMPARE(x.sElm.jumpFactor, 1.0);
    QVERIFY(x.pre.mode == 1 && x.pre.c0 == 0 && x.pre.slope == 0);
}

void TestXafsSpectrum::suggestionSetsRanges_data()
{
    QTest::addColumn<bool>("use");
    QTest::addColumn<double>("preEnd");
    QTest::addColumn<double>("postStart");
    QTest::newRow("used") << true << -30.0 << 50.0;
    QTest::newRow("not used") << false << -10.0 << 10.0;
}

void TestXafsSpectrum::suggestionSetsRanges()
{
    QFETCH(bool, use);
    QFETCH(double, preEnd);
    QFETCH(double, postStart);
    SuggestElm s;
    s.useElm = use;
    s.dPreE = -30;
    s.dPostS = 50;
    const XafsSpectrum x(EdgeFixture().spectrum(), QStringLiteral("a"), 1, 2.5, s);
    QCOMPARE(x.preEnd, preEnd);
    QCOMPARE(x.postStart, postStart);
    QCOMPARE(x.dE, 2.5);
    QCOMPARE(x.name, QStringLiteral("a"));
}

void TestXafsSpectrum::emptySpectrumIsNotNormalised()
{
    XafsSpectrum x(Spectrum(), QStringLiteral("e"), 0, 0, SuggestElm());
    QCOMPARE(x.midx, 0.0);
    QVERIFY(x.normCurve.points.isEmpty());
    QVERIFY(x.dNormPreBaseCurve.points.isEmpty());
    QCOMPARE(x.fitMode, 0);
    x.normalizeIfData(1);
    QVERIFY(x.normCurve.points.isEmpty());
    QCOMPARE(x.fitMode, 1);
    QCOMPARE(x.pre.c0, 0.0);
}

void TestXafsSpectrum::knownEdgeAndJump_data()
{
    QTest::addColumn<bool>("victoreen");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("shift");
    QTest::addColumn<bool>("suggest");
    QTest::addColumn<bool>("repeatOne");
    QTest::newRow("straight lines") << false << 1 << 0.0 << false << false;
    QTest::newRow("victoreen lines") << true << 0 << 0.0 << false << false;
    QTest::newRow("shifted") << false << 1 << 7.0 << false << false;
    QTest::newRow("with suggestion") << false << 1 << 0.0 << true << false;
    QTest::newRow("shifted with suggestion") << true << 0 << -4.0 << true << false;
    QTest::newRow("one energy repeated") << false << 1 << 0.0 << false << true;
}

void TestXafsSpectrum::knownEdgeAndJump()
{
    QFETCH(bool, victoreen);
    QFETCH(int, mode);
    QFETCH(double, shift);
    QFETCH(bool, suggest);
    QFETCH(bool, repeatOne);
    EdgeFixture f;
    f.victoreen = victoreen;
    SuggestElm s;
    s.useElm = suggest;
    s.edgeEV = f.E0 + 4; // the edge lies in the window without the window being centred on it
    const XafsSpectrum x(f.spectrum(shift, repeatOne), QStringLiteral("fixture"), mode, 0, s);

    // Energies are read in the frame of the unshifted fixture.
    QCOMPARE(x.midx, f.E0);
    QVERIFY2(std::fabs(x.dMut - f.J) < 1e-6, qPrintable(QString::number(x.dMut, 'g', 12)));
    QVERIFY(x.pre.fitOk && x.post.fitOk);
    QVERIFY(!x.pre.joinValid && !x.post.joinValid); // parallel lines get no join
    for (double E : {f.E0 - 60, f.E0 + 90})
        QVERIFY(std::fabs(x.post.evaluate(E) - x.pre.evaluate(E) - f.J) < 1e-6);

    const int n = x.points.size();
    for (const Spectrum *c :
         {&x.normCurve, &x.dNormPreBaseCurve, &x.normPostBaseCurve, &x.dNormPostBaseCurve}) {
        QCOMPARE(c->points.size(), n);
        QCOMPARE(c->points[0].x(), f.E0 - 100);
        QVERIFY(!c->useShift);
    }
    QVERIFY(std::fabs(x.normCurve.valueAt(f.E0 - 50)) < 1e-6);
    QVERIFY(std::fabs(x.normCurve.valueAt(f.E0 + 50) - 1) < 1e-6);
    QVERIFY(std::fabs(x.dNormPreBaseCurve.valueAt(f.E0) - 0.5) < 1e-6);
    QVERIFY(std::fabs(x.doubleNormalizedPreBase(f.E0 + 80) - 1) < 1e-6);
    QVERIFY(std::fabs(x.normPostBaseCurve.valueAt(f.E0 + 50)) < 1e-6);
    QVERIFY(std::fabs(x.dNormPostBaseCurve.valueAt(f.E0 - 50) + 1) < 1e-6);
}

void TestXafsSpectrum::edgeSearchOnRepeatedEnergies_data()
{
    QTest::addColumn<QVector<int>>("repeated"); // point indexes whose energy is measured once more
    QTest::addColumn<bool>("swapped");          // two early points given out of order
    QTest::newRow("none") << QVector<int>{} << false;
    QTest::newRow("at the edge") << QVector<int>{58, 59, 60, 61, 62} << false;
    QTest::newRow("run of three at the edge") << QVector<int>{60, 60} << false;
    QTest::newRow("first and last energies") << QVector<int>{0, 0, 119} << false;
    QTest::newRow("second and second last") << QVector<int>{1, 118} << false;
    QTest::newRow("out of order") << QVector<int>{60} << true;
}

void TestXafsSpectrum::edgeSearchOnRepeatedEnergies()
{
    QFETCH(QVector<int>, repeated);
    QFETCH(bool, swapped);
    // 120 points 1 eV apart with an edge of 0.8 at point 60 and noise that makes every smoothed value
    // count; a repeated energy carries a value of its own.
    QVector<QPointF> pts;
    for (int i = 0; i < 120; ++i) {
        const double y = 0.2 + 0.001 * i + (i >= 60 ? 0.8 : 0.0) + 0.05 * std::sin(i * 2.3);
        for (int k = 0; k <= repeated.count(i); ++k)
            pts.append(QPointF(8920 + i, y + 0.3 * k * std::cos(i)));
    }
    if (swapped)
        std::swap(pts[20], pts[21]);
    Spectrum s;
    for (const QPointF &p : pts)
        s.addPoint(p.x(), p.y());
    s.useShift = true;
    s.shift = 2.5;
    XafsSpectrum x(s, QString(), 1, 0, SuggestElm());

    // The search as the smoothed lookup defines it, point by point.
    double best = 0;
    double edge = x.shiftedX(0);
    for (int i = 1; i + 1 < x.points.size(); ++i) {
        const double E = x.shiftedX(i);
        const double m = (x.pre.evaluate(E) + x.post.evaluate(E)) / 2;
        const double lower = x.smoothedValueAt(x.shiftedX(i - 1));
        const double upper = x.smoothedValueAt(x.shiftedX(i + 1));
        if (m > lower && m < upper && upper - lower > best) {
            best = upper - lower;
            edge = E;
        }
    }
    QVERIFY(best > 0);
    QCOMPARE(x.findEdge(), edge);
    QCOMPARE(x.midx, edge);
}

void TestXafsSpectrum::firstEstimate_data()
{
    // Steps of 5 keep the 5-point smoothed values exact, so equal rises compare equal.
    QTest::addColumn<QVector<int>>("stepAt"); // indexes where y rises by the paired height
    QTest::addColumn<QVector<int>>("height");
    QTest::addColumn<bool>("suggest");
    QTest::addColumn<double>("edgeEV");
    QTest::addColumn<int>("expected");
    // One unit-height step at index 43 on 100 points at x = 1000 + i: the smoothed rises are equal from
    // k = 40 to 44, and the first of them wins.
    QTest::newRow("largest rise") << QVector<int>{43} << QVector<int>{5} << false << 0.0 << 40;
    QTest::newRow("earlier of equal rises")
        << QVector<int>{30, 70} << QVector<int>{5, 5} << false << 0.0 << 27;
    QTest::newRow("larger later rise") << QVector<int>{30, 70} << QVector<int>{5, 10} << false << 0.0 << 67;
    QTest::newRow("only falls") << QVector<int>{30} << QVector<int>{-5} << false << 0.0 << 0;
    // Window 1050..1090 around the smaller step at 70 (lo 1050 starts at 50, hi 1090 ends at 90).
    QTest::newRow("window excludes largest")
        << QVector<int>{30, 70} << QVector<int>{10, 5} << true << 1070.0 << 67;
    // A step at 48 rises up to k = 49. lo exactly on the midpoint 1049.5 belongs to the upper point, so
    // the window starts at 50 and sees no rise; a little below, it starts at 49.
    QTest::newRow("lo on a midpoint") << QVector<int>{48} << QVector<int>{5} << true << 1069.5 << 0;
    QTest::newRow("lo below a midpoint") << QVector<int>{48} << QVector<int>{5} << true << 1069.4 << 49;
    QTest::newRow("window beyond the last point")
        << QVector<int>{30} << QVector<int>{5} << true << 5000.0 << 0;
    QTest::newRow("window before the first point")
        << QVector<int>{30} << QVector<int>{5} << true << 500.0 << 0;
}

void TestXafsSpectrum::firstEstimate()
{
    QFETCH(QVector<int>, stepAt);
    QFETCH(QVector<int>, height);
    QFETCH(bool, suggest);
    QFETCH(double, edgeEV);
    QFETCH(int, expected);
    Spectrum s;
    for (int i = 0; i < 100; ++i) {
        double y = 100;
        for (int k = 0; k < stepAt.size(); ++k)
            y += i >= stepAt[k] ? height[k] : 0;
        s.addPoint(1000 + i, y);
    }
    SuggestElm sElm;
    sElm.useElm = suggest;
    sElm.edgeEV = edgeEV;
    sElm.dPreE = -20;
    sElm.dPostS = 20;
    const XafsSpectrum x(s, QString(), 1, 0, sElm);
    // The pre-edge fit ends preEnd above the first estimate.
    QCOMPARE(x.pre.e2 - x.preEnd, 1000.0 + expected);
    QCOMPARE(x.post.e1 - x.postStart, 1000.0 + expected);
}

void TestXafsSpectrum::rejection_data()
{
    QTest::addColumn<double>("edgeOffset"); // edgeEV - E0
    QTest::addColumn<double>("noisePre");
    QTest::addColumn<double>("noisePost");
    QTest::addColumn<bool>("rejected");
    QTest::newRow("edge inside window") << 5.0 << 0.0 << 0.0 << false;
    QTest::newRow("edge exactly at window start") << 20.0 << 0.0 << 0.0 << false;
    QTest::newRow("edge just below window") << 20.001 << 0.0 << 0.0 << true;
    QTest::newRow("edge exactly at window end") << -20.0 << 0.0 << 0.0 << false;
    QTest::newRow("edge just above window") << -20.001 << 0.0 << 0.0 << true;
    QTest::newRow("jump in noise of one line") << 0.0 << 0.01 << 0.0 << false;
    QTest::newRow("jump in noise of both lines") << 0.0 << 0.01 << 0.01 << true;
}

void TestXafsSpectrum::rejection()
{
    QFETCH(double, edgeOffset);
    QFETCH(double, noisePre);
    QFETCH(double, noisePost);
    QFETCH(bool, rejected);
    EdgeFixture f;
    f.noisePre = noisePre;
    f.noisePost = noisePost;
    SuggestElm s;
    s.useElm = true;
    s.edgeEV = f.E0 + edgeOffset;
    s.dPreE = -20;
    s.dPostS = 20;
    s.jumpFactor = 200; // 200 x rms 0.01 = 2 > J = 0.8
    const XafsSpectrum x(f.spectrum(), QString(), 1, 0, s);
    if (rejected) {
        QCOMPARE(x.midx, s.edgeEV);
        QCOMPARE(x.dMut, 0.0);
    } else {
        QCOMPARE(x.midx, f.E0);
        QVERIFY(std::fabs(x.dMut - f.J) < 0.05);
    }
    // The curves are kept either way.
    QCOMPARE(x.normCurve.points.size(), x.points.size());
}

void TestXafsSpectrum::invertedGapIsWidened()
{
    XafsSpectrum x;
    for (int i = 0; i < 40; ++i)
        x.addPoint(100 + i, i < 20 ? 5 : 3);
    QVERIFY(x.fitBaseLines(119.5, 1));
    // pre(E0) = 5 and post(E0) = 3: each moves by 0.55 x 2 away from the other.
    QVERIFY(std::fabs(x.pre.c0 - 6.1) < 1e-9);
    QVERIFY(std::fabs(x.post.c0 - 1.9) < 1e-9);
    QVERIFY(std::fabs(x.pre.a0 - 1.1) < 1e-12);
    QVERIFY(std::fabs(x.post.a0 + 1.1) < 1e-12);
    QVERIFY(std::fabs(x.post.modelAt(119.5) - x.pre.modelAt(119.5) + 4.2) < 1e-9);
}

void TestXafsSpectrum::noiseBinsKeepBoundedLines()
{
    // Bins without an edge: uniform noise of +-0.01 about 1. Lines fitted to noise are nearly parallel,
    // and a join built where they would meet far away reached values in the thousands.
    std::uint32_t state = 12345;
    for (int bin = 0; bin < 200; ++bin) {
        Spectrum s;
        for (int i = 0; i < 200; ++i) {
            state = state * 1664525u + 1013904223u;
            s.addPoint(7000 + i, 1.0 + 0.02 * ((state >> 8) / double(1 << 24) - 0.5));
        }
        const XafsSpectrum x(s, QString(), 1, 0, SuggestElm());
        double largest = 0;
        for (const QPointF &p : x.points)
            largest =
                std::max({largest, std::fabs(x.pre.evaluate(p.x())), std::fabs(x.post.evaluate(p.x()))});
        QVERIFY2(largest < 100 && std::fabs(x.dMut) < 10,
                 qPrintable(QStringLiteral("bin %1: line %2, jump %3").arg(bin).arg(largest).arg(x.dMut)));
    }
}

void TestXafsSpectrum::curvesKeepEveryPointWithoutEdge()
{
    Spectrum flat;
    for (int i = 0; i < 30; ++i)
        flat.addPoint(8000 + i, 1.0);
    const XafsSpectrum x(flat, QString(), 1, 0, SuggestElm());
    QCOMPARE(x.midx, 8000.0); // no crossing: the first point
    QCOMPARE(x.normCurve.points.size(), 30);
    QCOMPARE(x.dNormPostBaseCurve.points.size(), 30);

    // Two and one points: normalised without reading past the ends.
    for (int n : {1, 2}) {
        Spectrum s;
        for (int i = 0; i < n; ++i)
            s.addPoint(8000 + i, i);
        const XafsSpectrum y(s, QString(), 0, 0, SuggestElm());
        QCOMPARE(y.midx, 8000.0);
        QCOMPARE(y.dNormPreBaseCurve.points.size(), n);
    }
}

void TestXafsSpectrum::nanEnergyIsReported()
{
    qmk::test::DebugCapture capture;
    const XafsSpectrum x(EdgeFixture().spectrum(), QString(), 1, 0, SuggestElm());
    x.doubleNormalizedPreBase(std::nan(""));
    QVERIFY(capture.contains(QStringLiteral("nan EeV in XafsSpectrum::doubleNormalizedPreBase")));
}

void TestXafsSpectrum::copiesAreIndependentAndCrossThreads()
{
    EdgeFixture f;
    XafsSpectrum a(f.spectrum(), QStringLiteral("a"), 1, 0, SuggestElm());
    XafsSpectrum b = a;
    b.points[10].setY(99);
    b.pre.addPoint(1, 1);
    b.normalize(0);
    QCOMPARE(a.midx, f.E0);
    QCOMPARE(a.pre.mode, 1);
    QVERIFY(a.pre.points.isEmpty());
    QVERIFY(a.points[10].y() < 1);

    QVERIFY(QMetaType::type("XafsSpectrum") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("XafsSpectrum*") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("SuggestElm") != QMetaType::UnknownType);
    const QVariant v = QVariant::fromValue(a);
    QCOMPARE(v.value<XafsSpectrum>().midx, f.E0);
    QCOMPARE(v.value<XafsSpectrum>().normCurve.points, a.normCurve.points);
}

QMK_TEST_GUILESS_MAIN(TestXafsSpectrum)
#include "tst_xafsspectrum.moc"

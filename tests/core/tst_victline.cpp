#include "tests/support/testsupport.h"

#include "tests/core/spectrumfixture.h"

#include "core/victline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

class TestVictLine : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void halfOpenFitRanges_data();
    void halfOpenFitRanges();
    void tooFewPointsLeaveCoefficients_data();
    void tooFewPointsLeaveCoefficients();
    void victoreenRecoversKnownCurve();
    void joinSideFollowsSlopes_data();
    void joinSideFollowsSlopes();
    void bezierJoinAfterEnd();
    void bezierJoinBeforeStart();
    void bezierLimits_data();
    void bezierLimits();
    void cubicJoinMeetsBothLines();
    void cubicJoinSolverFailureIsLogged();
    void crossesWithin();
    void ascendingRangesMatchTheFullWalk_data();
    void ascendingRangesMatchTheFullWalk();
    void evaluateAtMatchesEvaluate_data();
    void evaluateAtMatchesEvaluate();
};

static VictLine straight(double slope, double c0, double e1, double e2)
{
    VictLine l;
    l.mode = 1;
    l.slope = slope;
    l.c0 = c0;
    l.e1 = e1;
    l.e2 = e2;
    return l;
}

void TestVictLine::halfOpenFitRanges_data()
{
    QTest::addColumn<QVector<QPointF>>("pts");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("slope");
    QTest::addColumn<double>("c0");
    QTest::addColumn<int>("nPoints");
    const QVector<QPointF> steep = {{10, 1}, {20, 2}, {30, 3}, {40, 100}};
    QTest::newRow("straight leaves out E2") << steep << 1 << true << 0.1 << 0.0 << 3;
    QTest::newRow("victoreen residual counts E2") << steep << 0 << true << 0.0 << qQNaN() << 4;
    // The fit stops at 50; the later point at 30 is neither fitted nor restarts it, but the residual
    // walks every point.
    QTest::newRow("stops at first point past E2")
        << QVector<QPointF>{{10, 1}, {20, 2}, {50, 0}, {30, 10}} << 1 << true << 0.1 << 0.0 << 3;
    QTest::newRow("one point in range")
        << QVector<QPointF>{{10, 4}, {50, 1}, {60, 1}} << 1 << false << 0.0 << 4.0 << 1;
}

void TestVictLine::halfOpenFitRanges()
{
    QFETCH(QVector<QPointF>, pts);
    QFETCH(int, mode);
    QFETCH(bool, ok);
    QFETCH(double, slope);
    QFETCH(double, c0);
    QFETCH(int, nPoints);
    VictLine l;
    QCOMPARE(l.fit(spectrumOf(pts), 10, 40, mode), ok);
    QCOMPARE(l.fitOk, ok);
    QCOMPARE(l.mode, mode);
    QCOMPARE(l.e1, 10.0);
    QCOMPARE(l.e2, 40.0);
    QCOMPARE(l.nPoints, nPoints);
    if (mode != 0) {
        QVERIFY(std::fabs(l.slope - slope) < 1e-12);
        QVERIFY(std::fabs(l.c0 - c0) < 1e-10);
    }
}

void TestVictLine::tooFewPointsLeaveCoefficients_data()
{
    QTest::addColumn<QVector<QPointF>>("pts");
    QTest::addColumn<int>("mode");
    QVector<QPointF> three = {{10, 1}, {20, 2}, {30, 3}};
    QTest::newRow("victoreen three points") << three << 0;
    QTest::newRow("straight two points") << QVector<QPointF>{{10, 1}, {20, 2}} << 1;
    // Enough points in the spectrum, but only two inside the Victoreen range: three unknowns would be
    // solved from a singular system.
    QTest::newRow("victoreen two in range")
        << QVector<QPointF>{{10, 1}, {20, 2}, {40, 3}, {50, 4}, {60, 5}} << 0;
}

void TestVictLine::tooFewPointsLeaveCoefficients()
{
    QFETCH(QVector<QPointF>, pts);
    QFETCH(int, mode);
    VictLine l;
    l.c0 = 7;
    l.coefD = 8;
    l.coefC = 9;
    l.slope = 3;
    l.rms = 0.25;
    l.nPoints = 11;
    QVERIFY(!l.fit(spectrumOf(pts), 10, 40, mode));
    QVERIFY(!l.fitOk);
    QCOMPARE(l.c0, 7.0);
    QCOMPARE(l.coefD, 8.0);
    QCOMPARE(l.coefC, 9.0);
    QCOMPARE(l.slope, 3.0);
    QCOMPARE(l.rms, 0.25);
    QCOMPARE(l.nPoints, 11);
}

void TestVictLine::victoreenRecoversKnownCurve()
{
    const double c0 = 0.3, D = 0.02, C = -0.004;
    auto model = [&](double E) {
        const double l = 12398.424360387684 / E;
        return c0 + l * l * l * (D + C * l);
    };
    Spectrum s;
    for (double E = 7000; E <= 9000; E += 20)
        s.addPoint(E, model(E));
    VictLine l;
    QVERIFY(l.fit(s, 7000, 9000, 0));
    for (double E = 7010; E < 9000; E += 97)
        QVERIFY2(std::fabs(l.evaluate(E) - model(E)) < 1e-9, qPrintable(QString::number(E)));
    QVERIFY(std::fabs(l.c0 - c0) < 1e-6);
    QVERIFY(std::fabs(l.coefD - D) < 1e-6);
    QVERIFY(std::fabs(l.coefC - C) < 1e-6);
    QVERIFY(l.rms < 1e-9);
    QCOMPARE(l.nPoints, 101);

    // No point in the range: rms 1 over none.
    VictLine empty;
    empty.fit(s, 100, 200, 1);
    QCOMPARE(empty.nPoints, 0);
    QCOMPARE(empty.rms, 1.0);
}

void TestVictLine::joinSideFollowsSlopes_data()
{
    QTest::addColumn<double>("preSlope");
    QTest::addColumn<double>("postSlope");
    QTest::addColumn<int>("joinMethod");
    QTest::addColumn<bool>("preJoins");
    QTest::addColumn<bool>("postJoins");
    for (int method : {2, 1}) {
        const QByteArray tag = method == 2 ? "bezier " : "cubic ";
        QTest::newRow(tag + "pre steeper") << 0.2 << 0.1 << method << true << false;
        QTest::newRow(tag + "post steeper") << 0.1 << 0.2 << method << false << true;
        QTest::newRow(tag + "equal slopes") << 0.1 << 0.1 << method << false << false;
    }
}

void TestVictLine::joinSideFollowsSlopes()
{
    QFETCH(double, preSlope);
    QFETCH(double, postSlope);
    QFETCH(int, joinMethod);
    QFETCH(bool, preJoins);
    QFETCH(bool, postJoins);
    // Lines that meet between the fit ranges.
    VictLine pre = straight(preSlope, 100 - preSlope * 100, 0, 90);
    VictLine post = straight(postSlope, 100 - postSlope * 100, 110, 200);
    pre.joinMethod = post.joinMethod = joinMethod;
    pre.genJoin(post, VictLine::AfterEnd);
    post.genJoin(pre, VictLine::BeforeStart);
    QCOMPARE(pre.joinValid, preJoins);
    QCOMPARE(post.joinValid, postJoins);
    if (preJoins)
        QVERIFY(pre.joinAfterEnd);
    if (postJoins)
        QVERIFY(!post.joinAfterEnd);

    // A join is not for a Victoreen line.
    pre.mode = 0;
    pre.genJoin(post, VictLine::AfterEnd);
    QVERIFY(!pre.joinValid);
}

void TestVictLine::bezierJoinAfterEnd()
{
    // pre: E, fitted up to 0; post: 20, fitted up to 10. They meet at X = 20, so u = 0.5 * 20 / 10 = 1.
    VictLine pre = straight(1, 0, -10, 0);
    const VictLine post = straight(0, 20, 0, 10);
    pre.genBezierJoin(post, VictLine::AfterEnd);
    QVERIFY(pre.joinValid);
    QVERIFY(pre.joinAfterEnd);
    const QVector<QPointF> control = {{0, 0}, {1, 1}, {9, 10}, {10, 10}};
    QCOMPARE(pre.controlPoints, control);
    QCOMPARE(pre.points.size(), 100);
    QCOMPARE(pre.points.first(), QPointF(0, 0));
    QVERIFY(pre.points.last().x() < 10);
    QVERIFY(pre.points.last().x() > 9.9);
    // t = 0.5 is the 51st point: x = (3 + 27 + 10) / 8 = 5, y = (3 + 30 + 10) / 8.
    QVERIFY(std::fabs(pre.points[50].x() - 5) < 1e-12);
    QVERIFY(std::fabs(pre.evaluate(5) - 43.0 / 8) < 1e-9);
    QCOMPARE(pre.evaluate(0), 0.0);   // at e2 the line itself
    QCOMPARE(pre.evaluate(-5), -5.0); // inside the fit range
    pre.genBezierJoin(post, VictLine::AfterEnd);
    QCOMPARE(pre.points.size(), 100); // replaced, not appended
}

void TestVictLine::bezierJoinBeforeStart()
{
    // post: E, fitted from 10; pre: -10, fitted from 0; X = -10, u = 0.5 * (-20) / (-10) = 1.
    VictLine post = straight(1, 0, 10, 20);
    const VictLine pre = straight(0, -10, 0, 5);
    post.genBezierJoin(pre, VictLine::BeforeStart);
    QVERIFY(post.joinValid);
    QVERIFY(!post.joinAfterEnd);
    // k = 0.1 * 1 * (0 - 10) = -1; y0 = -10 + 1 * (10 - (-10)) / 2 = 0.
    const QVector<QPointF> control = {{0, 0}, {1, 0}, {9, 9}, {10, 10}};
    QCOMPARE(post.controlPoints, control);
    QCOMPARE(post.evaluate(10), 10.0); // at e1 the line
    QCOMPARE(post.evaluate(15), 15.0);
    QCOMPARE(post.evaluate(5), post.valueAt(5)); // below e1 the curve
    QVERIFY(post.evaluate(5) != 5.0);
}

void TestVictLine::bezierLimits_data()
{
    // pre is the line E fitted up to p = 0; post has the slope and constant below and ends at q.
    QTest::addColumn<double>("postSlope");
    QTest::addColumn<double>("postC0");
    QTest::addColumn<double>("postE2");
    QTest::addColumn<bool>("joined");
    QTest::newRow("u exactly 1") << 0.0 << 20.0 << 10.0 << true;
    QTest::newRow("u above 1") << 0.0 << 20.5 << 10.0 << false;
    // An inverted gap: the lines met below p. Moderately (u = -0.5) and at the limit the join is built.
    QTest::newRow("moderate inverted gap") << 0.0 << -10.0 << 10.0 << true;
    QTest::newRow("u exactly -1") << 0.0 << -20.0 << 10.0 << true;
    QTest::newRow("u below -1") << 0.0 << -20.5 << 10.0 << false;
    // Nearly parallel lines meet 1e9 below p: the curve would reach about 1e8.
    QTest::newRow("nearly parallel") << 1 - 1e-9 << -1.0 << 10.0 << false;
    // q = p with the lines meeting below p: u is -infinity; the curve would be NaN.
    QTest::newRow("ends coincide") << 0.0 << -5.0 << 0.0 << false;
}

void TestVictLine::bezierLimits()
{
    QFETCH(double, postSlope);
    QFETCH(double, postC0);
    QFETCH(double, postE2);
    QFETCH(bool, joined);
    VictLine pre = straight(1, 0, -10, 0);
    pre.joinValid = true; // every join attempt starts by dropping the old one
    const VictLine post = straight(postSlope, postC0, 0, postE2);
    pre.genBezierJoin(post, VictLine::AfterEnd);
    QCOMPARE(pre.joinValid, joined);
    if (!joined) {
        QCOMPARE(pre.evaluate(3), 3.0);
        return;
    }
    // Over its span the curve keeps within the size of the gap at p from the other line.
    const double gap = std::fabs(post.modelAt(0) - pre.modelAt(0));
    for (double E = 0.5; E < postE2; E += 0.5)
        QVERIFY2(std::fabs(pre.evaluate(E) - post.modelAt(E)) <= gap, qPrintable(QString::number(E)));
}

void TestVictLine::cubicJoinMeetsBothLines()
{
    // After end, the lines meet at X = 20 beyond q = 10: the cubic ends on the midline of the gap.
    VictLine pre = straight(1, 0, -10, 0);
    const VictLine post = straight(0, 20, 0, 10);
    pre.genCorrectedInPost(post, VictLine::AfterEnd);
    QVERIFY(pre.joinValid);
    auto cubic = [&](double E) { return pre.a0 + ((pre.a3 * E + pre.a2) * E + pre.a1) * E; };
    auto slopeOf = [&](double E) { return (3 * pre.a3 * E + 2 * pre.a2) * E + pre.a1; };
    QVERIFY(std::fabs(cubic(0) - 0) < 1e-9);
    QVERIFY(std::fabs(slopeOf(0) - 1) < 1e-9);
    // q > X fails, so vq = (Oq - Op + L(q) + Lp) / 2 = 5 with the other line's slope.
    QVERIFY(std::fabs(cubic(10) - 5) < 1e-9);
    QVERIFY(std::fabs(slopeOf(10) - 0) < 1e-9);
    pre.joinMethod = 1;
    QVERIFY(std::fabs(pre.evaluate(10) - 5) < 1e-9);

    // Before start, X = -10 <= a = 0: the cubic starts at a on the mean of the two lines' values.
    VictLine postLine = straight(1, 0, 10, 20);
    const VictLine preLine = straight(0, -10, 0, 5);
    postLine.genCorrectedInPost(preLine, VictLine::BeforeStart);
    QVERIFY(postLine.joinValid);
    QVERIFY(!postLine.joinAfterEnd);
    const double h = (-10 + 0 + 10 - (-10)) / 2.0;
    auto cubic2 = [&](double E) {
        return postLine.a0 + ((postLine.a3 * E + postLine.a2) * E + postLine.a1) * E;
    };
    QVERIFY(std::fabs(cubic2(0) - h) < 1e-9);
    QVERIFY(std::fabs(cubic2(10) - 10) < 1e-9);
}

void TestVictLine::cubicJoinSolverFailureIsLogged()
{
    qmk::test::DebugCapture capture;
    VictLine pre = straight(1, 0, -10, 0);
    pre.genCorrectedInPost(straight(0, 20, 0, 0), VictLine::AfterEnd); // p = q: two equal rows
    QVERIFY(!pre.joinValid);
    QVERIFY(capture.contains(QStringLiteral("make  LU (2) false in VictLine genCorrectedInPost")));
}

void TestVictLine::crossesWithin()
{
    const VictLine a = straight(1, 0, 0, 0);
    QVERIFY(a.crossesWithin(straight(-1, 10, 0, 0), 5, 5)); // meet at 5, ends included
    QVERIFY(!a.crossesWithin(straight(-1, 10, 0, 0), 6, 9));
    QVERIFY(a.crossesWithin(straight(1, 0, 0, 0), 100, 200)); // the same line
    QVERIFY(!a.crossesWithin(straight(1, 1, 0, 0), 0, 10));   // parallel
    VictLine v = straight(-1, 10, 0, 0);
    v.mode = 0;
    QVERIFY(!a.crossesWithin(v, 0, 10));
}

static bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every number a fit leaves, bit for bit.
static QString lineDifference(const VictLine &a, const VictLine &b)
{
    const double av[] = {a.c0, a.coefD, a.coefC,           a.slope,        a.rms,
                         a.e1, a.e2,    double(a.nPoints), double(a.fitOk)};
    const double bv[] = {b.c0, b.coefD, b.coefC,           b.slope,        b.rms,
                         b.e1, b.e2,    double(b.nPoints), double(b.fitOk)};
    for (size_t k = 0; k < sizeof av / sizeof av[0]; ++k) {
        if (!sameBits(av[k], bv[k]))
            return QStringLiteral("field %1: %2 vs %3").arg(k).arg(av[k], 0, 'g', 17).arg(bv[k], 0, 'g', 17);
    }
    return QString();
}

void TestVictLine::ascendingRangesMatchTheFullWalk_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("E1");
    QTest::addColumn<double>("E2");
    for (int mode : {0, 1}) {
        const auto row = [mode](const char *name, double E1, double E2) {
            QTest::addRow("%s %s", mode ? "straight" : "victoreen", name) << mode << E1 << E2;
        };
        row("inside", 103.5, 140.5);
        row("bounds on repeated energies", 110, 130);
        row("from the first point", 100, 120);
        row("to the last point", 120, 159);
        row("empty, E1 = E2", 120, 120);
        row("empty, E2 below all", 0, 50);
        row("E1 above all", 500, 600);
        row("E1 above E2", 140, 120);
        row("E1 not a number", qQNaN(), 130);
        row("E2 not a number", 110, qQNaN());
        row("both infinite", -qInf(), qInf());
    }
}

// On ascending energies the fit and its residual take index ranges; they must count the same points in
// the same order as the walk over every point that unsorted energies take.
void TestVictLine::ascendingRangesMatchTheFullWalk()
{
    QFETCH(int, mode);
    QFETCH(double, E1);
    QFETCH(double, E2);
    std::vector<double> x, y;
    for (int i = 0; i < 60; ++i) {
        const double E = 100 + i - (i % 10 == 0 ? 1 : 0); // every tenth energy repeats the one before
        x.push_back(E);
        y.push_back(0.3 + 1e-3 * E + 0.01 * std::sin(i * 1.3));
    }
    VictLine ranged, walked;
    const int n = int(x.size());
    ranged.fit(FitPoints{x.data(), y.data(), n, true}, E1, E2, mode);
    walked.fit(FitPoints{x.data(), y.data(), n, false}, E1, E2, mode);
    const QString difference = lineDifference(ranged, walked);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestVictLine::evaluateAtMatchesEvaluate_data()
{
    QTest::addColumn<int>("join"); // 0 none, 1 Bezier after the end, 2 Bezier before the start, 3 cubic
    QTest::addColumn<int>("mode");
    QTest::newRow("straight, no join") << 0 << 1;
    QTest::newRow("victoreen") << 0 << 0;
    QTest::newRow("bezier after the end") << 1 << 1;
    QTest::newRow("bezier before the start") << 2 << 1;
    QTest::newRow("cubic join") << 3 << 1;
}

// Energies that ascend walk the join's points instead of searching them: every value must be the one
// evaluate gives, on the join's own points, between them, beyond both its ends and on repeated energies.
void TestVictLine::evaluateAtMatchesEvaluate()
{
    QFETCH(int, join);
    QFETCH(int, mode);
    VictLine line = straight(1, 0, -10, 0);
    if (mode == 0) {
        line.mode = 0;
        line.c0 = 0.1;
        line.coefD = 2e-3;
        line.coefC = -1e-4;
        line.e1 = 5;
        line.e2 = 12;
    } else if (join == 1 || join == 3) {
        line.joinMethod = join == 3 ? 1 : 2;
        line.genJoin(straight(0, 20, 0, 10), VictLine::AfterEnd);
        QVERIFY(line.joinValid);
    } else if (join == 2) {
        line = straight(1, 0, 10, 20);
        line.genJoin(straight(0, -10, 0, 5), VictLine::BeforeStart);
        QVERIFY(line.joinValid);
    }
    std::vector<double> x;
    for (const QPointF &p : line.points)
        x.push_back(p.x());
    for (double E = -12; E <= 22; E += 0.37)
        x.push_back(E);
    for (double E : {-10.0, 0.0, 10.0, 20.0, 5.0, 5.0})
        x.push_back(E);
    std::sort(x.begin(), x.end());
    std::vector<double> at(x.size());
    line.evaluateAt(x.data(), int(x.size()), true, at.data());
    for (size_t i = 0; i < x.size(); ++i)
        QVERIFY2(sameBits(at[i], line.evaluate(x[i])), qPrintable(QString::number(x[i], 'g', 17)));
}

QMK_TEST_GUILESS_MAIN(TestVictLine)
#include "tst_victline.moc"

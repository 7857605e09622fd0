/*
 * Checks the Spectrum value type: lookups by x, a shift that applies to lookups, the tracked
 * extremes of x and y, moving-average smoothing, copying, and reading a plain two-column text
 * file. Most tests build a spectrum through spectrumOf or addPoint and compare exact doubles.
 * readPlain writes s.dat in the current directory and checks both the result and the reason text
 * on refusal.
 */
#include "tests/support/testsupport.h"

#include "tests/core/spectrumfixture.h"

#include "core/spectrum.h"

#include <QFile>

class TestSpectrum : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void emptySpectrum();
    void valueAt_data();
    void valueAt();
    void shiftAppliesToLookupsOnly();
    void extremesKeepEarliestIndex();
    void smooth_data();
    void smooth();
    void copiesAreIndependent();
    void readPlain_data();
    void readPlain();
};

// With no points, lookups give 0, the ranges keep their starting sentinels, and smoothing produces
// nothing.
void TestSpectrum::emptySpectrum()
{
    Spectrum s;
    QCOMPARE(s.valueAt(3), 0.0);
    QCOMPARE(s.smoothedValueAt(3), 0.0);
    QCOMPARE(s.minX, 1e300);
    QCOMPARE(s.maxY, -1e300);
    QCOMPARE(s.minYIndex, -1879048193);
    QCOMPARE(s.maxYIndex, 1879048193);
    s.smooth(2);
    QVERIFY(s.smoothedY.isEmpty());
}

void TestSpectrum::valueAt_data()
{
    QTest::addColumn<QVector<QPointF>>("pts");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");
    const QVector<QPointF> one = {{5, 2}};
    QTest::newRow("one point far below") << one << -100.0 << 2.0;
    QTest::newRow("one point far above") << one << 100.0 << 2.0;
    const QVector<QPointF> two = {{1, 1}, {2, 3}};
    // Outside the points, the nearest segment's line is continued: slope 2 from (1,1) gives -1 at
    // 0 and 7 at 4.
    QTest::newRow("extrapolate below") << two << 0.0 << -1.0;
    QTest::newRow("inside") << two << 1.5 << 2.0;
    QTest::newRow("extrapolate above") << two << 4.0 << 7.0;
    // Two points at the same x give the mean of their y, here 2.
    QTest::newRow("equal x gives mean") << QVector<QPointF>{{1, 1}, {1, 3}} << 1.0 << 2.0;
    const QVector<QPointF> five = {{0, 0}, {1, 10}, {2, 20}, {3, 0}, {4, 4}};
    // 0.5 lies halfway from 0 to 10, giving 5. 3.25 is a quarter of the way from 0 to 4, giving 1.
    // 6 continues the last slope of 4 from (4,4), giving 12.
    QTest::newRow("search left") << five << 0.5 << 5.0;
    QTest::newRow("search on node") << five << 2.0 << 20.0;
    QTest::newRow("search right") << five << 3.25 << 1.0;
    QTest::newRow("last segment extrapolated") << five << 6.0 << 12.0;
}

void TestSpectrum::valueAt()
{
    QFETCH(QVector<QPointF>, pts);
    QFETCH(double, x);
    QFETCH(double, expected);
    Spectrum s = spectrumOf(pts);
    QCOMPARE(s.valueAt(x), expected);
    // With the smoothing window as wide as the spectrum, smoothedValueAt follows the same lookup rule.
    s.smoothedY.clear();
    for (const QPointF &p : pts)
        s.smoothedY.append(p.y() * 2);
    // Doubling every smoothed value doubles the result, for example 4 for the inside row.
    QCOMPARE(s.smoothedValueAt(x), expected * 2);
}

void TestSpectrum::shiftAppliesToLookupsOnly()
{
    Spectrum s = spectrumOf({{100, 1}, {101, 2}});
    s.useShift = true;
    s.shift = 10;
    // With shift 10, the points count as being at 90 and 91, so 90.5 gives 1.5 and shiftedX(1) is
    // 101 less 10. minX and the stored points keep the unshifted 100.
    QCOMPARE(s.valueAt(90.5), 1.5);
    QCOMPARE(s.shiftedX(1), 91.0);
    QCOMPARE(s.minX, 100.0);
    QCOMPARE(s.points[0].x(), 100.0);
    s.useShift = false;
    QCOMPARE(s.valueAt(100.5), 1.5);
}

void TestSpectrum::extremesKeepEarliestIndex()
{
    Spectrum s;
    const double ys[] = {3, 1, 1, 5, 5};
    for (int i = 0; i < 5; ++i)
        s.addPoint(i, ys[i]);
    QCOMPARE(s.minY, 1.0);
    // Ties keep the first index: the minimum 1 sits at 1 and 2, and the maximum 5 at 3 and 4.
    QCOMPARE(s.minYIndex, 1);
    QCOMPARE(s.maxY, 5.0);
    QCOMPARE(s.maxYIndex, 3);
    QCOMPARE(s.minX, 0.0);
    QCOMPARE(s.maxX, 4.0);
    s.points.clear();
    QCOMPARE(s.maxX, 4.0); // ranges only shrink through resetRange
    s.resetRange();
    QCOMPARE(s.maxX, -1e300);
}

void TestSpectrum::smooth_data()
{
    QTest::addColumn<QVector<double>>("ys");
    QTest::addColumn<int>("n");
    QTest::addColumn<QVector<double>>("expected");
    // The window reaches n each side and is clipped at the ends: index 0 averages 1, 2 and 3 to 2,
    // and index 1 averages 1 to 4 to 2.5.
    QTest::newRow("clipped window") << QVector<double>{1, 2, 3, 4, 5} << 2
                                    << QVector<double>{2, 2.5, 3, 3.5, 4};
    // Every window covers all three values, so each becomes (1+2+6)/3 = 3.
    QTest::newRow("window wider than data") << QVector<double>{1, 2, 6} << 2 << QVector<double>{3, 3, 3};
    QTest::newRow("zero width copies") << QVector<double>{1, 5, 2} << 0 << QVector<double>{1, 5, 2};
    QTest::newRow("negative width as zero") << QVector<double>{1, 5, 2} << -3 << QVector<double>{1, 5, 2};
}

void TestSpectrum::smooth()
{
    QFETCH(QVector<double>, ys);
    QFETCH(int, n);
    QFETCH(QVector<double>, expected);
    Spectrum s;
    for (int i = 0; i < ys.size(); ++i)
        s.addPoint(i, ys[i]);
    s.smooth(n);
    QCOMPARE(s.smoothedY, expected);
    s.smooth(n); // rebuilt, not appended
    QCOMPARE(s.smoothedY.size(), ys.size());
}

void TestSpectrum::copiesAreIndependent()
{
    Spectrum a = spectrumOf({{1, 1}, {2, 2}});
    // With two points and width 1, each window covers both, giving 1.5 for each.
    a.smooth(1);
    Spectrum b = a;
    b.addPoint(3, 9);
    b.smoothedY[0] = 42;
    b.shift = 5;
    QCOMPARE(a.points.size(), 2);
    QCOMPARE(a.smoothedY[0], 1.5);
    QCOMPARE(a.maxY, 2.0);
    QCOMPARE(a.shift, 0.0);
    // Self-assignment must leave the two points in place.
    a = a;
    QCOMPARE(a.points.size(), 2);
}

void TestSpectrum::readPlain_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVector<QPointF>>("expected"); // none: the file is refused
    QTest::addColumn<QString>("why");
    // Lines starting with '#' and blank lines are skipped, a tab separates like a space, and
    // columns past the second are ignored.
    QTest::newRow("comments and short lines") << QByteArray("# comment\n8900 0.5\n8910\t0.7 9\n#8920 1\n\n")
                                              << QVector<QPointF>{{8900, 0.5}, {8910, 0.7}} << QString();
    QTest::newRow("windows line ends")
        << QByteArray("1 2\r\n3 4\r\n") << QVector<QPointF>{{1, 2}, {3, 4}} << QString();
    QTest::newRow("title and column names above the data")
        << QByteArray("Cu foil, 2023-10-05\nenergy mu\n8900 0.5\n8910 0.7\n")
        << QVector<QPointF>{{8900, 0.5}, {8910, 0.7}} << QString();
    QTest::newRow("equal energies") << QByteArray("8900 0.5\n8900 0.6\n")
                                    << QVector<QPointF>{{8900, 0.5}, {8900, 0.6}} << QString();
    // A lone number is not a point, so a file holding nothing else is refused.
    QTest::newRow("single number") << QByteArray("8900\n") << QVector<QPointF>{} << "holds no points";
    QTest::newRow("only a title") << QByteArray("Cu foil\n") << QVector<QPointF>{} << "holds no points";
    QTest::newRow("value a word") << QByteArray("8900 0.5\n9000 abc\n") << QVector<QPointF>{}
                                  << "line 2: \"abc\" is not a finite number";
    // Words above the first point are skipped as a title, but a word after it is an error.
    QTest::newRow("energy a word within the data")
        << QByteArray("8900 0.5\nabc 1\n9000 0.7\n") << QVector<QPointF>{}
        << "line 2: \"abc\" is not a finite number";
    QTest::newRow("comma is no decimal mark")
        << QByteArray("1e4 2,5\n") << QVector<QPointF>{} << "line 1: \"2,5\" is not a finite number";
    QTest::newRow("nan value") << QByteArray("# mu\n8900 0.5\n8910 nan\n") << QVector<QPointF>{}
                               << "line 3: \"nan\" is not a finite number";
    QTest::newRow("infinite energy") << QByteArray("inf 0.5\n") << QVector<QPointF>{}
                                     << "line 1: \"inf\" is not a finite number";
    // Equal energies are accepted, but a falling one is refused, naming both values.
    QTest::newRow("energies falling") << QByteArray("9000 0.5\n8990 0.6\n") << QVector<QPointF>{}
                                      << "line 2: energy 8990 is below the one before it, 9000";
    // A null text writes no file, so the reason is the system's error text.
    QTest::newRow("missing file") << QByteArray() << QVector<QPointF>{} << "No such file or directory";
}

void TestSpectrum::readPlain()
{
    QFETCH(QByteArray, text);
    QFETCH(QVector<QPointF>, expected);
    QFETCH(QString, why);
    if (!text.isNull()) {
        QFile f(QStringLiteral("s.dat"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Three points are set first, so a refused read can be seen to leave them unchanged.
    Spectrum s = spectrumOf({{1, 100}, {2, 200}, {3, 300}});
    QString reason;
    QCOMPARE(s.read(QStringLiteral("s.dat"), &reason), !expected.isEmpty());
    QCOMPARE(reason, why);
    // A refused file leaves the points and their range as they were; a read one replaces both.
    const QVector<QPointF> now =
        expected.isEmpty() ? QVector<QPointF>{{1, 100}, {2, 200}, {3, 300}} : expected;
    QCOMPARE(s.points, now);
    // maxY is compared with the last y, which is the largest in every row here.
    QCOMPARE(s.maxY, now.last().y());
}

QMK_TEST_GUILESS_MAIN(TestSpectrum)
#include "tst_spectrum.moc"

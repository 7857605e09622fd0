/*
 * Tests LeastSquare polynomial fits. Points go in with addPoint, solve() fits coefs by least
 * squares with coefs[k] the coefficient of x^k, and rms() measures the residual. Exact polynomials
 * must come back to within 1e-9, and scattered points must give the known residual. A fit with too
 * few points must fail. fitFile must read x and y from columns of a text file, count only usable
 * lines and refuse a file holding an overlong line.
 */
#include "tests/support/testsupport.h"

#include "core/leastsquare.h"
#include "core/textfile.h"

#include <QFile>
#include <QPointF>

#include <cmath>

class TestLeastSquare : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void exactPolynomials_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QVector<double>>("truth");
        QTest::newRow("line") << 2 << QVector<double>{1, 2};
        QTest::newRow("parabola") << 3 << QVector<double>{-0.5, 0.25, 3};
        QTest::newRow("cubic") << 4 << QVector<double>{2, -1, 0.5, 0.125};
    }
    void exactPolynomials()
    {
        QFETCH(int, n);
        QFETCH(QVector<double>, truth);
        LeastSquare ls(n);
        // Seven points at x = -2 … 4 outnumber the at most four coefficients, so every fit is
        // overdetermined yet exact.
        for (int i = 0; i < 7; ++i) {
            const double x = i - 2.0;
            double y = 0;
            // Horner's rule with truth[k] as the x^k coefficient; for the line row, y = 1 + 2x.
            for (int k = n - 1; k >= 0; --k)
                y = y * x + truth[k];
            ls.addPoint(x, y);
        }
        QVERIFY(ls.solve());
        for (int k = 0; k < n; ++k)
            QVERIFY2(std::fabs(ls.coefs[k] - truth[k]) < 1e-9, qPrintable(QString::number(k)));
        QVERIFY(ls.rms() < 1e-6);
        // solve() must leave lastRms equal to what rms() now computes.
        QCOMPARE(ls.lastRms, ls.rms());
    }

    void lineFits_data()
    {
        QTest::addColumn<QVector<QPointF>>("points");
        QTest::addColumn<double>("c0");
        QTest::addColumn<double>("c1");
        QTest::addColumn<double>("rms");
        QTest::newRow("exact line") << QVector<QPointF>{{0, 1}, {1, 3}, {2, 5}} << 1.0 << 2.0 << 0.0;
        // Best line y = 2/3 leaves residuals -2/3, 4/3, -2/3.
        QTest::newRow("scatter") << QVector<QPointF>{{0, 0}, {1, 2}, {2, 0}} << 2.0 / 3 << 0.0
                                 << std::sqrt(8.0 / 9);
    }
    void lineFits()
    {
        QFETCH(QVector<QPointF>, points);
        QFETCH(double, c0);
        QFETCH(double, c1);
        QFETCH(double, rms);
        LeastSquare ls(2);
        for (const QPointF &p : points)
            ls.addPoint(p.x(), p.y());
        QVERIFY(ls.solve());
        QVERIFY(std::fabs(ls.coefs[0] - c0) < 1e-12);
        QVERIFY(std::fabs(ls.coefs[1] - c1) < 1e-12);
        // An exact fit gives exactly 0 even when the expanded sum rounds below it.
        if (rms == 0)
            QCOMPARE(ls.rms(), 0.0);
        else
            QVERIFY(std::fabs(ls.rms() - rms) < 1e-12);
    }

    void singularSystemKeepsCoefficients()
    {
        // With the true flag each addPoint refits and appends the rms to rmsHistory.
        LeastSquare ls(2, true);
        ls.addPoint(0, 5);
        // One point cannot fix two coefficients: the fit fails, -1 is recorded and coefs stay
        // zero.
        QCOMPARE(ls.rmsHistory, QVector<double>{-1.0});
        QCOMPARE(ls.coefs, (QVector<double>{0, 0}));
        ls.addPoint(1, 7);
        QCOMPARE(ls.rmsHistory, (QVector<double>{-1.0, 0.0}));
        QCOMPARE(ls.coefs, (QVector<double>{5, 2}));
        // With no points a three-term fit cannot be solved.
        QVERIFY(!LeastSquare(3).solve());
    }

    void fitFile()
    {
        QFile f("data.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("header 99 99\n"
                "skip 0 1000\n"
                "a 1 3\n"
                "short\n"
                "b 2 5\n"
                "c 3 7\n");
        f.close();
        qmk::test::DebugCapture cap;
        LeastSquare ls(2);
        // Columns 1 and 2 give x and y. Of the six lines only a, b and c are counted, and they lie
        // on 1 + 2x.
        ls.fitFile("data.txt", 1, 2, 1);
        QCOMPARE(ls.pointCount, 3);
        QVERIFY(std::fabs(ls.coefs[0] - 1) < 1e-9 && std::fabs(ls.coefs[1] - 2) < 1e-9);
        QCOMPARE(cap.lines().size(), 1);
        QVERIFY(cap.lines().first().startsWith("# a, b  1 2"));

        cap.clear();
        // A missing file logs only the open error.
        LeastSquare(2).fitFile("absent.txt", 0, 1, -1);
        QCOMPARE(cap.lines(),
                 QStringList{"LeastSquare:: Can't open \"absent.txt\" \"No such file or directory\""});

        cap.clear();
        LeastSquare one(1);
        // A one-coefficient fit on the same file counts no points and logs one line.
        one.fitFile("data.txt", 1, 2, -1);
        QCOMPARE(one.pointCount, 0);
        QCOMPARE(cap.lines().size(), 1);

        // A line beyond the cap refuses the file: no fit is reported.
        QVERIFY(f.open(QIODevice::Append));
        // The appended line of kMaxTextLineChars + 1 digits is followed by an otherwise valid
        // point.
        f.write(QByteArray(kMaxTextLineChars + 1, '1') + "\nd 4 9\n");
        f.close();
        cap.clear();
        LeastSquare(2).fitFile("data.txt", 1, 2, 1);
        QCOMPARE(cap.lines().size(), 1);
        QVERIFY(cap.contains("file refused"));
    }
};

QMK_TEST_GUILESS_MAIN(TestLeastSquare)
#include "tst_leastsquare.moc"

/*
 * Checks that FFTBuffers turns the y values of a Spectrum, or a plain array, into size-long
 * magnitudes and complex outputs. Short input is padded with zeros and long input is cut to fit.
 * Every way of ending at size 0 must leave null buffers and plans, on which the transform calls do
 * nothing. setSize comes before forward, forwardArray or backward. A new size must give working
 * buffers for that length, while setting the same size again keeps the buffers.
 */
#include "tests/support/testsupport.h"

#include "core/fftbuffers.h"
#include "core/spectrum.h"

#include <cmath>

namespace {

// The x values start at 8000 and step by 1; every expected magnitude below follows from the y
// order alone.
Spectrum spectrumOf(const QVector<double> &ys)
{
    Spectrum s;
    for (int i = 0; i < ys.size(); ++i)
        s.addPoint(8000 + i, ys[i]);
    return s;
}

QVector<double> magnitudesOf(FFTBuffers &fft)
{
    const double *m = fft.magnitude();
    // A null magnitude pointer, as at size 0, gives an empty vector, which near() then reports as
    // a size mismatch against any non-empty expectation.
    return m ? QVector<double>(m, m + fft.size) : QVector<double>();
}

bool near(const QVector<double> &a, const QVector<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        // Absolute tolerance of 1e-12; the expected magnitudes are all small integers.
        if (std::fabs(a[i] - b[i]) > 1e-12)
            return false;
    }
    return true;
}

} // namespace

class TestFFTBuffers : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void magnitudes_data()
    {
        QTest::addColumn<QVector<double>>("ys");
        QTest::addColumn<QVector<double>>("expected");
        QTest::newRow("constant") << QVector<double>{1, 1, 1, 1} << QVector<double>{4, 0, 0, 0};
        // One y of 1 padded with three zeros is a unit impulse, whose transform is 1 in every bin.
        QTest::newRow("one point padded") << QVector<double>{1} << QVector<double>{1, 1, 1, 1};
        QTest::newRow("longer is cut") << QVector<double>{1, 1, 1, 1, 9, 9} << QVector<double>{4, 0, 0, 0};
        // After the sign flips of bin n/2 = 2 the four values add to 4; every other bin cancels to
        // 0.
        QTest::newRow("alternating") << QVector<double>{1, -1, 1, -1} << QVector<double>{0, 0, 4, 0};
        QTest::newRow("empty spectrum") << QVector<double>{} << QVector<double>{0, 0, 0, 0};
    }
    void magnitudes()
    {
        QFETCH(QVector<double>, ys);
        QFETCH(QVector<double>, expected);
        FFTBuffers fft;
        fft.setSize(4);
        fft.forward(spectrumOf(ys));
        const QVector<double> got = magnitudesOf(fft);
        QVERIFY2(near(got, expected), qPrintable(QString("%1 values").arg(got.size())));
    }

    void emptyBuffersDoNothing_data()
    {
        QTest::addColumn<int>("firstSize");
        QTest::addColumn<bool>("releaseAfter");
        // -1 is the test's own marker for leaving setSize uncalled.
        QTest::newRow("never sized") << -1 << false;
        QTest::newRow("size 0") << 0 << false;
        QTest::newRow("negative size") << -5 << false;
        QTest::newRow("released") << 8 << true;
        QTest::newRow("sized then 0") << 8 << false;
        // A size above kMaxSize must be refused and leave size 0.
        QTest::newRow("above the cap") << FFTBuffers::kMaxSize + 1 << false;
    }
    void emptyBuffersDoNothing()
    {
        QFETCH(int, firstSize);
        QFETCH(bool, releaseAfter);
        FFTBuffers fft;
        if (firstSize != -1)
            fft.setSize(firstSize);
        if (releaseAfter)
            fft.release();
        else if (firstSize == 8)
            fft.setSize(0);
        QCOMPARE(fft.size, 0);
        // Each row must end with size 0 and every buffer and plan null; the transform calls below
        // then run on nothing and must leave magnitude() null.
        QVERIFY(!fft.in1 && !fft.out2 && !fft.magnitudes && !fft.forwardPlan && !fft.backwardPlan);
        fft.forward(spectrumOf({1, 2, 3}));
        const double values[3] = {1, 2, 3};
        fft.forwardArray(values);
        fftw_complex c[3] = {};
        fft.backward(c);
        QCOMPARE(fft.magnitude(), nullptr);
    }

    void sizeChangesMakeNewPlans()
    {
        FFTBuffers fft;
        fft.setSize(4);
        fftw_complex *const in1 = fft.in1;
        fft.setSize(4);
        QCOMPARE(fft.in1, in1); // same length keeps buffers and plans

        fft.setSize(2);
        QCOMPARE(fft.size, 2);
        // Only 3 and 1 fit the 2 slots, so the bins are |3+1| = 4 and |3-1| = 2.
        fft.forward(spectrumOf({3, 1, 7}));
        QVERIFY(near(magnitudesOf(fft), {4, 2}));

        fft.setSize(8);
        fft.forward(spectrumOf({1, 1, 1, 1, 1, 1, 1, 1}));
        QVERIFY(near(magnitudesOf(fft), {8, 0, 0, 0, 0, 0, 0, 0}));
    }

    void backwardUndoesForwardTimesN()
    {
        FFTBuffers fft;
        fft.setSize(5);
        const double values[5] = {1, -2, 3.5, 0, 7};
        fft.forwardArray(values);
        // out1 goes straight back in. The inverse is unnormalised, so each real part returns
        // multiplied by n = 5 and the imaginary parts vanish.
        fft.backward(fft.out1);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(std::fabs(fft.out2[i][0] - 5 * values[i]) < 1e-12);
            QVERIFY(std::fabs(fft.out2[i][1]) < 1e-12);
        }
    }
};

QMK_TEST_GUILESS_MAIN(TestFFTBuffers)
#include "tst_fftbuffers.moc"

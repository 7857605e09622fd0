#include "tests/support/testsupport.h"

#include "core/textwriter.h"

#include <QBuffer>
#include <QFile>

#include <cmath>
#include <limits>
#include <random>

// Numbers written through the buffer read exactly as QString::number writes them, so files written
// either way are the same bytes.
class TestTextWriter : public qmk::test::TempDirTest {
    Q_OBJECT

    static QString formatted(double v)
    {
        char text[TextWriter::kMaxNumber];
        return QString::fromLatin1(text, int(TextWriter::formatNumber(text, v) - text));
    }

private slots:
    void numbersAsQt_data()
    {
        QTest::addColumn<double>("v");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const QVector<QPair<const char *, double>> cases{
            {"zero", 0.0},
            {"negative zero", -0.0},
            {"NaN", nan},
            {"negative NaN", -nan},
            {"inf", inf},
            {"-inf", -inf},
            {"1e6", 1e6},
            {"999999.5", 999999.5},
            {"123456", 123456},
            {"1234567", 1234567},
            {"1e-4", 1e-4},
            {"1e-5", 1e-5},
            {"third", 1.0 / 3},
            {"-2.5", -2.5},
            {"max", 1.7976931348623157e308},
            {"denormal", 5e-324},
            {"65535", 65535},
            {"rounds up", 9.9999951},
        };
        for (const auto &c : cases)
            QTest::newRow(c.first) << c.second;
    }
    void numbersAsQt()
    {
        QFETCH(double, v);
        QCOMPARE(formatted(v), QString::number(v, 'g', 6));
    }

    // Values over the whole range of magnitudes, and short decimals as maps hold them.
    void manyNumbersAsQt()
    {
        std::mt19937_64 rng(15);
        std::uniform_real_distribution<double> mantissa(-10, 10);
        std::uniform_int_distribution<int> exponent(-30, 30);
        for (int i = 0; i < 100000; ++i) {
            const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
            const double d = std::floor(mantissa(rng) * 1e4) / 100;
            for (double x : {v, d})
                if (formatted(x) != QString::number(x, 'g', 6))
                    QFAIL(qPrintable(QString::number(x, 'g', 17)));
        }
    }

    void mixedTextThroughTheBuffer()
    {
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        {
            TextWriter out(buffer);
            out << "# head " << QStringLiteral("\u00e9") << ' ' << -12 << ' ' << 0.5 << '\n';
            // More than the buffer holds, so it is handed on in parts.
            for (int i = 0; i < 20000; ++i)
                out << i << ',' << i * 0.25 << '\n';
        }
        QString expected = QStringLiteral("# head \u00e9 -12 0.5\n");
        for (int i = 0; i < 20000; ++i)
            expected += QStringLiteral("%1,%2\n").arg(i).arg(QString::number(i * 0.25, 'g', 6));
        QCOMPARE(QString::fromUtf8(buffer.data()), expected);
    }

    void failedWriteIsReported()
    {
        // A device that takes no bytes: opened for reading only.
        QFile f("t.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        TextWriter out(f);
        out << 1.5;
        QVERIFY(!out.flush());
    }
};

QMK_TEST_GUILESS_MAIN(TestTextWriter)
#include "tst_textwriter.moc"

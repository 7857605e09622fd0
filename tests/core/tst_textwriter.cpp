#include "tests/support/testsupport.h"

#include "core/textwriter.h"

#include <QBuffer>
#include <QFile>

#include <charconv>
#include <cmath>
#include <cstdint>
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

    // The C library's general form with six digits, the text the writer has always given.
    static QString library(double v)
    {
        char text[TextWriter::kMaxNumber];
        return QString::fromLatin1(
            text, int(std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6).ptr - text));
    }

    static constexpr double kHuge = 1e300;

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

    // The six digits are worked out in integers for the magnitudes maps hold and by the C library for
    // the rest: both give the library's text to the byte, at the range's ends, where rounding carries
    // into the next power of ten, and at exact halves (rounded to even, as the library does).
    void numbersAsTheLibrary_data()
    {
        QTest::addColumn<double>("v");
        const QVector<QPair<const char *, double>> cases{
            {"1e-14", 1e-14},
            {"below 1e-14", 9.99999e-15},
            {"1e-5", 1e-5},
            {"9.999995e-5", 9.999995e-5},
            {"0.0001", 0.0001},
            {"0.000999999501", 0.000999999501},
            {"fraction", 0.2345675},
            {"99999.95", 99999.95},
            {"half, even below", 123456.5},
            {"half, odd below", 123457.5},
            {"half of a small number", 100000.5 / 1024},
            {"half under 1e6", 999998.5},
            {"carries to 1e6", 999999.5},
            {"just under 1e6", 999999.49999999988},
            {"1e6", 1e6},
            {"-0.000123456789", -0.000123456789},
        };
        for (const auto &c : cases)
            QTest::newRow(c.first) << c.second;
    }
    void numbersAsTheLibrary()
    {
        QFETCH(double, v);
        // Each neighbour of the value too, in both signs.
        for (int side : {-1, 1}) {
            double x = v;
            for (int step = 0; step < 4; ++step, x = std::nextafter(x, side * kHuge)) {
                for (double s : {x, -x})
                    QCOMPARE(formatted(s), library(s));
            }
        }
    }

    // Values of every magnitude, and the fractions and ties maps hold, against the library.
    void manyNumbersAsTheLibrary()
    {
        std::mt19937_64 rng(16);
        std::uniform_real_distribution<double> exponent(-16, 8);
        std::uniform_int_distribution<std::int64_t> sevenDigits(1000000, 9999999);
        for (int i = 0; i < 300000; ++i) {
            const double wide = std::pow(10.0, exponent(rng));
            const std::int64_t d = sevenDigits(rng);
            const double scale = std::pow(10.0, int(rng() % 24) - 20);
            const double tie = double(d - d % 10 + 5) * scale; // a half at the seventh digit, or near one
            const double half = std::ldexp(double(rng() % (std::uint64_t(1) << 40)) + 0.5, -int(rng() % 60));
            for (double x : {wide, -wide, tie, std::nextafter(tie, 0.0), half})
                if (formatted(x) != library(x))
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

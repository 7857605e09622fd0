/*
 * Table tests for the two label-layout functions. staggeredLabelRows gives each edge label a row,
 * so labels whose markers are close stack; labelStride gives the step between shown axis labels so
 * that they keep a minimum gap.
 */
#include "tests/support/testsupport.h"

#include "display/labellayout.h"

#include <limits>

using Doubles = QVector<double>;
using Ints = QVector<int>;

// Placement of plot labels: edge labels stacked where their markers are close, axis labels thinned evenly.
class TestLabelLayout : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void staggeredRows_data()
    {
        QTest::addColumn<Doubles>("x");
        QTest::addColumn<Doubles>("widths");
        QTest::addColumn<Ints>("rows");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("none") << Doubles{} << Doubles{} << Ints{};
        QTest::newRow("apart") << Doubles{100, 200, 300} << Doubles{15, 15, 15} << Ints{0, 0, 0};
        // Se K at 12657.8 and Tl L3 at 12657.5 eV fall on one pixel.
        QTest::newRow("same pixel") << Doubles{412, 412} << Doubles{15, 15} << Ints{0, 1};
        // A label from 100 with width 15 ends at 115. A second label starting at 115 still counts
        // as overlapping and moves to row 1, while one at 116 fits in row 0.
        QTest::newRow("touching overlaps") << Doubles{100, 115} << Doubles{15, 15} << Ints{0, 1};
        QTest::newRow("one pixel of room") << Doubles{100, 116} << Doubles{15, 15} << Ints{0, 0};
        QTest::newRow("three close") << Doubles{100, 105, 110} << Doubles{15, 15, 15} << Ints{0, 1, 2};
        // A later label reuses the lowest row that has room again.
        QTest::newRow("row freed") << Doubles{100, 105, 121} << Doubles{15, 15, 15} << Ints{0, 1, 0};
        // Rows are found in order of position but returned in the order given: 100 takes row 0,
        // 105 row 1 and 300 row 0.
        QTest::newRow("given out of order") << Doubles{300, 105, 100} << Doubles{15, 15, 15} << Ints{0, 1, 0};
        // The NaN label takes row 0 without blocking it, so 105 still meets 100 there and moves to
        // row 1.
        QTest::newRow("not a number") << Doubles{100, nan, 105} << Doubles{15, 15, 15} << Ints{0, 0, 1};
        QTest::newRow("fewer widths") << Doubles{100, 101} << Doubles{15} << Ints{0, 0};
    }
    void staggeredRows()
    {
        QFETCH(Doubles, x);
        QFETCH(Doubles, widths);
        QFETCH(Ints, rows);
        QCOMPARE(staggeredLabelRows(x, widths), rows);
    }

    void stride_data()
    {
        QTest::addColumn<Doubles>("left");
        QTest::addColumn<Doubles>("right");
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("stride");
        QTest::newRow("one label") << Doubles{0} << Doubles{30} << 5.0 << 1;
        QTest::newRow("all fit") << Doubles{0, 50, 100} << Doubles{30, 80, 130} << 5.0 << 1;
        // Lefts 33 apart with widths of 30 leave gaps of 3, under 5. Showing every second label
        // leaves 66 - 30 = 36.
        QTest::newRow("gap too small") << Doubles{0, 33, 66, 99} << Doubles{30, 63, 96, 129} << 5.0 << 2;
        // Stride 2 leaves 24 - 30 = -6, which is too little; stride 3 leaves 36 - 30 = 6, which is
        // enough.
        QTest::newRow("every third") << Doubles{0, 12, 24, 36, 48} << Doubles{30, 42, 54, 66, 78} << 5.0 << 3;
        // No two labels fit and the stride equals the label count, so only the first label is
        // shown.
        QTest::newRow("only the first") << Doubles{0, 1, 2} << Doubles{30, 31, 32} << 5.0 << 3;
    }
    void stride()
    {
        QFETCH(Doubles, left);
        QFETCH(Doubles, right);
        QFETCH(double, gap);
        QFETCH(int, stride);
        QCOMPARE(labelStride(left, right, gap), stride);
    }
};

QMK_TEST_MAIN(TestLabelLayout)
#include "tst_labellayout.moc"

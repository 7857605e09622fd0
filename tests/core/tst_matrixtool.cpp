/*
 * Tests MatrixTool's LU factorisation with partial pivoting, its forward and back substitution,
 * and the LinearSystem and FixedLinearSystem solvers. makeLU leaves A untouched, records the pivot
 * order in perm and writes L and U with rows in A's original indexing. solveLV then solveUV give
 * the unknowns in pivot order, read back through perm. A seeded sweep builds matrices with ties,
 * zero pivots, special values and singular cases, and every solver must match MatrixTool bit for
 * bit, down to the failed step and first zero pivot. Products, elimination, NaN checks and
 * printing are also covered.
 */
#include "tests/support/testsupport.h"

#include "core/matrixtool.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include <fcntl.h>
#include <unistd.h>

// A matrix of order n with its LU arrays, freed through the tool.
struct Lu {
    // The order is the square root of the entry count, so a must hold n × n values in row-major
    // order; L and U start zeroed.
    explicit Lu(const QVector<double> &a)
        : n(int(std::lround(std::sqrt(double(a.size()))))), A(MatrixTool::newMatrix(n)),
          L(MatrixTool::newMatrix(n)), U(MatrixTool::newMatrix(n)), perm(MatrixTool::newIntVector(n))
    {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                A[i][j] = a[i * n + j];
        MatrixTool::zeroMatrix(n, L);
        MatrixTool::zeroMatrix(n, U);
    }
    ~Lu()
    {
        MatrixTool::deleteMatrix(n, A);
        MatrixTool::deleteMatrix(n, L);
        MatrixTool::deleteMatrix(n, U);
        MatrixTool::deleteIntVector(perm);
    }
    int n;
    double **A, **L, **U;
    int *perm;
};

class TestMatrixTool : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void factorisation_data();
    void factorisation();
    void solveReadsUnknownsThroughPermutation();
    void solveFourByFour();
    void degenerateOrders();
    void linearSystemReportsFailedStep();
    void smallSolvesMatchMatrixTool_data();
    void smallSolvesMatchMatrixTool();
    void multiplyAndEliminate();
    void printers();
};

void TestMatrixTool::factorisation_data()
{
    QTest::addColumn<QVector<double>>("a");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVector<int>>("perm");
    // Column 0's largest magnitude, 4, is in row 1, so row 1 pivots first.
    QTest::newRow("pivot exchange") << QVector<double>{2, 1, 4, 3} << true << QVector<int>{1, 0};
    // |1| and |-1| tie, and the earlier row keeps the pivot.
    QTest::newRow("tie keeps earliest") << QVector<double>{1, 2, -1, 5} << true << QVector<int>{0, 1};
    // The second row is twice the first: row 1 still takes the first pivot, then the factorisation
    // fails.
    QTest::newRow("singular") << QVector<double>{1, 2, 2, 4} << false << QVector<int>{1, 0};
    // With column 0 all zero no row can pivot, and perm stays the identity.
    QTest::newRow("zero column") << QVector<double>{0, 1, 0, 2} << false << QVector<int>{0, 1};
    QTest::newRow("three") << QVector<double>{1, 2, 3, 4, 5, 6, 7, 8, 10} << true << QVector<int>{2, 0, 1};
}

void TestMatrixTool::factorisation()
{
    QFETCH(QVector<double>, a);
    QFETCH(bool, ok);
    QFETCH(QVector<int>, perm);
    Lu m(a);
    QCOMPARE(MatrixTool::makeLU(m.n, m.A, m.L, m.U, m.perm), ok);
    for (int i = 0; i < m.n; ++i)
        QCOMPARE(m.perm[i], perm[i]);
    for (int i = 0; i < m.n; ++i)
        for (int j = 0; j < m.n; ++j)
            QCOMPARE(m.A[i][j], a[i * m.n + j]); // A untouched
    if (!ok)
        return;
    // A(perm[l], c) = sum over j of L(perm[l], j) U(perm[j], c)
    for (int l = 0; l < m.n; ++l) {
        for (int c = 0; c < m.n; ++c) {
            double sum = 0;
            for (int j = 0; j < m.n; ++j)
                sum += m.L[m.perm[l]][j] * m.U[m.perm[j]][c];
            QVERIFY(std::fabs(sum - m.A[m.perm[l]][c]) < 1e-12);
        }
    }
}

void TestMatrixTool::solveReadsUnknownsThroughPermutation()
{
    Lu m({2, 1, 4, 3});
    QVERIFY(MatrixTool::makeLU(2, m.A, m.L, m.U, m.perm));
    // U keeps rows where A had them: row 1 is the pivot row [4, 3], and row 0 becomes [1, 2] − 0.5
    // × [4, 3] = [0, −0.5].
    QCOMPARE(m.U[0][0], 0.0);
    QCOMPARE(m.U[0][1], -0.5);
    QCOMPARE(m.U[1][0], 4.0);
    QCOMPARE(m.U[1][1], 3.0);
    // L row 0 holds the multiplier 0.5 and the unit diagonal of the second pivot.
    QCOMPARE(m.L[0][0], 0.5);
    QCOMPARE(m.L[0][1], 1.0);
    // 2x + y = 4 and 4x + 3y = 10 are solved by x = 1, y = 2.
    const double b[2] = {4, 10};
    double y[2], x[2];
    QVERIFY(MatrixTool::solveLV(2, m.L, b, y, m.perm));
    QVERIFY(MatrixTool::solveUV(2, m.U, y, x, m.perm));
    // x holds the unknowns in pivot order, so x[0] is unknown 1.
    QCOMPARE(x[0], 2.0);
    QCOMPARE(x[1], 1.0);
    QCOMPARE(x[m.perm[0]], 1.0); // unknown 0
    QCOMPARE(x[m.perm[1]], 2.0); // unknown 1
}

void TestMatrixTool::solveFourByFour()
{
    LinearSystem sys(4);
    const double want[4] = {1, -2, 0.5, 3};
    const double rows[4][4] = {{0, 2, 1, 1}, {4, 1, 0, 2}, {1, 1, 1, 1}, {3, 0, 2, 5}};
    for (int i = 0; i < 4; ++i) {
        double rhs = 0;
        for (int j = 0; j < 4; ++j)
            rhs += rows[i][j] * want[j];
        sys.setRow(i, {rows[i][0], rows[i][1], rows[i][2], rows[i][3]}, rhs);
    }
    QVERIFY(sys.solve());
    for (int i = 0; i < 4; ++i)
        QVERIFY(std::fabs(sys.unknown(i) - want[i]) < 1e-12);
}

void TestMatrixTool::degenerateOrders()
{
    Lu zero({0});
    // A 1 × 1 zero fails to factor; forward substitution still succeeds, and back substitution
    // fails on the zero pivot.
    QVERIFY(!MatrixTool::makeLU(1, zero.A, zero.L, zero.U, zero.perm));
    double b[1] = {1}, y[1], x[1];
    QVERIFY(MatrixTool::solveLV(1, zero.L, b, y, zero.perm));
    QVERIFY(!MatrixTool::solveUV(1, zero.U, y, x, zero.perm));

    // Order 0 must succeed even with null pointers.
    QVERIFY(MatrixTool::makeLU(0, nullptr, nullptr, nullptr, nullptr));
    QVERIFY(MatrixTool::solveLV(0, nullptr, nullptr, nullptr, nullptr));
    QVERIFY(MatrixTool::solveUV(0, nullptr, nullptr, nullptr, nullptr));
}

void TestMatrixTool::linearSystemReportsFailedStep()
{
    LinearSystem sys(2);
    sys.setRow(0, {1, 2}, 1);
    sys.setRow(1, {2, 4}, 2);
    QVERIFY(!sys.solve());
    // Step 1 is the factorisation, the same numbering solvedByMatrixTool uses.
    QCOMPARE(sys.failedStep(), 1);
}

namespace {

// Compares bit patterns, so a NaN matches a NaN with the same bits and 0.0 differs from -0.0,
// unlike ==.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Matrices whose factorisation meets every branch: the kind decides the entries.
enum class Entries { Dyadic, FewValues, Specials, DependentRow, ZeroColumn, Normal };

double entry(std::mt19937_64 &rng, Entries kind)
{
    static const double special[] = {0.0,
                                     -0.0,
                                     2.0,
                                     -2.0,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     1e-300,
                                     1e300,
                                     std::numeric_limits<double>::denorm_min()};
    const std::uint64_t u = rng();
    if (kind == Entries::FewValues) // ties in magnitude and exact zero pivots everywhere
        return double(int(u % 5) - 2);
    if (kind == Entries::Specials && u % 8 == 0)
        return special[(u >> 8) % (sizeof special / sizeof *special)];
    // u >> 16 is non-negative, so the remainder is 0 … 2000; shifted and divided by 64 this gives
    // multiples of 1/64 in [-15.625, 15.625].
    return double(std::int64_t(u >> 16) % 2001 - 1000) / 64; // exact: cancellations come out 0
}

template <int N> void fill(double (&a)[N][N], double (&b)[N], std::mt19937_64 &rng, Entries kind)
{
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j)
            a[i][j] = entry(rng, kind);
        b[i] = entry(rng, kind);
    }
    if (kind == Entries::DependentRow && N > 1) {
        // to is from plus 1 … N−1, modulo N, so it never equals from.
        const int from = int(rng() % N), to = int((from + 1 + rng() % (N - 1)) % N);
        // factor is one of -1.5, -1, …, 1.5; a factor of 0 makes the target row zero.
        const double factor = double(int(rng() % 7) - 3) / 2;
        for (int j = 0; j < N; ++j)
            a[to][j] = factor * a[from][j];
    } else if (kind == Entries::ZeroColumn) {
        const int c = int(rng() % N);
        for (int i = 0; i < N; ++i)
            a[i][c] = rng() % 2 ? 0.0 : -0.0;
    } else if (kind == Entries::Normal) { // sums of r r^T as the fits build them
        double r[N];
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N; ++j)
                a[i][j] = 0;
            b[i] = 0;
        }
        for (int p = 0; p < 1 + int(rng() % 6); ++p) {
            for (int j = 0; j < N; ++j)
                r[j] = entry(rng, Entries::Dyadic);
            const double y = entry(rng, Entries::Dyadic);
            for (int i = 0; i < N; ++i) {
                for (int j = 0; j < N; ++j)
                    a[i][j] += r[i] * r[j];
                b[i] += r[i] * y;
            }
        }
    }
}

// What a solve reports: success, failed step, first zero pivot and the unknowns.
struct Solved {
    bool ok = false;
    int step = 0;
    // -1 means no zero pivot was found.
    int zeroPivot = -1;
    // Sized for the largest order compared, 8.
    double x[8] = {};
};

template <class System> Solved solvedBy(System &sys, int n)
{
    Solved r;
    r.ok = sys.solve();
    r.step = sys.failedStep();
    r.zeroPivot = sys.zeroPivot();
    for (int i = 0; i < n; ++i)
        r.x[i] = sys.unknown(i);
    return r;
}

// The three steps of MatrixTool themselves, the unknowns read through the permutation.
template <int N> Solved solvedByMatrixTool(const double (&a)[N][N], const double (&b)[N])
{
    QVector<double> flat;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            flat << a[i][j];
    Lu m(flat);
    double y[N], x[N];
    const bool lu = MatrixTool::makeLU(N, m.A, m.L, m.U, m.perm);
    // Both substitutions run even after a failed factorisation, and the step number below names
    // the first that failed.
    const bool lv = MatrixTool::solveLV(N, m.L, b, y, m.perm);
    const bool uv = MatrixTool::solveUV(N, m.U, y, x, m.perm);
    Solved r;
    r.ok = lu && lv && uv;
    // Steps are numbered 1 for factorisation, 2 for forward and 3 for back substitution; 0 means
    // all succeeded.
    r.step = !lu ? 1 : (!lv ? 2 : (!uv ? 3 : 0));
    for (int k = N - 1; k >= 0; --k)
        r.zeroPivot = m.U[m.perm[k]][k] == 0 ? k : r.zeroPivot;
    for (int i = 0; i < N; ++i)
        r.x[i] = x[m.perm[i]];
    return r;
}

QString difference(const char *who, int t, const Solved &got, const Solved &want, int n)
{
    // Status is compared before the unknowns, so a different failure is reported ahead of any
    // value difference.
    if (got.ok != want.ok || got.step != want.step || got.zeroPivot != want.zeroPivot)
        return QStringLiteral("%1, case %2: solved %3/%4, step %5/%6, zero pivot %7/%8")
            .arg(QLatin1String(who))
            .arg(t)
            .arg(got.ok)
            .arg(want.ok)
            .arg(got.step)
            .arg(want.step)
            .arg(got.zeroPivot)
            .arg(want.zeroPivot);
    for (int i = 0; i < n; ++i) {
        // 17 significant digits are enough to tell any two distinct finite doubles apart in the
        // message.
        if (!sameBits(got.x[i], want.x[i]))
            return QStringLiteral("%1, case %2: unknown %3 is %4, not %5")
                .arg(QLatin1String(who))
                .arg(t)
                .arg(i)
                .arg(got.x[i], 0, 'g', 17)
                .arg(want.x[i], 0, 'g', 17);
    }
    return QString();
}

// Solves many systems by FixedLinearSystem, by LinearSystem (one, reused) and by MatrixTool's steps;
// empty when every result agrees to the bit, else the first difference.
template <int N> QString compareSolves(Entries kind, int cases)
{
    // Seeded from the order and the kind, so every run sees the same cases.
    std::mt19937_64 rng(static_cast<std::uint64_t>(N * 1000 + int(kind)));
    // One LinearSystem is reused for all cases, so state left from an earlier solve would show up
    // as a difference.
    LinearSystem sys(N);
    int singular = 0;
    for (int t = 0; t < cases; ++t) {
        double a[N][N], b[N];
        fill(a, b, rng, kind);
        FixedLinearSystem<N> f;
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N; ++j)
                f.A[i][j] = sys.A[i][j] = a[i][j];
            f.b[i] = sys.b[i] = b[i];
        }
        const Solved want = solvedByMatrixTool(a, b);
        // Singularity is judged by MatrixTool's result.
        singular += want.ok ? 0 : 1;
        QString d = difference("fixed", t, solvedBy(f, N), want, N);
        if (d.isEmpty())
            d = difference("LinearSystem", t, solvedBy(sys, N), want, N);
        if (!d.isEmpty())
            return d;
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N; ++j) {
                // Neither solver may change the A it was given.
                if (!sameBits(f.A[i][j], a[i][j]) || !sameBits(sys.A[i][j], a[i][j]))
                    return QStringLiteral("case %1: A changed").arg(t);
            }
        }
    }
    // The kinds meant to be singular must be, or the branches went untested.
    const bool wantSingular = (kind == Entries::DependentRow && N > 1) || kind == Entries::ZeroColumn;
    // The kinds meant to be singular must fail in at least half of the cases.
    if (wantSingular && singular < cases / 2)
        return QStringLiteral("only %1 singular systems").arg(singular);
    return QString();
}

QString compareSolves(int order, Entries kind, int cases)
{
    QString difference;
    // withFixedOrder turns the runtime order into n, whose type carries it as ::value, and so
    // picks the matching compareSolves<N>, with 8 as the largest order.
    withFixedOrder<8>(order, [&](auto n) { difference = compareSolves<decltype(n)::value>(kind, cases); });
    return difference;
}

} // namespace

void TestMatrixTool::smallSolvesMatchMatrixTool_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("dyadic") << int(Entries::Dyadic);
    QTest::newRow("few values: ties, zero pivots") << int(Entries::FewValues);
    QTest::newRow("zeros of both signs, NaN, infinities, extremes") << int(Entries::Specials);
    QTest::newRow("a row a multiple of another") << int(Entries::DependentRow);
    QTest::newRow("a zero column") << int(Entries::ZeroColumn);
    QTest::newRow("normal equations") << int(Entries::Normal);
}

void TestMatrixTool::smallSolvesMatchMatrixTool()
{
    QFETCH(int, kind);
    // 3000 cases for each order; the first difference fails the row and names the order.
    for (int order : {1, 2, 3, 4, 5, 6, 8}) {
        const QString difference = compareSolves(order, Entries(kind), 3000);
        if (!difference.isEmpty())
            QFAIL(qPrintable(QStringLiteral("order %1, %2").arg(order).arg(difference)));
    }
}

void TestMatrixTool::multiplyAndEliminate()
{
    Lu a({1, 2, 3, 4}), b({5, 6, 7, 8}), c({0, 0, 0, 0});
    // [[1, 2], [3, 4]] × [[5, 6], [7, 8]]: for instance 1 × 5 + 2 × 7 = 19.
    MatrixTool::multiply(2, a.A, b.A, c.A);
    QCOMPARE(c.A[0][0], 19.0);
    QCOMPARE(c.A[0][1], 22.0);
    QCOMPARE(c.A[1][0], 43.0);
    QCOMPARE(c.A[1][1], 50.0);
    const double v[2] = {1, 1};
    double out[2];
    // A times (1, 1) gives the row sums 3 and 7.
    MatrixTool::multiplyVector(2, a.A, v, out);
    QCOMPARE(out[0], 3.0);
    QCOMPARE(out[1], 7.0);

    // Row 1 has the larger diagonal and is reduced first; row 0 is then reduced by it.
    Lu e({1, 2, 3, 4}), id({0, 0, 0, 0});
    MatrixTool::setIdentity(2, id.A);
    MatrixTool::eliminate(2, e.A, id.A);
    // Row 1, [3, 4] / 4, is [0.75, 1]; row 0 becomes [1, 2] − 2 × [0.75, 1] = [−0.5, 0], then /
    // −0.5 = [1, 0]. The same steps on the identity give [0, 0.25] and [−2, 1].
    QCOMPARE(e.A[1][0], 0.75);
    QCOMPARE(e.A[1][1], 1.0);
    QCOMPARE(e.A[0][0], 1.0);
    QCOMPARE(e.A[0][1], 0.0);
    QCOMPARE(id.A[0][0], -2.0);
    QCOMPARE(id.A[0][1], 1.0);
    QCOMPARE(id.A[1][0], 0.0);
    QCOMPARE(id.A[1][1], 0.25);

    QVERIFY(!MatrixTool::matrixHasNaN(2, e.A));
    e.A[1][0] = std::nan("");
    QVERIFY(MatrixTool::matrixHasNaN(2, e.A));
}

void TestMatrixTool::printers()
{
    const QString path = tempPath() + QStringLiteral("/out.txt");
    // Flushing before the switch keeps earlier buffered output out of the file, and flushing after
    // it keeps printVector's output in.
    std::fflush(stdout);
    // The original stdout is kept in saved and put back with dup2 once printing is done.
    const int saved = dup(STDOUT_FILENO);
    const int fd = open(qPrintable(path), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(saved >= 0 && fd >= 0);
    dup2(fd, STDOUT_FILENO);
    const double v[2] = {1, 2.5};
    MatrixTool::printVector("v", 2, v);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(fd);
    close(saved);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each line starts with '# ', and every value is followed by a space.
    QCOMPARE(file.readAll(), QByteArray("# v = \n# 1 2.5 \n# \n"));
}

QMK_TEST_GUILESS_MAIN(TestMatrixTool)
#include "tst_matrixtool.moc"

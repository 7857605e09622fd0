/*
 * Solves square systems A x = b by LU decomposition with partial pivoting, where matrices are
 * arrays of row pointers and pivoting is recorded only in a permutation array. makeLU fills L, U
 * and perm; solveLV and solveUV then index rows and vector entries through that same perm, so they
 * must run in that order. LinearSystem owns every array of one order and runs the three steps,
 * handing orders 1 to 6 to a fixed-size copy of them. The remaining routines zero, copy, multiply,
 * test for NaN and print lines prefixed with '#'.
 */
#include "core/matrixtool.h"

#include <cmath>
#include <cstdio>

double **MatrixTool::newMatrix(int n)
{
    // A non-positive n gives an empty row array and no rows.
    double **m = new double *[n > 0 ? n : 0];
    for (int i = 0; i < n; ++i)
        m[i] = new double[n];
    return m;
}

double *MatrixTool::newVector(int n)
{
    return new double[n > 0 ? n : 0];
}

int *MatrixTool::newIntVector(int n)
{
    return new int[n > 0 ? n : 0];
}

void MatrixTool::deleteMatrix(int n, double **m)
{
    // n must be the order the matrix was made with, since it counts the rows to free.
    if (!m)
        return;
    for (int i = 0; i < n; ++i)
        delete[] m[i];
    delete[] m;
}

void MatrixTool::deleteVector(double *v)
{
    delete[] v;
}

void MatrixTool::deleteIntVector(int *v)
{
    delete[] v;
}

void MatrixTool::zeroMatrix(int n, double **m)
{
    for (int i = 0; i < n; ++i)
        zeroVector(n, m[i]);
}

void MatrixTool::zeroVector(int n, double *v)
{
    for (int i = 0; i < n; ++i)
        v[i] = 0;
}

void MatrixTool::zeroIntVector(int n, int *v)
{
    for (int i = 0; i < n; ++i)
        v[i] = 0;
}

void MatrixTool::setIdentity(int n, double **m)
{
    for (int i = 0; i < n; ++i) {
        zeroVector(n, m[i]);
        m[i][i] = 1;
    }
}

bool MatrixTool::matrixHasNaN(int n, double **m)
{
    for (int i = 0; i < n; ++i) {
        if (vectorHasNaN(n, m[i]))
            return true;
    }
    return false;
}

bool MatrixTool::vectorHasNaN(int n, const double *v)
{
    for (int i = 0; i < n; ++i) {
        if (std::isnan(v[i]))
            return true;
    }
    return false;
}

void MatrixTool::copyMatrix(int n, double **src, double **dst)
{
    for (int i = 0; i < n; ++i)
        copyVector(n, src[i], dst[i]);
}

void MatrixTool::copyVector(int n, const double *src, double *dst)
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i];
}

// Eliminates a copy of A held in L, storing each multiplier below the diagonal of its permuted
// row. A pivot of exactly 0 makes the result false, but the later columns are still processed.
bool MatrixTool::makeLU(int n, double **A, double **L, double **U, int *perm)
{
    // With n below 1, perm is not touched and the result is success.
    if (n < 1)
        return true;
    for (int i = 0; i < n; ++i)
        perm[i] = i;
    copyMatrix(n, A, L);
    bool ok = true;
    for (int k = 0; k < n; ++k) {
        // Earliest position wins a tie; with an all-zero column position k is kept.
        int chosen = k;
        double best = 0;
        for (int l = k; l < n; ++l) {
            const double v = std::fabs(L[perm[l]][k]);
            if (v > best) {
                best = v;
                chosen = l;
            }
        }
        // Only perm is exchanged; the row arrays stay where they are.
        const int t = perm[k];
        perm[k] = perm[chosen];
        perm[chosen] = t;

        const double *pivotRow = L[perm[k]];
        const double pivot = pivotRow[k];
        // The column has no nonzero entry at or below position k, so its elimination is skipped.
        if (pivot == 0) {
            ok = false;
            continue;
        }
        for (int l = k + 1; l < n; ++l) {
            double *row = L[perm[l]];
            const double factor = row[k] / pivot;
            // The multiplier takes the place of the entry it clears, which is 0 in U.
            row[k] = factor;
            for (int m = k + 1; m < n; ++m)
                row[m] -= factor * pivotRow[m];
        }
    }
    // Splits each row: columns from l on go to U, and L gets 1 on the diagonal and 0 above it. For
    // A = [[1,2],[3,4]], perm becomes [1,0], U row 1 is [3,4], and row 0 (factor 1/3, 2 − 4/3)
    // gives U row 0 = [0,2/3] and L row 0 = [1/3,1].
    for (int l = 0; l < n; ++l) {
        double *lr = L[perm[l]];
        double *ur = U[perm[l]];
        for (int m = 0; m < n; ++m)
            ur[m] = m >= l ? lr[m] : 0;
        lr[l] = 1;
        for (int m = l + 1; m < n; ++m)
            lr[m] = 0;
    }
    return ok;
}

bool MatrixTool::solveLV(int n, double **L, const double *b, double *y, const int *perm)
{
    copyVector(n, b, y);
    // One entry or none needs no elimination, and the unit diagonal leaves it unchanged.
    if (n < 2)
        return true;
    bool ok = true;
    // The last position is never divided: L's diagonal is 1 there, and no later row remains to
    // update.
    for (int i = 0; i < n - 1; ++i) {
        const double d = L[perm[i]][i];
        if (d == 0) {
            ok = false;
            continue;
        }
        y[perm[i]] /= d;
        for (int j = i + 1; j < n; ++j)
            y[perm[j]] -= y[perm[i]] * L[perm[j]][i];
    }
    return ok;
}

// Back substitution from the last position up. A zero diagonal leaves that entry as y had it and
// marks failure, while at position 0 it returns false at once.
bool MatrixTool::solveUV(int n, double **U, const double *y, double *x, const int *perm)
{
    if (n < 1)
        return true;
    copyVector(n, y, x);
    bool ok = true;
    for (int i = n - 1; i >= 0; --i) {
        const double d = U[perm[i]][i];
        if (d == 0) {
            if (i == 0)
                return false;
            ok = false;
            continue;
        }
        x[perm[i]] /= d;
        // Position 0 has no earlier rows to update.
        if (i == 0)
            return ok;
        for (int j = i - 1; j >= 0; --j)
            x[perm[j]] -= x[perm[i]] * U[perm[j]][i];
    }
    return ok;
}

// C must be a different matrix from A and B, because each entry is written as soon as it is
// summed.
void MatrixTool::multiply(int n, double **A, double **B, double **C)
{
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k) {
            double sum = 0;
            for (int j = 0; j < n; ++j)
                sum += A[i][j] * B[j][k];
            C[i][k] = sum;
        }
    }
}

void MatrixTool::multiplyVector(int n, double **M, const double *v, double *out)
{
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int j = 0; j < n; ++j)
            sum += M[i][j] * v[j];
        out[i] = sum;
    }
}

// Each round picks the unused row with the largest diagonal magnitude, scales it to a unit
// diagonal and subtracts it from the rows not yet used. Every operation is applied to B too.
void MatrixTool::eliminate(int n, double **A, double **B)
{
    bool *used = new bool[n > 0 ? n : 0]();
    for (int round = 0; round < n; ++round) {
        int r = -1;
        // With best below any magnitude and r defaulting to the first unused row, a row is chosen
        // even when every diagonal is NaN.
        double best = -1e300;
        for (int i = 0; i < n; ++i) {
            if (used[i])
                continue;
            if (r < 0)
                r = i;
            const double v = std::fabs(A[i][i]);
            if (v > best) {
                best = v;
                r = i;
            }
        }
        used[r] = true;
        const double d = A[r][r];
        // A zero diagonal leaves this round's row unscaled and the other rows untouched.
        if (d == 0)
            continue;
        for (int j = 0; j < n; ++j) {
            A[r][j] /= d;
            B[r][j] /= d;
        }
        for (int k = 0; k < n; ++k) {
            if (used[k])
                continue;
            const double f = A[k][r];
            for (int j = 0; j < n; ++j) {
                A[k][j] -= f * A[r][j];
                B[k][j] -= f * B[r][j];
            }
        }
    }
    delete[] used;
}

void MatrixTool::printMatrix(const char *name, int n, double **m)
{
    std::printf("# %s = \n# ", name);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            std::printf("%g ", m[i][j]);
        std::printf("\n# ");
    }
    std::printf("\n");
}

// Line i prints row perm[i], so the rows appear in pivot order.
void MatrixTool::printPermutedMatrix(const char *name, int n, double **m, const int *perm)
{
    std::printf("# %s = \n# ", name);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            std::printf("%g ", m[perm[i]][j]);
        std::printf("\n# ");
    }
    std::printf("\n");
}

void MatrixTool::printVector(const char *name, int n, const double *v)
{
    std::printf("# %s = \n# ", name);
    for (int i = 0; i < n; ++i)
        std::printf("%g ", v[i]);
    std::printf("\n# \n");
}

void MatrixTool::printIntVector(const char *name, int n, const int *v)
{
    std::printf("# %s = \n# ", name);
    for (int i = 0; i < n; ++i)
        std::printf("%d ", v[i]);
    std::printf("\n# \n");
}

void MatrixTool::printPermutedVector(const char *name, int n, const double *v, const int *perm)
{
    std::printf("# %s = \n# ", name);
    for (int i = 0; i < n; ++i)
        std::printf("%g ", v[perm[i]]);
    std::printf("\n# \n");
}

LinearSystem::LinearSystem(int n)
    : A(MatrixTool::newMatrix(n)), b(MatrixTool::newVector(n)), m_n(n), m_L(MatrixTool::newMatrix(n)),
      m_U(MatrixTool::newMatrix(n)), m_y(MatrixTool::newVector(n)), m_x(MatrixTool::newVector(n)),
      m_perm(MatrixTool::newIntVector(n))
{
    // Only A and b are zeroed; L, U, y, x and perm are filled by solve, so zeroPivot and unknown
    // are meaningful only after it.
    MatrixTool::zeroMatrix(n, A);
    MatrixTool::zeroVector(n, b);
}

LinearSystem::~LinearSystem()
{
    MatrixTool::deleteMatrix(m_n, A);
    MatrixTool::deleteMatrix(m_n, m_L);
    MatrixTool::deleteMatrix(m_n, m_U);
    MatrixTool::deleteVector(b);
    MatrixTool::deleteVector(m_y);
    MatrixTool::deleteVector(m_x);
    MatrixTool::deleteIntVector(m_perm);
}

int LinearSystem::zeroPivot() const
{
    // Pivot k lies on U's diagonal, in the row the permutation put at position k.
    for (int k = 0; k < m_n; ++k) {
        if (m_U[m_perm[k]][k] == 0)
            return k;
    }
    return -1;
}

void LinearSystem::setRow(int i, std::initializer_list<double> coefs, double rhs)
{
    int j = 0;
    for (double c : coefs) {
        // Coefficients beyond the order are ignored, and entries not given keep their earlier
        // values.
        if (j < m_n)
            A[i][j++] = c;
    }
    b[i] = rhs;
}

namespace {

// A system of order N solved in plain arrays and read back as the general steps leave it: the identity
// permutation, unknown i in x[i], pivot k on U's diagonal (the rest of L and U is not read).
template <int N>
bool solveFixed(double **A, const double *b, double **U, double *x, int *perm, int &failedStep)
{
    FixedLinearSystem<N> f;
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j)
            f.A[i][j] = A[i][j];
        f.b[i] = b[i];
    }
    const bool ok = f.solve();
    for (int i = 0; i < N; ++i) {
        // FixedLinearSystem exchanged rows in place, so the identity perm makes unknown(i) read
        // x[i].
        perm[i] = i;
        x[i] = f.unknown(i);
        // Only U's diagonal is written, which is all zeroPivot reads.
        U[i][i] = f.pivot(i);
    }
    failedStep = f.failedStep();
    return ok;
}

} // namespace

bool LinearSystem::solve()
{
    bool fixedOk = false;
    // Orders 1 to 6 return the fixed-size result; any other order, 0 and below included, takes the
    // general steps.
    if (withFixedOrder<6>(m_n, [&](auto order) {
            fixedOk = solveFixed<decltype(order)::value>(A, b, m_U, m_x, m_perm, m_failedStep);
        }))
        return fixedOk;
    const bool lu = MatrixTool::makeLU(m_n, A, m_L, m_U, m_perm);
    const bool lv = MatrixTool::solveLV(m_n, m_L, b, m_y, m_perm);
    const bool uv = MatrixTool::solveUV(m_n, m_U, m_y, m_x, m_perm);
    // The first failing step decides: a singular matrix gives 1 even when a substitution also
    // failed.
    m_failedStep = !lu ? 1 : (!lv ? 2 : (!uv ? 3 : 0));
    return lu && lv && uv;
}

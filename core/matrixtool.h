#pragma once

#include <cmath>
#include <initializer_list>
#include <type_traits>
#include <utility>

// Small dense linear algebra for the normal equations of every least-squares fit. Matrices are arrays of
// separately allocated rows, so a pivot exchange is a permutation entry: the LU routines never move rows,
// and unknown i of a solved system is entry perm[i] of the result vector.
class MatrixTool {
public:
    static double **newMatrix(int n);
    static double *newVector(int n);
    static int *newIntVector(int n);
    static void deleteMatrix(int n, double **m);
    static void deleteVector(double *v);
    static void deleteIntVector(int *v);

    static void zeroMatrix(int n, double **m);
    static void zeroVector(int n, double *v);
    static void zeroIntVector(int n, int *v);
    static void setIdentity(int n, double **m);
    static bool matrixHasNaN(int n, double **m);
    static bool vectorHasNaN(int n, const double *v);
    static void copyMatrix(int n, double **src, double **dst);
    static void copyVector(int n, const double *src, double *dst);

    static bool makeLU(int n, double **A, double **L, double **U, int *perm);
    static bool solveLV(int n, double **L, const double *b, double *y, const int *perm);
    static bool solveUV(int n, double **U, const double *y, double *x, const int *perm);

    static void multiply(int n, double **A, double **B, double **C);
    static void multiplyVector(int n, double **M, const double *v, double *out);
    static void eliminate(int n, double **A, double **B);

    static void printMatrix(const char *name, int n, double **m);
    static void printPermutedMatrix(const char *name, int n, double **m, const int *perm);
    static void printVector(const char *name, int n, const double *v);
    static void printIntVector(const char *name, int n, const int *v);
    static void printPermutedVector(const char *name, int n, const double *v, const int *perm);
};

// Owns the arrays of one solve of order n: A x = b with the unknowns read through the permutation.
class LinearSystem {
public:
    explicit LinearSystem(int n);
    ~LinearSystem();
    LinearSystem(const LinearSystem &) = delete;
    LinearSystem &operator=(const LinearSystem &) = delete;

    double **A;
    double *b;
    // Row i of A (up to n coefficients) and its right-hand side.
    void setRow(int i, std::initializer_list<double> coefs, double rhs);
    // Runs makeLU, solveLV and solveUV; all three run whatever an earlier one returned. Orders up to six
    // run FixedLinearSystem's copy of them instead, with the same results.
    bool solve();
    // Which of the three steps failed first: 0 none, 1 makeLU, 2 solveLV, 3 solveUV.
    int failedStep() const { return m_failedStep; }
    // After a solve: the first unknown whose pivot was exactly 0 (its column depends on the ones before
    // it); -1 when every pivot was found.
    int zeroPivot() const;
    double unknown(int i) const { return m_x[m_perm[i]]; }
    int size() const { return m_n; }

private:
    int m_n;
    double **m_L;
    double **m_U;
    double *m_y;
    double *m_x;
    int *m_perm;
    int m_failedStep = 0;
};

// A LinearSystem of fixed order N in plain arrays, for the small systems solved once per bin: the same
// operations in the same order as makeLU, solveLV and solveUV, pivot choice included, so the unknowns
// are the same to the bit; pivot rows are exchanged in place rather than through a permutation.
template <int N> class FixedLinearSystem {
    static_assert(N >= 1, "a system has at least one unknown");

public:
    double A[N][N]; // filled whole by the caller; solve() leaves A and b as they are
    double b[N];
    // Row i of A (up to N coefficients, the rest 0) and its right-hand side.
    void setRow(int i, std::initializer_list<double> coefs, double rhs)
    {
        int j = 0;
        for (double c : coefs) {
            if (j < N)
                A[i][j++] = c;
        }
        for (; j < N; ++j)
            A[i][j] = 0;
        b[i] = rhs;
    }
    bool solve();
    int failedStep() const { return m_failedStep; }
    int zeroPivot() const
    {
        for (int k = 0; k < N; ++k) {
            if (m_w[k][k] == 0)
                return k;
        }
        return -1;
    }
    // After solve(): the pivot of step k (U's diagonal).
    double pivot(int k) const { return m_w[k][k]; }
    double unknown(int i) const { return m_x[i]; }
    static constexpr int size() { return N; }

private:
    // After solve(): rows in pivot order, U on and above the diagonal, L's factors below it (its unit
    // diagonal implied).
    double m_w[N][N];
    double m_x[N];
    int m_failedStep = 0;
};

template <int N> bool FixedLinearSystem<N>::solve()
{
    double y[N];
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j)
            m_w[i][j] = A[i][j];
        y[i] = b[i];
    }
    bool lu = true;
    for (int k = 0; k < N; ++k) {
        int chosen = k;
        double best = 0;
        for (int l = k; l < N; ++l) {
            const double v = std::fabs(m_w[l][k]);
            if (v > best) {
                best = v;
                chosen = l;
            }
        }
        if (chosen != k) {
            for (int m = 0; m < N; ++m) {
                const double t = m_w[k][m];
                m_w[k][m] = m_w[chosen][m];
                m_w[chosen][m] = t;
            }
            const double t = y[k];
            y[k] = y[chosen];
            y[chosen] = t;
        }
        const double pivot = m_w[k][k];
        if (pivot == 0) {
            lu = false;
            continue;
        }
        for (int l = k + 1; l < N; ++l) {
            const double factor = m_w[l][k] / pivot;
            m_w[l][k] = factor;
            for (int m = k + 1; m < N; ++m)
                m_w[l][m] -= factor * m_w[k][m];
        }
    }
    // Forward substitution: L's diagonal is exactly 1, and a division by 1 returns its operand (a
    // signalling NaN aside, which arithmetic never produces).
    for (int i = 0; i + 1 < N; ++i) {
        for (int j = i + 1; j < N; ++j)
            y[j] -= y[i] * m_w[j][i];
    }
    bool uv = true;
    for (int i = 0; i < N; ++i)
        m_x[i] = y[i];
    for (int i = N - 1; i >= 0; --i) {
        const double d = m_w[i][i];
        if (d == 0) {
            uv = false;
            continue;
        }
        m_x[i] /= d;
        for (int j = i - 1; j >= 0; --j)
            m_x[j] -= m_x[i] * m_w[j][i];
    }
    // The forward substitution never fails: its divisor is L's diagonal.
    m_failedStep = !lu ? 1 : (!uv ? 3 : 0);
    return lu && uv;
}

// Calls f(std::integral_constant<int, N>()) with N == n, for n from 1 to Max, so that code fixed at
// compile time serves a size known at run time; false, without calling f, for any other n.
template <int Max, class F> bool withFixedOrder(int n, F &&f)
{
    if constexpr (Max >= 1) {
        if (n == Max) {
            f(std::integral_constant<int, Max>());
            return true;
        }
        return withFixedOrder<Max - 1>(n, std::forward<F>(f));
    } else {
        return false;
    }
}

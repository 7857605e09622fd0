#pragma once

#include <initializer_list>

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
    // Runs makeLU, solveLV and solveUV; all three run whatever an earlier one returned.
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

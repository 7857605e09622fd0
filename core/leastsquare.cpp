/*
 * Fits polynomials by least squares without keeping the points. addPoint accumulates sums of x^k
 * and y·x^k, solve builds the normal equations from them in a LinearSystem, and rms derives the
 * residual from the same sums and the latest coefs. fitFile feeds two columns of a text file
 * through these steps and logs a straight-line fit.
 */
#include "core/leastsquare.h"

#include "core/diagnostics.h"
#include "core/matrixtool.h"
#include "core/textfile.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cmath>

LeastSquare::LeastSquare(int n, bool autoSolve)
    : nCoefs(std::clamp(n, 0, kMaxCoefs)), coefs(nCoefs, 0.0), powerSums(2 * nCoefs, 0.0),
      rhsSums(nCoefs, 0.0), autoSolve(autoSolve)
{
}

void LeastSquare::addPoint(double x, double y)
{
    double p = 1;
    // Entry k gains x^k, and the matrix reads entries up to x^(2n-2); rhsSums gains y·x^k for k
    // below n.
    for (int k = 0; k < 2 * nCoefs; ++k) {
        powerSums[k] += p;
        if (k < nCoefs)
            rhsSums[k] += y * p;
        p *= x;
    }
    ++pointCount;
    sumY2 += y * y;
    if (autoSolve)
        rmsHistory.append(solve() ? rms() : -1.0);
}

bool LeastSquare::solve()
{
    LinearSystem sys(nCoefs);
    for (int i = 0; i < nCoefs; ++i) {
        for (int j = 0; j < nCoefs; ++j)
            sys.A[i][j] = powerSums[i + j];
        sys.b[i] = rhsSums[i];
    }
    sys.solve();
    // Only a failed decomposition counts; the substitutions' results are not checked.
    if (sys.failedStep() == 1)
        return false;
    for (int i = 0; i < nCoefs; ++i)
        coefs[i] = sys.unknown(i);
    return true;
}

double LeastSquare::rms()
{
    // The residual sum of squares is expanded as Σy² − 2Σc_i·rhs_i + Σ_i Σ_j c_i
    // c_j·powerSums[i+j].
    double r = sumY2;
    for (int i = 0; i < nCoefs; ++i) {
        double s = -2 * rhsSums[i];
        for (int j = 0; j < nCoefs; ++j)
            s += coefs[j] * powerSums[i + j];
        r += coefs[i] * s;
    }
    // The expanded sum can round below zero for an exact fit.
    lastRms = (pointCount > 0 && r > 0) ? std::sqrt(r / pointCount) : 0.0;
    return lastRms;
}

void LeastSquare::fitFile(const QString &fileName, int colX, int colY, int lastSkipped)
{
    if (nCoefs < 2 || colX < 0 || colY < 0) {
        qCWarning(lcQmk) << "LeastSquare:: fitFile needs two coefficients and valid columns";
        return;
    }
    ReadFile f(fileName);
    if (!f.open("LeastSquare:: Can't open", QIODevice::ReadOnly | QIODevice::Text))
        return;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const int needed = std::max(colX, colY);
    double a = 0;
    double b = 0;
    QTextStream in(&f);
    TextLineReader reader(in);
    QString line;
    for (int index = 0; reader.readLine(line); ++index) {
        const QStringList items = line.split(blanks);
        // index counts every line read, short ones included, so lastSkipped refers to file lines,
        // not to accepted points.
        if (needed >= items.size() || index <= lastSkipped)
            continue;
        addPoint(items.at(colX).toDouble(), items.at(colY).toDouble());
        if (solve())
            rms();
        // a and b follow the latest fit whose rms is under 5% of the rms of y itself. When sumY2
        // is 0, the ratio is NaN or infinite and the test fails.
        if (lastRms / std::sqrt(sumY2 / pointCount) < 0.05) {
            a = coefs[0];
            b = coefs[1];
        }
    }
    if (reader.refused()) {
        qCWarning(lcQmk) << "LeastSquare:: file refused :" << fileName << reader.reason();
        return; // no fit of a refused file
    }
    qCDebug(lcQmk) << "# a, b " << a << b;
}

#pragma once

#include <QString>
#include <QVector>

// Polynomial least squares y = c0 + c1 x + ... from power sums accumulated point by point, solved by
// LU decomposition; optionally refits after every point and keeps the rms of each refit.
class LeastSquare {
public:
    // Orders beyond this make no sense for power sums in doubles; larger requests are cut to it.
    static constexpr int kMaxCoefs = 32;

    explicit LeastSquare(int nCoefs, bool autoSolve = false);

    int nCoefs;
    QVector<double> coefs;
    QVector<double> powerSums;
    QVector<double> rhsSums;
    double sumY2 = 0;
    int pointCount = 0;
    bool autoSolve;
    QVector<double> rmsHistory;
    double lastRms = 0;

    void addPoint(double x, double y);
    bool solve();
    double rms();
    void fitFile(const QString &fileName, int colX, int colY, int lastSkipped);
};

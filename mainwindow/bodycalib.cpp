#include "mainwindow/body.h"

#include "builds/thisbuild.h"
#include "core/diagnostics.h"
#include "core/filenames.h"
#include "core/numbers.h"
#include "mainwindow/calibctrl.h"

#include "ui_Body.h"
#include "ui_CalibCtrl.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

// Energy calibration against the standard spectrum into the energy-shift map, one bin per turn of the
// event loop (in the 2023-10-05 build and older, every bin in one call); its statistics, smoothing and
// clearing.

namespace {

// How far down the area the cursor's row lies, in percent. An area of no height has just the one row; a
// bin taller than the area has its centre below the area's end.
double rowPercent(const AnalyzeCond &c)
{
    if (c.y1 <= c.y0)
        return 0.0;
    return std::min(100.0, 100.0 * (double(c.cy) - c.y0) / (double(c.y1) - c.y0));
}

QString statText(double v)
{
    return QString::number(v, 'g', 6);
}

// Spectrum::valueAt of one curve for a run of look-ups, most of them near the one before: on energies in
// strictly ascending order it starts from the last segment found instead of searching the whole curve, and
// gives the same values. Other curves are searched as valueAt does.
class CurveLookup {
public:
    explicit CurveLookup(const Spectrum &c) : c(c), n(c.points.size())
    {
        ascending = n >= 2;
        for (int i = 1; ascending && i < n; ++i)
            ascending = c.shiftedX(i) > c.shiftedX(i - 1);
    }

    double at(double x)
    {
        if (!ascending)
            return c.valueAt(x);
        int lo = 0;
        if (x >= c.shiftedX(n - 1)) {
            lo = n - 2;
        } else if (x > c.shiftedX(0)) {
            // The segment with x(lo) <= x < x(lo + 1), the one valueAt's search ends on.
            lo = std::clamp(hint, 0, n - 2);
            while (lo > 0 && x < c.shiftedX(lo))
                --lo;
            while (lo < n - 2 && x >= c.shiftedX(lo + 1))
                ++lo;
            hint = lo;
        }
        return linearInterpolate(x, c.shiftedX(lo), c.points[lo].y(), c.shiftedX(lo + 1),
                                 c.points[lo + 1].y());
    }

private:
    const Spectrum &c;
    const int n;
    bool ascending = false;
    int hint = 0;
};

// The normalised inner product of s's double-normalised pre-base curve with the standard's, shifted by dE,
// over the points of s whose shifted energy lies within the standard's range.
double innerProduct(const XafsSpectrum &s, double dE, const XafsSpectrum &standard, CurveLookup &lookup)
{
    const QVector<QPointF> &b = s.dNormPreBaseCurve.points;
    const Spectrum &e = standard.dNormPreBaseCurve;
    // valueAt reads the curve's energies minus its shift; adding it back looks up its own energies.
    const double eShift = e.useShift ? e.shift : 0.0;
    double bb = 0;
    double ee = 0;
    double eb = 0;
    const int n = s.points.size();
    for (int i = 0; i < n; ++i) {
        const double x = s.points[i].x() - dE;
        if (!(x >= standard.minX && x <= standard.maxX))
            continue;
        const double bi = i < b.size() ? b[i].y() : 0.0;
        const double ei = lookup.at(x + eShift);
        bb += bi * bi;
        ee += ei * ei;
        eb += ei * bi;
    }
    return bb > 0 && ee > 0 ? eb / std::sqrt(bb * ee) : 0.0;
}

} // namespace

void Body::newStdFile()
{
    const XafsSpectrum *panelStd = calibCtrl->stdXafs();
    if (!panelStd)
        return;
    spectrumView->standard = *panelStd;
    stdSpectrum = *panelStd;
}

void Body::execCalibration()
{
#if QMK_HAS_STEPPED_CALIBRATION
    if (inCalibration) {
        // The stop request: the step already queued finds the flag cleared; the bins done keep their values.
        stopCalibRun(QStringLiteral("a second start request stopped it"));
        return;
    }
#endif
    AnalyzeCond walk;
    if (!setupAnalyzeCond(walk)) {
        qCWarning(lcQmk) << "Calibration not started: no I1 image is loaded";
        emit calibrationEnded();
        return;
    }
    // Without a standard every bin would get its own edge energy, or d0 - 10, as its shift, and every later
    // spectrum would be moved by it.
    if (stdSpectrum.points.isEmpty() || !(std::isfinite(stdSpectrum.midx) && stdSpectrum.midx > 0)) {
        qCWarning(lcQmk)
            << "Calibration not started: the standard spectrum has no points or no positive edge energy";
        emit calibrationEnded();
        return;
    }

#if QMK_HAS_STEPPED_CALIBRATION
    inCalibration = true;
#endif
    calibI1Clears = i1Loads.clears();
    logWithTime(QStringLiteral("Start Calibration"));
    beginCalibRun(walk);
    emit doCalibNextPoint();
}

void Body::beginCalibRun(AnalyzeCond walk)
{
    calibCond = walk;
    calibCond.restart();
    spectraLines.restart();
    // Every bin is measured against the standard of the start, which the map's file names: one chosen
    // meanwhile waits for the next run.
    calibStandard = stdSpectrum;
    eShiftMapBasis = standardBasis();
    // The map is no result until the run has walked its whole area; one without the memory for its values
    // (its line said so) ends the run at its first bin.
    eShiftMap.markScan(eShiftMap.setCond(calibCond) ? Analyzed2DRes::Scan::Running
                                                    : Analyzed2DRes::Scan::Refused);
    // The map is empty until the run ends.
    refreshView();
    calibDEMin = 1e300;
    calibDEMax = -1e300;
    calibDEAvr = 0;
    calibDESigma = 0;
    calibCount = 0;
}

bool Body::calibrateBin(bool innerP, const SuggestElm &sElm, QString &why)
{
    if (calibCond.newRow)
        emit calibProgress(rowPercent(calibCond));
    if (calibStackGone()) {
        why = QStringLiteral("the I1 stack is empty or was replaced since the run started");
        return false;
    }
    // A map without the memory for its values has said so.
    if (!eShiftMap.data)
        return false;
    if (!centreInImage(calibCond))
        return true;

    const int fitLinear = calibCtrl->ui->TargetBGVictreen->isChecked() ? 0 : 1;
    bool built = true;
    const Spectrum spectrum =
        spectrumAtBand(calibCond.cx, calibCond.cy, calibCond.halfWidth, calibCond.halfHeight, &built);
    // The shortage's line was said.
    if (!built)
        return false;
    const XafsSpectrum s(spectrum, QStringLiteral("Body-Calib"), fitLinear, 0, sElm);
    const double dE = innerP && qmk::thisBuild().hasInnerProductCalibration()
                          ? findBestMatchDE(s, calibStandard)
                          : s.midx - calibStandard.midx;
    eShiftMap.setData(calibCond.cx, calibCond.cy, calibCond.halfWidth, calibCond.halfHeight, dE);
    if (dE < calibDEMin)
        calibDEMin = dE;
    if (dE > calibDEMax)
        calibDEMax = dE;
    calibDEAvr += dE;
    calibCount++;
    return true;
}

// An emptied stack keeps the old image size, so its bins would still be walked, each getting the standard's
// edge energy negated.
bool Body::calibStackGone() const
{
    return i1Datas.isEmpty() || i1Loads.clears() != calibI1Clears;
}

void Body::stopCalibRun(const QString &why)
{
#if QMK_HAS_STEPPED_CALIBRATION
    inCalibration = false;
#endif
    if (eShiftMap.scanMark() == Analyzed2DRes::Scan::Running)
        eShiftMap.markScan(Analyzed2DRes::Scan::Stopped);
    if (!why.isEmpty())
        qCWarning(lcQmk).noquote()
            << QStringLiteral("Calibration stopped before the end of its area, after %1 bins: %2; the "
                              "energy-shift map keeps them but holds no results")
                   .arg(calibCount)
                   .arg(why);
    emit calibrationEnded();
}

#if QMK_HAS_STEPPED_CALIBRATION

void Body::calibNextPoint()
{
    if (!inCalibration)
        return;
    QString why;
    if (!calibrateBin(calibCtrl->ui->CalibTypeInnerP->isChecked(), getSuggestElm(), why)) {
        stopCalibRun(why);
        return;
    }
    if (calibCond.next())
        emit doCalibNextPoint();
    else
        emit doFinishCalib();
}

void Body::finishCalib()
{
    inCalibration = false;
    emit calibProgress(100.0);
    endCalibRun();
}

bool Body::calibrationRunning() const
{
    return inCalibration;
}

#else

// The whole run in this one call: no event is handled until it has ended, so nothing can stop it.
void Body::calibNextPoint()
{
    // Two starts handled before either run leave two of these queued: each walks the area from its start
    // with a fresh map and statistics.
    beginCalibRun(calibCond);
    const bool innerP = calibCtrl->ui->CalibTypeInnerP->isChecked();
    const SuggestElm sElm = getSuggestElm();
    // Once for the run: every bin is measured by the edge difference.
    if (innerP && !qmk::thisBuild().hasInnerProductCalibration())
        qCWarning(lcQmk) << "CalibCtrl:: CTYPE_INNERP is not impremented.  Using CTYPE_DMIDX insted.";
    do {
        if (calibCond.newRow)
            qCDebug(lcQmk) << "progress" << rowPercent(calibCond);
        // The stack may have been cleared between the start and this run.
        QString why;
        if (!calibrateBin(innerP, sElm, why)) {
            stopCalibRun(why);
            return;
        }
    } while (calibCond.next());
    // The progress keeps the last row's percentage.
    endCalibRun();
}

bool Body::calibrationRunning() const
{
    return false;
}

#endif

void Body::endCalibRun()
{
    CalibCtrl &panel = *calibCtrl;
    if (calibCount > 0) {
        calibDEAvr /= calibCount;
        panel.ui->DEMin->setText(statText(calibDEMin));
        panel.ui->DEMax->setText(statText(calibDEMax));
    } else {
        qCWarning(lcQmk)
            << "Calibration: no bin centre of the area lies inside the images; the map holds no shift";
        calibDEAvr = 0;
        panel.ui->DEMin->setText(statText(0));
        panel.ui->DEMax->setText(statText(0));
    }
    panel.ui->DEAvr->setText(statText(calibDEAvr));

    // The deviation over the run's own bins: a selection or bin size changed meanwhile does not count.
    AnalyzeCond walk = calibCond;
    walk.restart();
    double squares = 0;
    do {
        if (centreInImage(walk)) {
            const double v = eShiftMap.valueAt(eShiftMap.data.get(), walk.cx, walk.cy) - calibDEAvr;
            squares += v * v;
        }
    } while (walk.next());
    calibDESigma = calibCount > 0 ? std::sqrt(squares / calibCount) : 0.0;
    panel.ui->DESigma->setText(statText(calibDESigma));

    // The walk covered the area: the map holds its shifts, or no value where no bin lay inside.
    eShiftMap.markScan(Analyzed2DRes::Scan::None);
    eShiftMap.genImg();
    refreshView();
    logWithTime(QStringLiteral("End Calibration   "));
    emit calibrationEnded();
}

double Body::findBestMatchDE(XafsSpectrum s, XafsSpectrum standard)
{
    const double d0 = s.midx - standard.midx;
    // The build without the inner-product method keeps the slot, as the edge difference.
    if (!qmk::thisBuild().hasInnerProductCalibration())
        return d0;
    double best = -1e300;
    double bestDE = 0;
    CurveLookup lookup(standard.dNormPreBaseCurve);
    // A coarse pass, then a fine one, both centred on the edge difference; the fine one replaces the coarse
    // result only with a strictly larger product.
    double range = 10.0;
    double step = 1.0;
    for (int pass = 0; pass < 2; ++pass) {
        for (double h = -range; h <= range; h += step) {
            const double p = innerProduct(s, d0 + h, standard, lookup);
            if (p > best) {
                best = p;
                bestDE = d0 + h;
            }
        }
        range *= 0.1;
        step *= 0.1;
    }
    return bestDE;
}

#if QMK_HAS_INNER_PRODUCT_CALIBRATION
double Body::shiftedNormalizedInnerP(XafsSpectrum s, double dE, XafsSpectrum standard)
{
    CurveLookup lookup(standard.dNormPreBaseCurve);
    return innerProduct(s, dE, standard, lookup);
}
#endif

void Body::clearShiftMap()
{
    // The run writes into the map's buffers bin by bin.
    if (calibrationRunning()) {
        qCWarning(lcQmk) << "The energy-shift map is not cleared while a calibration runs";
        return;
    }
    eShiftMap.clear();
    eShiftMapBasis.reset();
    refreshView();
}

void Body::normalizeEShift()
{
    // As clearing: the run writes into the map's buffers bin by bin, and its range follows them.
    if (calibrationRunning()) {
        qCWarning(lcQmk) << "The energy-shift map is not smoothed while a calibration runs";
        return;
    }
    logWithTime(QStringLiteral("Start Normalize E Shift"));
    eShiftMap.deglitch2(40.0);
    eShiftMap.copyProc2Data();
    // A map without values gets no image: an empty generated map would count as one to show.
    if (eShiftMap.data)
        eShiftMap.genImg();
    refreshView();
    logWithTime(QStringLiteral("End Normalize E Shift  "));
}

#include "mainwindow/body.h"

#include "analysis/analyzer.h"
#include "analysis/sumupctrl.h"
#include "core/diagnostics.h"
#include "core/fieldvalue.h"
#include "core/filenames.h"
#include "mainwindow/calibctrl.h"

#include "ui_Analyzer.h"
#include "ui_Body.h"
#include "ui_CalibCtrl.h"

#include <QDebug>
#include <QImage>

#include <algorithm>
#include <cmath>

// The residual absorption, sum-up and Fourier analyses: each walks the area in one go, in the GUI thread.

void Body::startRA2DAnalysis()
{
    if (i1Datas.isEmpty()) {
        qCWarning(lcQmk) << "Residual absorption analysis not started: no I1 image is loaded";
        return;
    }
    setupAnalyzeCond(raCond);
    raFactor = fieldNumber(analyzer->ui->RAFactor->text());
    raEnergy = fieldNumber(analyzer->ui->RAAtEV->text());
    raMap1 = &analyzer->dmutMap;
    raMap2 = &analyzer->restMap;
    raMap3 = &analyzer->ratiMap;
    // All three are set up or none is: a map of the previous run beside two of this one would pass for
    // this run's.
    const QVector<Analyzed2DRes *> maps{raMap1, raMap2, raMap3};
    if (!Analyzed2DRes::setUpAll(maps, raCond))
        return;
    for (Analyzed2DRes *map : maps)
        map->setNo(-1);
    raAnalysisLoop();
    if (raMap1->scanMark() != Analyzed2DRes::Scan::None) {
        // Stopped short: the maps keep the bins done, and their pictures are not made.
        refreshView();
        return;
    }
    generateRAResImage();
}

void Body::raAnalysisLoop()
{
    const SuggestElm sElm = getSuggestElm();
    AnalyzeCond &c = raCond;
    c.restart();
    spectraLines.restart();
    do {
        if (c.newRow)
            qCDebug(lcQmk) << c.cy;
        if (!centreInImage(c))
            continue;
        const double dE = eShiftMap.valueAt(eShiftMap.data.get(), c.cx, c.cy);
        const int fitLinear = calibCtrl->ui->TargetBGVictreen->isChecked() ? 0 : 1;
        // A bin whose spectrum found no memory ends the analysis, on the line that said so: the maps hold
        // part of the area.
        bool built = true;
        const Spectrum bin = spectrumAtBand(c.cx, c.cy, c.halfWidth, c.halfHeight, &built);
        if (!built) {
            Analyzed2DRes::markAll({raMap1, raMap2, raMap3}, Analyzed2DRes::Scan::Stopped);
            return;
        }
        const XafsSpectrum s(bin, QStringLiteral("Body-RaA"), fitLinear, dE, sElm);
        const double pre = s.pre.evaluate(raEnergy);
        const double jump = s.post.evaluate(raEnergy) - pre;
        raMap1->setData(c.cx, c.cy, c.halfWidth, c.halfHeight, jump);
        raMap2->setData(c.cx, c.cy, c.halfWidth, c.halfHeight, pre - raFactor * jump);
    } while (c.next());
    Analyzed2DRes::markAll({raMap1, raMap2}, Analyzed2DRes::Scan::None);
}

void Body::generateRAResImage()
{
    if (!raMap1 || !raMap2 || !raMap3)
        return;
    // The lowest rest of the bins the analysis covered, as the map recorded them: the 0 of pixels outside
    // every bin is no rest, and counting it would make the ratio depend on how much of the image the area
    // covers.
    const double m = raMap2->min;
    // The ratio of the bins the analysis walked, in its order, so a pixel of overlapping bins holds the last
    // one's as the other two maps do; a pixel no bin covers holds 0 as in every map, not a ratio of two
    // values that were never measured.
    AnalyzeCond c = raCond;
    c.restart();
    do {
        if (!centreInImage(c))
            continue;
        const double a = raMap1->valueAt(raMap1->data.get(), c.cx, c.cy);
        const double b = raMap2->valueAt(raMap2->data.get(), c.cx, c.cy);
        raMap3->setData(c.cx, c.cy, c.halfWidth, c.halfHeight, (b - m) / (a + (b - m)));
    } while (c.next());
    raMap3->markScan(raMap2->scanMark());
    for (Analyzed2DRes *map : {raMap1, raMap2, raMap3})
        map->genImg();
    // The view shows the panel's chosen map with its new picture at once, when result maps are on show.
    refreshView();
}

void Body::doSumUp()
{
    // With no I1 image the cursor keeps its one bin at (0, 0) over an image of size 0.
    AnalyzeCond c;
    setupAnalyzeCond(c);
    Analyzed2DRes &map = analyzer->sumUpMap;
    if (!Analyzed2DRes::setUpAll({&map}, c))
        return;
    const QVector<SumUpRange> &ranges = analyzer->ui->SumUpC->ranges;
    // The ranges count the images in rising energy, as the spectra take them: the same files loaded in any
    // order give the same map.
    const QVector<int> &rising = i1InEnergyOrder();
    const int count = i1Datas.size();
    do {
        if (c.newRow)
            qCDebug(lcQmk) << c.cy << (map.showProc ? map.procMin : map.min)
                           << (map.showProc ? map.procMax : map.max);
        double sum = 0;
        // Only the indexes of loaded images add, so a range typed far beyond the stack costs nothing.
        for (const SumUpRange &r : ranges)
            for (int j = std::max(r.from, 0), end = std::min(r.to, count); j < end; ++j)
                sum += i1Datas[rising[j]]->sumAround(c.cx, c.cy, c.halfWidth, c.halfHeight);
        map.setData(c.cx, c.cy, c.halfWidth, c.halfHeight, sum);
    } while (c.next());
    map.markScan(Analyzed2DRes::Scan::None);
    map.genImg();
    saveImageFile(map.img() ? *map.img() : QImage(), QStringLiteral("sumUpImg.png"));
    // Shown or not, the view never keeps the old picture of the map.
    ui->dispA->updateBarRange();
    ui->dispA->update();
}

void Body::execFourierA()
{
    if (i1Datas.isEmpty())
        return;
    logWithTime(QStringLiteral("2da FA 1:"));
    const int n = i1Datas.size();
    AnalyzeCond c;
    setupAnalyzeCond(c);
    fftBuffers.setSize(n);
    if (fftBuffers.size != n)
        return;

    // One pass over the bins serves every component: each bin's series is transformed once, and the
    // sums of each component still run over the bins in walk order, as one pass per component would. The
    // series runs in rising energy, and its first image is the one of the lowest energy.
    const TiffData *first = i1Datas[i1InEnergyOrder().first()];
    double sgg = 0;
    QVector<double> shh(n, 0.0);
    QVector<double> sgh(n, 0.0);
    do {
        const double g = first->sumAround(c.cx, c.cy, c.halfWidth, c.halfHeight);
        fftBuffers.forward(rawSpectrumAtBand(c.cx, c.cy, c.halfWidth, c.halfHeight));
        const double *h = fftBuffers.magnitude();
        sgg += g * g;
        for (int p = 0; p < n; ++p) {
            shh[p] += h[p] * h[p];
            sgh[p] += g * h[p];
        }
    } while (c.next());
    for (int p = 0; p < n; ++p)
        qCDebug(lcQmk) << "Res" << p << sgg << shh[p] << sgh[p] << sgh[p] / std::sqrt(std::abs(sgg * shh[p]));
}

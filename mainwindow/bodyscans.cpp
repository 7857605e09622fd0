#include "mainwindow/body.h"

#include "analysis/analyzeproc.h"
#include "analysis/analyzer.h"
#include "analysis/elemctrl.h"
#include "analysis/fitrequests.h"
#include "analysis/lcfreference.h"
#include "core/diagnostics.h"
#include "core/filenames.h"
#include "core/memory.h"
#include "core/textline.h"

#include "ui_Analyzer.h"
#include "ui_Body.h"
#include "ui_LCFReference.h"
#include "ui_XafsFileSelect.h"

#include <QCheckBox>
#include <QDebug>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <functional>

// The two-dimensional LCF and element scans. The main window walks the area a row of bins at a time: it
// builds the row's spectra, the analysis panel's worker normalises and fits them, and each completion
// brings the scan back here, which writes the row's results into the maps and sends the next row. Besides
// the row the scan waits for, the worker holds the rows sent ahead of it; only a completion carrying the
// number of the row waited for counts.

namespace {

// Redraws of the map on show while a scan fills it, at most this often.
constexpr qint64 kShownRedrawMs = 250;

// What differs between the two kinds of scan.
struct ScanKind {
    const char *name;
    Analyzer::RequestKind request;
    QRadioButton *Ui_Analyzer::*mode; // the panel's analysis mode the scan needs
    AnalyzeCond Body::*cond;
    QVector<Analyzed2DRes *> Body::*maps;
    void (Body::*record)();
    void (Body::*generate)();
    QCheckBox *Ui_Analyzer::*dispOnTime;
    void (Analyzer::*progress)(double);
};

const ScanKind kLcfScan{"LCF",
                        Analyzer::RequestKind::Lcf,
                        &Ui_Analyzer::SelMLCFA,
                        &Body::lcfCond,
                        &Body::lcfMaps,
                        &Body::recordResForAPoint,
                        &Body::generateResImages,
                        &Ui_Analyzer::DispOnTime,
                        &Analyzer::setProgress};

const ScanKind kElemsScan{"Element",
                          Analyzer::RequestKind::Elems,
                          &Ui_Analyzer::SelElemA,
                          &Body::elemsCond,
                          &Body::elemsMaps,
                          &Body::recordElemsResForAPoint,
                          &Body::generateElemsResImages,
                          &Ui_Analyzer::ElemsDispOnTime,
                          &Analyzer::setElemsProgress};

QString bytesText(double bytes)
{
    return withThousandsSep(QString::number(bytes, 'f', 0));
}

// Whether maps result maps of the cursor's image size (a value and a processed buffer of doubles each)
// take at most half of the memory the program may hold; says so when they do not.
bool mapsFit(const AnalyzeCond &c, qint64 maps, const char *scan)
{
    const double bytes = double(maps) * 2 * sizeof(double) * double(c.width) * double(c.height);
    const qint64 memory = qmk::memoryBound();
    if (bytes <= double(memory) / 2.0)
        return true;
    qCWarning(lcQmk).noquote() << QStringLiteral(
                                      "%1 scan not started: its %2 maps of %3 x %4 pixels need %5 bytes, "
                                      "more than half of the memory (%6 bytes)")
                                      .arg(QLatin1String(scan))
                                      .arg(maps)
                                      .arg(c.width)
                                      .arg(c.height)
                                      .arg(bytesText(bytes), bytesText(double(memory)));
    return false;
}

// Whether a scan of this kind may start, with its cursor; the refusals say why.
bool scanMayStart(Body &b, const ScanKind &k, qint64 maps, AnalyzeCond &cond)
{
    if (!b.setupAnalyzeCond(cond)) {
        qCWarning(lcQmk).noquote()
            << QStringLiteral("%1 scan not started: no I1 image is loaded").arg(QLatin1String(k.name));
        return false;
    }
    // In another mode the panel sends nothing, and the scan would wait for ever.
    if (b.analyzer->requestKind() != k.request) {
        qCWarning(lcQmk).noquote() << QStringLiteral("%1 scan not started: the analysis mode must be \"%2\"")
                                          .arg(QLatin1String(k.name),
                                               (b.analyzer->ui.get()->*k.mode)->text());
        return false;
    }
    // A scan with nothing to analyse would fill no map.
    const QString nothing =
        k.request == Analyzer::RequestKind::Lcf
            ? (std::none_of(b.analyzer->lcfrs.cbegin(), b.analyzer->lcfrs.cend(),
                            [](const LCFReference *r) { return r->takesPart(); })
                   ? QStringLiteral("no reference row is in use (its Use box checked, "
                                    "with a reference spectrum loaded)")
                   : QString())
            : (b.analyzer->elems.isEmpty() ? QStringLiteral("there are no element rows (Target Element Names "
                                                            "\"%1\" names no element)")
                                                 .arg(b.analyzer->ui->AElemNames->text())
                                           : QString());
    if (!nothing.isEmpty()) {
        qCWarning(lcQmk).noquote()
            << QStringLiteral("%1 scan not started: %2").arg(QLatin1String(k.name), nothing);
        return false;
    }
    return mapsFit(cond, maps, k.name);
}

// The maps a scan of this kind fills.
QVector<Analyzed2DRes *> scanMaps(Body &b, const ScanKind &k)
{
    QVector<Analyzed2DRes *> maps = b.*k.maps;
    if (k.request == Analyzer::RequestKind::Lcf)
        maps.append(&b.analyzer->zansaMap);
    return maps;
}

void enterScan(Body &b, const ScanKind &k, const AnalyzeCond &cond)
{
    b.analyzing2D = true;
    // The panel takes its rows as they are now for the whole scan.
    b.analyzer->setContAccess(true);
    (b.analyzer->*k.progress)(0.0);
    b.*k.cond = cond;
    b.scanState = ScanState();
    b.spectraLines.restart();
}

void leaveScan(Body &b)
{
    // Maps still being filled keep what they got, but their scan has left them.
    for (Analyzed2DRes *m : b.lcfMaps + b.elemsMaps + QVector<Analyzed2DRes *>{&b.analyzer->zansaMap})
        if (m && m->scanMark() == Analyzed2DRes::Scan::Running)
            m->markScan(Analyzed2DRes::Scan::Stopped);
    b.analyzing2D = false;
    b.scanState.rowSeq = 0;
    b.scanState.ahead.clear();
    b.analyzer->setContAccess(false);
}

// Sends the rows after the cursor's as well, as many as the worker holds: the panel passes each to the
// worker as soon as the row before it is done, so the worker fits them while this thread records the
// rows done and builds the next ones. meanwhile runs once, while the first of them is built.
void sendAhead(Body &b, const std::function<void()> &meanwhile = nullptr)
{
    ScanState &st = b.scanState;
    bool ran = false;
    const auto once = [&] {
        if (!ran && meanwhile)
            meanwhile();
        ran = true;
    };
    while (st.ahead.size() < Analyzer::kMostRowsQueued) {
        AnalyzeCond next = st.lastSent;
        bool more = false;
        do
            more = next.next();
        while (more && !next.newRow);
        if (!more)
            break;
        const quint64 seq = b.analyzeRowAt(next, once);
        if (seq == 0)
            break;
        st.ahead.append(seq);
        st.lastSent = next;
    }
    once();
}

// The cursor's row goes to the worker (it may be on its way already, sent ahead), and the rows after it.
bool sendRow(Body &b, const ScanKind &k)
{
    ScanState &st = b.scanState;
    if (st.ahead.isEmpty()) {
        st.rowSeq = b.analyzeRowAt(b.*k.cond);
        st.lastSent = b.*k.cond;
    } else {
        st.rowSeq = st.ahead.takeFirst();
    }
    if (st.rowSeq == 0)
        return false;
    sendAhead(b);
    return true;
}

// Writes the bins of a completed row into the maps and moves the cursor past them; true while bins
// remain. A bin without a spectrum records nothing.
bool recordRow(Body &b, const ScanKind &k, const ScanRowResult &row)
{
    AnalyzeCond &c = b.*k.cond;
    b.scanState.row = &row;
    int bin = 0;
    bool more = false;
    do {
        if (bin < row.done.size() && row.done[bin]) {
            b.scanState.bin = bin;
            (b.*k.record)();
        }
        ++bin;
        more = c.next();
    } while (more && !c.newRow);
    b.scanState.row = nullptr;
    return more;
}

// The map on show, when this scan writes it, is redrawn now and then so that it fills before the eyes.
void redrawShownMap(Body &b, const ScanKind &k)
{
    if (!b.ui->ShowResAnalysis->isChecked())
        return;
    auto *shown = qobject_cast<Analyzed2DRes *>(b.ui->dispA->res.data());
    const bool written = shown && ((b.*k.maps).contains(shown) || (k.request == Analyzer::RequestKind::Lcf &&
                                                                   shown == &b.analyzer->zansaMap));
    if (!written)
        return;
    if (b.scanState.shownRedrawn.isValid() && b.scanState.shownRedrawn.elapsed() < kShownRedrawMs)
        return;
    b.scanState.shownRedrawn.start();
    shown->genImg();
    b.ui->dispA->updateBarRange();
    b.ui->dispA->update();
}

void finishArea(Body &b, const ScanKind &k)
{
    // The scan has walked its whole area: its maps hold its results, and their pictures are asked for
    // again.
    for (Analyzed2DRes *m : scanMaps(b, k)) {
        if (m) {
            m->markScan(Analyzed2DRes::Scan::None);
            m->retryPicture();
        }
    }
    (b.*k.generate)();
    b.ui->dispA->update();
    leaveScan(b);
    (b.analyzer->*k.progress)(100.0);
}

// A scan that found no memory for a row's spectra or fits stops there, on the line that said so; its maps,
// which hold part of an area, are left stopped.
void leaveScanShort(Body &b)
{
    leaveScan(b);
    b.ui->dispA->update();
}

// The scan cannot go on: its row found no request to go out with, or no memory (whose line said so).
void loseScan(Body &b, const ScanKind &k)
{
    if (b.scanState.outOfMemory) {
        leaveScanShort(b);
        return;
    }
    qCWarning(lcQmk).noquote() << QStringLiteral(
                                      "%1 scan stopped: the analysis panel sent no request for the row "
                                      "at y = %2")
                                      .arg(QLatin1String(k.name))
                                      .arg((b.*k.cond).cy);
    leaveScan(b);
}

// A used reference could not take part in a bin's fit: said once per scan for each reference row, with
// the bin where it was first seen, since every other bin usually fails the same way. Its bins hold no
// value; a save of its maps says how many.
void sayExcludedReference(Body &b, int row, qmk::LcfExclusion why, const AnalyzeCond &c)
{
    QVector<int> &said = b.scanState.excludedRowsSaid;
    if (said.contains(row))
        return;
    said.append(row);
    const LCFReference *ref = b.analyzer->lcfrs.value(row);
    const QString file = ref ? ref->ui->XFS->ui->Selected->text() : QString();
    QString reason;
    switch (why) {
    case qmk::LcfExclusion::NoPoints:
        reason = QStringLiteral("no point of the spectrum lies in the fit window within its energy range");
        break;
    case qmk::LcfExclusion::NoFit:
        reason = QStringLiteral("no point of the spectrum lies in the fit window within the energy ranges of "
                                "the references in use together");
        break;
    case qmk::LcfExclusion::Singular:
    case qmk::LcfExclusion::None:
        reason = QStringLiteral("the fit's equations are singular with it (its curve is zero over the fit "
                                "window, or a combination of the others)");
        break;
    }
    qCWarning(lcQmk).noquote() << QStringLiteral(
                                      "LCF scan, row y = %1: reference row %2 (%3) cannot enter the fit, "
                                      "first at x = %4: %5; such bins hold no value")
                                      .arg(QString::number(c.cy), QString::number(row), file,
                                           QString::number(c.cx), reason);
}

enum class RowEnd { NotOurs, Continued, AreaDone, Lost };

// A completion reached the scan: records it when it answers the scan's row, then sends the next row, or
// ends the scan at the end of its area (or when the next row cannot go out).
RowEnd rowCompleted(Body &b, const ScanKind &k)
{
    if (!b.analyzing2D)
        return RowEnd::NotOurs;
    const ScanRowResult *row = b.analyzer->rowResult(b.scanState.rowSeq);
    if (!row || row->elems != (k.request == Analyzer::RequestKind::Elems))
        return RowEnd::NotOurs;
    if (row->failed) {
        // The worker could not analyse the row, and said why.
        leaveScanShort(b);
        return RowEnd::Lost;
    }
    ScanState &st = b.scanState;
    st.rowSeq = 0;
    bool more = false;
    const auto record = [&] { more = recordRow(b, k, *row); };
    if (st.ahead.isEmpty()) {
        record();
    } else {
        // The row after it is with the worker already; the next one is built while this one is recorded.
        st.rowSeq = st.ahead.takeFirst();
        sendAhead(b, record);
    }
    if (!more) {
        finishArea(b, k);
        return RowEnd::AreaDone;
    }
    // The cursor has just started a new row.
    if ((b.analyzer->ui.get()->*k.dispOnTime)->isChecked())
        (b.*k.generate)();
    else
        redrawShownMap(b, k);
    const AnalyzeCond &c = b.*k.cond;
    (b.analyzer->*k.progress)((double(c.cy) - c.y0) / (double(c.y1) - c.y0) * 100);
    if (!st.outOfMemory && (st.rowSeq != 0 || sendRow(b, k)))
        return RowEnd::Continued;
    loseScan(b, k);
    return RowEnd::Lost;
}

bool isOver(RowEnd e)
{
    return e == RowEnd::AreaDone || e == RowEnd::Lost;
}

} // namespace

void Body::reportScanEnded()
{
    emit scanEnded();
}

void Body::startLCF2DAnalysis()
{
    if (analyzing2D) {
        stop2DAnalysis();
        return;
    }
    const int n = analyzer->lcfrs.size();
    AnalyzeCond cond;
    if (!scanMayStart(*this, kLcfScan, 2 * qint64(n) + 1, cond)) {
        reportScanEnded();
        return;
    }
    enterScan(*this, kLcfScan, cond);
    logWithTime(QStringLiteral("2da 1:"));
    // Two maps per reference row, all amounts first, then all coefficients.
    lcfMaps.clear();
    for (int kind = 0; kind < 2; ++kind) {
        for (int j = 0; j < n; ++j) {
            const QVector<Analyzed2DRes *> &maps = analyzer->lcfrs[j]->maps;
            Analyzed2DRes *m = kind < maps.size() ? maps[kind] : maps.value(0);
            if (m)
                m->setNo(j + kind * n);
            lcfMaps.append(m);
        }
    }
    analyzer->zansaMap.setNo(2 * n);
    if (!Analyzed2DRes::setUpAll(scanMaps(*this, kLcfScan), lcfCond)) {
        leaveScan(*this);
        reportScanEnded();
        return;
    }
    logWithTime(QStringLiteral("2da 2:"));
    if (!sendRow(*this, kLcfScan)) {
        loseScan(*this, kLcfScan);
        reportScanEnded();
    }
}

void Body::stop2DAnalysis()
{
    leaveScan(*this);
    logWithTime(QStringLiteral("2da 4:"));
    reportScanEnded();
}

void Body::analyzeASpectrumFinished()
{
    const RowEnd end = rowCompleted(*this, kLcfScan);
    if (end == RowEnd::AreaDone)
        logWithTime(QStringLiteral("2da 3:"));
    if (isOver(end))
        reportScanEnded();
}

void Body::recordResForAPoint()
{
    const ScanRowResult *row = scanState.row;
    if (!row || row->elems || scanState.bin < 0 || scanState.bin >= row->lcfCount.size())
        return;
    const LcfBinResult r = row->lcfBin(scanState.bin);
    const AnalyzeCond &c = lcfCond;
    const int n = lcfMaps.size() / 2;
    // Each entry lands in the maps of the reference row the worker names.
    for (int k = 0; k < r.count; ++k) {
        const int j = r.rows[k];
        if (j < 0 || j >= n)
            continue;
        const qmk::LcfExclusion why = r.exclusions[k];
        Analyzed2DRes *const maps[2] = {lcfMaps[j], lcfMaps[j + n]};
        const double values[2] = {r.amounts[k], r.coefs[k]};
        for (int i = 0; i < 2; ++i) {
            // A reference that could not enter the fit has no share in it: its bin holds no value.
            if (maps[i] && why != qmk::LcfExclusion::None)
                maps[i]->setNoValue(c.cx, c.cy, c.halfWidth, c.halfHeight);
            else if (maps[i])
                maps[i]->setData(c.cx, c.cy, c.halfWidth, c.halfHeight, values[i]);
        }
        if (why != qmk::LcfExclusion::None)
            sayExcludedReference(*this, j, why, c);
    }
    // A bin no fit was made for has no fit quality.
    if (std::isnan(r.z))
        analyzer->zansaMap.setNoValue(c.cx, c.cy, c.halfWidth, c.halfHeight);
    else
        analyzer->zansaMap.setData(c.cx, c.cy, c.halfWidth, c.halfHeight, r.z);
}

void Body::generateResImages()
{
    QVector<Analyzed2DRes *> maps = lcfMaps;
    maps.append(&analyzer->zansaMap);
    Analyzed2DRes::genImgs(maps, analyzer->worker->fitThreads());
    // The view shows the panel's chosen map with its new picture, when result maps are on show.
    refreshView();
}

void Body::startElems2DAnalysis()
{
    if (analyzing2D) {
        stopElems2DAnalysis();
        return;
    }
    const int m = analyzer->elems.size();
    AnalyzeCond cond;
    if (!scanMayStart(*this, kElemsScan, 7 * qint64(m) + 2, cond)) {
        reportScanEnded();
        return;
    }
    enterScan(*this, kElemsScan, cond);
    // Seven groups of one map per element row, then the two correlation maps.
    elemsMaps.clear();
    for (int k = 0; k < ElemCtrl::kMaps; ++k) {
        for (int j = 0; j < m; ++j) {
            Analyzed2DRes *map = analyzer->elems[j]->map(k);
            map->setNo(j + k * m);
            elemsMaps.append(map);
        }
    }
    analyzer->elemsCorMap.setNo(7 * m);
    analyzer->elemsCorThMap.setNo(7 * m + 1);
    elemsMaps.append(&analyzer->elemsCorMap);
    elemsMaps.append(&analyzer->elemsCorThMap);
    if (!Analyzed2DRes::setUpAll(elemsMaps, elemsCond)) {
        leaveScan(*this);
        reportScanEnded();
        return;
    }
    if (!sendRow(*this, kElemsScan)) {
        loseScan(*this, kElemsScan);
        reportScanEnded();
    }
}

void Body::stopElems2DAnalysis()
{
    leaveScan(*this);
    reportScanEnded();
}

void Body::analyzeElemsFinished()
{
    if (isOver(rowCompleted(*this, kElemsScan)))
        reportScanEnded();
}

void Body::recordElemsResForAPoint()
{
    const ScanRowResult *row = scanState.row;
    if (!row || !row->elems || scanState.bin < 0 || scanState.bin >= row->elemBins.size())
        return;
    const qmk::ElemsOutcome &v = row->elemBins[scanState.bin];
    qCDebug(lcQmk).noquote() << "a";
    if (elemsMaps.size() < 2)
        return;
    const AnalyzeCond &c = elemsCond;
    const int m = (elemsMaps.size() - 2) / ElemCtrl::kMaps;
    const QVector<double> *lists[ElemCtrl::kMaps] = {&v.dMut0,     &v.dMutN, &v.mutPlus, &v.mutMinus,
                                                     &v.edgeShift, &v.roi,   &v.nroi};
    for (int e = 0; e < v.rows.size(); ++e) {
        const int j = v.rows[e];
        if (j < 0 || j >= m)
            continue;
        for (int k = 0; k < ElemCtrl::kMaps; ++k)
            if (e < lists[k]->size())
                elemsMaps[j + k * m]->setData(c.cx, c.cy, c.halfWidth, c.halfHeight, lists[k]->at(e));
    }
    const double cor = row->correlation.value(scanState.bin);
    elemsMaps[ElemCtrl::kMaps * m]->setData(c.cx, c.cy, c.halfWidth, c.halfHeight, cor);
    elemsMaps[ElemCtrl::kMaps * m + 1]->setData(c.cx, c.cy, c.halfWidth, c.halfHeight,
                                                analyzer->corTh > cor ? 0.0 : cor);
}

void Body::generateElemsResImages()
{
    Analyzed2DRes::genImgs(elemsMaps, analyzer->worker->fitThreads());
    refreshView();
}

void Body::setupResAnalysisImage()
{
    if (Analyzed2DRes *m = analyzer->selectedMap())
        m->genImg();
}

void Body::startCollectQInfo() {}

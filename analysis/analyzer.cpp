#include "analysis/analyzer.h"

#include "analysis/analyzeproc.h"
#include "analysis/elemctrl.h"
#include "analysis/lcfreference.h"
#include "analysis/metatypes.h"
#include "core/diagnostics.h"
#include "core/fieldvalue.h"
#include "core/threads.h"
#include "images/fieldtext.h"
#include "display/eshiftmapdialog.h"
#include "display/windowfit.h"
#include "display/xafsview.h"
#include "ui_Analyzer.h"
#include "ui_ElemCtrl.h"
#include "ui_LCFReference.h"
#include "ui_XafsFileSelect.h"

#include <QDebug>

namespace {

// Reference rows present at construction; the four map radios take the ids after them.
constexpr int kFirstRows = 4;
constexpr int kMapRadios = 4;

} // namespace

Analyzer::Analyzer(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_Analyzer>())
{
    // Every request and result crosses to the worker's thread queued: its types must be known first.
    registerAnalysisMetaTypes();
    nMapsPerRef = 2;

    // Its sections stand in one row wider than a laptop's screen: the form scrolls inside the window.
    QFrame *form = scrolledFormFrame(this);
    ui->setupUi(form);
    takeForm(this, form);
    corBusy = false;
    reserveFieldWidth(ui->DispZansa, QStringLiteral("1.23457e-05"));
    for (QLineEdit *e : {ui->LCFRange1, ui->LCFRange2, ui->RAAtEV})
        reserveFieldWidth(e, kLongestEnergy);
    for (QLineEdit *e : {ui->DMutScaleMin, ui->DMutScaleMax, ui->RatioScaleMin, ui->RatioScaleMax,
                         ui->RAFactor, ui->CorTh, ui->ElemsCorrelation})
        reserveFieldWidth(e, kLongestSigned);

    modeGroup.setExclusive(true);
    for (QAbstractButton *b : {ui->SelMLCFA, ui->SelRAA, ui->SelElemA, ui->SelSumUp, ui->SelProcMaps})
        modeGroup.addButton(b);
    ui->SelMLCFA->setChecked(true);

    refGroup.setExclusive(true);
    xafsView = std::make_unique<XafsView>();
    xafsView->setWindowTitle(tr("Analyzing Spectrum"));
    xafsView->others.append(&res);
    xafsView->fitIndex = 0;
    if (xafsView->pens.isEmpty())
        xafsView->pens.append(QPen());
    xafsView->pens[0] = QPen(QColor(255, 128, 192), 2);

    for (int i = 0; i < kFirstRows; i++)
        addNewRef();
    lcfrs[0]->ui->Show->setChecked(true);

    worker = new AnalyzeProc();
    worker->moveToThread(&analysisThread);
    qmk::startThread(analysisThread, QStringLiteral("analysis"));
    contAccess = false;

    refGroup.addButton(ui->ShowDMuT, kFirstRows);
    refGroup.addButton(ui->ShowRest, kFirstRows + 1);
    refGroup.addButton(ui->ShowRatio, kFirstRows + 2);
    refGroup.addButton(ui->ShowZ, kFirstRows + 3);
    ui->ShowDMuT->setChecked(true);

    connect(ui->AddRef, &QPushButton::clicked, this, &Analyzer::addNewRef);
    connect(ui->ShowView, &QPushButton::clicked, this, [this] { qmk::showInFront(xafsView.get()); });
    connect(ui->AskAnalyze, &QPushButton::clicked, this, &Analyzer::askAnalyzeClicked);
    connect(ui->AskRAAnalyze, &QPushButton::clicked, this, &Analyzer::askRAAnalyze);
    connect(ui->AskSumUp, &QPushButton::clicked, this, &Analyzer::askSumUp);
    connect(this, &Analyzer::analyzeSpectrum0, worker, &AnalyzeProc::analyzeSpectrum0, Qt::QueuedConnection);
    connect(worker, &AnalyzeProc::lcfFitted, this, &Analyzer::takeLcfResult, Qt::QueuedConnection);
    connect(this, &Analyzer::analyzeScanRow0, worker, &AnalyzeProc::analyzeScanRow, Qt::QueuedConnection);
    connect(worker, &AnalyzeProc::rowAnalyzed, this, &Analyzer::takeRowResult, Qt::QueuedConnection);
    connect(worker, &AnalyzeProc::finished, this, &Analyzer::analyzeSpectrumFinished, Qt::QueuedConnection);
    connect(worker, &AnalyzeProc::newZ, this, &Analyzer::noticedNewZ, Qt::QueuedConnection);
    connect(&refGroup, &QButtonGroup::idClicked, this, &Analyzer::selectedNewRef);
    connect(ui->SelRatio, &QRadioButton::toggled, this, &Analyzer::selectedImgChanged);
    connect(ui->FixedScale, &QCheckBox::toggled, this, &Analyzer::scalePolicyChanged);
    for (QLineEdit *e : {ui->DMutScaleMax, ui->DMutScaleMin, ui->RatioScaleMax, ui->RatioScaleMin})
        connect(e, &QLineEdit::editingFinished, this, &Analyzer::scaleChanged);
#if QMK_HAS_LCF_METHOD_CHOICE
    connect(ui->OldLCF, &QCheckBox::toggled, worker, &AnalyzeProc::setLcfOld, Qt::QueuedConnection);
#endif

    setupElemsAnalysis();
    setupMapProcessing();
}

Analyzer::~Analyzer()
{
    // The worker may still run a fit: stop its thread before it goes.
    analysisThread.quit();
    analysisThread.wait();
    delete worker;
    worker = nullptr;
    // The view points at res and at the rows' spectra.
    xafsView.reset();
}

int Analyzer::refId(int row)
{
    return row < kFirstRows ? row : row + kMapRadios;
}

int Analyzer::refRowOfId(int id)
{
    if (id >= 0 && id < kFirstRows)
        return id;
    if (id >= kFirstRows + kMapRadios)
        return id - kMapRadios;
    return -1;
}

void Analyzer::addNewRef()
{
    auto *row = new LCFReference();
    lcfrs.append(row);
    const int n = lcfrs.size();
    row->ui->XFS->ui->Select->setText(tr("Select Ref%1").arg(n));
    row->ui->XFS->setUse(n <= 2);
    row->use = n <= 2;
    static_cast<QGridLayout *>(ui->RefBase->layout())->addWidget(row, n - 1, 0);
    resize(width(), height() + 22);
    refGroup.addButton(row->ui->Show, refId(n - 1));
    xafsView->others.append(row);
    connect(row, &LCFReference::newFileSelected, xafsView.get(), &XafsView::update);
    connect(row, &LCFReference::newDeltaE, this, &Analyzer::reAnalyzeSpectrum);
}

Analyzer::RequestKind Analyzer::requestKind() const
{
    if (ui->SelMLCFA->isChecked())
        return RequestKind::Lcf;
    if (ui->SelElemA->isChecked())
        return RequestKind::Elems;
    return RequestKind::None;
}

bool Analyzer::analyzeSpectrum(XafsSpectrum &s, SuggestElm sElm)
{
    this->sElm = sElm;
    RequestKind kind = requestKind();
    // A scan keeps the kind it started with, whatever mode radio is clicked while it runs.
    if (contAccess && m_scanKind != RequestKind::None)
        kind = m_scanKind;
    if (kind == RequestKind::None)
        return false;
    Request req;
    buildRequest(kind, s, sElm, req);
    submit(req);
    return true;
}

quint64 Analyzer::analyzeRow(BinSpectra spectra, int fitMode, SuggestElm sElm)
{
    if (!contAccess || m_scanKind == RequestKind::None)
        return 0;
    this->sElm = sElm;
    Request req;
    buildRequest(m_scanKind, XafsSpectrum(), sElm, req);
    // The rows as the scan found them at its start: a row added or rebuilt since is not part of it.
    req.lcf.refs = m_scanRefs;
    req.elems.rows = m_scanElems;
    req.elems.mainT = m_scanMainT;
    req.isRow = true;
    req.spectra = std::move(spectra);
    req.fitMode = fitMode;
    return submit(req);
}

const ScanRowResult *Analyzer::rowResult(quint64 seq) const
{
    return seq != 0 && m_reportedSeq == seq && m_row.seq == seq ? &m_row : nullptr;
}

int Analyzer::mainTarget() const
{
    return targetGroup ? targetGroup->checkedId() : 0;
}

QVector<qmk::ElemRowSettings> Analyzer::elemSettings() const
{
    QVector<qmk::ElemRowSettings> rows = ElemCtrl::settingsOf(elems);
    for (int i = 0; i < rows.size() && i < elems.size(); ++i) {
        rows[i].corUse = elems[i]->ui->Use->isChecked();
        rows[i].stdRatio = elems[i]->stdRatio;
    }
    return rows;
}

void Analyzer::buildRequest(RequestKind kind, const XafsSpectrum &s, const SuggestElm &sElm, Request &req)
{
    req.kind = kind;
    if (kind == RequestKind::Lcf) {
        LcfRequest &r = req.lcf;
        r.s = s;
        r.refs = LCFReference::snapshots(lcfrs);
        r.isMLCF = ui->MLCF->isChecked();
        r.sE0 = fieldNumber(ui->LCFRange1->text());
        r.eE0 = fieldNumber(ui->LCFRange2->text());
        r.sElm = sElm;
    } else if (kind == RequestKind::Elems) {
        ElemsRequest &r = req.elems;
        r.s = s;
        r.rows = elemSettings();
        r.mainT = mainTarget();
        r.bg = ui->AElemsCds->values();
    }
}

quint64 Analyzer::submit(Request &req)
{
    // A scan sends rows ahead of the one it waits for; a row beyond those the worker holds waits here,
    // one at most, and a later one is not sent.
    if (req.isRow && m_inFlight != 0 && m_pending.isRow)
        return 0;
    req.seq = ++m_seq;
    if (req.isRow && m_inFlightIsRow && m_pending.kind == RequestKind::None &&
        m_queuedRows.size() < kMostRowsQueued) {
        // Behind the row the worker fits, the next ones go to the worker at once: it starts on each as
        // soon as it is done, without waiting for this thread to take the answer before it.
        queueRow(req);
        return req.seq;
    }
    if (m_inFlight != 0) {
        // One request at a time: the newest waits, and the one in flight is no longer reported, unless
        // it is a scan's row, which its scan waits for.
        if (!m_inFlightIsRow)
            m_inFlightCurrent = false;
        m_pending = std::move(req);
        return m_pending.seq;
    }
    send(req);
    return req.seq;
}

void Analyzer::setInFlight(quint64 seq, RequestKind kind, bool isRow)
{
    m_inFlight = seq;
    m_inFlightKind = kind;
    m_inFlightCurrent = true;
    m_inFlightAnswered = false;
    m_inFlightIsRow = isRow;
}

void Analyzer::send(Request &req)
{
    setInFlight(req.seq, req.kind, req.isRow);
    if (req.isRow) {
        emitRow(req);
    } else if (req.kind == RequestKind::Lcf) {
        req.lcf.seq = req.seq;
        emit analyzeSpectrum0(req.lcf);
    } else {
        req.elems.seq = req.seq;
        emit analyzeSpectrumElems0(req.elems);
    }
}

void Analyzer::emitRow(Request &req)
{
    ScanRowRequest r;
    r.seq = req.seq;
    r.elems = req.kind == RequestKind::Elems;
    r.spectra = std::move(req.spectra);
    r.fitMode = req.fitMode;
    r.lcf = std::move(req.lcf);
    r.el = std::move(req.elems);
    emit analyzeScanRow0(r);
}

void Analyzer::queueRow(Request &req)
{
    m_queuedRows.append({req.seq, req.kind});
    emitRow(req);
}

bool Analyzer::completeInFlight(RequestKind kind)
{
    if (m_inFlight == 0 || !m_inFlightAnswered || m_inFlightKind != kind)
        return false;
    const bool current = m_inFlightCurrent;
    m_reportedSeq = m_inFlight;
    m_inFlight = 0;
    m_inFlightKind = RequestKind::None;
    m_inFlightIsRow = false;
    if (!m_queuedRows.isEmpty()) {
        // The first row queued behind is the one the worker fits now; a row waiting here takes its place
        // in the queue.
        const QPair<quint64, RequestKind> row = m_queuedRows.takeFirst();
        setInFlight(row.first, row.second, true);
        if (m_pending.isRow) {
            Request next = std::move(m_pending);
            m_pending = Request();
            queueRow(next);
        }
    } else if (m_pending.kind != RequestKind::None) {
        Request next = std::move(m_pending);
        m_pending = Request();
        send(next);
    }
    return current;
}

void Analyzer::takeRowResult(ScanRowResult r)
{
    if (r.seq != m_inFlight || m_inFlightKind != (r.elems ? RequestKind::Elems : RequestKind::Lcf))
        return;
    m_inFlightAnswered = true;
    if (!m_inFlightCurrent)
        return;
    m_row = std::move(r);
    if (!m_row.elems)
        return;
    // The element rows show the row's last analysed bin, as they show each single result.
    for (int b = m_row.done.size() - 1; b >= 0; --b) {
        if (m_row.done[b] && b < m_row.elemBins.size()) {
            ElemsResult shown;
            shown.seq = m_row.seq;
            shown.values = m_row.elemBins[b];
            elemsRes = shown.values.jumps;
            ElemCtrl::showResults(elems, shown);
            break;
        }
    }
}

void Analyzer::takeLcfResult(LcfResult r)
{
    if (r.seq != m_inFlight || m_inFlightKind != RequestKind::Lcf)
        return;
    m_inFlightAnswered = true;
    if (!m_inFlightCurrent)
        return;
    // The fit curve beside the spectrum is its own fit's: a fit that made none leaves none.
    res = r.hasCurve ? r.curve : XafsSpectrum();
    if (!contAccess)
        LCFReference::showResults(lcfrs, r);
}

void Analyzer::reAnalyzeSpectrum()
{
    // During a scan every bin takes the rows as they are when it is sent; a re-analysis would be taken
    // for a bin.
    if (contAccess)
        return;
    analyzeSpectrum(spectrum, sElm);
}

void Analyzer::analyzeAndShowSpectrum(XafsSpectrum s, SuggestElm sElm)
{
    spectrum = s;
    // Only an LCF request fits a curve to the new spectrum: the one of the spectrum before is not shown,
    // nor saved, beside it.
    if (!analyzeSpectrum(spectrum, sElm) || requestKind() != RequestKind::Lcf)
        res = XafsSpectrum();
    xafsView->setXafsSpectrum(spectrum);
}

void Analyzer::analyzeSpectrumFinished()
{
    if (!completeInFlight(RequestKind::Lcf))
        return;
    if (!contAccess)
        xafsView->update();
    emit finished();
}

void Analyzer::noticedNewZ(double z)
{
    setFieldNumber(ui->DispZansa, z);
}

QString Analyzer::percentText(double perCent) const
{
    return QString::asprintf("%5.2f", perCent);
}

void Analyzer::setProgress(double perCent)
{
    ui->Progress->setText(percentText(perCent));
}

void Analyzer::setElemsProgress(double perCent)
{
    ui->ElemsProgress->setText(percentText(perCent));
}

void Analyzer::show()
{
    // Both come forward when open already, the spectrum window in front of the panel as when first shown.
    qmk::showInFront<QFrame>(this);
    qmk::showInFront(xafsView.get());
}

void Analyzer::setContAccess(bool f)
{
    contAccess = f;
    worker->contAccess = f;
    m_scanKind = f ? requestKind() : RequestKind::None;
    if (f) {
        // What the scan fits against, fixed for its length.
        m_scanRefs = LCFReference::snapshots(lcfrs);
        m_scanElems = elemSettings();
        m_scanMainT = mainTarget();
        return;
    }
    m_scanRefs.clear();
    m_scanElems.clear();
    m_scanMainT = -1;
    // Rows still with the worker are not analysed.
    worker->dropRowsThrough = m_seq;
    // A row still waiting belongs to a scan that is over.
    if (m_pending.isRow)
        m_pending = Request();
}

void Analyzer::askAnalyzeClicked()
{
    // A scan started in a mode that sends no fit would wait for ever; a click during a scan stops it.
    if (!contAccess && requestKind() != RequestKind::Lcf) {
        qCWarning(lcQmk) << "LCF analysis needs the mode" << ui->SelMLCFA->text();
        return;
    }
    emit askAnalyze();
}

void Analyzer::askAnalyzeElemsClicked()
{
    if (!contAccess && requestKind() != RequestKind::Elems) {
        qCWarning(lcQmk) << "Element analysis needs the mode" << ui->SelElemA->text();
        return;
    }
    emit askAnalyzeElems();
}

void Analyzer::setLCFMode(int f)
{
    ui->MLCF->setChecked(f == 1);
}

void Analyzer::setLCFStd(int no, bool use, double dE, QString fname, QString isVic)
{
    if (no < 0 || no >= lcfrs.size()) {
        qCWarning(lcQmk).noquote()
            << QStringLiteral("No reference row %1: the rows are 0 to %2").arg(no).arg(lcfrs.size() - 1);
        return;
    }
    lcfrs[no]->setStd(use, dE, fname, isVic);
}

QString Analyzer::mapChoiceIds() const
{
    const int n = lcfrs.size();
    const QString rows = n <= kFirstRows ? QStringLiteral("reference rows 0 to %1").arg(n - 1)
                                         : QStringLiteral("reference rows 0 to %1 and %2 to %3")
                                               .arg(kFirstRows - 1)
                                               .arg(refId(kFirstRows))
                                               .arg(refId(n - 1));
    return QStringLiteral("%1, Show dmut %2, Show the Rest %3, Show Ratio %4, Zansa %5")
        .arg(rows)
        .arg(kFirstRows)
        .arg(kFirstRows + 1)
        .arg(kFirstRows + 2)
        .arg(kFirstRows + 3);
}

void Analyzer::selectImage(int id)
{
    if (QAbstractButton *b = refGroup.button(id)) {
        b->setChecked(true);
        // The choice is kept, but a save or the shown map takes it only in its own analysis mode.
        const bool residual = id >= kFirstRows && id < kFirstRows + 3;
        QRadioButton *mode = residual ? ui->SelRAA : ui->SelMLCFA;
        if (!mode->isChecked())
            qCInfo(lcQmk).noquote() << QStringLiteral("Map choice %1 counts in the analysis mode \"%2\": "
                                                      "the panel is in another mode")
                                           .arg(id)
                                           .arg(mode->text());
    } else
        qCWarning(lcQmk).noquote()
            << QStringLiteral("No map choice %1: the choices are %2").arg(id).arg(mapChoiceIds());
    emit changedSelection();
}

void Analyzer::selectRefRow(int row)
{
    // A row number past the rows must not reach refGroup as an id: ids 4 to 7 are the map radios.
    if (row >= 0 && row < lcfrs.size())
        lcfrs[row]->ui->Show->setChecked(true);
    emit changedSelection();
}

void Analyzer::selectedNewRef(int)
{
    emit changedSelection();
}

void Analyzer::selectedImgChanged(bool)
{
    emit changedSelection();
}

void Analyzer::setRaEnergy(double eng)
{
    setFieldNumber(ui->RAAtEV, eng);
}

void Analyzer::setRaFactor(double factor)
{
    setFieldNumber(ui->RAFactor, factor);
}

void Analyzer::setFixedScale(bool f)
{
    ui->FixedScale->setChecked(f);
}

void Analyzer::setDMutScaleMax(double max)
{
    setFieldNumber(ui->DMutScaleMax, max);
    scaleChanged();
}

void Analyzer::setDMutScaleMin(double min)
{
    setFieldNumber(ui->DMutScaleMin, min);
    scaleChanged();
}

void Analyzer::setRatioScaleMax(double max)
{
    setFieldNumber(ui->RatioScaleMax, max);
    scaleChanged();
}

void Analyzer::setRatioScaleMin(double min)
{
    setFieldNumber(ui->RatioScaleMin, min);
    scaleChanged();
}

void Analyzer::setNormalize(bool f)
{
    xafsView->setNormalize(f);
}

void Analyzer::setEnergyCorrection(bool f)
{
    xafsView->setEnergyCorrection(f);
}

void Analyzer::setTargetElements(QString elements)
{
    ui->AElemNames->setText(elements);
    newElems();
}

void Analyzer::selectAnalysisMode(int n)
{
    const QVector<QRadioButton *> modes{ui->SelMLCFA, ui->SelRAA, ui->SelElemA, ui->SelSumUp,
                                        ui->SelProcMaps};
    if (n >= 0 && n < modes.size())
        modes[n]->setChecked(true);
}

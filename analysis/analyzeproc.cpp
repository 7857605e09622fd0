#include "analysis/analyzeproc.h"

#include "analysis/workteam.h"
#include "builds/thisbuild.h"
#include "core/cores.h"
#include "core/diagnostics.h"
#include "core/memory.h"

#include <QDebug>

#include <algorithm>
#include <exception>
#include <limits>
#include <new>

AnalyzeProc::AnalyzeProc() : m_build(qmk::thisBuild()), m_home(new QObject)
{
    setFitThreads(fitThreadsFor(qmk::availableCores()));
    // Queued to the creating thread when the worker runs in its own thread, direct otherwise; either way
    // the fields are up to date before a completion signal reaches that thread.
    connect(this, &AnalyzeProc::lcfFitted, m_home.get(), [this](const LcfResult &r) {
        z = r.z;
        lcfRows = r.rows;
        coefs = r.coefs;
        amounts = r.amounts;
    });
    connect(this, &AnalyzeProc::elemsAnalyzed, m_home.get(), [this](const ElemsResult &r) {
        elemRows = r.values.rows;
        dMut0 = r.values.dMut0;
        dMutN = r.values.dMutN;
        mutPlus = r.values.mutPlus;
        mutMinus = r.values.mutMinus;
        edgeShift = r.values.edgeShift;
        roi = r.values.roi;
        nroi = r.values.nroi;
    });
}

AnalyzeProc::~AnalyzeProc() = default;

namespace {

// Bins of a row that a fit thread takes at a time.
constexpr int kBinsPerChunk = 4;

// Says in one line what was not analysed and why, subject() naming it; where even that line finds no
// memory, its fixed part.
template <class Subject> void sayNotAnalysed(Subject &&subject, const char *why) noexcept
{
    qmk::sayErrorOr([&] { return subject() + QStringLiteral(" not analysed: ") + QString::fromUtf8(why); },
                    "A request of the analysis thread not analysed: out of memory");
}

// Runs work; when it throws (its memory ran out), says in one line what was not analysed and why, and
// returns false. subject() names what.
template <class Work, class Subject> bool analysedWholly(Work &&work, Subject &&subject) noexcept
{
    try {
        work();
        return true;
    } catch (const std::bad_alloc &) {
        sayNotAnalysed(subject, "out of memory");
    } catch (const std::exception &e) {
        sayNotAnalysed(subject, e.what());
    } catch (...) {
        sayNotAnalysed(subject, "an exception");
    }
    return false;
}

// Sends an answer that says nothing was analysed; a queued signal allocates (its event, the copies of its
// arguments), so even this may find no memory, which the fixed line then says.
template <class Send> void answerNothing(Send &&send) noexcept
{
    try {
        send();
    } catch (...) {
        qmk::sayFixedError("A request of the analysis thread not answered: out of memory");
    }
}

QString spectrumSubject()
{
    return QStringLiteral("Spectrum");
}

} // namespace

void AnalyzeProc::setFitThreads(int n)
{
    m_fitThreads = std::max(n, 1);
}

int AnalyzeProc::fitThreadsFor(int cores)
{
    return cores > 2 ? cores - 1 : std::max(cores, 1);
}

int AnalyzeProc::fitThreads() const
{
    return m_fitThreads;
}

void AnalyzeProc::setContAccess(bool f)
{
    contAccess = f;
}

#if QMK_HAS_LCF_METHOD_CHOICE
void AnalyzeProc::setLcfOld(bool f)
{
    lcfOld = f;
    qCDebug(lcQmk) << "lcf old flg" << f;
}
#endif

void AnalyzeProc::analyzeSpectrum0(LcfRequest req)
{
    if (req.isMLCF)
        analyzeSpectrumByMLCF(req);
    else
        fit(lcfMethod(), req);
}

qmk::LcfMethod AnalyzeProc::lcfMethod() const
{
    // The builds with one LCF method fit every LCF request the earlier way, jump rule or not.
    if (!m_build.hasLcfMethodChoice())
        return qmk::LcfMethod::LcfOld;
#if QMK_HAS_LCF_METHOD_CHOICE
    if (lcfOld)
        return qmk::LcfMethod::LcfOld;
#endif
    return qmk::LcfMethod::Lcf;
}

void AnalyzeProc::analyzeSpectrumByLCF(const LcfRequest &req)
{
    fit(m_build.hasLcfMethodChoice() ? qmk::LcfMethod::Lcf : qmk::LcfMethod::LcfOld, req);
}

#if QMK_HAS_LCF_METHOD_CHOICE
void AnalyzeProc::analyzeSpectrumByLCF_Old(const LcfRequest &req)
{
    fit(qmk::LcfMethod::LcfOld, req);
}
#endif

void AnalyzeProc::analyzeSpectrumByMLCF(const LcfRequest &req)
{
    fit(qmk::LcfMethod::Mlcf, req);
}

void AnalyzeProc::fit(qmk::LcfMethod method, const LcfRequest &req)
{
    // The answer goes out inside the failure handling too: an exception must not leave the event handler.
    const bool fitted = analysedWholly(
        [&] {
            LcfResult r;
            r.seq = req.seq;
            // The sample goes into arrays kept between requests.
            lcfSampleOf(req.s, m_sample);
            m_engine.run(method, m_sample, req.refs, req.sE0, req.eE0, m_outcome);
            if (m_outcome.nanQuery) // once per request: a scan must not flood the debug stream
                qCDebug(lcQmk) << "nan EeV in XafsSpectrum::doubleNormalizedPreBase";
            r.rows = m_outcome.rows;
            r.coefs = m_outcome.coefs;
            r.amounts = m_outcome.amounts;
            r.z = m_outcome.z;
            r.showInRows = !contAccess && m_outcome.hasCurve;
            r.hasCurve = m_outcome.hasCurve;
            if (r.hasCurve) {
                Spectrum curve;
                for (size_t i = 0; i < m_outcome.curveX.size(); ++i)
                    curve.addPoint(m_outcome.curveX[i], m_outcome.curveY[i]);
                r.curve = XafsSpectrum(curve, method == qmk::LcfMethod::Mlcf ? "anal-MLCF" : "anal-LCF", 1, 0,
                                       req.sElm);
            }
            emit lcfFitted(r);
            emit newZ(r.z);
            emit finished();
        },
        spectrumSubject);
    if (fitted)
        return;
    // Answered all the same, with nothing fitted, so that the next request goes out; it takes the place of
    // a result already sent.
    answerNothing([&] {
        LcfResult none;
        none.seq = req.seq;
        emit lcfFitted(none);
        emit finished();
    });
}

void AnalyzeProc::analyzeSpectrumElems0(ElemsRequest req)
{
    const bool analysed = analysedWholly(
        [&] {
            ElemsResult r;
            r.seq = req.seq;
            // The raw points go into the fit's sample arrays: the worker runs one request at a time.
            splitPoints(req.s.points, m_sample.x, m_sample.y);
            qmk::analyzeElements(m_sample.x.data(), m_sample.y.data(), int(m_sample.x.size()),
                                 req.s.useShift ? req.s.shift : 0.0, req.rows, req.mainT, req.bg, r.values);
            emit elemsAnalyzed(r);
            emit finishedAElems();
        },
        spectrumSubject);
    if (analysed)
        return;
    answerNothing([&] {
        ElemsResult none;
        none.seq = req.seq;
        emit elemsAnalyzed(none);
        emit finishedAElems();
    });
}

void AnalyzeProc::analyzeBin(const ScanRowRequest &req, qmk::LcfMethod method, const EnergyOrder &order,
                             int b, FitSlot *fitSlot, const RowOutput &out) const
{
    if (!req.spectra.hasPoints[b])
        return; // an empty spectrum: nothing to record
    out.done[b] = true;
    const BinSpectra &sp = req.spectra;
    if (req.elems) {
        // The sample's own points with no energy shift, as a single element request reads them.
        const int n = sp.energies.size();
        qmk::analyzeElements(sp.energies.constData(), sp.mu.constData() + qint64(b) * n, n, 0.0, req.el.rows,
                             req.el.mainT, req.el.bg, out.elemBins[b]);
        out.correlation[b] = qmk::elemsCorrelation(out.elemBins[b], req.el.rows);
        return;
    }
    // The bin's spectrum normalised as a single bin's request would carry it (no energy shift, the lines
    // new), straight into the fit's sample: its points and its (mu - pre) / (post - pre) curve.
    const int n = sp.energies.size();
    const double *x = sp.energies.constData();
    const double *y = sp.mu.constData() + qint64(b) * n;
    const SuggestElm &sElm = req.lcf.sElm;
    FitSlot &slot = *fitSlot;
    EdgeNormalization &e = slot.norm;
    slot.pre.reset();
    slot.post.reset();
    e.setPoints(x, y, n, order);
    e.midx = 0;
    e.dMut = 0;
    // The lines' residuals count only for the suggestion's check.
    e.run(req.fitMode, EdgeNormalization::preEndOf(sElm), EdgeNormalization::postStartOf(sElm), sElm,
          slot.pre, slot.post,
          sElm.useElm ? EdgeNormalization::Residuals::Measured : EdgeNormalization::Residuals::Skipped);
    qmk::LcfSampleArrays &s = slot.sample;
    if (!slot.rowEnergies) {
        s.x.assign(x, x + n);
        s.normX.assign(x, x + n);
        slot.rowEnergies = true;
    }
    s.y.assign(y, y + n);
    s.normY.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        s.normY[size_t(i)] = e.preBaseAt(i);
    e.applySuggestion(sElm, slot.pre, slot.post);
    s.shift = 0;
    s.dE = sp.dE[b];
    s.jump = e.dMut;
    slot.engine.run(method, slot.sample, req.lcf.refs, req.lcf.sE0, req.lcf.eE0, slot.outcome);
    slot.nanQuery = slot.nanQuery || slot.outcome.nanQuery;
    const qmk::LcfOutcome &o = slot.outcome;
    const int count = std::min(o.rows.size(), out.lcfStride);
    const qint64 at = qint64(b) * out.lcfStride;
    out.lcfCount[b] = count;
    for (int k = 0; k < count; ++k) {
        out.lcfRows[at + k] = o.rows[k];
        out.lcfCoefs[at + k] = o.coefs.value(k);
        out.lcfAmounts[at + k] = o.amounts.value(k);
        out.lcfExclusions[at + k] = o.exclusions.value(k, qmk::LcfExclusion::None);
    }
    out.lcfZ[b] = o.z;
}

void AnalyzeProc::reserve(FitSlot &slot, const FitRoom &room)
{
    slot.norm.reserve(room.points);
    slot.pre.reserveJoin();
    slot.post.reserveJoin();
    slot.engine.reserve(room.points, room.refs, room.used, room.order);
    slot.sample.reserve(room.points);
    slot.outcome.reserve(room.points, room.refs);
}

bool AnalyzeProc::fitSlotsReady(const ScanRowRequest &req, qmk::LcfMethod method, int threads)
{
    const int points = req.spectra.energies.size();
    const int refs = req.lcf.refs.size();
    const int used = qmk::lcfUsedReferences(req.lcf.refs);
    const int order = qmk::lcfOrder(method, used);
    FitRoom &room = m_room;
    // An order beyond the fixed-size code solves in a system of exactly its order.
    const bool fixedOrder = order <= qmk::LcfEngine::kMostFixedOrder;
    if (threads <= room.threads && points <= room.points && refs <= room.refs && used <= room.used &&
        order <= room.order && (fixedOrder || order == room.order))
        return true;
    const FitRoom want{std::max(threads, room.threads), std::max(points, room.points),
                       std::max(refs, room.refs), std::max(used, room.used),
                       fixedOrder ? std::max(order, room.order) : order};
    // A slot's arrays, in bytes: the normalisation's and the sample's, the references' values at every
    // point, the fit's indices and curves, the two lines' joins, the normal equations.
    const qint64 perSlot = qint64(sizeof(double)) * want.points * (15 + 2 * qint64(want.used)) +
                           qint64(sizeof(int)) * 4 * want.points +
                           2 * qint64(sizeof(QPointF)) * (VictLine::kBezierPoints + 4) +
                           qint64(sizeof(double)) * want.order * (want.order + 2);
    const QString row = QStringLiteral("row y = %1").arg(req.spectra.y);
    const bool got =
        qmk::allocateLarge({"scan fits", want.points, want.threads, row, perSlot * want.threads}, [&] {
            while (int(m_slots.size()) < want.threads)
                m_slots.push_back(std::make_unique<FitSlot>());
            for (const auto &slot : m_slots)
                reserve(*slot, want);
            return true;
        });
    // Slots that got their room before the shortage keep it; the next row measures again.
    room = got ? want : FitRoom();
    return got;
}

bool AnalyzeProc::dropsRow(quint64 seq) const
{
    const quint64 stopped = dropRowsThrough;
    if (stopped != 0 && seq <= stopped)
        return true;
    // A scan stops once its failed row reaches the GUI thread; the rows it sent meanwhile come after it.
    return m_failedRow != 0 && seq > m_failedRow && stopped < m_failedRow;
}

void AnalyzeProc::analyzeRowBins(const ScanRowRequest &req, int threads, ScanRowResult &r)
{
    const BinSpectra &sp = req.spectra;
    const int bins = sp.bins();
    r.done.fill(false, bins);
    if (req.elems) {
        r.elemBins.resize(bins);
        r.correlation.fill(0.0, bins);
    } else {
        // A fit answers with one entry per reference row at most.
        r.lcfStride = req.lcf.refs.size();
        const qint64 entries = qint64(bins) * r.lcfStride;
        r.lcfCount.fill(0, bins);
        r.lcfRows.fill(-1, int(entries));
        r.lcfCoefs.fill(0.0, int(entries));
        r.lcfAmounts.fill(0.0, int(entries));
        r.lcfExclusions.fill(qmk::LcfExclusion::None, int(entries));
        r.lcfZ.fill(std::numeric_limits<double>::quiet_NaN(), bins);
    }
    if (!sp.hasPoints.contains(true))
        return;
    const qmk::LcfMethod method = req.lcf.isMLCF ? qmk::LcfMethod::Mlcf : lcfMethod();
    if (!req.elems && !fitSlotsReady(req, method, threads)) {
        r.failed = true;
        return;
    }
    // The threads write through these, each into its own bins only.
    const RowOutput out{r.done.data(),     r.lcfStride,         r.lcfCount.data(),      r.lcfRows.data(),
                        r.lcfCoefs.data(), r.lcfAmounts.data(), r.lcfExclusions.data(), r.lcfZ.data(),
                        r.elemBins.data(), r.correlation.data()};
    for (int t = 0; t < threads && t < int(m_slots.size()); ++t) {
        m_slots[size_t(t)]->nanQuery = false;
        m_slots[size_t(t)]->rowEnergies = false;
    }
    const EnergyOrder order = EnergyOrder::of(sp.energies.constData(), sp.energies.size());
    // The bins are independent and each writes only its own results, so the row comes out the same
    // whatever the number of threads. An element row has no fit slots: its threads use none.
    WorkTeam::shared().forEachChunk(threads, bins, kBinsPerChunk, [&](int thread, int b0, int b1) {
        FitSlot *slot = req.elems ? nullptr : m_slots[size_t(thread)].get();
        for (int b = b0; b < b1; ++b)
            analyzeBin(req, method, order, b, slot, out);
    });
}

void AnalyzeProc::analyzeScanRow(ScanRowRequest req)
{
    BinSpectra &sp = req.spectra;
    const int bins = sp.bins();
    const int threads = fitThreads();
    const auto subject = [&sp] { return QStringLiteral("Scan row y = %1").arg(sp.y); };
    // Whatever a row throws, its answer's queued signals included, fails that row alone, with one line; its
    // scan stops on it.
    bool failed = false;
    const bool whole = analysedWholly(
        [&] {
            if (sp.mu.size() != qint64(bins) * sp.energies.size() || sp.hasPoints.size() != bins ||
                sp.dE.size() != bins) {
                qCWarning(lcQmk) << "Scan row of" << bins << "bins with" << sp.mu.size()
                                 << "values: nothing analysed";
                sp.hasPoints.fill(false, bins);
            } else if (dropsRow(req.seq)) {
                sp.hasPoints.fill(false, bins); // its scan no longer waits for it
            }
            ScanRowResult r;
            r.seq = req.seq;
            r.elems = req.elems;
            analyzeRowBins(req, threads, r);
            // A row without room for its fits has said so.
            failed = r.failed;
            if (!failed)
                answerRow(r, threads);
        },
        subject);
    if (whole && !failed)
        return;
    m_failedRow = req.seq;
    // It takes the place of an answer already sent, if one was.
    answerNothing([&] {
        ScanRowResult none;
        none.seq = req.seq;
        none.elems = req.elems;
        none.failed = true;
        emit rowAnalyzed(none);
        if (req.elems)
            emit finishedAElems();
        else
            emit finished();
    });
}

void AnalyzeProc::answerRow(const ScanRowResult &r, int threads)
{
    bool nanQuery = false;
    for (int t = 0; t < threads && t < int(m_slots.size()); ++t)
        nanQuery = nanQuery || m_slots[size_t(t)]->nanQuery;
    if (nanQuery) // once per row, as for one request
        qCDebug(lcQmk) << "nan EeV in XafsSpectrum::doubleNormalizedPreBase";

    emit rowAnalyzed(r);
    if (r.elems) {
        emit finishedAElems();
        return;
    }
    // The fit-quality field shows the row's last fit.
    for (int b = r.done.size() - 1; b >= 0; --b) {
        if (r.done[b]) {
            emit newZ(r.lcfZ[b]);
            break;
        }
    }
    emit finished();
}

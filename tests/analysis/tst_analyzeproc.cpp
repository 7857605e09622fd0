#include "analysis/analyzeproc.h"

#include "builds/thisbuild.h"
#include "tests/analysis/synthspectra.h"
#include "tests/support/failingnew.h"
#include "tests/support/testsupport.h"

#include "core/cores.h"
#include "core/diagnostics.h"
#include "core/memory.h"

#include <QSignalSpy>
#include <QThread>

#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

using namespace qmk;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QMK_TEST_COUNTS_ALLOCATIONS 1
// The sanitizers' run-time calls these on every allocation and release, in any thread.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *));
#endif

namespace {

#ifdef QMK_TEST_COUNTS_ALLOCATIONS
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void countAllocation(const volatile void *, size_t)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void ignoreFree(const volatile void *) {}

// The allocations made in every thread of the process while work runs.
long allocationsDuring(const std::function<void()> &work)
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree) != 0;
    Q_UNUSED(hooked);
    g_allocations = 0;
    g_counting = true;
    work();
    g_counting = false;
    return g_allocations;
}
#endif

using namespace synth;

// A spectrum whose normalised curves are set by hand to their exact values, on a raw axis moved by
// `axis` eV and read with the shift `shift` in force.
XafsSpectrum exactSpectrum(const QVector<std::pair<double, Ref>> &parts, double axis = 0, double shift = 0,
                           double from = 8920, double to = 9080, double step = 1)
{
    XafsSpectrum s;
    double jump = 0;
    for (const auto &p : parts)
        jump += p.first * p.second.jump;
    for (double e = from; e <= to + 1e-9; e += step) {
        double mu = 0, norm = 0;
        for (const auto &p : parts) {
            mu += p.first * p.second.mu(e);
            norm += p.first * p.second.jump * stepAt(e, p.second.e0) / jump;
        }
        s.addPoint(e + axis, mu);
        s.dNormPreBaseCurve.addPoint(e + axis - shift, norm);
        s.dNormPostBaseCurve.addPoint(e + axis - shift, norm - 1);
    }
    s.useShift = shift != 0;
    s.shift = shift;
    s.dMut = jump;
    return s;
}

LcfRefSnapshot refSnapshot(int row, const Ref &r, bool used = true)
{
    LcfRefSnapshot s;
    s.row = row;
    s.used = used;
    s.curves = lcfCurvesOf(exactSpectrum({{1.0, r}}, 0, 0, 8900, 9100), 0);
    return s;
}

LcfRequest mixtureRequest(double w, bool mlcf = false)
{
    LcfRequest req;
    req.s = exactSpectrum({{w, kA}, {1 - w, kB}});
    req.refs = {refSnapshot(0, kA), refSnapshot(1, kB, false), refSnapshot(2, kB)};
    req.isMLCF = mlcf;
    return req;
}

// Sends requests from the test's thread as the analysis panel does: queued signals.
class Sender : public QObject {
    Q_OBJECT
signals:
    void lcf(LcfRequest req);
    void elems(ElemsRequest req);
    void old(bool f);
};

// A worker on its own thread, as the analysis panel runs it; shut down as the panel does.
struct WorkerThread {
    QThread thread;
    AnalyzeProc *worker = new AnalyzeProc;
    WorkerThread()
    {
        worker->moveToThread(&thread);
        thread.start();
    }
    ~WorkerThread()
    {
        thread.quit();
        thread.wait();
        delete worker;
    }
};

} // namespace

class TestAnalyzeProc : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void fitsOnItsThread();
    void slotsOfTheBuild_data();
    void slotsOfTheBuild();
    void dispatch_data();
    void dispatch();
    void continuousModeKeepsRows();
    void everyRequestCompletes_data();
    void everyRequestCompletes();
    void nanEnergyLoggedOnce();
    void aRequestWithoutMemoryIsAnsweredEmpty_data();
    void aRequestWithoutMemoryIsAnsweredEmpty();
    void normalisedMixture_data();
    void normalisedMixture();
    void elementsOnItsThread();
    void scanRowAsSingleRequests_data();
    void scanRowAsSingleRequests();
    void rowsOfAStoppedScanAreAnsweredEmpty();
    void binsAllocateNothing_data();
    void binsAllocateNothing();
    void aRowWithoutRoomForItsFitsFails();
    void everyRequestIsAnsweredWhateverAllocationFails_data();
    void everyRequestIsAnsweredWhateverAllocationFails();
    void fitThreadsFollowAffinity_data();
    void fitThreadsFollowAffinity();
};

void TestAnalyzeProc::fitsOnItsThread()
{
    WorkerThread wt;
    AnalyzeProc *worker = wt.worker;
    Sender sender;
    connect(&sender, &Sender::lcf, worker, &AnalyzeProc::analyzeSpectrum0);

    // The fields are up to date in this thread when finished() is handled here.
    QVector<double> coefsAtFinish;
    QString curveName;
    int finishedHere = 0;
    connect(worker, &AnalyzeProc::lcfFitted, this, [&](const LcfResult &r) { curveName = r.curve.name; });
    connect(worker, &AnalyzeProc::finished, this, [&] {
        coefsAtFinish = worker->coefs;
        ++finishedHere;
    });
    QSignalSpy newZ(worker, &AnalyzeProc::newZ);

    LcfRequest req = mixtureRequest(0.3);
    req.seq = 7;
    QSignalSpy results(worker, &AnalyzeProc::lcfFitted);
    emit sender.lcf(req);
    QTRY_COMPARE_WITH_TIMEOUT(finishedHere, 1, 60000);
    QCOMPARE(results.count(), 1);
    const LcfResult r = results.at(0).at(0).value<LcfResult>();
    QCOMPARE(r.seq, quint64(7));
    QCOMPARE(r.rows, (QVector<int>{0, 2})); // row 1 is not used
    QCOMPARE(worker->lcfRows, r.rows);
    QCOMPARE(coefsAtFinish, r.coefs);
    QVERIFY(std::fabs(r.coefs[0] - fractionA(0.3)) < 1e-9);
    QVERIFY(std::fabs(r.amounts[1] - 0.7 * kB.jump) < 1e-9);
    QCOMPARE(worker->amounts, r.amounts);
    QCOMPARE(worker->z, r.z);
    QCOMPARE(newZ.count(), 1);
    QVERIFY(r.showInRows && r.hasCurve);
    QCOMPARE(curveName, QString("anal-LCF"));
    QVERIFY(r.curve.points.size() > 100);
}

// The builds with one LCF method have no switch to the earlier LCF and no slot of their own for it.
void TestAnalyzeProc::slotsOfTheBuild_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("everyBuild"); // else only where the build has the choice of LCF method
    QTest::newRow("setLcfOld") << "setLcfOld(bool)" << false;
    QTest::newRow("analyzeSpectrumByLCF_Old") << "analyzeSpectrumByLCF_Old(LcfRequest)" << false;
    QTest::newRow("analyzeSpectrumByLCF") << "analyzeSpectrumByLCF(LcfRequest)" << true;
    QTest::newRow("analyzeSpectrumByMLCF") << "analyzeSpectrumByMLCF(LcfRequest)" << true;
    QTest::newRow("analyzeSpectrum0") << "analyzeSpectrum0(LcfRequest)" << true;
}

void TestAnalyzeProc::slotsOfTheBuild()
{
    QFETCH(QString, slot);
    QFETCH(bool, everyBuild);
    const int index = AnalyzeProc::staticMetaObject.indexOfSlot(slot.toLatin1().constData());
    QCOMPARE(index >= 0, everyBuild || qmk::thisBuild().hasLcfMethodChoice());
}

void TestAnalyzeProc::dispatch_data()
{
    QTest::addColumn<bool>("mlcf");
    QTest::addColumn<bool>("old");
    QTest::addColumn<QString>("curveName"); // empty: the fit ended by the jump rule
    // Each build's test runs the rows of its own build.
    const auto row = [](const char *name, int date, bool mlcf, bool old, const QString &curve) {
        if (date == qmk::thisBuild().date)
            QTest::newRow(name) << mlcf << old << curve;
    };
    row("LCF", Build::kCurrentDate, false, false, "");
    row("LCF as old", Build::kCurrentDate, false, true, "anal-LCF");
    row("MLCF", Build::kCurrentDate, true, false, "anal-MLCF");
    row("MLCF, old flag set", Build::kCurrentDate, true, true, "anal-MLCF");
    row("1017 LCF", 20231017, false, false, "");
    row("1010 single LCF", 20231010, false, false, "anal-LCF");
    row("1010 MLCF", 20231010, true, false, "anal-MLCF");
    row("1005 single LCF", 20231005, false, false, "anal-LCF");
}

void TestAnalyzeProc::dispatch()
{
    QFETCH(bool, mlcf);
    QFETCH(bool, old);
    QFETCH(QString, curveName);
    AnalyzeProc worker;
    // Only the builds with the choice of LCF method have the switch (and rows that set it).
#if QMK_HAS_LCF_METHOD_CHOICE
    qmk::test::DebugCapture debug;
    worker.setLcfOld(old);
    QVERIFY(debug.contains(old ? "lcf old flg true" : "lcf old flg false"));
#endif

    // A sample without edge jump tells the LCF methods apart.
    LcfRequest req = mixtureRequest(0.3, mlcf);
    req.s.dMut = -0.1;
    QSignalSpy results(&worker, &AnalyzeProc::lcfFitted);
    QSignalSpy finished(&worker, &AnalyzeProc::finished);
    worker.analyzeSpectrum0(req);
    QCOMPARE(finished.count(), 1);
    const LcfResult r = results.at(0).at(0).value<LcfResult>();
    QCOMPARE(r.hasCurve, !curveName.isEmpty());
    if (curveName.isEmpty()) {
        QCOMPARE(r.rows, (QVector<int>{0, 1, 2}));
        QCOMPARE(r.coefs, (QVector<double>{0, 0, 0}));
        QVERIFY(std::isnan(r.z));
        QVERIFY(!r.showInRows);
    } else {
        QCOMPARE(r.curve.name, curveName);
        QCOMPARE(r.rows, (QVector<int>{0, 2}));
        QVERIFY(std::fabs(r.coefs[0] - fractionA(0.3)) < 1e-9);
        if (!mlcf)
            QCOMPARE(r.amounts, (QVector<double>{0, 0}));
    }
    // Called by name, the LCF slot of a build with one LCF method is the earlier LCF as well.
    if (!mlcf && !old) {
        worker.analyzeSpectrumByLCF(req);
        QCOMPARE(results.count(), 2);
        QCOMPARE(results.at(1).at(0).value<LcfResult>().hasCurve, !curveName.isEmpty());
    }
}

void TestAnalyzeProc::continuousModeKeepsRows()
{
    AnalyzeProc worker;
    QSignalSpy results(&worker, &AnalyzeProc::lcfFitted);
    worker.contAccess = true;
    worker.analyzeSpectrum0(mixtureRequest(0.7));
    worker.setContAccess(false);
    worker.analyzeSpectrum0(mixtureRequest(0.7));
    QCOMPARE(results.count(), 2);
    const LcfResult inScan = results.at(0).at(0).value<LcfResult>();
    const LcfResult single = results.at(1).at(0).value<LcfResult>();
    QVERIFY(!inScan.showInRows);
    QVERIFY(single.showInRows);
    // Both use the coefficients of their own request.
    QCOMPARE(inScan.coefs, single.coefs);
    QCOMPARE(inScan.curve.points, single.curve.points);
}

void TestAnalyzeProc::everyRequestCompletes_data()
{
    QTest::addColumn<bool>("mlcf");
    QTest::addColumn<int>("kind"); // 0 empty sample, 1 one reference row, 2 no used row
    QTest::newRow("empty LCF") << false << 0;
    QTest::newRow("empty MLCF") << true << 0;
    QTest::newRow("one row") << false << 1;
    QTest::newRow("no used row") << false << 2;
    QTest::newRow("no used row MLCF") << true << 2;
}

void TestAnalyzeProc::everyRequestCompletes()
{
    QFETCH(bool, mlcf);
    QFETCH(int, kind);
    AnalyzeProc worker;
    worker.analyzeSpectrum0(mixtureRequest(0.5)); // a good fit first: its z must not survive
    QVERIFY(std::isfinite(worker.z));

    LcfRequest req = mixtureRequest(0.5, mlcf);
    if (kind == 0)
        req.s = XafsSpectrum();
    if (kind == 1)
        req.refs.resize(1);
    if (kind == 2) {
        for (LcfRefSnapshot &r : req.refs)
            r.used = false;
    }
    QSignalSpy finished(&worker, &AnalyzeProc::finished);
    QSignalSpy newZ(&worker, &AnalyzeProc::newZ);
    worker.analyzeSpectrum0(req);
    QCOMPARE(finished.count(), 1);
    QVERIFY(std::isnan(worker.z));
    QCOMPARE(newZ.count(), 1);
    QVERIFY(std::isnan(newZ.at(0).at(0).toDouble()));
    for (double c : worker.coefs)
        QCOMPARE(c, 0.0);
    QCOMPARE(worker.coefs.size(), worker.lcfRows.size());
}

void TestAnalyzeProc::nanEnergyLoggedOnce()
{
    AnalyzeProc worker;
    LcfRequest req = mixtureRequest(0.5);
    req.refs[0].shift = std::numeric_limits<double>::quiet_NaN();
    qmk::test::DebugCapture debug;
    QSignalSpy finished(&worker, &AnalyzeProc::finished);
    worker.analyzeSpectrum0(req);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(debug.lines().count("nan EeV in XafsSpectrum::doubleNormalizedPreBase"), 1);
}

void TestAnalyzeProc::normalisedMixture_data()
{
    QTest::addColumn<double>("w");
    QTest::addColumn<bool>("mlcf");
    for (double w : {0.0, 0.3, 0.7, 1.0}) {
        QTest::addRow("LCF w=%g", w) << w << false;
        QTest::addRow("MLCF w=%g", w) << w << true;
    }
}

// The whole road: references and sample normalised by the spectrum model itself.
void TestAnalyzeProc::normalisedMixture()
{
    QFETCH(double, w);
    QFETCH(bool, mlcf);
    auto normalised = [](const QVector<std::pair<double, Ref>> &parts, double from, double to) {
        Spectrum raw;
        for (double e = from; e <= to; e += 1) {
            double mu = 0;
            for (const auto &p : parts)
                mu += p.first * p.second.mu(e);
            raw.addPoint(e, mu);
        }
        return XafsSpectrum(raw, "mixture", 1, 0, SuggestElm());
    };
    LcfRequest req;
    req.s = normalised({{w, kA}, {1 - w, kB}}, 8850, 9150);
    for (int k = 0; k < 2; ++k) {
        LcfRefSnapshot s;
        s.row = k;
        s.used = true;
        s.curves = lcfCurvesOf(normalised({{1.0, k == 0 ? kA : kB}}, 8800, 9200), 0);
        req.refs.append(s);
    }
    req.isMLCF = mlcf;
    AnalyzeProc worker;
    worker.analyzeSpectrum0(req);
    QCOMPARE(worker.coefs.size(), 2);
    QVERIFY2(std::fabs(worker.coefs[0] - fractionA(w)) < 1e-9, qPrintable(QString::number(worker.coefs[0])));
    QVERIFY(std::fabs(worker.coefs[0] + worker.coefs[1] - 1) < 1e-9);
    QVERIFY(std::fabs(worker.amounts[0] - w * kA.jump) < 1e-9);
    QVERIFY(std::fabs(worker.amounts[1] - (1 - w) * kB.jump) < 1e-9);
}

void TestAnalyzeProc::elementsOnItsThread()
{
    WorkerThread wt;
    AnalyzeProc *worker = wt.worker;
    Sender sender;
    connect(&sender, &Sender::elems, worker, &AnalyzeProc::analyzeSpectrumElems0);
    int finishedHere = 0;
    connect(worker, &AnalyzeProc::finishedAElems, this, [&] { ++finishedHere; });

    ElemsRequest req;
    req.seq = 3;
    for (double x = 0; x <= 4; x += 1)
        req.s.addPoint(x, x >= 2 ? 1 : 0);
    ElemRowSettings row;
    row.row = 5;
    row.e0 = 2;
    row.dE = 2;
    row.roiStart = 2;
    row.roiEnd = 4;
    req.rows = {row};
    req.mainT = 0;
    emit sender.elems(req);
    QTRY_COMPARE_WITH_TIMEOUT(finishedHere, 1, 60000);
    QCOMPARE(worker->elemRows, QVector<int>{5});
    QCOMPARE(worker->dMut0, QVector<double>{1});
    QCOMPARE(worker->edgeShift, QVector<double>{-0.5});
    QCOMPARE(worker->roi, QVector<double>{1});
    QCOMPARE(worker->dMutN, QVector<double>{1});

    // No rows at all, and no main target: still completed.
    req.rows.clear();
    req.mainT = -1;
    emit sender.elems(req);
    QTRY_COMPARE_WITH_TIMEOUT(finishedHere, 2, 60000);
    QVERIFY(worker->dMut0.isEmpty());
}

namespace {

// A scan row of 37 bins of mixtures on a 2 eV grid, with an energy correction of its own for each bin;
// bins 3 and 20 lie outside the image (no points).
ScanRowRequest mixtureRow(bool elems, bool mlcf)
{
    ScanRowRequest req;
    req.seq = 11;
    req.elems = elems;
    BinSpectra &sp = req.spectra;
    const int bins = 37;
    for (int i = 0; i <= 100; ++i)
        sp.energies.append(8900 + 2.0 * i);
    for (int b = 0; b < bins; ++b) {
        sp.xs.append(b);
        sp.hasPoints.append(b != 3 && b != 20);
        sp.dE.append(0.25 * (b % 5) - 0.5);
        const double w = 0.02 + 0.025 * b;
        for (double e : sp.energies)
            sp.mu.append(w * kA.mu(e) + (1 - w) * kB.mu(e));
    }
    req.lcf.refs = {refSnapshot(0, kA), refSnapshot(1, kB, false), refSnapshot(2, kB)};
    req.lcf.isMLCF = mlcf;
    req.lcf.sE0 = 8950;
    req.lcf.eE0 = 9080;
    qmk::ElemRowSettings cu;
    cu.row = 0;
    cu.e0 = 9001;
    cu.corUse = true;
    qmk::ElemRowSettings flat = cu;
    flat.row = 1;
    flat.e0 = 8940;
    flat.stdRatio = 0.5;
    req.el.rows = {cu, flat};
    req.el.mainT = 0;
    return req;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Every bin of a scan row comes out as the single request of its spectrum would, bit for bit, with one
// fit thread or many; bins without points have no result.
void TestAnalyzeProc::scanRowAsSingleRequests_data()
{
    QTest::addColumn<bool>("elems");
    QTest::addColumn<bool>("mlcf");
    QTest::addColumn<int>("threads");
    QTest::newRow("LCF, one thread") << false << false << 1;
    QTest::newRow("LCF, eight threads") << false << false << 8;
    QTest::newRow("MLCF, three threads") << false << true << 3;
    QTest::newRow("elements, one thread") << true << false << 1;
    QTest::newRow("elements, eight threads") << true << false << 8;
}

void TestAnalyzeProc::scanRowAsSingleRequests()
{
    QFETCH(bool, elems);
    QFETCH(bool, mlcf);
    QFETCH(int, threads);
    AnalyzeProc worker;
    worker.setFitThreads(threads);
    QCOMPARE(worker.fitThreads(), threads);
    worker.contAccess = true;
    const ScanRowRequest req = mixtureRow(elems, mlcf);
    QSignalSpy rows(&worker, &AnalyzeProc::rowAnalyzed);
    QSignalSpy lcfDone(&worker, &AnalyzeProc::finished);
    QSignalSpy elemsDone(&worker, &AnalyzeProc::finishedAElems);
    worker.analyzeScanRow(req);
    QCOMPARE(rows.count(), 1);
    QCOMPARE(lcfDone.count(), elems ? 0 : 1);
    QCOMPARE(elemsDone.count(), elems ? 1 : 0);
    const ScanRowResult r = rows.at(0).at(0).value<ScanRowResult>();
    QCOMPARE(r.seq, quint64(11));
    QCOMPARE(r.elems, elems);
    QCOMPARE(r.done.size(), req.spectra.bins());

    QSignalSpy singles(&worker, &AnalyzeProc::lcfFitted);
    QSignalSpy elemSingles(&worker, &AnalyzeProc::elemsAnalyzed);
    for (int b = 0; b < req.spectra.bins(); ++b) {
        QCOMPARE(r.done[b], req.spectra.hasPoints[b]);
        if (!r.done[b])
            continue;
        const XafsSpectrum s(req.spectra.spectrum(b), "Body-AaP", req.fitMode, req.spectra.dE[b],
                             req.lcf.sElm);
        if (elems) {
            ElemsRequest one = req.el;
            one.s = s;
            worker.analyzeSpectrumElems0(one);
            const ElemsResult e = elemSingles.takeLast().at(0).value<ElemsResult>();
            QCOMPARE(r.elemBins[b].dMut0, e.values.dMut0);
            QCOMPARE(r.elemBins[b].dMutN, e.values.dMutN);
            QCOMPARE(r.elemBins[b].nroi, e.values.nroi);
            QCOMPARE(r.elemBins[b].rows, e.values.rows);
            QVERIFY(sameBits(r.correlation[b], qmk::elemsCorrelation(e.values, req.el.rows)));
            QVERIFY(r.correlation[b] > 0 && r.correlation[b] < 1);
            continue;
        }
        LcfRequest one = req.lcf;
        one.s = s;
        worker.analyzeSpectrum0(one);
        const LcfResult l = singles.takeLast().at(0).value<LcfResult>();
        const LcfBinResult bin = r.lcfBin(b);
        QCOMPARE(QVector<int>(bin.rows, bin.rows + bin.count), l.rows);
        QCOMPARE(QVector<double>(bin.coefs, bin.coefs + bin.count), l.coefs);
        QCOMPARE(QVector<double>(bin.amounts, bin.amounts + bin.count), l.amounts);
        QVERIFY(sameBits(bin.z, l.z));
    }
    if (!elems && !mlcf)
        QVERIFY(std::fabs(r.lcfBin(12).coefs[0] - fractionA(0.32)) < 2e-3); // dE 0 there
}

// Rows still queued when their scan stops are answered at once, with no bin analysed; a later scan's
// rows are analysed.
void TestAnalyzeProc::rowsOfAStoppedScanAreAnsweredEmpty()
{
    AnalyzeProc worker;
    worker.contAccess = true;
    worker.dropRowsThrough = 11;
    QSignalSpy rows(&worker, &AnalyzeProc::rowAnalyzed);
    QSignalSpy lcfDone(&worker, &AnalyzeProc::finished);
    ScanRowRequest req = mixtureRow(false, false);
    worker.analyzeScanRow(req);
    req.seq = 12;
    worker.analyzeScanRow(req);
    QCOMPARE(rows.count(), 2);
    QCOMPARE(lcfDone.count(), 2);
    const ScanRowResult dropped = rows.at(0).at(0).value<ScanRowResult>();
    const ScanRowResult later = rows.at(1).at(0).value<ScanRowResult>();
    QCOMPARE(dropped.seq, quint64(11));
    QCOMPARE(dropped.done, QVector<bool>(req.spectra.bins(), false));
    QCOMPARE(later.seq, quint64(12));
    QCOMPARE(later.done, req.spectra.hasPoints);
}

// A single request whose memory runs out is said in one line and answered with nothing analysed and its
// completion, so that the next request goes out; the next one is analysed.
void TestAnalyzeProc::aRequestWithoutMemoryIsAnsweredEmpty_data()
{
    QTest::addColumn<bool>("elems");
    QTest::newRow("LCF") << false;
    QTest::newRow("elements") << true;
}

void TestAnalyzeProc::aRequestWithoutMemoryIsAnsweredEmpty()
{
    QFETCH(bool, elems);
    AnalyzeProc worker; // a new one: its first request allocates its arrays
    QSignalSpy lcf(&worker, &AnalyzeProc::lcfFitted);
    QSignalSpy el(&worker, &AnalyzeProc::elemsAnalyzed);
    QSignalSpy done(&worker, elems ? &AnalyzeProc::finishedAElems : &AnalyzeProc::finished);
    QSignalSpy newZ(&worker, &AnalyzeProc::newZ);
    LcfRequest fit = mixtureRequest(0.3);
    ElemsRequest el0 = mixtureRow(true, false).el;
    el0.s = fit.s;
    qmk::test::DebugCapture cap;
    for (int round = 0; round < 2; ++round) {
        fit.seq = el0.seq = quint64(round + 1);
        qmk::test::failNextNewInThisThread(round == 0);
        if (elems)
            worker.analyzeSpectrumElems0(el0);
        else
            worker.analyzeSpectrum0(fit);
        qmk::test::failNextNewInThisThread(false);
    }
    QCOMPARE(cap.lines(), QStringList{"Spectrum not analysed: out of memory"});
    QCOMPARE(done.count(), 2);
    if (elems) {
        QCOMPARE(el.count(), 2);
        QVERIFY(el.at(0).at(0).value<ElemsResult>().values.dMut0.isEmpty());
        QCOMPARE(el.at(1).at(0).value<ElemsResult>().values.dMut0.size(), 2);
        return;
    }
    QCOMPARE(lcf.count(), 2);
    const LcfResult none = lcf.at(0).at(0).value<LcfResult>();
    QCOMPARE(none.seq, quint64(1));
    QVERIFY(none.rows.isEmpty() && !none.hasCurve && !none.showInRows);
    QCOMPARE(lcf.at(1).at(0).value<LcfResult>().rows, (QVector<int>{0, 2}));
    QCOMPARE(newZ.count(), 1);
}

// Once the worker has the buffers of a row's size, its bins' normalisations and fits allocate nothing: a
// row whose every bin is fitted takes as many allocations as the same row with one bin to fit.
void TestAnalyzeProc::binsAllocateNothing_data()
{
    QTest::addColumn<bool>("mlcf");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("refs");
    QTest::addColumn<bool>("suggestion");
    QTest::newRow("LCF, one thread") << false << 1 << 3 << false;
    QTest::newRow("LCF, eight threads") << false << 8 << 3 << false;
    QTest::newRow("MLCF, three threads") << true << 3 << 3 << false;
    QTest::newRow("LCF, eight references") << false << 4 << 8 << false;
    QTest::newRow("MLCF, five references") << true << 4 << 5 << false;
    QTest::newRow("LCF, with the edge suggestion") << false << 4 << 3 << true;
}

void TestAnalyzeProc::binsAllocateNothing()
{
#ifndef QMK_TEST_COUNTS_ALLOCATIONS
    QSKIP("allocations are counted under a sanitizer's run-time only");
#else
    QFETCH(bool, mlcf);
    QFETCH(int, threads);
    QFETCH(int, refs);
    QFETCH(bool, suggestion);
    AnalyzeProc worker;
    worker.setFitThreads(threads);
    worker.contAccess = true;
    ScanRowRequest every = mixtureRow(false, mlcf);
    every.lcf.refs.clear();
    for (int k = 0; k < refs; ++k)
        every.lcf.refs.append(refSnapshot(k, k % 2 ? kB : kA));
    every.lcf.sElm.useElm = suggestion;
    every.lcf.sElm.edgeEV = 9000;
    every.spectra.hasPoints.fill(true);
    ScanRowRequest one = every;
    one.spectra.hasPoints.fill(false);
    one.spectra.hasPoints[12] = true;
    worker.analyzeScanRow(every);
    const long forOne = allocationsDuring([&] { worker.analyzeScanRow(one); });
    const long forEvery = allocationsDuring([&] { worker.analyzeScanRow(every); });
    QCOMPARE(forEvery, forOne);
#endif
}

// A row whose fits find no memory is answered as failed, with one line that names it and no bin fitted;
// the rows its scan sent after it are answered without a fit and without a line until the scan has
// stopped, and a later scan's rows are fitted.
void TestAnalyzeProc::aRowWithoutRoomForItsFitsFails()
{
    AnalyzeProc worker;
    worker.setFitThreads(3);
    worker.contAccess = true;
    QSignalSpy rows(&worker, &AnalyzeProc::rowAnalyzed);
    QSignalSpy lcfDone(&worker, &AnalyzeProc::finished);
    QSignalSpy newZ(&worker, &AnalyzeProc::newZ);
    ScanRowRequest req = mixtureRow(false, false);
    req.spectra.y = 5;
    qmk::test::DebugCapture cap;
    qmk::failLargeAllocationForTests(1);
    worker.analyzeScanRow(req);
    qmk::failLargeAllocationForTests(0);
    QCOMPARE(cap.lines(),
             QStringList{QStringLiteral("Out of memory for scan fits 101 3 \"row y = 5\" %1 bytes")
                             .arg(cap.lines().value(0).section(' ', -2, -2))});
    req.seq = 12;
    worker.analyzeScanRow(req);
    worker.dropRowsThrough = 12;
    req.seq = 13;
    worker.analyzeScanRow(req);
    QCOMPARE(cap.lines().size(), 1);
    QCOMPARE(rows.count(), 3);
    QCOMPARE(lcfDone.count(), 3);
    QCOMPARE(newZ.count(), 1);
    const ScanRowResult failed = rows.at(0).at(0).value<ScanRowResult>();
    const ScanRowResult dropped = rows.at(1).at(0).value<ScanRowResult>();
    const ScanRowResult later = rows.at(2).at(0).value<ScanRowResult>();
    QCOMPARE(failed.seq, quint64(11));
    QVERIFY(failed.failed);
    QVERIFY(!failed.done.contains(true));
    QVERIFY(!dropped.failed);
    QCOMPARE(dropped.done, QVector<bool>(req.spectra.bins(), false));
    QVERIFY(!later.failed);
    QCOMPARE(later.done, req.spectra.hasPoints);
}

// The worker's fit threads follow the CPUs the process may run on (taskset, a container's CPU set), not
// the cores of the machine.
// Each allocation a request makes in the worker's thread, one after the other, finds no memory: the
// sample's arrays, the fit threads' room, the row's result lists, the fit curve and the signals that answer
// it (the answer and the completion are queued signals in the program, which allocate their events and the
// copies of their arguments; here the spies allocate as they record). No exception leaves the worker: the
// request is answered and completed once, and where the shortage cost its result it is answered with
// nothing analysed (a row as failed, which stops its scan), said in one counted line. A shortage that
// found the answer sent already replaces it.
void TestAnalyzeProc::everyRequestIsAnsweredWhateverAllocationFails_data()
{
    QTest::addColumn<bool>("row");
    QTest::addColumn<bool>("elems");
    QTest::newRow("LCF request") << false << false;
    QTest::newRow("element request") << false << true;
    QTest::newRow("LCF scan row") << true << false;
    QTest::newRow("element scan row") << true << true;
}

void TestAnalyzeProc::everyRequestIsAnsweredWhateverAllocationFails()
{
    QFETCH(bool, row);
    QFETCH(bool, elems);
    ScanRowRequest rowReq = mixtureRow(elems, false);
    LcfRequest fit = mixtureRequest(0.3);
    ElemsRequest el = rowReq.el;
    el.s = fit.s;
    fit.seq = el.seq = rowReq.seq;
    bool reached = false;
    for (int nth = 1; !reached; ++nth) {
        const QByteArray at = "allocation " + QByteArray::number(nth);
        AnalyzeProc worker;      // a new one: its first request takes its arrays
        worker.setFitThreads(1); // every allocation in this thread
        worker.contAccess = row;
        QSignalSpy answers(&worker, row     ? SIGNAL(rowAnalyzed(ScanRowResult))
                                    : elems ? SIGNAL(elemsAnalyzed(ElemsResult))
                                            : SIGNAL(lcfFitted(LcfResult)));
        QSignalSpy done(&worker, elems ? &AnalyzeProc::finishedAElems : &AnalyzeProc::finished);
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        qmk::test::failAllocationsInThisThread(nth);
        if (row)
            worker.analyzeScanRow(rowReq);
        else if (elems)
            worker.analyzeSpectrumElems0(el);
        else
            worker.analyzeSpectrum0(fit);
        reached = qmk::test::allocationFailuresPending();
        qmk::test::failAllocationsInThisThread(0);
        QVERIFY2(done.count() == 1, at.constData());
        QVERIFY2(!answers.isEmpty(), at.constData());
        const QVariant last = answers.last().at(0);
        bool analysed = false;
        if (row) {
            const ScanRowResult r = last.value<ScanRowResult>();
            QCOMPARE(r.seq, rowReq.seq);
            analysed = !r.failed && r.done == rowReq.spectra.hasPoints;
        } else if (elems) {
            const ElemsResult r = last.value<ElemsResult>();
            QCOMPARE(r.seq, el.seq);
            analysed = r.values.dMut0.size() == 2;
        } else {
            const LcfResult r = last.value<LcfResult>();
            QCOMPARE(r.seq, fit.seq);
            analysed = r.hasCurve && r.rows == QVector<int>{0, 2};
        }
        QVERIFY2(analysed == reached, at.constData());
        QVERIFY2(qmk::errorLineCount() - errorsBefore == (reached ? 0 : 1),
                 (at + ": " + cap.lines().join(" | ").toUtf8()).constData());
    }
}

void TestAnalyzeProc::fitThreadsFollowAffinity_data()
{
    QTest::addColumn<int>("cpus");
    QTest::addColumn<int>("threads"); // the window's thread keeps a CPU of its own from 3 on
    QTest::newRow("one CPU") << 1 << 1;
    QTest::newRow("two CPUs") << 2 << 2;
    QTest::newRow("four CPUs") << 4 << 3;
}

void TestAnalyzeProc::fitThreadsFollowAffinity()
{
    QFETCH(int, cpus);
    QFETCH(int, threads);
    cpu_set_t all;
    QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < cpus)
        QSKIP("fewer CPUs than the row asks for");
    cpu_set_t few;
    CPU_ZERO(&few);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cpus; ++c) {
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &few);
            ++taken;
        }
    }
    QCOMPARE(sched_setaffinity(0, sizeof few, &few), 0);
    const int counted = qmk::availableCores();
    const int fitThreads = AnalyzeProc().fitThreads();
    QCOMPARE(sched_setaffinity(0, sizeof all, &all), 0);
    QCOMPARE(counted, cpus);
    QCOMPARE(fitThreads, threads);
    QCOMPARE(qmk::availableCores(), CPU_COUNT(&all));
}

QMK_TEST_GUILESS_MAIN(TestAnalyzeProc)
#include "tst_analyzeproc.moc"

#pragma once

#include "analysis/fitrequests.h"
#include "builds/thisbuild.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

// The fitting worker: fits one sample spectrum against reference curves (LCF, the earlier LCF, MLCF) or
// measures its edge jump element by element. It lives in the analysis thread and answers every request
// with a result by value and then its completion signal, whatever the input.
class AnalyzeProc : public QObject {
    Q_OBJECT
public:
    // A build without the choice of LCF method fits every LCF request the earlier way.
    AnalyzeProc();
    ~AnalyzeProc() override;

    // Continuous mode, set by the GUI thread for the length of a 2-D scan: results are not shown in the rows.
    std::atomic<bool> contAccess{false};
    // Scan rows numbered up to this belong to a scan that has stopped: they are answered without a bin
    // analysed. Set by the GUI thread.
    std::atomic<quint64> dropRowsThrough{0};

    // Results of the last request. They are written in the thread that created the worker, when its
    // result signal arrives there, and so before that thread sees finished() or finishedAElems(): the GUI
    // thread reads them after a completion without racing the next fit.
    double z = 0;
    QVector<int> lcfRows; // the panel row of each entry of coefs and amounts
    QVector<double> coefs;
    QVector<double> amounts;
    QVector<int> elemRows; // the panel row of each entry of the element lists
    QVector<double> dMut0, dMutN, mutPlus, mutMinus, edgeShift, roi, nroi;
#if QMK_HAS_LCF_METHOD_CHOICE
    // LCF requests use the earlier LCF; written by setLcfOld in the worker's thread. The builds with one
    // LCF method have no such switch.
    bool lcfOld = false;
#endif

    // Threads that fit the bins of a scan row (the worker's own thread is one of them); at least 1. Safe
    // to call from any thread between rows.
    void setFitThreads(int n);
    int fitThreads() const;
    // The fit threads the worker starts with on `cores` CPUs: one fewer from 3 CPUs on, since the window's
    // thread records rows and builds their spectra throughout a scan, and a fit thread more than the
    // cores would keep it waiting for one.
    static int fitThreadsFor(int cores);

signals:
    void lcfFitted(LcfResult r);       // before finished()
    void rowAnalyzed(ScanRowResult r); // before finished() (LCF rows) or finishedAElems() (element rows)
    void elemsAnalyzed(ElemsResult r); // before finishedAElems()
    void newZ(double z);
    void finished();
    void finishedAElems();

public slots:
    void setContAccess(bool f);
#if QMK_HAS_LCF_METHOD_CHOICE
    void setLcfOld(bool f);
#endif
    void analyzeSpectrum0(LcfRequest req);
    void analyzeSpectrumByLCF(const LcfRequest &req);
#if QMK_HAS_LCF_METHOD_CHOICE
    void analyzeSpectrumByLCF_Old(const LcfRequest &req);
#endif
    void analyzeSpectrumByMLCF(const LcfRequest &req);
    void analyzeSpectrumElems0(ElemsRequest req);
    // Every bin of a scan row: normalised and fitted (LCF, without the fit curve, which a scan does not
    // show) or analysed element by element, the bins shared among the fit threads.
    void analyzeScanRow(ScanRowRequest req);

private:
    // The work arrays of one fitting thread, kept between rows.
    struct FitSlot {
        EdgeNormalization norm; // the bin's normalisation, on the row's own arrays
        VictLine pre, post;     // its base lines
        qmk::LcfEngine engine;
        qmk::LcfSampleArrays sample;
        qmk::LcfOutcome outcome;
        bool nanQuery = false;
        bool rowEnergies = false; // the sample's x and normX hold the energies of the row in hand
    };
    // What the fit slots have room for: `threads` threads, bins of points points, fits of order unknowns
    // against refs references of which used take part.
    struct FitRoom {
        int threads = 0;
        int points = 0;
        int refs = 0;
        int used = 0;
        int order = 0;
    };
    // Gives a slot that room. May throw std::bad_alloc.
    static void reserve(FitSlot &slot, const FitRoom &room);

    // Where the bins of a row write their results.
    struct RowOutput {
        bool *done;
        int lcfStride;
        int *lcfCount;
        int *lcfRows;
        double *lcfCoefs;
        double *lcfAmounts;
        qmk::LcfExclusion *lcfExclusions;
        double *lcfZ;
        qmk::ElemsOutcome *elemBins;
        double *correlation;
    };

    void fit(qmk::LcfMethod method, const LcfRequest &req);
    // LCF as the build and its old-LCF switch choose it (requests without MLCF).
    qmk::LcfMethod lcfMethod() const;
    // order: the order of the row's energies; slot: the thread's fit slot (none for an element row).
    void analyzeBin(const ScanRowRequest &req, qmk::LcfMethod method, const EnergyOrder &order, int b,
                    FitSlot *slot, const RowOutput &out) const;
    // Whether a row goes unanalysed: its scan has stopped, or an earlier row of its scan failed.
    bool dropsRow(quint64 seq) const;
    // The row's result lists, sized; then its bins analysed by `threads` threads. Throws what the
    // allocations or the bins throw.
    void analyzeRowBins(const ScanRowRequest &req, int threads, ScanRowResult &r);
    // Sends a row's result: its bins, the fit quality of its last fit and its completion.
    void answerRow(const ScanRowResult &r, int threads);
    // Gives every fit thread the room a row's fits need, when the slots have less: taken once for a scan
    // through allocateLarge, so that its bins allocate nothing. False, with the line that says so, when the
    // memory is not there.
    bool fitSlotsReady(const ScanRowRequest &req, qmk::LcfMethod method, int threads);

    qmk::Build m_build;
    qmk::LcfEngine m_engine;
    qmk::LcfSampleArrays m_sample;
    qmk::LcfOutcome m_outcome;
    std::unique_ptr<QObject> m_home; // lives in the creating thread and receives the results there
    std::vector<std::unique_ptr<FitSlot>> m_slots;
    FitRoom m_room;
    // The last row that failed (0: none); the rows after it belong to its scan until the GUI thread
    // has stopped that scan (dropRowsThrough reaches it).
    quint64 m_failedRow = 0;
    std::atomic<int> m_fitThreads{1};
};

#pragma once

#include "analysis/fitrequests.h"
#include "builds/build.h"

#include <QObject>

#include <atomic>
#include <memory>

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

    // Results of the last request. They are written in the thread that created the worker, when its
    // result signal arrives there, and so before that thread sees finished() or finishedAElems(): the GUI
    // thread reads them after a completion without racing the next fit.
    double z = 0;
    QVector<int> lcfRows; // the panel row of each entry of coefs and amounts
    QVector<double> coefs;
    QVector<double> amounts;
    QVector<int> elemRows; // the panel row of each entry of the element lists
    QVector<double> dMut0, dMutN, mutPlus, mutMinus, edgeShift, roi, nroi;
    // LCF requests use the earlier LCF; written by setLcfOld in the worker's thread.
    bool lcfOld = false;

signals:
    void lcfFitted(LcfResult r);       // before finished()
    void elemsAnalyzed(ElemsResult r); // before finishedAElems()
    void newZ(double z);
    void finished();
    void finishedAElems();

public slots:
    void setContAccess(bool f);
    void setLcfOld(bool f);
    void analyzeSpectrum0(LcfRequest req);
    void analyzeSpectrumByLCF(const LcfRequest &req);
    void analyzeSpectrumByLCF_Old(const LcfRequest &req);
    void analyzeSpectrumByMLCF(const LcfRequest &req);
    void analyzeSpectrumElems0(ElemsRequest req);

private:
    void fit(qmk::LcfMethod method, const LcfRequest &req);

    qmk::Build m_build;
    qmk::LcfEngine m_engine;
    qmk::LcfSampleArrays m_sample;
    qmk::LcfOutcome m_outcome;
    std::unique_ptr<QObject> m_home; // lives in the creating thread and receives the results there
};

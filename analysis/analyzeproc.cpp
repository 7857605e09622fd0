#include "analysis/analyzeproc.h"

#include "builds/thisbuild.h"

#include <QDebug>

AnalyzeProc::AnalyzeProc() : m_build(qmk::thisBuild()), m_home(new QObject)
{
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

void AnalyzeProc::setContAccess(bool f)
{
    contAccess = f;
}

void AnalyzeProc::setLcfOld(bool f)
{
    if (!m_build.hasLcfMethodChoice())
        return; // a build with one LCF method has no such switch
    lcfOld = f;
    qDebug() << "lcf old flg" << f;
}

void AnalyzeProc::analyzeSpectrum0(LcfRequest req)
{
    if (req.isMLCF)
        analyzeSpectrumByMLCF(req);
    else if (lcfOld)
        analyzeSpectrumByLCF_Old(req);
    else
        analyzeSpectrumByLCF(req);
}

void AnalyzeProc::analyzeSpectrumByLCF(const LcfRequest &req)
{
    // The builds with one LCF method fit every LCF request the earlier way, jump rule or not.
    fit(m_build.hasLcfMethodChoice() ? qmk::LcfMethod::Lcf : qmk::LcfMethod::LcfOld, req);
}

void AnalyzeProc::analyzeSpectrumByLCF_Old(const LcfRequest &req)
{
    fit(qmk::LcfMethod::LcfOld, req);
}

void AnalyzeProc::analyzeSpectrumByMLCF(const LcfRequest &req)
{
    fit(qmk::LcfMethod::Mlcf, req);
}

void AnalyzeProc::fit(qmk::LcfMethod method, const LcfRequest &req)
{
    // The sample goes into arrays kept between requests, so a scan allocates nothing per bin.
    lcfSampleOf(req.s, m_sample);

    m_engine.run(method, m_sample, req.refs, req.sE0, req.eE0, m_outcome);
    if (m_outcome.nanQuery) // once per request: a scan must not flood the debug stream
        qDebug() << "nan EeV in XafsSpectrum::doubleNormalizedPreBase";

    LcfResult r;
    r.seq = req.seq;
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
        r.curve =
            XafsSpectrum(curve, method == qmk::LcfMethod::Mlcf ? "anal-MLCF" : "anal-LCF", 1, 0, req.sElm);
    }
    emit lcfFitted(r);
    emit newZ(r.z);
    emit finished();
}

void AnalyzeProc::analyzeSpectrumElems0(ElemsRequest req)
{
    // The raw points go into the fit's sample arrays: the worker runs one request at a time.
    splitPoints(req.s.points, m_sample.x, m_sample.y);
    ElemsResult r;
    r.seq = req.seq;
    qmk::analyzeElements(m_sample.x.data(), m_sample.y.data(), int(m_sample.x.size()), req.s.useShift ? req.s.shift : 0.0,
                         req.rows, req.mainT, req.bg, r.values);
    emit elemsAnalyzed(r);
    emit finishedAElems();
}

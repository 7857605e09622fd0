#pragma once

#include "analysis/analyzecond.h"
#include "analysis/analyzed2dres.h"
#include "analysis/empheader.h"
#include "analysis/fitrequests.h"
#include "core/ondemand.h"
#include "core/xafsspectrum.h"
#include "display/eshiftmapdialog.h"

#include <QButtonGroup>
#include <QFrame>
#include <QThread>
#include <QVector>

#include <memory>

class AnalyzeProc;
class ElemCtrl;
class LCFReference;
class QLineEdit;
class Ui_Analyzer;
class XafsView;

// The analysis panel: the reference rows of the LCF, the element rows and their correlation, the
// residual-absorption, sum-up and map-processing settings, every result map of these analyses, a spectrum
// view and the fitting worker on its own thread. It sends one spectrum at a time to the worker and reports
// each completion; the main window drives the scans and fills the maps.
class Analyzer : public QFrame {
    Q_OBJECT
public:
    explicit Analyzer(QWidget *parent = nullptr);
    ~Analyzer() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_Analyzer> ui;

    // What analyzeSpectrum sends in the selected analysis mode.
    enum class RequestKind { None, Lcf, Elems };
    RequestKind requestKind() const;

    Analyzed2DRes *selectedMap();
    // A map as lines about it name it, as the panel's choices name it: "the Ratio map of reference row 1",
    // "the Zansa map", "the Rest map of the residual absorption"; a map of none of the panel's choices
    // by its own name.
    QString mapTitle(const Analyzed2DRes &map) const;
    // Why map holds no results (Analyzed2DRes::holding), with its title: "the Ratio map of reference row 1
    // holds no results (no analysis has filled it yet)"; empty when it holds results.
    QString noResults(const Analyzed2DRes &map) const;
    // The reference row whose maps hold map, or -1.
    int referenceRowOf(const Analyzed2DRes &map) const;
    int imageType() const;
    void selectImageType(int n);
    void selectAnalysisMode(int n);

    // Element rows (setters of the batch commands), each named by its name (Cu-K) or number; a text that
    // names no row changes nothing and is said in one line.
    void selectElemsDispMode(int n);
    void setSortByAN(bool f);
    void setElemsDE(double x);
    void setElemNoNeg(const QString &name, bool f);
    void setElemThDMut(const QString &name, double x);
    void setElemROI(const QString &name, double start, double end);
    void setElemUse(const QString &nameOrNo, bool f);
    void selectShowElem(const QString &nameOrNo);
    void selectTargetElem(const QString &nameOrNo);

    void loadEShiftMap1(const QString &fname);
    void loadEShiftMap2(const QString &fname);

    // Id in refGroup of reference row i: rows past the first four skip the ids of the four map radios.
    static int refId(int row);
    // Reference row of a refGroup id, -1 for the four map radios and ids no row can carry.
    static int refRowOfId(int id);

    std::unique_ptr<XafsView> xafsView;
    SuggestElm sElm;
    QButtonGroup refGroup;
    QVector<LCFReference *> lcfrs;
    XafsSpectrum spectrum;
    XafsSpectrum res;
    Analyzed2DRes zansaMap{"a2d Zansa"};
    bool contAccess = false;
    QThread analysisThread;
    AnalyzeProc *worker = nullptr;
    Analyzed2DRes dmutMap{"a2d DMut"};
    Analyzed2DRes restMap{"a2d Rest"};
    Analyzed2DRes ratiMap{"a2d Rati"};
    qint32 nMapsPerRef = 2;
    QVector<ElemCtrl *> elems;
    QVector<double> elemsRes;
    QButtonGroup elemsDispGroup;
    std::unique_ptr<QButtonGroup> targetGroup;
    std::unique_ptr<QButtonGroup> showGroup;
    // An undefined correlation counts as none: 0.
    double correlation = 0;
    double corTh = 0.999;
    bool corAbove = false;
    Analyzed2DRes elemsCorMap{"a2d ElemsCor"};
    Analyzed2DRes elemsCorThMap{"a2d ElemsCorTh"};
    bool corBusy = false;
    QButtonGroup modeGroup;
    Analyzed2DRes sumUpMap{"Sum Up Img"};
    Analyzed2DRes processedMap{"Processed Map"};
    Analyzed2DRes eShiftMap1{"E-Shift Map 1"};
    Analyzed2DRes eShiftMap2{"E-Shift Map 2"};
    OnDemand<EShiftMapDialog> map1Dialog{[this] { return makeMapDialog(1); }};
    OnDemand<EShiftMapDialog> map2Dialog{[this] { return makeMapDialog(2); }};
    QButtonGroup mapDispGroup;
    QButtonGroup procTypeGroup;

    // A 2-D scan sends its bins row by row: the spectra of one row, normalised with fitMode and sElm and
    // analysed by the kind the scan started with, against the rows as they were at its start. Returns the
    // row's sequence number; 0 when no scan runs or another row of it still waits to go (nothing is sent
    // then). The worker holds up to kMostRowsQueued rows behind the one it analyses, so that it goes from
    // row to row while this thread records and builds them.
    static constexpr int kMostRowsQueued = 3;
    quint64 analyzeRow(BinSpectra spectra, int fitMode, SuggestElm sElm);
    // The answer to row `seq` while its completion is being reported (finished() or analyzeElemsFinished());
    // null for any other completion.
    const ScanRowResult *rowResult(quint64 seq) const;
    // A scan's view of the rows, taken when continuous mode starts: references (each with its row number
    // and use flag) and element rows (with their Use and standard ratios), the main target's position.
    const QVector<qmk::LcfRefSnapshot> &scanRefs() const { return m_scanRefs; }
    const QVector<qmk::ElemRowSettings> &scanElems() const { return m_scanElems; }

signals:
    void askAnalyze();
    void analyzeSpectrum0(LcfRequest req);
    void analyzeScanRow0(ScanRowRequest req);
    void finished();
    void askAnalyzeElems();
    void analyzeSpectrumElems0(ElemsRequest req);
    void analyzeElemsFinished();
    void askRAAnalyze();
    void changedSelection();
    void setNewCorrelation(double cor);
    void askSumUp();
    void loadMap(QString fname, Analyzed2DRes &map, EMPHeader &empH);
    void askAnalyzeCond(AnalyzeCond &ac);
    // Emitted before the element rows and their maps are deleted: drop every pointer to them.
    void elemsAboutToChange();

public slots:
    void addNewRef();
    // Returns false when the selected mode sends nothing (no completion follows then).
    bool analyzeSpectrum(XafsSpectrum &s, SuggestElm sElm);
    void reAnalyzeSpectrum();
    void analyzeAndShowSpectrum(XafsSpectrum s, SuggestElm sElm);
    void analyzeSpectrumFinished();
    void noticedNewZ(double z);
    void setProgress(double perCent);
    void setElemsProgress(double perCent);
    void show();
    void setContAccess(bool f);
    void setLCFMode(int f);
    void setLCFStd(int no, bool use, double dE, QString fname, QString isVic);
    // Checks the radio of that id in refGroup: reference rows 0 to 3 are 0 to 3, "Show dmut", "Show the
    // Rest", "Show Ratio" and "Zansa" 4 to 7, rows added with Add Ref 8 on (refId). An id no radio carries
    // changes nothing and is said. Announces the choice in every case.
    void selectImage(int id);
    // Shows the maps of reference row `row` (its Show radio) when the row exists; announces the choice
    // in every case. Rows are numbered from 0, whatever ids their radios carry.
    void selectRefRow(int row);
    void selectedNewRef(int i);
    void selectedImgChanged(bool);
    void setRaEnergy(double eng);
    void setRaFactor(double factor);
    void setFixedScale(bool f);
    void setDMutScaleMax(double max);
    void setDMutScaleMin(double min);
    void setRatioScaleMax(double max);
    void setRatioScaleMin(double min);
    void setNormalize(bool f);
    void setEnergyCorrection(bool f);
    void setTargetElements(QString elements);

    void scaleChanged();
    void scalePolicyChanged(bool f);
    void captureAsMap1();
    void captureAsMap2();
    void processMaps();

    void newElems();
    void analyzeSpectrumElemsFinished();
    void calcCorrelation();
    void setCorrelation(double cor);
    void newCorTh();
    void recalcCorMap();
    void setElemsStd();

protected:
    void closeEvent(QCloseEvent *) override {}

private slots:
    void takeLcfResult(LcfResult r);
    void takeElemsResult(ElemsResult r);
    void takeRowResult(ScanRowResult r);
    void askAnalyzeClicked();
    void askAnalyzeElemsClicked();

private:
    // The ids of refGroup, as a line says them: the reference rows' and those of the four map radios.
    QString mapChoiceIds() const;
    // The reason of noResults, without the title.
    QString noResultsWhy(const Analyzed2DRes &map) const;
    // The file dialog of E-Shift Map 1 or 2.
    std::unique_ptr<EShiftMapDialog> makeMapDialog(int map);
    struct Request {
        RequestKind kind = RequestKind::None;
        quint64 seq = 0;
        LcfRequest lcf;
        ElemsRequest elems;
        bool isRow = false; // a scan row: the spectra below, the settings above
        BinSpectra spectra;
        int fitMode = 1;
    };

    void setupElemsAnalysis();
    void setupMapProcessing();
    void buildRequest(RequestKind kind, const XafsSpectrum &s, const SuggestElm &sElm, Request &req);
    // Numbers the request and sends it, or keeps it to go when the request in flight completes.
    quint64 submit(Request &req);
    void send(Request &req);
    // The request the worker answers next, not yet answered and still to be reported.
    void setInFlight(quint64 seq, RequestKind kind, bool isRow);
    void emitRow(Request &req);
    // Sends a scan row to the worker behind the row in flight.
    void queueRow(Request &req);
    // The element rows' settings as a request carries them, with their part in the correlation.
    QVector<qmk::ElemRowSettings> elemSettings() const;
    // Position of the checked main-target radio among the element rows (-1 none checked, 0 no rows built).
    int mainTarget() const;
    // Ends the request in flight when its completion arrives; sends the pending one. True when the
    // completion answers the current request (and is to be reported).
    bool completeInFlight(RequestKind kind);
    void captureInto(Analyzed2DRes &slot, QLineEdit *nameField);
    void loadEShiftMap(Analyzed2DRes &slot, QLineEdit *nameField, const QString &fname);
    // Calls visit(map, lo, hi) with the scale fields' range for each LCF and ratio map (not the element
    // rows' maps), in row order.
    template <class Visit> void visitScaledMaps(Visit visit);
    // The element rows of that name or, failing that, the row of that number; none, with one line that
    // names the rows there are, when the text is neither. byName, where given, tells whether the name
    // matched.
    QVector<int> elemRowsNamed(const QString &nameOrNo, bool *byName) const;
    void discardElemsInFlight();
    // Hands the element rows' edge energies and names to the spectrum view.
    void updateEdgeMarkers();
    QString percentText(double perCent) const;

    quint64 m_seq = 0;
    quint64 m_inFlight = 0; // 0: nothing in flight
    RequestKind m_inFlightKind = RequestKind::None;
    bool m_inFlightCurrent = false; // false once a later request has replaced it
    bool m_inFlightAnswered = false;
    bool m_inFlightIsRow = false; // a scan row is never replaced: its scan waits for it
    // Scan rows sent to the worker behind the row in flight, oldest first, with their kinds.
    QVector<QPair<quint64, RequestKind>> m_queuedRows;
    Request m_pending;
    RequestKind m_scanKind = RequestKind::None; // latched for the length of a scan
    QVector<qmk::LcfRefSnapshot> m_scanRefs;
    QVector<qmk::ElemRowSettings> m_scanElems;
    int m_scanMainT = -1;
    ScanRowResult m_row;       // the last row answered
    quint64 m_reportedSeq = 0; // the completion being reported
};

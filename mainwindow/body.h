#pragma once

#include "analysis/analyzecond.h"
#include "analysis/analyzed2dres.h"
#include "analysis/empheader.h"
#include "batch/cmdline.h"
#include "builds/thisbuild.h"
#include "core/ondemand.h"
#include "core/fftbuffers.h"
#include "core/xafsspectrum.h"
#include "display/imgproc.h"
#include "display/xafsfileselect.h"
#include "display/xafsview.h"
#include "images/errpoints.h"
#include "images/loadedimage.h"
#include "images/selectimgdialog.h"
#include "images/tiffdata.h"
#include "mainwindow/scanstate.h"
#include "mainwindow/spectrawork.h"
#include "mainwindow/stackorder.h"
#include "mainwindow/stackloads.h"

#include <QButtonGroup>
#include <QMainWindow>
#include <QRectF>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <functional>
#include <optional>

class Analyzer;
class Analyzer2;
class BatchCtrl;
class BatchDispatcher;
class CalibCtrl;
class LoadTiff;
class QCloseEvent;
class QFileDialog;
class QImage;
class QPainter;
class QShowEvent;
class QTextStream;
class SaveDataCfg;

namespace Ui {
class Body;
}

// The main window and the hub of the program: it owns every panel, tool window and worker, runs the
// batch, loader and analysis threads, and wires them together. Each area's work lives in a file of its
// own: body.cpp (construction, wiring, shutdown, edge suggestion), bodystacks.cpp (image stacks, display,
// dark areas, alignment), bodyspectrum.cpp (spectrum at a bin), bodyarea.cpp (the area every walk covers),
// bodyscans.cpp (2-D scans), bodyanalyses.cpp (residual absorption, sum-up and Fourier analyses),
// bodycalib.cpp (calibration), bodyempfile.cpp (energy-shift map file), bodydarkcheck.cpp (bad pixels and
// dark check), bodysaving.cpp (saving) and bodyexecutor.cpp (batch commands and the configuration's
// start-up lines).
class Body : public QMainWindow {
    Q_OBJECT
public:
    explicit Body(QWidget *parent = nullptr);
    ~Body() override;

    // The work under way that ending the run now would cut short, as the line of its end names it: "the I1
    // load", "the I0 load", "the LCF scan" or "the element scan", "the calibration" and, with script, "the
    // batch script" (a script handed to the interpreter that is not over).
    QStringList workInHand(bool script) const;
    // The run ends, by cause, the words its line begins with ("Closing the window", "Signal SIGTERM"). The
    // first call says what the end cuts short in one error line ("Closing the window cut short the I1 load
    // and the LCF scan"), with always also when nothing is ("Signal SIGTERM ended the run"); a running
    // script counts only with script. Later calls say nothing and return false. Closing the window ends
    // the run with its script, "quit" (finishing emitted by anyone else) without.
    bool endRun(const QString &cause, bool script, bool always = false);

    // Whether every thread of the window and its panels started (batch, both loaders, analysis and, where
    // the build has it, calibration). The line of each one that did not has been said; the program does
    // not run without them.
    bool threadsStarted() const;

    // The form: the main window's widgets, reached as ui->Widget.
    Ui::Body *ui;

signals:
#if QMK_HAS_FIVE_ARGUMENT_LOADS
    void loadI1Files(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast);
    void loadI0Files(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast);
#else
    void loadI1Files(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast,
                     ErrPoints *errPs);
    void loadI0Files(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast,
                     ErrPoints *errPs);
#endif
    void finishing();
    // The batch line with this sequence number is done. Emitted by the command executor only.
    void finishBatchExec(quint64 seq);
    void doCollectQInfo(AnalyzeCond ac);
    void doCalibNextPoint();
#if QMK_HAS_STEPPED_CALIBRATION
    void doFinishCalib();
#endif
    void calibProgress(double p);
    // A calibration run has ended (its last bin or a stop request) or a start request was refused; a
    // script's "calib_exec" line is done then. Emitted once for each.
    void calibrationEnded();
    // A 2-D scan start, stop or refusal is over: emitted once for each, at once for a stop or a refusal
    // and at the last bin for a scan that runs to its end (a scan stopped before its end is over with
    // that stop). A script line that started or stopped the scan is done then.
    void scanEnded();

public slots:
    // Image stacks, display, dark areas, background and total-I0 spectra (bodystacks.cpp).
    void clearI1Files();
    void clearI0Files();
    void readI1Files(QStringList files, bool newFile);
    void readI0Files(QStringList files, bool newFile);
    void finishedLoadI1Files();
#if QMK_HAS_SPECTRUM_AFTER_I0_LOAD
    void finishedLoadI0Files();
#endif
    void selectedDataI0(bool f);
    void showData(int no);
    void selectedDark(QString fname);
    void clearDark();
    void prev();
    void next();
    void sliderMoved(int idx);
    void draw(QPainter *p);
    void showXafsSpectrum(double x, double y);

    // Spectrum at a bin (bodyspectrum.cpp).
    void showXafsSpectrum();

    // Calibration (bodycalib.cpp).
    void newStdFile();
    void execCalibration();
    // One bin of the run; in the build without stepped calibration, the whole run.
    void calibNextPoint();
#if QMK_HAS_STEPPED_CALIBRATION
    void finishCalib();
#endif
    double findBestMatchDE(XafsSpectrum s, XafsSpectrum std);
#if QMK_HAS_INNER_PRODUCT_CALIBRATION
    double shiftedNormalizedInnerP(XafsSpectrum s, double dE, XafsSpectrum std);
#endif

    // Energy-shift map file (bodyempfile.cpp).
    void saveEMap(QString fname);
    void loadEMap(QString fname);
    void loadMap(QString fname, Analyzed2DRes &map, EMPHeader &empH);
    EMPHeader loadMapHeader(QTextStream &in);

    // The scan area, for the analysis panel's map processing (bodyarea.cpp).
    void askAnalyzeCond(AnalyzeCond &ac);

    // Colour bar (bodystacks.cpp).
    void cBarUpdating();
    void cBarUpdated();

    // Read-outs under the mouse (bodyspectrum.cpp).
    void onMouseMovedInDispA();

    // Arrival of loaded images (bodystacks.cpp).
    void loadedI1(LoadedImage data, int fNo);
    void loadedI0(LoadedImage data, int fNo);

    // 2-D LCF and element scans (bodyscans.cpp); residual absorption (bodyanalyses.cpp).
    void startLCF2DAnalysis();
    void stop2DAnalysis();
    void analyzeASpectrumFinished();
    void recordResForAPoint();
    void generateResImages();
    void startRA2DAnalysis();
    void generateRAResImage();
    void startElems2DAnalysis();
    void stopElems2DAnalysis();
    void analyzeElemsFinished();
    void recordElemsResForAPoint();
    void generateElemsResImages();

    // Display modes (bodystacks.cpp). Each display button, and every load, clear, scan or map change,
    // ends in refreshView.
    void showShiftMap(bool f);
    void showResAnalysis(bool f);
    void selectedNewRef();

    // The selected result map's image (bodyscans.cpp).
    void setupResAnalysisImage();

    // Calibration's map (bodycalib.cpp).
    void clearShiftMap();

    // Image choice (bodystacks.cpp).
    void seekImage(int imgNo);

    // Saving (bodysaving.cpp).
    void saveImage(QString fname);
    void saveImageWNum(QString fname, QString num);
    void saveAllImages(QString fname);
    void showSaveDataDialog();
    void saveData(QString fname);
    void saveDataAsTiff(QString fname, int ext);
    void saveDataAsText(QString fname, int ext);
    void saveFlatDark();
    void saveEachSpectrum(QString fname);
    void saveEachNormalizedXafsSpectrum(QString fname);
    void saveEachRawXafsSpectrum(QString fname);
    void saveEachRawSpectrum(QString fname);

    // Batch commands (bodyexecutor.cpp).
    void execCmdSlot(CmdLine cmd, bool inRem);

    // Map processing (bodystacks.cpp).
    void deglitch();
    void showProcImg(bool f);

    // Deglitching the energy-shift map (bodycalib.cpp).
    void normalizeEShift();

    // Image alignment (bodystacks.cpp).
    void giveProcData();
    void setImgShift(int dx, int dy);
    void clearAllShifts();

    // Value listing of the selected map (bodystacks.cpp).
    void showAnalyzedVals();

    // Fourier analysis and sum-up (bodyanalyses.cpp); Q info (bodyscans.cpp).
    void execFourierA();
    void startCollectQInfo();
    void doSumUp();

    // Dark areas, background and total-I0 spectra (bodystacks.cpp).
    void setI0DarkArea();
    void setI1DarkArea();
#if QMK_HAS_DARK_LEVEL_UPDATES
    void updateI0DarkArea();
    void updateI1DarkArea();
#endif
    void clearI0DarkArea();
    void clearI1DarkArea();
    void clearedBG();
    void selectedBG(QString fnaem);
    void newTotalI0ofI1File(QString fname);
    void newTotalI0ofI0File(QString fname);
    void clearedTotalI0ofI1();
    void clearedTotalI0ofI0();

    // Edge suggestion (body.cpp).
    void newEdgeSuggested(int);
    void newElmSuggested();

    // Bad pixels and dark check (bodydarkcheck.cpp).
#if QMK_HAS_DARK_CHECK
    void darkCheck();
#endif
#if QMK_HAS_BAD_PIXEL_MASKS
    void useErrPMaskToggled(bool f);
#endif

public:
    // The one place that decides what the image view shows (bodystacks.cpp): with Data or I0 checked the
    // shown stack's selected image (none when its list selects none), with Shift the energy-shift map when
    // it is valid (else nothing), with Res. Analysis the analysis panel's selected map.
    void refreshView();

    // The scan cursor of every area walk (bodyarea.cpp): false, ac untouched, while no I1 image is loaded.
    bool setupAnalyzeCond(AnalyzeCond &ac) const;
    // Whether the cursor's bin has its centre inside the images: one outside has no spectrum, and no walk
    // records anything for it (the calibration would store the bare negative of the standard's edge energy
    // over the part of its block inside).
    bool centreInImage(const AnalyzeCond &c) const;
    // The area of the image view (its selection, else its view window) over an image of this size.
    AnalyzeCond areaCond(int width, int height) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    // The spectrum window, shown before this one, comes in front of it once this one is on screen.
    void showEvent(QShowEvent *event) override;

public:
    // The spectrum of a bin (bodyspectrum.cpp): one point per I1 image at its energy, in rising energy
    // whatever order the images arrived in (i1InEnergyOrder). The raw form is the bin sums themselves.
    // Used by the cursor's spectrum, the scans, calibration, analyses and savers.
    // built, when given, is false when the memory for the spectrum was short (its line said; it is empty).
    Spectrum spectrumAtBand(int x, int y, int hw, int hh, bool *built = nullptr);
    Spectrum rawSpectrumAtBand(int x, int y, int hw, int hh) const;
    // The I1 stack's positions in rising energy, the order every spectrum of a bin takes its images in
    // (images at one energy in stack order); brought up to date with the stack (bodyspectrum.cpp).
    const QVector<int> &i1InEnergyOrder() const;
    // Profiles along an image row or column of the shown image, beside the image view.
    Spectrum rowProfile(int y, int dx, int dy, bool isI1) const;
    Spectrum columnProfile(int x, int dx, int dy, bool isI1) const;
    SuggestElm getSuggestElm() const;
    // Sends the spectrum of the scan's current bin to the analysis panel.
    void analyzeAtPoint(AnalyzeCond &ac);
    // The spectra of the bins centred at xs on image row y, built image by image (a long row shared
    // among up to `threads` threads); each equals spectrumAtBand's spectrum of its bin. meanwhile, when
    // given, runs once in this thread, while the other threads build them. The memory comes through
    // allocateLarge, and only where out's lists and spectraWork hold less than the row needs. False when it
    // was short: out holds no bin then, and the line says so.
    bool spectraAlongRow(const QVector<int> &xs, int y, int hw, int hh, BinSpectra &out, int threads = 1,
                         const std::function<void()> &meanwhile = nullptr);
    // A stack's dark-area levels as the spectra of count I1 images read them (bodystacks.cpp): brought up
    // to date where the build extends them; that images past their end count 0 is one error line through
    // spectraLines, once per action and for the cursor once until its text changes.
    const QVector<double> *darkLevelsForSpectra(bool isI1, int count);
    // Sends the spectra of the scan's row of bins, from its current bin to the row's end, to the analysis
    // panel; the request's sequence number, 0 when the panel sends nothing. meanwhile, when given, runs
    // once, while the spectra are being built.
    quint64 analyzeRowAt(const AnalyzeCond &ac, const std::function<void()> &meanwhile = nullptr);

public:
    // Image loaders (Body::setupDataFiles), each on a thread of its own; the window owns both and stops
    // them (Body::stopThreads, docs/threads.md).
    QThread loadI1Thread;
    QThread loadI0Thread;
    LoadTiff *loadI1 = nullptr;
    LoadTiff *loadI0 = nullptr;
    // The requests of each loader: which one the arriving images and the next end belong to, and which
    // were superseded by clearing the stack. The batch executor reads the number of the request a line
    // sent (lastSent) and hears its end (ended).
    StackLoads i1Loads;
    StackLoads i0Loads;

    // Image stacks and display.
    QVector<TiffData *> i1Datas;  // owned, in order of arrival
    QVector<TiffData *> i0Datas;  // owned, in order of arrival
    TiffData *darkData = nullptr; // owned
    OnDemand<SelectImgDialog> darkFileDialog{[this] { return makeDarkFileDialog(); }};
    XafsView *spectrumView = nullptr;
    QVector<XafsView *> spectrumViews; // owned
    QButtonGroup showGroup;

    // Calibration.
    CalibCtrl *calibCtrl = nullptr;
#if QMK_HAS_STEPPED_CALIBRATION
    bool inCalibration = false;
#endif
#if QMK_HAS_CALIB_THREAD
    // The calibration panel's thread, started and stopped with the window. It carries no work: the panel
    // is a widget and stays in the GUI thread.
    QThread calibThread;
#endif
    Analyzed2DRes eShiftMap{QStringLiteral("a2d esm")};
    // What eShiftMap's shifts are about, as its file names it: for a map file loaded, the edge energy its
    // angles were turned about (the panel's when it holds one, else the file's) and what its header names,
    // so that a load and a save give the file back; for a calibration's map, the standard and crystal of
    // the run's start, whatever the panel shows when it is saved. None once the map is cleared.
    struct EMapBasis {
        double edgeEV = 0;        // the energy the angles and shifts are turned about
        double writtenEdgeEV = 0; // the standard's edge energy the header names
        double spacing = 0;
        QString stdName;
    };
    std::optional<EMapBasis> eShiftMapBasis;
    // The basis of a map measured against the standard in use and the panel's crystal, as a header writes
    // them (bodyempfile.cpp).
    EMapBasis standardBasis() const;
    // The standard a run measures every bin against: the window's, taken at the run's start.
    XafsSpectrum calibStandard;
    AnalyzeCond calibCond;
    quint64 calibI1Clears = 0; // the I1 stack's clear count when the run started
    double calibDEMin = 0;
    double calibDEMax = 0;
    double calibDEAvr = 0;
    double calibDESigma = 0;
    int calibCount = 0;
    XafsSpectrum stdSpectrum;

    // Image size and cursor.
    int imgWidth = -1;
    int imgHeight = -1;
    int cursorX = 0;
    int cursorY = 0;

    // Analyses.
    Analyzer *analyzer = nullptr;
    bool analyzing2D = false;
    AnalyzeCond lcfCond;
    QVector<Analyzed2DRes *> lcfMaps; // not owned
    Analyzed2DRes *raMap1 = nullptr;  // not owned
    Analyzed2DRes *raMap2 = nullptr;
    Analyzed2DRes *raMap3 = nullptr;
    double raFactor = 0;
    AnalyzeCond raCond;
    double raEnergy = 0;
    AnalyzeCond elemsCond;
    QVector<Analyzed2DRes *> elemsMaps; // not owned
    Analyzer2 *analyzer2 = nullptr;

    // Saving.
    OnDemand<QFileDialog> imageSaveDialog{[this] { return makeSaveDialog(&Body::saveImage); }};
    OnDemand<QFileDialog> dataSaveDialog{[this] { return makeSaveDialog(&Body::saveData); }};
    SaveDataCfg *saveDataCfg = nullptr;
    OnDemand<QFileDialog> spectraSaveDialog{[this] { return makeSaveDialog(&Body::saveEachSpectrum); }};

    // Batch: the dispatcher runs in its own thread.
    QThread batchThread;
    BatchDispatcher *batchDispatcher = nullptr;
    BatchCtrl *batchCtrl = nullptr;

    // Tools, background and dark areas, total-I0 spectra.
    ImgProc imgProc;
    FFTBuffers fftBuffers;
    XafsFileSelect bgFileSelect;
    XafsSpectrum bgSpectrum;
    XafsView bgView;
    bool i0DarkAreaSet = false;
    bool i1DarkAreaSet = false;
    QRectF i0DarkArea; // x, y, width, height in image pixels
    QRectF i1DarkArea;
    QVector<double> i0DarkLevels;
    QVector<double> i1DarkLevels;
    XafsSpectrum totalI0ofI1;
    XafsSpectrum totalI0ofI0;
    // The files the total-I0 spectra were read from; empty while none is in use.
    QString totalI0ofI1File;
    QString totalI0ofI0File;

private:
    void reserveNumberFields();
    void setupBatch();
    void setupDataFiles();
    void setupImageView();
    void setupCalib();
    void setupSpectrumWindow();
    void setupAnalyzer();
    void setupAnalyzer2();
    void setupSaveDialogs();
    void setupSaveSpectra();
    void setupProcButtons();
    void setupImgProc();
    void setupFourier();
    void setupSumUp();
#if QMK_HAS_BAD_PIXEL_MASKS
    void setupErrPoints();
#endif
#if QMK_HAS_STARTUP_BATCH
    void execStartupBatch();
#endif

    // Steps of a calibration run (bodycalib.cpp): a fresh map and statistics over the walk, with the
    // standard and crystal of its start; one bin at calibCond's cursor; the statistics, map image and end of
    // a run that walked every bin.
    void beginCalibRun(AnalyzeCond walk);
    // False, with nothing computed, when the run cannot go on: why is then its line, empty where a
    // shortage has said its own.
    bool calibrateBin(bool innerP, const SuggestElm &sElm, QString &why);
    void endCalibRun();
    // Ends a run before the end of its area: the map keeps the bins done and is no result. why, when not
    // empty, is said as the run's one line.
    void stopCalibRun(const QString &why);
    // The I1 stack is empty, or was cleared since the run started: no bin of the run can be computed on its
    // images.
    bool calibStackGone() const;
    // A stepped run is walking calibCond and writing eShiftMap between events.
    bool calibrationRunning() const;

#if QMK_HAS_DARK_CHECK
    // Steps of the dark check (bodydarkcheck.cpp); false when a field of the panel is refused.
    bool darkHistogram();
    void darkPoints();
#endif

#if !QMK_HAS_SPECTRUM_AFTER_I0_LOAD
    // The end of an I0 load in the builds where it moves neither the cursor nor the spectrum: the view is
    // brought up to date and the stack's energy order checked (bodystacks.cpp).
    void endedI0Load();
#endif

    // The file dialogs, each made when first opened (a file dialog lists its folder as soon as it exists).
    std::unique_ptr<SelectImgDialog> makeDarkFileDialog();
    // A save dialog in DataRoot whose chosen file goes to the slot.
    std::unique_ptr<QFileDialog> makeSaveDialog(void (Body::*chosen)(QString));

    // A load request signal, with the build's arguments.
#if QMK_HAS_FIVE_ARGUMENT_LOADS
    using LoadRequest = void (Body::*)(QStringList, bool, int, int, int);
#else
    using LoadRequest = void (Body::*)(QStringList, bool, int, int, int, ErrPoints *);
#endif
    // A loader thread (name: its name in the line of a failed start) with its worker, wired to this window
    // through the record of its requests.
    void setupLoader(QThread &thread, const QString &name, LoadTiff *&loader, LoadRequest request,
                     StackLoads &loads, QVector<TiffData *> &stack, void (Body::*arrived)(LoadedImage, int),
                     void (Body::*finished)());
    // The one shutdown of the window's threads, in order, and of their workers (body.cpp).
    void stopThreads();

    // A stack's list chose another image (its buttons, the slider, an arrival, a script, the user): the
    // view follows when that stack is on show (bodystacks.cpp).
    void listSelectionChanged(bool isI1, int index);

    // Edge energy in eV of the suggestion fields' element and edge; none when the symbol is unknown, its Z
    // lies outside the edge table's rows 1-99 or no edge is selected.
    std::optional<double> suggestedEdgeEnergy() const;
    // Writes that energy into SuggestingEeV; leaves the field as it is when there is none.
    void refreshSuggestedEdge();

    // The batch executor (bodyexecutor.cpp). One line is with it at a time; a line whose work ends later
    // is recorded with what it waits for, and only that event reports it done.
    enum class LineWait { None, I1Load, I0Load, Scan, Calibration };
    struct PendingLine {
        bool active = false;
        quint64 seq = 0;
        LineWait wait = LineWait::None;
        quint64 request = 0; // the load request a load line waits for
    };
    PendingLine pendingLine;
    // Connects the ends the executor waits for; called by setupBatch.
    void setupExecutor();
    // Records that the line in hand waits for the end of this work.
    void awaitLineEnd(LineWait wait, quint64 request = 0);
    // The work ended: reports the line in hand done when it waits for exactly that.
    void lineWorkEnded(LineWait wait, quint64 request = 0);
    // Runs the command of one line; its handler may record a wait.
    void execCommand(const CmdLine &word, const CmdLine &cmd);
    friend struct BodyCommandTable; // fills execCommand's table (bodyexecutor.cpp)

    // The residual absorption over raCond, bin by bin (bodyanalyses.cpp).
    void raAnalysisLoop();
    // Saves the image in the format the name's suffix names; a failure writes a debug line naming the
    // file (bodysaving.cpp).
    static bool saveImageFile(const QImage &image, const QString &fileName);

    // Loaded images are handed over through this object: at shutdown the ones still in transit are
    // taken in, and only they, so none leaks and no other queued work runs.
    QObject loaderInbox;
    bool closing = false;
    bool runEnded = false; // endRun has been called
    bool shownOnce = false;

public:
    // While a loader works through its request, the images it hands over are followed by the view at
    // most once per screen frame, with the latest image by then (bodystacks.cpp).
    QTimer arrivalFrame;
    void showArrivals();

    // The running 2-D scan (bodyscans.cpp).
    ScanState scanState;
    // What the spectra of bins are built with, and the lines they have said in the action under way
    // (bodyspectrum.cpp). An action that builds spectra (a scan, a calibration run, a save of every bin's
    // spectrum, an analysis over an area) restarts spectraLines as it begins.
    SpectraWork spectraWork;
    SpectraLines spectraLines;
    // The stacks' images in rising energy (bodyspectrum.cpp), kept with the stacks and renewed when one
    // changes; the stacks' views of const callers renew them too.
    mutable StackOrder i1Order;
    mutable StackOrder i0Order;

private:
    // The one place a scan's start, stop or refusal is reported over, by scanEnded.
    void reportScanEnded();
};

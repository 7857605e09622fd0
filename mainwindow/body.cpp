#include "mainwindow/body.h"

#include "analysis/analyzer.h"
#include "analysis/analyzer2.h"
#include "batch/batchctrl.h"
#include "batch/batchdispatcher.h"
#include "builds/thisbuild.h"
#include "core/diagnostics.h"
#include "core/elements.h"
#include "core/globals.h"
#include "core/ondemand.h"
#include "core/threads.h"
#include "display/savedatacfg.h"
#include "display/windowfit.h"
#include "images/fieldtext.h"
#include "images/loadtiff.h"
#include "images/selectdatafiles.h"
#include "mainwindow/calibctrl.h"
#include "mainwindow/metatypes.h"

#include "ui_Body.h"
#include "ui_SelectDataFiles.h"
#include "ui_XafsView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QThread>

#include <algorithm>

namespace {

// A button that opens a window brings it forward when it is open already, behind another window.
void opensWindow(QAbstractButton *button, QWidget *window)
{
    QObject::connect(button, &QAbstractButton::clicked, window, [window] { qmk::showInFront(window); });
}

} // namespace

Body::Body(QWidget *parent) : QMainWindow(parent), ui(new Ui::Body)
{
    // This window and every one it or its panels make open inside the screen's free area.
    installWindowFit();
    // The dark-image dialog, the display group, the energy-shift map and the other members are built by
    // their declarations; the map keeps number 0 until a calibration sets its size.
    eShiftMap.setNo(0);
    loadVictoreenTable();
    registerMetaTypes();
    ui->setupUi(this);
    scrollCentralWidget(this);

    // Every detector image and result map is coloured through this bar from now on.
    MainColorBar = ui->CBar;
    ui->dispA->setColorBar(ui->CBar);
    ui->CBarAll->setText(tr("Set All"));
    connect(ui->CBar, &ColorBar::cBarUpdating, this, &Body::cBarUpdating);
    connect(ui->CBarAll, &QPushButton::clicked, this, &Body::cBarUpdated);

    showGroup.addButton(ui->ShowData, 0);
    showGroup.addButton(ui->ShowI0, 1);
    showGroup.addButton(ui->ShowShiftMap, 2);
    showGroup.addButton(ui->ShowResAnalysis, 3);

    imgWidth = -1;
    imgHeight = -1;
    cursorX = 0;
    cursorY = 0;
    ui->HCross->orientation = 0;
    ui->VCross->orientation = 1;

    // The edge names are whole in the narrow edge combo whatever the font.
    reserveComboWidth(ui->SuggestingEdge);
    reserveNumberFields();
    newElmSuggested();
    connect(ui->SuggestingElm, &QLineEdit::editingFinished, this, &Body::newElmSuggested);
    connect(ui->SuggestingEdge, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Body::newEdgeSuggested);

    setupBatch();
    setupDataFiles();
    setupImageView();
    setupCalib();
    setupSpectrumWindow();
    setupAnalyzer();
    setupAnalyzer2();
    setupSaveDialogs();
    setupSaveSpectra();
    setupProcButtons();
    setupImgProc();
    setupFourier();
    setupSumUp();
#if QMK_HAS_BAD_PIXEL_MASKS
    setupErrPoints();
#endif
    // The 2023-10-05 build and older do not run the configuration's "batch" lines.
#if QMK_HAS_STARTUP_BATCH
    execStartupBatch();
#endif

    connect(ui->CheckVals, &QPushButton::clicked, this, &Body::showAnalyzedVals);
    // Before every other receiver of finishing: the run's end is said while its work is still there.
    connect(this, &Body::finishing, this, [this] { endRun(QStringLiteral("\"quit\""), false); });

    bgFileSelect.setWindowTitle(tr("BG File"));
    bgView.setWindowTitle(tr("BG Specturm"));
    bgView.autoXRange = true;
    bgView.ui->Normalized->setChecked(false);
    opensWindow(ui->SelectBG, &bgFileSelect);
    opensWindow(ui->ShowBG, &bgView);
    connect(&bgFileSelect, &XafsFileSelect::newFile, this, &Body::selectedBG);
    connect(&bgFileSelect, &XafsFileSelect::cleared, this, &Body::clearedBG);
}

Body::~Body()
{
    closing = true;
    stopThreads();

    ui->dispA->detach();
    deleteTiffDataList(i1Datas);
    deleteTiffDataList(i0Datas);
    delete darkData;
    darkData = nullptr;

    qDeleteAll(spectrumViews);
    spectrumViews.clear();
    spectrumView = nullptr;

    delete calibCtrl;
    calibCtrl = nullptr;
    // The analysis panel quits and waits for its thread before it deletes its worker: a fit in progress
    // ends first and never reads freed rows.
    delete analyzer;
    analyzer = nullptr;

    lcfMaps.clear();
    imageSaveDialog.reset();
    delete saveDataCfg;
    saveDataCfg = nullptr;

    // The rest would live until the process ends; released here so that nothing is left behind when a
    // window is built and closed more than once.
    dataSaveDialog.reset();
    spectraSaveDialog.reset();
    delete analyzer2;

    if (MainColorBar == ui->CBar)
        MainColorBar = nullptr;
    delete ui;
}

// No batch line, load request or worker step runs past this point. The batch thread stops first, so no
// new line arrives; then both loaders. Images the stopped loaders sent but this window has not received
// yet are taken into their stacks, so they are freed with them. The calibration panel's empty thread
// stops last, and each worker goes once its thread has stopped (the batch window first: it holds the
// dispatcher). The analysis panel stops its own thread when it is deleted, after this.
void Body::stopThreads()
{
    for (QThread *t : {&batchThread, &loadI1Thread, &loadI0Thread}) {
        t->quit();
        t->wait();
    }
    QCoreApplication::sendPostedEvents(&loaderInbox, QEvent::MetaCall);
#if QMK_HAS_CALIB_THREAD
    calibThread.quit();
    calibThread.wait();
#endif
    delete batchCtrl;
    batchCtrl = nullptr;
    delete batchDispatcher;
    batchDispatcher = nullptr;
    delete loadI1;
    loadI1 = nullptr;
    delete loadI0;
    loadI0 = nullptr;
}

bool Body::threadsStarted() const
{
    bool all = batchThread.isRunning() && loadI1Thread.isRunning() && loadI0Thread.isRunning() &&
               analyzer->analysisThread.isRunning();
#if QMK_HAS_CALIB_THREAD
    all = all && calibThread.isRunning();
#endif
    return all;
}

QStringList Body::workInHand(bool script) const
{
    QStringList work;
    if (i1Loads.inFlight() > 0)
        work << QStringLiteral("the I1 load");
    if (i0Loads.inFlight() > 0)
        work << QStringLiteral("the I0 load");
    if (analyzing2D) {
        const bool elements = std::any_of(elemsMaps.cbegin(), elemsMaps.cend(), [](const Analyzed2DRes *m) {
            return m && m->scanMark() == Analyzed2DRes::Scan::Running;
        });
        work << (elements ? QStringLiteral("the element scan") : QStringLiteral("the LCF scan"));
    }
    if (calibrationRunning())
        work << QStringLiteral("the calibration");
    if (script && batchCtrl && batchCtrl->scriptRunning())
        work << QStringLiteral("the batch script");
    return work;
}

bool Body::endRun(const QString &cause, bool script, bool always)
{
    if (runEnded)
        return false;
    runEnded = true;
    QStringList work = workInHand(script);
    if (work.isEmpty()) {
        if (always)
            qCWarning(lcQmk).noquote() << QStringLiteral("%1 ended the run").arg(cause);
        return true;
    }
    const QString last = work.takeLast();
    const QString named = work.isEmpty() ? last : QStringLiteral("%1 and %2").arg(work.join(", "), last);
    qCWarning(lcQmk).noquote() << QStringLiteral("%1 cut short %2").arg(cause, named);
    return true;
}

void Body::closeEvent(QCloseEvent *event)
{
    endRun(QStringLiteral("Closing the window"), true);
    emit finishing();
    event->accept();
}

void Body::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shownOnce)
        return;
    shownOnce = true;
    // Queued: this window reaches the screen after its show event, and would cover the spectrum window
    // shown while it was built. The spectrum window only comes up; the keyboard stays with this one.
    QMetaObject::invokeMethod(
        spectrumView, [view = spectrumView] { qmk::raiseWindow(view); }, Qt::QueuedConnection);
}

void Body::setupBatch()
{
    batchDispatcher = new BatchDispatcher;
    batchDispatcher->moveToThread(&batchThread);
    qmk::startThread(batchThread, QStringLiteral("batch"));
    batchCtrl = new BatchCtrl;
    batchCtrl->connectDispatcher(batchDispatcher);

    opensWindow(ui->BatchCtrlB, batchCtrl);
    connect(batchDispatcher, &BatchDispatcher::execCmdSig, this, &Body::execCmdSlot);
    connect(this, &Body::finishBatchExec, batchDispatcher, &BatchDispatcher::finishBatchExec);
    setupExecutor();
}

void Body::setupLoader(QThread &thread, const QString &name, LoadTiff *&loader, LoadRequest request,
                       StackLoads &loads, QVector<TiffData *> &stack, void (Body::*arrived)(LoadedImage, int),
                       void (Body::*finished)())
{
    loader = new LoadTiff;
    loader->moveToThread(&thread);

    // Counted as it is sent, before the loader can answer it.
    connect(this, request, &loads, [&loads] { loads.sent(); });
    connect(this, request, loader, &LoadTiff::loadTiffs);
    connect(loader, &LoadTiff::loaded, &loaderInbox,
            [this, &stack, &loads, arrived](LoadedImage data, int fNo) {
                if (closing) {
                    if (TiffData *t = data.take().release())
                        stack.append(t);
                    return;
                }
                // An image of a request sent before the stack was cleared never joins the new stack; it
                // is freed with data.
                if (!loads.acceptArrival())
                    return;
                (this->*arrived)(data, fNo);
            });
    // A superseded request's end brings the view up to date only when no later request is on its way.
    // The batch line that sent a request hears its end through loads.ended.
    connect(loader, &LoadTiff::finishLoadFiles, this, [this, &loads, finished] {
        if (loads.end())
            (this->*finished)();
    });
    qmk::startThread(thread, name);
}

void Body::reserveNumberFields()
{
    // Each number field holds its widest usual value: a screen too narrow for the window scrolls it.
    reserveFieldWidth(ui->SuggestingEeV, kLongestEnergy);
    // The pre-edge end and post-edge start, in eV from the edge.
    for (QLineEdit *e : {ui->DPreE, ui->DPostS})
        reserveFieldWidth(e, QStringLiteral("-150.5"));
    for (QLineEdit *e : {ui->ThJumpSigma, ui->DeGlitchFactor, ui->DeGlitchRatio})
        reserveFieldWidth(e, kLongestFactor);
    for (QLineEdit *e : {ui->HWidth, ui->VWidth, ui->ImgNo})
        reserveFieldWidth(e, kLongestCount);
#if QMK_HAS_EXPOSURE_TIMES
    reserveFieldWidth(ui->DarkExpTime, kLongestCount);
#endif
    // A pixel's value, as the cursor shows it in four digits.
    reserveFieldWidth(ui->Value, QStringLiteral("-6.554e+04"));
}

void Body::setupDataFiles()
{
    ui->SelectI1Files->setDataTitle(tr("I1 Data"));
    ui->SelectI0Files->setDataTitle(tr("I0 Data"));

    // One screen frame: the view follows arriving images no more often than the screen shows them.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double hz = screen ? screen->refreshRate() : 60.0;
    arrivalFrame.setSingleShot(true);
    arrivalFrame.setInterval(hz >= 20 && hz <= 250 ? int(1000 / hz) : 16);
    connect(&arrivalFrame, &QTimer::timeout, this, &Body::showArrivals);

    setupLoader(loadI1Thread, QStringLiteral("I1 loader"), loadI1, &Body::loadI1Files, i1Loads, i1Datas,
                &Body::loadedI1, &Body::finishedLoadI1Files);
#if QMK_HAS_SPECTRUM_AFTER_I0_LOAD
    void (Body::*i0Ended)() = &Body::finishedLoadI0Files;
#else
    // The end of an I0 load ends the batch line that asked for it and moves nothing.
    void (Body::*i0Ended)() = &Body::endedI0Load;
#endif
    setupLoader(loadI0Thread, QStringLiteral("I0 loader"), loadI0, &Body::loadI0Files, i0Loads, i0Datas,
                &Body::loadedI0, i0Ended);

    connect(ui->SelectI1Files, &SelectDataFiles::filesSelected, this, &Body::readI1Files);
    connect(ui->SelectI0Files, &SelectDataFiles::filesSelected, this, &Body::readI0Files);
    connect(ui->SelectI1Files, &SelectDataFiles::clear, this, &Body::clearI1Files);
    connect(ui->SelectI0Files, &SelectDataFiles::clear, this, &Body::clearI0Files);
    // The view shows the image selected in the list of the stack on show, whoever selected it.
    for (const bool isI1 : {true, false}) {
        SelectDataFiles *panel = isI1 ? ui->SelectI1Files : ui->SelectI0Files;
        connect(panel->ui->Selected, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, isI1](int index) { listSelectionChanged(isI1, index); });
    }

    darkData = nullptr;
    if (!qmk::thisBuild().showsDarkFileNameOnly()) {
        // The label shows the chosen path from its end: room for a usual file name whole after its slash.
        QLabel *dark = ui->DarkFileName;
        const QMargins m = dark->contentsMargins();
        const int name =
            dark->fontMetrics().horizontalAdvance(QStringLiteral("/dark_Cu_K_XANES_200s_00001.tif"));
        dark->setMinimumWidth(
            std::max(dark->minimumWidth(), name + m.left() + m.right() + 2 * dark->margin()));
    }
    connect(ui->SelectDark, &QPushButton::clicked, this, [this] { darkFileDialog.show(); });
    connect(ui->ClearDark, &QPushButton::clicked, this, &Body::clearDark);

    i0DarkAreaSet = false;
    i1DarkAreaSet = false;
    connect(ui->SelectI0Files, &SelectDataFiles::setDarkArea, this, &Body::setI0DarkArea);
    connect(ui->SelectI1Files, &SelectDataFiles::setDarkArea, this, &Body::setI1DarkArea);
    connect(ui->SelectI0Files, &SelectDataFiles::clearDarkArea, this, &Body::clearI0DarkArea);
    connect(ui->SelectI1Files, &SelectDataFiles::clearDarkArea, this, &Body::clearI1DarkArea);
    connect(ui->TotalI0ofI1XAFS, &XafsFileSelect::newFile, this, &Body::newTotalI0ofI1File);
    connect(ui->TotalI0ofI0XAFS, &XafsFileSelect::newFile, this, &Body::newTotalI0ofI0File);
    connect(ui->TotalI0ofI1XAFS, &XafsFileSelect::cleared, this, &Body::clearedTotalI0ofI1);
    connect(ui->TotalI0ofI0XAFS, &XafsFileSelect::cleared, this, &Body::clearedTotalI0ofI0);
    for (XafsFileSelect *picker : {ui->TotalI0ofI1XAFS, ui->TotalI0ofI0XAFS}) {
        picker->setMaxSelectBW(50);
        picker->setMaxClearBW(50);
    }
}

void Body::setupImageView()
{
    ui->dispA->wheelEdgeBands = qmk::thisBuild().hasWheelEdgeBands();
    connect(ui->ShowData, &QRadioButton::toggled, this, &Body::selectedDataI0);
    connect(ui->Prev, &QToolButton::clicked, this, &Body::prev);
    connect(ui->Next, &QToolButton::clicked, this, &Body::next);
    connect(ui->SeekBar, &QSlider::sliderMoved, this, &Body::sliderMoved);
    connect(ui->ZoomIn, &QPushButton::clicked, ui->dispA, &ImgDispA::setViewWAsSelectedArea);
    connect(ui->ResetScale, &QPushButton::clicked, ui->dispA, &ImgDispA::resetImageViewWindow);
    connect(ui->dispA, &ImgDispA::mouseMoved, this, QOverload<double, double>::of(&Body::showXafsSpectrum));
    connect(ui->dispA, &ImgDispA::drawImage2, this, &Body::draw);
    connect(ui->dispA, &ImgDispA::mouseMoved0, this, &Body::onMouseMovedInDispA);
}

void Body::setupCalib()
{
#if QMK_HAS_STEPPED_CALIBRATION
    inCalibration = false;
#endif
    eShiftMap.setNo(0);
    calibCtrl = new CalibCtrl;

    opensWindow(ui->OpenCalibCtrl, calibCtrl);
    connect(calibCtrl, &CalibCtrl::newStdFileLoaded, this, &Body::newStdFile);
    // Queued, so that the event loop runs between the request and each calibration step.
    connect(calibCtrl, &CalibCtrl::execCalibration, this, &Body::execCalibration, Qt::QueuedConnection);
    connect(this, &Body::doCalibNextPoint, this, &Body::calibNextPoint, Qt::QueuedConnection);
    connect(this, &Body::calibProgress, calibCtrl, &CalibCtrl::progress);
#if QMK_HAS_STEPPED_CALIBRATION
    connect(this, &Body::doFinishCalib, this, &Body::finishCalib);
#endif
    connect(ui->ShowShiftMap, &QRadioButton::toggled, this, &Body::showShiftMap);
    connect(calibCtrl, &CalibCtrl::saveEMap, this, QOverload<QString>::of(&Body::saveEMap));
    connect(calibCtrl, &CalibCtrl::loadEMap, this, &Body::loadEMap);
    connect(calibCtrl, &CalibCtrl::clearMap, this, &Body::clearShiftMap);

    ui->dispA->setShowOverlayer(ui->ShowShiftMap->isChecked());
#if QMK_HAS_CALIB_THREAD
    // Not the panel's thread after all: a widget cannot leave the GUI thread, so nothing runs here.
    qmk::startThread(calibThread, QStringLiteral("calibration"));
#endif
}

void Body::setupSpectrumWindow()
{
    spectrumView = new XafsView;
    spectrumView->setWindowTitle(tr("Spectrum at the position"));
    spectrumView->show();
    spectrumViews.append(spectrumView);
    opensWindow(ui->ShowXafsView, spectrumView);
}

void Body::setupAnalyzer()
{
    analyzer = new Analyzer;

    connect(ui->ShowAnalyzer, &QPushButton::clicked, analyzer, &Analyzer::show);
    // Direct: the slot fills the caller's argument before the emit returns.
    connect(analyzer, &Analyzer::askAnalyzeCond, this, &Body::askAnalyzeCond, Qt::DirectConnection);
    connect(analyzer, &Analyzer::askAnalyze, this, &Body::startLCF2DAnalysis);
    connect(analyzer, &Analyzer::finished, this, &Body::analyzeASpectrumFinished);
    connect(analyzer, &Analyzer::askAnalyzeElems, this, &Body::startElems2DAnalysis);
    connect(analyzer, &Analyzer::analyzeElemsFinished, this, &Body::analyzeElemsFinished);
    connect(analyzer, &Analyzer::askRAAnalyze, this, &Body::startRA2DAnalysis);
    connect(analyzer, &Analyzer::changedSelection, this, &Body::selectedNewRef);
    analyzing2D = false;
    connect(ui->ShowResAnalysis, &QRadioButton::toggled, this, &Body::showResAnalysis);
    // Direct: the slot fills the map and header it is given.
    connect(analyzer, &Analyzer::loadMap, this, &Body::loadMap, Qt::DirectConnection);
    // The element scan's list points into the rows about to go.
    connect(analyzer, &Analyzer::elemsAboutToChange, this, [this] { elemsMaps.clear(); });
}

void Body::setupAnalyzer2()
{
    analyzer2 = new Analyzer2;
    ui->ShowAnalyzer2->setVisible(ShowAnalyzer2Button);

    opensWindow(ui->ShowAnalyzer2, analyzer2);
    connect(analyzer2, &Analyzer2::startCollectQInfo, this, &Body::startCollectQInfo);
    connect(this, &Body::doCollectQInfo, analyzer2, &Analyzer2::doCollectQInfo);
#if QMK_HAS_DARK_CHECK
    connect(analyzer2, &Analyzer2::askedDarkCheck, this, &Body::darkCheck);
#endif
}

std::unique_ptr<SelectImgDialog> Body::makeDarkFileDialog()
{
    auto d = std::make_unique<SelectImgDialog>(qmk::thisBuild());
    // fileSelected comes only for a single chosen file.
    connect(d.get(), &QFileDialog::fileSelected, this, &Body::selectedDark);
    return d;
}

std::unique_ptr<QFileDialog> Body::makeSaveDialog(void (Body::*chosen)(QString))
{
    auto d = std::make_unique<QFileDialog>(nullptr, QString(), DataRoot);
    d->setFileMode(QFileDialog::AnyFile);
    d->setAcceptMode(QFileDialog::AcceptSave);
    // The data dialog's filters are set each time it is opened.
    if (chosen == &Body::saveImage)
        d->setNameFilters({tr("Image File (*.png)"), tr("Any Files (* *.*)")});
    else if (chosen == &Body::saveEachSpectrum)
        d->setNameFilters({tr("XAFS Spectra (*.dat)"), tr("Any Files (* *.*)")});
    connect(d.get(), &QFileDialog::fileSelected, this, chosen);
    return d;
}

void Body::setupSaveDialogs()
{
    saveDataCfg = new SaveDataCfg;
    connect(ui->SaveImage, &QPushButton::clicked, this, [this] { imageSaveDialog.show(); });
    connect(ui->SaveData, &QPushButton::clicked, this, &Body::showSaveDataDialog);
    opensWindow(ui->SaveDataCfgB, saveDataCfg);
    connect(ui->SaveFlatDark, &QPushButton::clicked, this, &Body::saveFlatDark);
}

void Body::setupSaveSpectra()
{
    connect(ui->SaveEachSpectrum, &QPushButton::clicked, this, [this] { spectraSaveDialog.show(); });
}

void Body::setupProcButtons()
{
    connect(ui->DeGlitch, &QPushButton::clicked, this, &Body::deglitch);
    connect(ui->ShowProcImg, &QCheckBox::toggled, this, &Body::showProcImg);
    connect(ui->NormalizeEShift, &QPushButton::clicked, this, &Body::normalizeEShift);
}

void Body::setupImgProc()
{
    opensWindow(ui->ShowImgProc, &imgProc);
    connect(&imgProc, &ImgProc::askGiveData, this, &Body::giveProcData);
    connect(&imgProc, &ImgProc::imgShift, this, &Body::setImgShift);
    connect(&imgProc, &ImgProc::askClearAllShifts, this, &Body::clearAllShifts);
}

void Body::setupFourier()
{
    connect(ui->ExecFourierA, &QPushButton::clicked, this, &Body::execFourierA);
}

void Body::setupSumUp()
{
    connect(analyzer, &Analyzer::askSumUp, this, &Body::doSumUp);
}

std::optional<double> Body::suggestedEdgeEnergy() const
{
    const int z = symbolToZ(ui->SuggestingElm->text());
    const int edge = ui->SuggestingEdge->currentIndex();
    // The edge table has rows for Z 0 to 99 and the edges K to LIII.
    if (z < 1 || z >= VictoreenRows || edge < 0 || edge > 3)
        return std::nullopt;
    return edgeEnergyEV(z, edge);
}

void Body::refreshSuggestedEdge()
{
    if (const std::optional<double> eV = suggestedEdgeEnergy())
        ui->SuggestingEeV->setText(QString::number(*eV, 'g', 6));
}

void Body::newEdgeSuggested(int)
{
    refreshSuggestedEdge();
}

void Body::newElmSuggested()
{
    refreshSuggestedEdge();
}

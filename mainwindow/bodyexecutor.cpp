#include "mainwindow/body.h"

#include "analysis/aelemsconds.h"
#include "analysis/analyzer.h"
#include "analysis/lcfreference.h"
#include "batch/batchctrl.h"
#include "batch/batchkeywords.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "core/diagnostics.h"
#include "core/filenames.h"
#include "core/fieldvalue.h"
#include "core/textfile.h"
#include "display/colorbar.h"
#include "display/savedatacfg.h"
#include "display/xafsview.h"
#include "images/eofsetup.h"
#include "images/fieldtext.h"
#include "images/filenameorder.h"
#include "images/selectdatafiles.h"
#include "mainwindow/calibctrl.h"

#include "ui_AElemsConds.h"
#include "ui_Analyzer.h"
#include "ui_Body.h"
#include "ui_CalibCtrl.h"
#include "ui_EngOfFilesSetup.h"
#include "ui_LCFReference.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>

// The batch command executor: every command a script line names, done through the widgets and slots a
// user reaches, and the configuration's start-up lines.

namespace {

using Command = BatchCommand;
using Handler = std::function<void(Body &, const CmdLine &)>;
constexpr int kCommandCount = int(BatchCommand::Unknown);
using CommandTable = std::array<Handler, kCommandCount>;

// Arguments by position; a missing one reads "", a number that is no number reads 0, and a flag is on
// exactly when it reads as the integer 1.
QString textArg(const CmdLine &c, int i)
{
    return c.arg(i);
}

int intArg(const CmdLine &c, int i)
{
    return fieldInt(c.arg(i));
}

double realArg(const CmdLine &c, int i)
{
    return fieldNumber(c.arg(i));
}

bool flagArg(const CmdLine &c, int i)
{
    return intArg(c, i) == 1;
}

// The first argument, read by the parameter type of the setter it goes to (a bool is a flag).
template <class T> T firstArg(const CmdLine &c);
template <> int firstArg<int>(const CmdLine &c)
{
    return intArg(c, 0);
}
template <> double firstArg<double>(const CmdLine &c)
{
    return realArg(c, 0);
}
template <> bool firstArg<bool>(const CmdLine &c)
{
    return flagArg(c, 0);
}
template <> QString firstArg<QString>(const CmdLine &c)
{
    return textArg(c, 0);
}

// A command that is one setter (or one action) of a panel the window holds, as its own control does it.
template <class Panel, class Value> Handler toPanel(Panel *Body::*panel, void (Panel::*set)(Value))
{
    return [panel, set](Body &b, const CmdLine &c) { ((b.*panel)->*set)(firstArg<Value>(c)); };
}
template <class Panel> Handler toPanel(Panel *Body::*panel, void (Panel::*act)())
{
    return [panel, act](Body &b, const CmdLine &) { ((b.*panel)->*act)(); };
}

// "NEW" in any letter case starts a new list; any other word adds to the loaded one.
bool newList(const CmdLine &c)
{
    return c.arg(0).compare(QLatin1String("NEW"), Qt::CaseInsensitive) == 0;
}

void setIntField(QLineEdit *field, int n)
{
    field->setText(QString::number(n));
}

// A check box follows the flag. A radio button that is the checked member of its exclusive group stays
// checked when the flag is off: the toolkit refuses that, as it does for a user's click.
void setFlag(QAbstractButton *button, bool on)
{
    button->setChecked(on);
}

// Why a pattern load finds nothing in dir at all; empty when dir is a folder that can be listed.
QString folderRefusal(const QString &dir)
{
    if (const QString refusal = nulNameRefusal(dir); !refusal.isEmpty())
        return refusal;
    const QFileInfo folder(dir.isEmpty() ? QStringLiteral(".") : dir);
    if (!folder.exists())
        return errnoText(ENOENT);
    if (!folder.isDir())
        return errnoText(ENOTDIR);
    if (!folder.isReadable())
        return errnoText(EACCES);
    return QString();
}

// The files of dir (no hidden files) that match any filter, sorted by name with case ignored, each with dir
// pasted in front exactly as written: dir must end with its separator. An empty dir is the working
// directory; no filter matches every file. A load that finds nothing says so, once; so do the matches that
// are no regular file (a folder, a FIFO, a broken link), which are left out, and those whose names cannot
// be opened as the system holds them (bytes the locale's encoding does not take).
QStringList patternFiles(const QString &dir, const QStringList &filters)
{
    if (const QString refusal = folderRefusal(dir); !refusal.isEmpty()) {
        qCWarning(lcQmk) << "No file loaded from" << dir << refusal;
        return QStringList();
    }
    const QDir folder(dir);
    QStringList names = folder.entryList(
        filters, QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    const QStringList unheld = qmk::namesTheLocaleCannotHold(dir, filters);
    if (!unheld.isEmpty())
        qCWarning(lcQmk).noquote() << QStringLiteral(
                                          "Files not loaded from \"%1\": their names cannot be opened "
                                          "as the system holds them: \"%2\"")
                                          .arg(qmk::printableName(dir),
                                               unheld.join(QStringLiteral("\", \"")));
    if (names.isEmpty()) {
        if (unheld.isEmpty())
            qCWarning(lcQmk) << "No file loaded from" << dir
                             << (filters.isEmpty()
                                     ? QStringLiteral("the folder holds no file")
                                     : QStringLiteral("no file matches %1").arg(filters.join(' ')));
        return names;
    }
    sortByFileName(names);
    QStringList files;
    QStringList notRegular;
    for (const QString &n : names) {
        if (QFileInfo(folder.filePath(n)).isFile())
            files << dir + n;
        else
            notRegular << qmk::printableName(n);
    }
    if (!notRegular.isEmpty())
        qCWarning(lcQmk).noquote() << QStringLiteral("Files refused, not regular files, in \"%1\": \"%2\"")
                                          .arg(qmk::printableName(dir),
                                               notRegular.join(QStringLiteral("\", \"")));
    return files;
}

SelectDataFiles *panelOf(Body &b, bool i1)
{
    return i1 ? b.ui->SelectI1Files : b.ui->SelectI0Files;
}

// A command that is one setter of the I1 or the I0 data-file row.
template <class Value> Handler toRow(bool i1, void (SelectDataFiles::*set)(Value))
{
    return [i1, set](Body &b, const CmdLine &c) { (panelOf(b, i1)->*set)(firstArg<Value>(c)); };
}

Ui_EngOfFilesSetup *energyOf(Body &b, bool i1)
{
    return panelOf(b, i1)->eofSetup->ui.get();
}

QLineEdit *elemsBackground(Body &b, int which)
{
    const Ui_AElemsConds *f = b.analyzer->ui->AElemsCds->ui.get();
    QLineEdit *const fields[] = {f->BGVDMut, f->BGVDMutR, f->BGVDE, f->BGVROI, f->BGVNROI};
    return fields[which];
}

// The command of the I1 or the I0 stack.
Command pick(bool i1, Command forI1, Command forI0)
{
    return i1 ? forI1 : forI0;
}

// Number of the first reference row whose maps are shown, 0 when none is.
int shownRefRow(const Body &b)
{
    for (int i = 0; i < b.analyzer->lcfrs.size(); ++i) {
        if (b.analyzer->lcfrs[i]->ui->Show->isChecked())
            return i;
    }
    return 0;
}

} // namespace

void Body::setupExecutor()
{
    connect(&i1Loads, &StackLoads::ended, this,
            [this](quint64 request, bool) { lineWorkEnded(LineWait::I1Load, request); });
    connect(&i0Loads, &StackLoads::ended, this,
            [this](quint64 request, bool) { lineWorkEnded(LineWait::I0Load, request); });
    connect(this, &Body::scanEnded, this, [this] { lineWorkEnded(LineWait::Scan); });
    connect(this, &Body::calibrationEnded, this, [this] { lineWorkEnded(LineWait::Calibration); });
}

void Body::awaitLineEnd(LineWait wait, quint64 request)
{
    pendingLine.wait = wait;
    pendingLine.request = request;
}

void Body::lineWorkEnded(LineWait wait, quint64 request)
{
    if (!pendingLine.active || pendingLine.wait != wait || pendingLine.request != request)
        return;
    pendingLine.active = false;
    emit finishBatchExec(pendingLine.seq);
}

void Body::execCmdSlot(CmdLine cmd, bool inRem)
{
    // A new line replaces one still waiting: the interpreter has given that one up (Stop, a new script).
    pendingLine = PendingLine{true, cmd.seq, LineWait::None, 0};
    if (!inRem)
        execCommand(cmd.commandItem(), cmd);
    // Work that ends later reports the line itself; so does work that ended while it was being started.
    if (pendingLine.active && pendingLine.wait == LineWait::None)
        lineWorkEnded(LineWait::None);
}

// The command table, filled by one function per area. A friend of the window: the handlers are the window's
// own code and reach its private helpers.
struct BodyCommandTable {
    using B = Body;
    using C = Command;
    using LineWait = Body::LineWait;

    CommandTable t;

    void add(Command c, Handler h) { t[size_t(c)] = std::move(h); }
    void addStacks();
    void addEnergies();
    void addDarkAreas();
    void addView();
    void addSaving();
    void addAnalysis();
    void addCalibration();
};

// The commands of the two stacks, I1 and I0 alike: loading and the row's cuts.
void BodyCommandTable::addStacks()
{
    for (const bool i1 : {true, false}) {
        // Load lines wait for the end of the request they send, and of no other.
        const auto load = [i1](B &b, const QStringList &files, bool isNew) {
            StackLoads &loads = i1 ? b.i1Loads : b.i0Loads;
            const quint64 before = loads.lastSent();
            if (i1)
                b.readI1Files(files, isNew);
            else
                b.readI0Files(files, isNew);
            if (loads.lastSent() != before)
                b.awaitLineEnd(i1 ? LineWait::I1Load : LineWait::I0Load, loads.lastSent());
        };
        add(pick(i1, C::ClearI1Files, C::ClearI0Files), [i1](B &b, const CmdLine &) {
            if (i1)
                b.clearI1Files();
            else
                b.clearI0Files();
        });
        add(pick(i1, C::LoadI1Files, C::LoadI0Files), [load](B &b, const CmdLine &c) {
            const QStringList files = c.args.mid(1);
            if (!files.isEmpty())
                load(b, files, newList(c));
        });
        add(pick(i1, C::LoadI1FilesOfPattern, C::LoadI0FilesOfPattern),
            [load](B &b, const CmdLine &c) { load(b, patternFiles(c.arg(1), c.args.mid(2)), newList(c)); });
        add(pick(i1, C::CutFI1, C::CutFI0), toRow(i1, &SelectDataFiles::setCutF));
        add(pick(i1, C::CutLI1, C::CutLI0), toRow(i1, &SelectDataFiles::setCutL));
        add(pick(i1, C::SkipI1, C::SkipI0), toRow(i1, &SelectDataFiles::setSkip));
        add(pick(i1, C::ShowLatestI1, C::ShowLatestI0), toRow(i1, &SelectDataFiles::setShowLatest));
    }
}

// Energy assignment of either stack.
void BodyCommandTable::addEnergies()
{
    for (const bool i1 : {true, false}) {
        add(pick(i1, C::EngByNameI1, C::EngByNameI0),
            [i1](B &b, const CmdLine &) { energyOf(b, i1)->FromFileName->setChecked(true); });
        // As the user's edit of the field ends: the factor follows the pattern (1000 for one in keV) and
        // the pattern joins the window's list.
        const Handler pattern = [i1](B &b, const CmdLine &c) {
            panelOf(b, i1)->setEngByNameRegExp(textArg(c, 0));
            panelOf(b, i1)->eofSetup->newPattern();
        };
        add(pick(i1, C::SetI1EnergyPattern, C::SetI0EnergyPattern), pattern);
        add(pick(i1, C::EngByNameRegExpI1, C::EngByNameRegExpI0), pattern);
        add(pick(i1, C::EngByNameFactorI1, C::EngByNameFactorI0),
            toRow(i1, &SelectDataFiles::setEngByNameFactor));
        add(pick(i1, C::EngByCalcI1, C::EngByCalcI0),
            [i1](B &b, const CmdLine &c) { setFlag(energyOf(b, i1)->FromFileNum, flagArg(c, 0)); });
        add(pick(i1, C::EngCalcBaseI1, C::EngCalcBaseI0), toRow(i1, &SelectDataFiles::setEngCalcStart));
        add(pick(i1, C::EngCalcDeltaI1, C::EngCalcDeltaI0), toRow(i1, &SelectDataFiles::setEngCalcDelta));
        add(pick(i1, C::EngCalcEndI1, C::EngCalcEndI0), toRow(i1, &SelectDataFiles::setEngCalcEnd));
        add(pick(i1, C::EngCalcNumI1, C::EngCalcNumI0), toRow(i1, &SelectDataFiles::setEngCalcNum));
        add(pick(i1, C::EngCalcEvenInEngI1, C::EngCalcEvenInEngI0),
            [i1](B &b, const CmdLine &c) { setFlag(energyOf(b, i1)->EvenInEnergy, flagArg(c, 0)); });
        add(pick(i1, C::EngCalcEvenInDegI1, C::EngCalcEvenInDegI0),
            [i1](B &b, const CmdLine &c) { setFlag(energyOf(b, i1)->EvenInAngle, flagArg(c, 0)); });
        add(pick(i1, C::EngCalcDispUnitI1, C::EngCalcDispUnitI0), toRow(i1, &SelectDataFiles::setDispUnit));
        // The radio as a user's click sets it: no name cannot uncheck it while it is the source in use.
        add(pick(i1, C::EngByRefI1, C::EngByRefI0), [i1](B &b, const CmdLine &c) {
            const QString file = textArg(c, 0);
            setFlag(energyOf(b, i1)->FromRefFile, !file.isEmpty());
            panelOf(b, i1)->eofSetup->useRefFile(file);
        });
    }
}

// Dark areas of either stack.
void BodyCommandTable::addDarkAreas()
{
    for (const bool i1 : {true, false}) {
        add(pick(i1, C::SetI1DarkArea, C::SetI0DarkArea), [i1](B &b, const CmdLine &) {
            if (i1)
                b.setI1DarkArea();
            else
                b.setI0DarkArea();
        });
        add(pick(i1, C::ClearI1DarkArea, C::ClearI0DarkArea), [i1](B &b, const CmdLine &) {
            if (i1)
                b.clearI1DarkArea();
            else
                b.clearI0DarkArea();
        });
    }
}

// Spectra and bins, the image view and the spectrum view.
void BodyCommandTable::addView()
{
    // Spectra and bins.
    add(C::SetFluoType, [](B &b, const CmdLine &c) { setFlag(b.ui->FluoType, flagArg(c, 0)); });
    add(C::UseI0, [](B &b, const CmdLine &c) { setFlag(b.ui->UseI0, flagArg(c, 0)); });
    add(C::SetBandW, [](B &b, const CmdLine &c) { setIntField(b.ui->HWidth, intArg(c, 0)); });
    add(C::SetBandH, [](B &b, const CmdLine &c) { setIntField(b.ui->VWidth, intArg(c, 0)); });

    // Display.
    add(C::SelectDispImage, [](B &b, const CmdLine &c) {
        const int id = intArg(c, 0);
        if (QAbstractButton *button = b.showGroup.button(id))
            button->setChecked(true);
        else
            qCWarning(lcQmk).noquote() << QStringLiteral("No image choice %1: the choices are 0 to %2")
                                              .arg(id)
                                              .arg(b.showGroup.buttons().size() - 1);
    });
    add(C::SeekImage, [](B &b, const CmdLine &c) { b.seekImage(intArg(c, 0)); });
    add(C::MovePosition,
        [](B &b, const CmdLine &c) { b.ui->dispA->setRealMousePos(intArg(c, 0), intArg(c, 1)); });
    add(C::CbarSetRange, [](B &b, const CmdLine &c) {
        const double lo = realArg(c, 0);
        const double hi = realArg(c, 1);
        qCDebug(lcQmk) << "setting cbar" << lo << hi;
        b.ui->CBar->setDataRange(lo, hi);
    });
    add(C::CbarSetAll, [](B &b, const CmdLine &) {
        qCDebug(lcQmk) << "cbar set all";
        b.cBarUpdated();
    });
    add(C::SelectRegion, [](B &b, const CmdLine &c) {
        b.ui->dispA->setSelectedArea(intArg(c, 0), intArg(c, 1), intArg(c, 2), intArg(c, 3));
    });
    add(C::ScaleReset, [](B &b, const CmdLine &) { b.ui->dispA->resetImageViewWindow(); });
    add(C::ZoomIn, [](B &b, const CmdLine &) { b.ui->dispA->setViewWAsSelectedArea(); });
    add(C::XafsViewNormalize, toPanel(&B::spectrumView, &XafsView::setNormalize));
    add(C::XafsViewEnergyCorrection, toPanel(&B::spectrumView, &XafsView::setEnergyCorrection));
}

// Saving and the save options.
void BodyCommandTable::addSaving()
{
    // Saving.
    add(C::SaveImage, [](B &b, const CmdLine &c) { b.saveImage(textArg(c, 0)); });
    add(C::SaveImageWNum, [](B &b, const CmdLine &c) { b.saveImageWNum(textArg(c, 0), textArg(c, 1)); });
    add(C::SaveAllImages, [](B &b, const CmdLine &c) { b.saveAllImages(textArg(c, 0)); });
    add(C::SaveData, [](B &b, const CmdLine &c) { b.saveData(textArg(c, 0)); });
    add(C::SaveDataAsTiff, [](B &b, const CmdLine &c) { b.saveDataAsTiff(textArg(c, 0), shownRefRow(b)); });
    add(C::SaveSpectra, [](B &b, const CmdLine &c) { b.spectrumView->saveData(textArg(c, 0)); });

    // Save options.
    add(C::SaveDataCfgShowWindow, [](B &b, const CmdLine &) { qmk::showInFront(b.saveDataCfg); });
    add(C::SaveDataCfgSaveAsTiff, [](B &b, const CmdLine &) {
        qCDebug(lcQmk) << "setting save as tiff";
        b.saveDataCfg->setSaveAsTiff();
    });
    add(C::SaveDataCfgSaveAsText, [](B &b, const CmdLine &) {
        qCDebug(lcQmk) << "setting save as text";
        b.saveDataCfg->setSaveAsText();
    });
    const auto save = [](auto set) { return toPanel(&B::saveDataCfg, set); };
    add(C::SaveDataCfgTiffFixScale, save(&SaveDataCfg::setSaveTiffScaleFixed));
    add(C::SaveDataCfgTiffScaleMin, save(&SaveDataCfg::setSaveTiffScaleMin));
    add(C::SaveDataCfgTiffScaleMax, save(&SaveDataCfg::setSaveTiffScaleMax));
    add(C::SaveDataCfgTiffAsAnalyzed, save(&SaveDataCfg::setSaveTiffAsAnalyzed));
    add(C::SaveDataCfgTextAsCsv, save(&SaveDataCfg::setSaveTextAsCSV));
    add(C::SaveDataCfgTextAsSsv, save(&SaveDataCfg::setSaveTextAsSSV));
    add(C::SaveDataCfgTextAsXyz, save(&SaveDataCfg::setSaveTextAsXYVal));
    add(C::SaveDataCfgTextAsVals, save(&SaveDataCfg::setSaveTextAsValValVal));
}

// The analysis panel and its elements.
void BodyCommandTable::addAnalysis()
{
    // The analysis panel. A scan line waits for the end of the scan it starts; when none runs after
    // the start (no image, a refusal, or the line stopped a running scan), it is done at once.
    const auto analyzer = [](auto set) { return toPanel(&B::analyzer, set); };
    add(C::AnalyzerShowWindow, analyzer(&Analyzer::show));
    add(C::AnalyzerSetLCFStd, [](B &b, const CmdLine &c) {
        b.analyzer->setLCFStd(intArg(c, 0), flagArg(c, 1), realArg(c, 2), textArg(c, 3), textArg(c, 4));
    });
    add(C::AnalyzerSetLCFMode, [](B &b, const CmdLine &c) { b.analyzer->setLCFMode(flagArg(c, 0) ? 1 : 0); });
    const auto scan = [](void (B::*start)()) {
        return [start](B &b, const CmdLine &) {
            b.awaitLineEnd(LineWait::Scan);
            (b.*start)();
            if (!b.analyzing2D)
                b.lineWorkEnded(LineWait::Scan);
        };
    };
    add(C::AnalyzerExecLCF, scan(&B::startLCF2DAnalysis));
    add(C::AnalyzerExecElems, scan(&B::startElems2DAnalysis));
    add(C::AnalyzerSelectImage, analyzer(&Analyzer::selectImage));
    add(C::AnalyzerSelectImageType, [](B &b, const CmdLine &c) {
        const int n = intArg(c, 0);
        qCDebug(lcQmk) << "Selecting img Type" << n;
        b.analyzer->selectImageType(n);
    });
    add(C::AnalyzerSetRaEnergy, analyzer(&Analyzer::setRaEnergy));
    add(C::AnalyzerSetRaFactor, analyzer(&Analyzer::setRaFactor));
    add(C::AnalyzerExecRa, [](B &b, const CmdLine &) { b.startRA2DAnalysis(); });
    add(C::AnalyzerSetFixedScale, analyzer(&Analyzer::setFixedScale));
    add(C::AnalyzerSetScaleMax, [](B &b, const CmdLine &c) {
        b.analyzer->setDMutScaleMax(realArg(c, 0));
        b.analyzer->setRatioScaleMax(realArg(c, 0));
    });
    add(C::AnalyzerSetScaleMin, [](B &b, const CmdLine &c) {
        b.analyzer->setDMutScaleMin(realArg(c, 0));
        b.analyzer->setRatioScaleMin(realArg(c, 0));
    });
    add(C::AnalyzerSetDMutScaleMax, analyzer(&Analyzer::setDMutScaleMax));
    add(C::AnalyzerSetDMutScaleMin, analyzer(&Analyzer::setDMutScaleMin));
    add(C::AnalyzerSetRatioScaleMax, analyzer(&Analyzer::setRatioScaleMax));
    add(C::AnalyzerSetRatioScaleMin, analyzer(&Analyzer::setRatioScaleMin));
    add(C::AnalyzerViewNormalize, analyzer(&Analyzer::setNormalize));
    add(C::AnalyzerViewEnergyCorrection, analyzer(&Analyzer::setEnergyCorrection));

    // Elements.
    add(C::AnalyzerTargetElements, analyzer(&Analyzer::setTargetElements));
    add(C::AnalyzerSelectAnalysisMode, analyzer(&Analyzer::selectAnalysisMode));
    add(C::AnalyzerElemsSelectTarget, [](B &b, const CmdLine &c) {
        b.analyzer->selectTargetElem(textArg(c, 0));
        b.refreshView();
    });
    add(C::AnalyzerElemsSelectShow, [](B &b, const CmdLine &c) {
        b.analyzer->selectShowElem(textArg(c, 0));
        b.refreshView();
    });
    add(C::AnalyzerElemsSetDeVs, analyzer(&Analyzer::setElemsDE));
    add(C::AnalyzerElemsSetCorrTh, [](B &b, const CmdLine &c) {
        const double th = realArg(c, 0);
        setFieldNumber(b.analyzer->ui->CorTh, th);
        b.analyzer->corTh = th;
        b.analyzer->recalcCorMap();
    });
    add(C::AnalyzerElemsSelectDispMode, analyzer(&Analyzer::selectElemsDispMode));
    add(C::AnalyzerElemsSetUse,
        [](B &b, const CmdLine &c) { b.analyzer->setElemUse(textArg(c, 0), flagArg(c, 1)); });
    add(C::AnalyzerElemsSortByAn, analyzer(&Analyzer::setSortByAN));
    add(C::AnalyzerElemsRoi,
        [](B &b, const CmdLine &c) { b.analyzer->setElemROI(textArg(c, 0), realArg(c, 1), realArg(c, 2)); });
    add(C::AnalyzerElemsThdmut,
        [](B &b, const CmdLine &c) { b.analyzer->setElemThDMut(textArg(c, 0), realArg(c, 1)); });
    add(C::AnalyzerElemsNoNeg,
        [](B &b, const CmdLine &c) { b.analyzer->setElemNoNeg(textArg(c, 0), flagArg(c, 1)); });
    // The background values: the first argument is not read.
    const Command backgrounds[] = {C::AnalyzerElemsBgDMut, C::AnalyzerElemsBgDMutR, C::AnalyzerElemsBgDE,
                                   C::AnalyzerElemsBgROI, C::AnalyzerElemsBgNROI};
    for (int i = 0; i < 5; ++i) {
        add(backgrounds[i],
            [i](B &b, const CmdLine &c) { setFieldNumber(elemsBackground(b, i), realArg(c, 1)); });
    }
}

// Calibration and the edge suggestion.
void BodyCommandTable::addCalibration()
{
    // Calibration. "calib_exec" waits for calibrationEnded: the end of the run it starts, or at once a
    // refused start or the stop of a running calibration.
    add(C::CalibShowWindow, [](B &b, const CmdLine &) { qmk::showInFront(b.calibCtrl); });
    add(C::CalibLoadStd,
        [](B &b, const CmdLine &c) { b.calibCtrl->ui->SelectStd->fileSelected(textArg(c, 0)); });
    add(C::CalibSetEdgeEV, [](B &b, const CmdLine &c) { b.calibCtrl->setEdgeEV(textArg(c, 0)); });
    add(C::CalibExec, [](B &b, const CmdLine &) {
        b.awaitLineEnd(LineWait::Calibration);
        b.execCalibration();
    });
    add(C::CalibLoadMap, [](B &b, const CmdLine &c) {
        EMPHeader header{};
        b.loadMap(textArg(c, 0), b.eShiftMap, header);
    });
    add(C::CalibClearMap, [](B &b, const CmdLine &) { b.clearShiftMap(); });
    add(C::CalibSaveMap, [](B &b, const CmdLine &c) { b.saveEMap(textArg(c, 0)); });
    add(C::CalibType, [](B &b, const CmdLine &c) {
        Ui_CalibCtrl *f = b.calibCtrl->ui;
        (intArg(c, 0) == 1 ? f->CalibTypeInnerP : f->CalibTypeDMidX)->setChecked(true);
    });

    // The edge suggestion; each change brings the edge energy up to date.
    add(C::SuggestElm, [](B &b, const CmdLine &c) {
        setFlag(b.ui->UseSuggestElm, flagArg(c, 0));
        b.refreshSuggestedEdge();
    });
    add(C::SuggestingElm, [](B &b, const CmdLine &c) {
        b.ui->SuggestingElm->setText(textArg(c, 0));
        b.refreshSuggestedEdge();
    });
    add(C::SuggestingEdge, [](B &b, const CmdLine &c) {
        // An index that names no edge leaves none chosen, and then no energy is suggested.
        const int edge = intArg(c, 0);
        b.ui->SuggestingEdge->setCurrentIndex(edge >= 0 && edge < b.ui->SuggestingEdge->count() ? edge : -1);
        b.refreshSuggestedEdge();
    });
    add(C::SuggestingEdgeEV, [](B &b, const CmdLine &c) { b.ui->SuggestingEeV->setText(textArg(c, 0)); });
    add(C::SuggestingPreEndEV, [](B &b, const CmdLine &c) { b.ui->DPreE->setText(textArg(c, 0)); });
    add(C::SuggestingPostStartEV, [](B &b, const CmdLine &c) { b.ui->DPostS->setText(textArg(c, 0)); });
}

void Body::execCommand(const CmdLine &word, const CmdLine &cmd)
{
    // Built once.
    static const CommandTable table = [] {
        BodyCommandTable c;
        c.addStacks();
        c.addEnergies();
        c.addDarkAreas();
        c.addView();
        c.addSaving();
        c.addAnalysis();
        c.addCalibration();
        // Never reported done: the program closes.
        c.add(Command::Quit, [](Body &b, const CmdLine &) {
            b.pendingLine.active = false;
            emit b.finishing();
        });
        Q_ASSERT(std::all_of(c.t.cbegin(), c.t.cend(), [](const Handler &h) { return bool(h); }));
        return c.t;
    }();

    const BatchCommand which = batchCommand(word, qmk::thisBuild());
    if (which == BatchCommand::Unknown) {
        // Control lines pass through silently; any other word is no command of this build.
        if (!word.isControl(qmk::thisBuild()))
            batchCtrl->showCmdErr(cmd);
        return;
    }
    table[size_t(which)](*this, cmd);
}

#if QMK_HAS_STARTUP_BATCH
void Body::execStartupBatch()
{
    // The rests of the "batch" entries in any letter case, in the order they were read; also when there
    // are none, as the interpreter expects a script.
    batchCtrl->dispatchCmds(GlobalCfg.valuesOf(QStringLiteral("BATCH")));
}
#endif

#include "mainwindow/body.h"

#include "analysis/analyzer.h"
#include "core/diagnostics.h"
#include "core/fieldvalue.h"
#include "core/filenames.h"
#include "core/numbers.h"
#include "display/colorbar.h"
#include "images/eofsetup.h"
#include "images/loadtiff.h"
#include "images/selectdatafiles.h"
#include "mainwindow/darklevels.h"

#include "ui_Body.h"
#include "ui_SelectDataFiles.h"

#include <QDebug>
#include <QFileInfo>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

// Image stacks, the shown image or map, the colour bar, the dark image and dark areas, image alignment,
// the map operations and the background and total-I0 spectra.

namespace {

// One of the two stacks with the members and the data-file panel that belong to it.
struct Stack {
    bool isI1;
    QVector<TiffData *> &images;
    SelectDataFiles *panel;
    LoadTiff *loader;
    StackLoads &loads;
    bool &darkAreaSet;
    QRectF &darkArea;
    QVector<double> &darkLevels;
};

Stack i1Stack(Body &b)
{
    return {true,      b.i1Datas,       b.ui->SelectI1Files, b.loadI1,
            b.i1Loads, b.i1DarkAreaSet, b.i1DarkArea,        b.i1DarkLevels};
}

Stack i0Stack(Body &b)
{
    return {false,     b.i0Datas,       b.ui->SelectI0Files, b.loadI0,
            b.i0Loads, b.i0DarkAreaSet, b.i0DarkArea,        b.i0DarkLevels};
}

// The view shows the I1 stack while ShowData is checked, the I0 stack in every other case.
Stack shownStack(Body &b)
{
    return b.ui->ShowData->isChecked() ? i1Stack(b) : i0Stack(b);
}

bool showLatest(const Stack &s)
{
    return s.panel->showLatestBox()->isChecked();
}

// The image at the panel's selected index; null when the index names none.
TiffData *selectedImage(const Stack &s)
{
    const int i = s.panel->ui->Selected->currentIndex();
    return i >= 0 && i < s.images.size() ? s.images[i] : nullptr;
}

void requestLoad(Body &b, const Stack &s, const QStringList &files, bool newFile)
{
    if (newFile) {
        if (s.isI1) {
            b.clearI1Files();
            // The spectra of the new stack set the views' energy range until the load ends.
            b.spectrumView->autoXRange = true;
            b.analyzer->xafsView->autoXRange = true;
        } else {
            b.clearI0Files();
        }
    }
    const Ui_SelectDataFiles &f = *s.panel->ui;
    const int skipField = fieldInt(f.Skip->text());
    const int skip = skipField > 0 ? skipField : 1;
    const int cutFirst = std::max(fieldInt(f.CutFirst->text()), 0);
    const int cutLast = std::max(fieldInt(f.CutLast->text()), 0);
    const bool ignoreLive = s.panel->ignoreLiveBox()->isChecked();
    s.panel->eofSetup->beginLoad(s.isI1 ? QStringLiteral("I1") : QStringLiteral("I0"));
#if QMK_HAS_FIVE_ARGUMENT_LOADS
    if (s.isI1)
        emit b.loadI1Files(files, ignoreLive, skip, cutFirst, cutLast);
    else
        emit b.loadI0Files(files, ignoreLive, skip, cutFirst, cutLast);
#else
    ErrPoints *errPs = &s.panel->additionalSetup.errPoints;
    if (s.isI1)
        emit b.loadI1Files(files, ignoreLive, skip, cutFirst, cutLast, errPs);
    else
        emit b.loadI0Files(files, ignoreLive, skip, cutFirst, cutLast, errPs);
#endif
}

// Sets the list's current image without its signal, for a caller that brings the view up to date itself.
void selectQuietly(const Stack &s, int index)
{
    const QSignalBlocker quiet(s.panel->ui->Selected);
    s.panel->ui->Selected->setCurrentIndex(index);
}

// Selects the image in the stack's list; the view shows it when the stack is on show. (The list may have
// chosen the image already, before it joined the stack, when the view could not show it yet.)
void selectImage(Body &b, const Stack &s, int index)
{
    if (shownStack(b).isI1 == s.isI1)
        b.showData(index);
    else
        selectQuietly(s, index);
}

// The image size (that of the first image) and the slider's range follow the I1 stack.
void followI1Stack(Body &b, const Stack &s)
{
    const int n = s.images.size();
    b.imgWidth = s.images.first()->width;
    b.imgHeight = s.images.first()->height;
    b.ui->SeekBar->setMaximum(n - 1);
}

// An image of another size than the stack's first would be read at the wrong pixels by every bin sum: it
// is refused, said once for the load.
bool fitsTheStack(const Stack &s, const TiffData *data)
{
    if (s.images.isEmpty())
        return true;
    const TiffData *first = s.images.first();
    if (data->width == first->width && data->height == first->height)
        return true;
    s.loads.lines.addError(data->fileName, {QStringLiteral("Image not added"),
                                            QStringLiteral("its size %1 x %2 differs from %3 x %4 of the "
                                                           "stack's first image")
                                                .arg(data->width)
                                                .arg(data->height)
                                                .arg(first->width)
                                                .arg(first->height)});
    // An image handed over outside a request has no end to wait for.
    if (s.loads.inFlight() == 0)
        s.loads.lines.say();
    return false;
}

// The view and the spectrum follow the stack's latest image.
void followArrivals(Body &b, const Stack &s)
{
    s.loads.followPending = false;
    if (s.images.isEmpty())
        return;
    if (!s.isI1) {
        b.showXafsSpectrum();
        return;
    }
    // The size first, so that the first image's spectrum is not empty.
    followI1Stack(b, s);
    b.showXafsSpectrum();
    selectImage(b, s, s.images.size() - 1);
    s.loads.arrivalsNotShown = false;
}

void imageArrived(Body &b, const Stack &s, std::unique_ptr<TiffData> image, int fNo)
{
    if (!image)
        return;
    // Refused before it is listed: the images after it keep their file numbers and so their energies.
    if (!fitsTheStack(s, image.get()))
        return;
    TiffData *data = image.release();
    data->energy = s.panel->addFile(data->fileName, fNo);
    s.images.append(data);
    // While the loader works through its request, a stack that need not follow the latest image only
    // stores it: a long stack loads without redrawing for every image.
    const bool follow = !s.loader->busy || showLatest(s);
    if (!follow) {
        if (s.isI1)
            s.loads.arrivalsNotShown = true;
        return;
    }
    // During the load the view follows at the next screen frame, with the latest image by then: images
    // arriving faster than the screen shows them are not coloured and drawn only to be replaced.
    if (s.loader->busy) {
        s.loads.followPending = true;
        if (!b.arrivalFrame.isActive())
            b.arrivalFrame.start();
        return;
    }
    followArrivals(b, s);
}

// Bin spectra and the I0 interpolation take a stack's images in rising energy, whatever order they arrived
// in: a stack that arrived in another order is noted once, at the first image whose energy lies below the
// one before it.
void checkEnergyOrder(const Stack &s)
{
    for (int i = 1; i < s.images.size(); ++i) {
        const TiffData *t = s.images[i];
        const double before = s.images[i - 1]->energy;
        if (!(t->energy >= before)) {
            qCInfo(lcQmk) << "Energies do not ascend (spectra take the images in rising energy): image" << i
                          << "of" << t->energy << "eV follows one of" << before << "eV" << t->fileName;
            return;
        }
    }
}

#if QMK_HAS_EXPOSURE_TIMES
// The dark image is scaled by the stacks' exposure times and its own. A time the program assumed for a
// file that records none it could use, still shown in the row, makes every dark-subtracted value one of
// the program's own making: said when it comes to be used, by a load beside a dark image or a dark image
// beside the stack.
void sayAssumedExposureUsed(const Stack &s)
{
    const TiffData *first = s.images.isEmpty() ? nullptr : s.images.first();
    if (!first || !first->exposureAssumed || fieldNumber(s.panel->ui->ExpTime->text()) != first->exposureMs)
        return;
    qCWarning(lcQmk).noquote() << QStringLiteral("The dark image is scaled by the %1 stack's exposure time "
                                                 "%2 ms, assumed: \"%3\" records none that can be used")
                                      .arg(s.isI1 ? QStringLiteral("I1") : QStringLiteral("I0"))
                                      .arg(first->exposureMs)
                                      .arg(qmk::printableName(first->fileName));
}
#endif

void loadEnded(Body &b, const Stack &s)
{
    if (s.loads.followPending)
        followArrivals(b, s);
    // When every arrival was only stored, the end of the load brings the view's state up to date.
    if (s.isI1 && s.loads.arrivalsNotShown && !s.images.isEmpty()) {
        followI1Stack(b, s);
        selectImage(b, s, s.images.size() - 1);
    }
    s.loads.arrivalsNotShown = false;

    b.cursorX = 0;
    b.cursorY = 0;
    b.showXafsSpectrum();
    if (s.isI1) {
        b.spectrumView->autoXRange = false;
        b.analyzer->xafsView->autoXRange = false;
    }
    b.refreshView();
    if (s.images.isEmpty())
        return;
    checkEnergyOrder(s);
#if QMK_HAS_EXPOSURE_TIMES
    // The row shows the first image's exposure time, pink when an image of the stack was taken with another.
    const double e = s.images.first()->exposureMs;
    const bool agree = std::all_of(s.images.cbegin() + 1, s.images.cend(),
                                   [e](const TiffData *t) { return t->exposureMs == e; });
    s.panel->ui->ExpTime->setText(QString::number(e, 'g', 6));
    s.panel->ui->ExpTime->setStyleSheet(agree ? QStringLiteral("background-color: rgb(255, 255, 255);")
                                              : QStringLiteral("background-color: rgb(255, 192, 192);"));
    if (b.darkData)
        sayAssumedExposureUsed(s);
#endif
}

void clearStack(Body &b, const Stack &s)
{
    // The view lets go of the image it shows before the images go; it shows what remains at the end.
    b.ui->dispA->detach();
    s.panel->clearFiles();
    // The processor forgets its source when it is one of the images about to go.
    const TiffData *source = b.imgProc.sourceImage();
    if (source && std::find(s.images.cbegin(), s.images.cend(), source) != s.images.cend())
        b.imgProc.setSourceImage(nullptr);
    deleteTiffDataList(s.images);
    // Levels of the old images would subtract wrong offsets from the new ones.
    s.darkLevels.clear();
    s.loads.supersede();
    // The loader stops reading the files of those requests at once.
    if (s.loader)
        s.loader->supersede(s.loads.lastSent());
    b.refreshView();
}

// Gives every image beyond the stack's levels its level. Where the levels are measured once, they hold each
// image's plain mean (the dark image is taken off the bin sums on its own).
void updateDarkLevels(Body &b, const Stack &s)
{
    if (s.darkAreaSet)
        extendDarkLevels(s.darkLevels, s.images, s.darkArea,
                         qmk::thisBuild().hasDarkLevelUpdates() ? b.darkData : nullptr);
}

void setDarkArea(Body &b, const Stack &s)
{
    ImgDispA *view = b.ui->dispA;
    s.darkArea = view->selectedArea;
    s.darkAreaSet = true;
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    // Only the additional set-up window has a place for the area's text.
    s.panel->darkArea(s.darkArea);
#endif
    // Drawing a dark area leaves the analysis area as it was (in the builds whose view keeps the selection
    // before the last one; the earlier ones leave the area as drawn).
    if (qmk::thisBuild().restoresSelectionAfterDarkArea())
        view->recallOldSelectedArea();
    view->update();
    s.darkLevels.clear();
    updateDarkLevels(b, s);
}

void clearDarkArea(const Stack &s)
{
    s.darkAreaSet = false;
    s.darkLevels.clear();
}

// A display image follows the colour bar. The image on screen is recoloured now; any other one drops its
// display image and is coloured when it is next shown, so a stack of hundreds is not recoloured at once.
void recolour(Body &b, TiffData *t)
{
    if (t == b.ui->dispA->data)
        t->makeImage(b.ui->CBar->snapshot());
    else
        t->dropImage();
}

void recolourShown(Body &b, bool wholeStack)
{
    if (b.ui->ShowShiftMap->isChecked()) {
        if (b.eShiftMap.hasData())
            b.eShiftMap.genImg();
    } else if (b.ui->ShowResAnalysis->isChecked()) {
        b.setupResAnalysisImage();
    } else {
        const Stack s = shownStack(b);
        if (TiffData *current = selectedImage(s)) {
            if (wholeStack) {
                for (TiffData *t : s.images)
                    recolour(b, t);
            } else {
                recolour(b, current);
            }
        }
    }
    b.ui->dispA->update();
}

// Screen coordinates are kept within this distance of the widget: far beyond any screen, so nothing
// visible moves, and small enough that QRect and the painter can add positions and sizes without overflow
// (a cursor or selection far outside the image maps to huge coordinates).
constexpr double kScreenReach = double(1 << 24);

// A screen coordinate, truncated towards zero as the overlay draws it, clamped in double to the reach.
int onScreen(double v)
{
    if (std::isnan(v))
        return 0;
    return int(std::clamp(std::trunc(v), -kScreenReach, kScreenReach));
}

// A rectangle in image pixels drawn through the view's transform: position and size truncated each, the
// far corners clamped, so the visible part stays where it is.
void drawRealRect(QPainter *p, const ChCoord &c, double x, double y, double w, double h)
{
    const auto truncated = [](double v) { return std::isnan(v) ? 0.0 : std::trunc(v); };
    const double sx = truncated(c.r2sx(x));
    const double sy = truncated(c.r2sy(y));
    const int x0 = onScreen(sx);
    const int y0 = onScreen(sy);
    p->drawRect(x0, y0, onScreen(sx + truncated(c.r2sdx(w))) - x0, onScreen(sy + truncated(c.r2sdy(h))) - y0);
}

void drawRealRect(QPainter *p, const ChCoord &c, const QRectF &r)
{
    drawRealRect(p, c, r.x(), r.y(), r.width(), r.height());
}

int halfSize(const QLineEdit *field)
{
    return int(std::min<qint64>(std::abs(qint64(fieldInt(field->text()))), std::numeric_limits<int>::max()));
}

void loadTotalI0(XafsSpectrum &total, QString &inUse, XafsFileSelect &picker, const QString &fname)
{
    // A refused file is named by the reader and leaves the spectrum in use, which is not listed again; the
    // picker names that one again.
    if (!total.load(fname)) {
        picker.restoreName(inUse);
        return;
    }
    inUse = fname;
    for (int i = 0; i < total.points.size(); ++i) {
        const double v = i < total.i0Curve.points.size() ? total.i0Curve.points[i].y() : 0.0;
        qCDebug(lcQmk) << total.shiftedX(i) << v;
    }
}

} // namespace

void Body::clearI1Files()
{
    clearStack(*this, i1Stack(*this));
}

void Body::clearI0Files()
{
    clearStack(*this, i0Stack(*this));
}

void Body::readI1Files(QStringList files, bool newFile)
{
    requestLoad(*this, i1Stack(*this), files, newFile);
}

void Body::readI0Files(QStringList files, bool newFile)
{
    requestLoad(*this, i0Stack(*this), files, newFile);
}

void Body::finishedLoadI1Files()
{
    loadEnded(*this, i1Stack(*this));
}

#if QMK_HAS_SPECTRUM_AFTER_I0_LOAD
void Body::finishedLoadI0Files()
{
    loadEnded(*this, i0Stack(*this));
}
#else
void Body::endedI0Load()
{
    // The cursor and the spectrum stay as the last image left them. The view still shows what its button
    // names (the list chose the first image before it joined the stack), and energies that do not ascend
    // are still named.
    refreshView();
    checkEnergyOrder(i0Stack(*this));
}
#endif

void Body::loadedI1(LoadedImage data, int fNo)
{
    imageArrived(*this, i1Stack(*this), data.take(), fNo);
}

void Body::loadedI0(LoadedImage data, int fNo)
{
    imageArrived(*this, i0Stack(*this), data.take(), fNo);
}

void Body::showArrivals()
{
    for (const Stack &s : {i1Stack(*this), i0Stack(*this)}) {
        if (s.loads.followPending)
            followArrivals(*this, s);
    }
}

void Body::selectedDataI0(bool)
{
    showData(shownStack(*this).panel->ui->Selected->currentIndex());
    // Also when the stack now on show has no image: the view then shows none.
    refreshView();
}

void Body::showData(int no)
{
    ui->SeekBar->setValue(no);
    ui->ImgNo->setText(QString::number(no));
    const Stack s = shownStack(*this);
    if (no < 0 || no >= s.images.size())
        return;
    // The image shown is the one selected in its list, so a seek selects it there.
    selectQuietly(s, no);
    refreshView();
}

void Body::refreshView()
{
    ImgDispA *view = ui->dispA;
    if (ui->ShowShiftMap->isChecked()) {
        // Without values the button names nothing to show, and nothing is shown.
        view->showResult(eShiftMap.hasData() ? &eShiftMap : nullptr, true);
        return;
    }
    if (ui->ShowResAnalysis->isChecked()) {
        view->showResult(analyzer->selectedMap(), true);
        return;
    }
    const Stack s = shownStack(*this);
    TiffData *t = selectedImage(s);
    TiffData *previous = view->data;
    view->showResult(nullptr, false);
    if (!t) {
        view->detach();
        // No image on show, so no number names one: a cleared stack leaves no trace of its last image.
        ui->ImgNo->clear();
        ui->ImgNo->setToolTip(QString());
        ui->SeekBar->setValue(ui->SeekBar->minimum());
        return;
    }
    view->setImage(t);
    view->update();
    ui->ImgNo->setToolTip(t->fileName);
    if (previous == t)
        return;
    // Only the image on screen keeps a display image: stacks of hundreds would otherwise hold one each.
    if (previous)
        previous->dropImage();
    // The processor aligns I1 images only: the shift it measures is stored in the I1 image.
    if (s.isI1)
        imgProc.setSourceImage(t);
}

void Body::listSelectionChanged(bool isI1, int index)
{
    if (shownStack(*this).isI1 != isI1)
        return;
    if (index >= 0)
        showData(index);
    else
        refreshView();
}

void Body::seekImage(int imgNo)
{
    showData(imgNo);
}

void Body::prev()
{
    shownStack(*this).panel->prev();
}

void Body::next()
{
    shownStack(*this).panel->next();
}

void Body::sliderMoved(int idx)
{
    const Stack s = shownStack(*this);
    s.panel->select(idx);
    if (idx < 0 || idx >= s.images.size())
        return;
    spectrumView->markerEnergy = s.images[idx]->energy;
    spectrumView->update();
}

void Body::selectedDark(QString fname)
{
    clearDark();
    darkData = new TiffData;
    ImageReadReport report;
    const bool read = darkData->load(
        fname, nullptr, ImageReadOptions::snapshot(darkData->errPoints, qmk::thisBuild()), report);
    // Its exposure time scales it: one assumed is used at once.
    report.say(fname, true);
    if (!read) {
        delete darkData;
        darkData = nullptr;
        return;
    }
    // The label gives up width first, so a long path may show only in part: the whole one is its tool tip.
    ui->DarkFileName->setText(qmk::thisBuild().showsDarkFileNameOnly() ? QFileInfo(fname).fileName() : fname);
    ui->DarkFileName->setToolTip(fname);
#if QMK_HAS_EXPOSURE_TIMES
    ui->DarkExpTime->setText(QString::number(darkData->exposureMs, 'g', 6));
    sayAssumedExposureUsed(i1Stack(*this));
    sayAssumedExposureUsed(i0Stack(*this));
#endif
}

void Body::clearDark()
{
    delete darkData;
    darkData = nullptr;
    ui->DarkFileName->clear();
    ui->DarkFileName->setToolTip(QString());
    // Every level has the old dark image's mean subtracted; levels measured once hold none and stay.
    if (qmk::thisBuild().hasDarkLevelUpdates()) {
        i0DarkLevels.clear();
        i1DarkLevels.clear();
    }
}

void Body::setI0DarkArea()
{
    setDarkArea(*this, i0Stack(*this));
}

void Body::setI1DarkArea()
{
    setDarkArea(*this, i1Stack(*this));
}

#if QMK_HAS_DARK_LEVEL_UPDATES
void Body::updateI0DarkArea()
{
    updateDarkLevels(*this, i0Stack(*this));
}

void Body::updateI1DarkArea()
{
    updateDarkLevels(*this, i1Stack(*this));
}
#endif

const QVector<double> *Body::darkLevelsForSpectra(bool isI1, int count)
{
    const Stack s = isI1 ? i1Stack(*this) : i0Stack(*this);
    if (qmk::thisBuild().hasDarkLevelUpdates())
        updateDarkLevels(*this, s);
    // Levels measured once lack every image loaded after the area was set: said once per action, and for
    // the cursor once until the text changes, not for every spectrum.
    if (s.darkLevels.size() < count)
        spectraLines.sayOnce(isI1 ? SpectraLines::I1DarkLevels : SpectraLines::I0DarkLevels,
                             QStringLiteral("%1 dark area: no level for I1 images %2 to %3, counted as 0")
                                 .arg(QLatin1String(isI1 ? "I1" : "I0"))
                                 .arg(s.darkLevels.size())
                                 .arg(count - 1));
    return &s.darkLevels;
}

void Body::clearI0DarkArea()
{
    clearDarkArea(i0Stack(*this));
}

void Body::clearI1DarkArea()
{
    clearDarkArea(i1Stack(*this));
}

void Body::showShiftMap(bool)
{
    refreshView();
}

void Body::showResAnalysis(bool)
{
    refreshView();
}

void Body::selectedNewRef()
{
    refreshView();
}

void Body::showProcImg(bool f)
{
    Analyzed2DRes *m = analyzer->selectedMap();
    if (!m)
        return;
    // Without processed values the map keeps showing its values.
    if (!m->selectProcImg(f)) {
        qCWarning(lcQmk).noquote() << QStringLiteral(
                                          "Show Processed: %1 has no processed values (de Glitch makes them)")
                                          .arg(analyzer->mapTitle(*m));
        return;
    }
    ui->dispA->updateBarRange();
    update();
}

void Body::cBarUpdating()
{
    recolourShown(*this, false);
}

void Body::cBarUpdated()
{
    qCDebug(lcQmk) << "cBarUpdated" << ui->CBar->dataMin() << ui->CBar->dataMax();
    recolourShown(*this, true);
}

void Body::draw(QPainter *p)
{
    const ChCoord &c = ui->dispA->coord;
    p->save();
    p->setBrush(Qt::NoBrush);

    const int hw = halfSize(ui->HWidth);
    const int hh = halfSize(ui->VWidth);
    p->setPen(QPen(QColor(255, 0, 0), 2));
    drawRealRect(p, c, double(cursorX) - hw, double(cursorY) - hh, 2.0 * hw + 1, 2.0 * hh + 1);

    p->setPen(QPen(QColor(192, 192, 0), 1));
    const int sx = onScreen(c.r2sx(cursorX));
    const int sy = onScreen(c.r2sy(cursorY));
    p->drawLine(sx, onScreen(c.r2sy(0)), sx, onScreen(c.r2sy(imgHeight)));
    p->drawLine(onScreen(c.r2sx(0)), sy, onScreen(c.r2sx(imgWidth)), sy);

    const ImgDispA *view = ui->dispA;
    if (view->selectionValid || view->dragging) {
        const QRectF &a = view->selectedArea;
        p->setPen(QPen(QColor(192, 192, 255)));
        drawRealRect(p, c, a);
        ui->BoxSize->setText(QString::asprintf("(% 4d, % 4d)-(% 4d, % 4d)", truncToInt(a.x()),
                                               truncToInt(a.y()), truncToInt(a.x() + a.width()),
                                               truncToInt(a.y() + a.height())));
    }
    if (i0DarkAreaSet) {
        p->setPen(QPen(QColor(192, 255, 192)));
        drawRealRect(p, c, i0DarkArea);
    }
    if (i1DarkAreaSet) {
        p->setPen(QPen(QColor(255, 192, 192)));
        drawRealRect(p, c, i1DarkArea);
    }
    p->restore();
    ui->CBar->update();
}

void Body::showXafsSpectrum(double x, double y)
{
    cursorX = truncToInt(x);
    cursorY = truncToInt(y);
    showXafsSpectrum();
}

void Body::deglitch()
{
    Analyzed2DRes *m = analyzer->selectedMap();
    if (!m)
        return;
    // The new conditions and the processed view are taken only with processed values to show: a deglitch
    // refused for memory leaves the map, its conditions and the view as they were.
    const double oldFactor = m->deglitchFactor;
    const double oldRange = m->deglitchRange;
    m->setDeglitchConds(fieldNumber(ui->DeGlitchFactor->text()), fieldNumber(ui->DeGlitchRatio->text()));
    if (!m->deglitch()) {
        m->setDeglitchConds(oldFactor, oldRange);
        return;
    }
    m->showProc = true;
    m->genImg();
    ui->dispA->updateBarRange();
    update();
}

void Body::showAnalyzedVals()
{
    const Analyzed2DRes *m = analyzer->selectedMap();
    if (!m)
        return;
    qCDebug(lcQmk).noquote() << QStringLiteral("vals of ") + m->name;
    for (int y = 0; y < m->cond.height; ++y) {
        for (int x = 0; x < m->cond.width; ++x)
            qCDebug(lcQmk).noquote() << QString::asprintf("%4d %4d %15.6f %15.6f", x, y,
                                                          m->valueAt(m->data.get(), x, y),
                                                          m->valueAt(m->proc.get(), x, y));
    }
}

void Body::giveProcData()
{
    if (i1Datas.isEmpty())
        return;
    imgProc.setSourceImage(selectedImage(i1Stack(*this)));
}

void Body::setImgShift(int dx, int dy)
{
    TiffData *t = selectedImage(i1Stack(*this));
    if (!t)
        return;
    t->xShift = dx;
    t->yShift = dy;
    // Dark-area levels are read through the shift: this image's level and the later ones are taken again
    // where levels follow their stack; levels measured once stay as they were taken.
    const int i = i1Datas.indexOf(t);
    if (qmk::thisBuild().hasDarkLevelUpdates() && i < i1DarkLevels.size())
        i1DarkLevels.resize(i);
}

void Body::clearAllShifts()
{
    for (TiffData *t : i1Datas) {
        t->xShift = 0;
        t->yShift = 0;
    }
    if (qmk::thisBuild().hasDarkLevelUpdates())
        i1DarkLevels.clear();
}

void Body::clearedBG() {}

void Body::selectedBG(QString fnaem)
{
    if (!bgSpectrum.load(fnaem))
        return;
    bgView.setXafsSpectrum(bgSpectrum);
    bgView.initXRange();
}

void Body::newTotalI0ofI1File(QString fname)
{
    loadTotalI0(totalI0ofI1, totalI0ofI1File, *ui->TotalI0ofI1XAFS, fname);
}

void Body::newTotalI0ofI0File(QString fname)
{
    loadTotalI0(totalI0ofI0, totalI0ofI0File, *ui->TotalI0ofI0XAFS, fname);
}

// A cleared picker forgets its file: the bins take their I0 from the I0 stack again.
void Body::clearedTotalI0ofI1()
{
    totalI0ofI1 = XafsSpectrum();
    totalI0ofI1File.clear();
}

void Body::clearedTotalI0ofI0()
{
    totalI0ofI0 = XafsSpectrum();
    totalI0ofI0File.clear();
}

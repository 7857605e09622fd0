// Map choice, scales, capture and loading of the two map slots, and map processing of the analysis panel.
#include "analysis/analyzer.h"

#include "analysis/elemctrl.h"
#include "analysis/lcfreference.h"
#include "core/diagnostics.h"
#include "core/fieldvalue.h"
#include "display/eshiftmapdialog.h"
#include "ui_Analyzer.h"
#include "ui_ElemCtrl.h"
#include "ui_LCFReference.h"

#include <QDebug>

#include <algorithm>

namespace {

// The three ways processMaps combines the two slots' block sums. Which one applies is read from
// the ProcType radio buttons at each run.
enum class ProcOp { Sub, Div, Mask };

// Sum of a map's values over the block of bin (cx, cy); cells outside the map count 0. Only the part of
// the block inside the map is visited, so a mistyped bin size of millions of pixels costs no more than the
// map.
double blockSum(const Analyzed2DRes &m, int cx, int cy, int hw, int hh)
{
    // A map without data gives 0 for every bin, as if all of its cells lay outside it.
    const double *data = m.data.get();
    if (!data)
        return 0;
    // The bounds are clipped in 64 bits so that a centre plus a huge half size cannot overflow an
    // int. For example, cx=5 and hw=10 on a width of 8 give xa=0 and xb=7. A block wholly outside
    // the map leaves xa>xb or ya>yb, the loops do not run, and the sum is 0.
    const qint64 xa = std::max<qint64>(qint64(cx) - hw, 0);
    const qint64 xb = std::min<qint64>(qint64(cx) + hw, qint64(m.cond.width) - 1);
    const qint64 ya = std::max<qint64>(qint64(cy) - hh, 0);
    const qint64 yb = std::min<qint64>(qint64(cy) + hh, qint64(m.cond.height) - 1);
    double s = 0;
    for (qint64 y = ya; y <= yb; y++) {
        // Rows are stored one after another, each holding `width` values.
        const double *row = data + y * m.cond.width;
        for (qint64 x = xa; x <= xb; x++)
            s += row[x];
    }
    return s;
}

// Div gives 1 where the denominator is 0 instead of an infinity or NaN: s1=6 and s2=3 give 2,
// while s2=0 gives 1. Mask keeps s1 only where s2 is positive, so s2=-1 gives 0. Sub falls through
// to s1 - s2.
double combine(ProcOp op, double s1, double s2)
{
    switch (op) {
    case ProcOp::Div:
        return s2 == 0 ? 1.0 : s1 / s2;
    case ProcOp::Mask:
        return s2 > 0 ? s1 : 0.0;
    case ProcOp::Sub:
        break;
    }
    return s1 - s2;
}

} // namespace

// Puts the display and operation buttons into exclusive groups, with the processed map shown and
// subtraction chosen by default. A click on any display button emits changedSelection, so the view
// switches maps at once.
void Analyzer::setupMapProcessing()
{
    mapDispGroup.addButton(ui->ShowMap1);
    mapDispGroup.addButton(ui->ShowMap2);
    mapDispGroup.addButton(ui->ShowProcessedMap);
    ui->ShowProcessedMap->setChecked(true);
    connect(&mapDispGroup, &QButtonGroup::idClicked, this, &Analyzer::changedSelection);

    procTypeGroup.addButton(ui->ProcTypeSub);
    procTypeGroup.addButton(ui->ProcTypeDiv);
    procTypeGroup.addButton(ui->ProcTypeMask);
    ui->ProcTypeSub->setChecked(true);

    // The dialogs are only shown here; a chosen file reaches a slot through the fileSelected
    // connection made in makeMapDialog.
    connect(ui->SelMap1, &QPushButton::clicked, this, [this] { map1Dialog.show(); });
    connect(ui->SelMap2, &QPushButton::clicked, this, [this] { map2Dialog.show(); });
    connect(ui->CaptureAsMap1, &QPushButton::clicked, this, &Analyzer::captureAsMap1);
    connect(ui->CaptureAsMap2, &QPushButton::clicked, this, &Analyzer::captureAsMap2);
    connect(ui->AskProcessMaps, &QPushButton::clicked, this, &Analyzer::processMaps);
}

// Builds a dialog that opens one existing file. Its selection loads into slot 1 when map is 1 and
// into slot 2 for any other value. The caller owns the dialog, which has no parent widget.
std::unique_ptr<EShiftMapDialog> Analyzer::makeMapDialog(int map)
{
    auto d = std::make_unique<EShiftMapDialog>(QString(), nullptr);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setFileMode(QFileDialog::ExistingFile);
    connect(d.get(), &QFileDialog::fileSelected, this,
            map == 1 ? &Analyzer::loadEShiftMap1 : &Analyzer::loadEShiftMap2);
    return d;
}

// Follows the panel's analysis choice, then its display choice, to the map the view shows. It
// returns null when the choice names no map: a reference or element row out of range, a row
// without maps, or no display button checked.
Analyzed2DRes *Analyzer::selectedMap()
{
    if (ui->SelMLCFA->isChecked()) {
        if (ui->ShowZ->isChecked())
            return &zansaMap;
        // The checked reference row's maps: imageType picks 0 (DMut) or 1 (Ratio), and a row with
        // fewer maps falls back to its first one.
        const int row = refRowOfId(refGroup.checkedId());
        if (row < 0 || row >= lcfrs.size() || lcfrs[row]->maps.isEmpty())
            return nullptr;
        const auto &maps = lcfrs[row]->maps;
        const int t = imageType();
        return t < maps.size() ? maps[t] : maps[0];
    }
    // The chosen map, whatever it holds: a save asks it whether it holds results.
    if (ui->SelRAA->isChecked()) {
        if (ui->ShowDMuT->isChecked())
            return &dmutMap;
        if (ui->ShowRest->isChecked())
            return &restMap;
        if (ui->ShowRatio->isChecked())
            return &ratiMap;
        return nullptr;
    }
    if (ui->SelElemA->isChecked()) {
        if (ui->ShowElemsCorr->isChecked())
            return &elemsCorMap;
        if (ui->ShowElemsCorrTh->isChecked())
            return &elemsCorThMap;
        // Without a show group the row reads -1, and the function returns null.
        const int row = showGroup ? showGroup->checkedId() : -1;
        if (row < 0 || row >= elems.size())
            return nullptr;
        // The buttons are listed in ElemCtrl::map's index order, so the k-th checked button
        // returns map k.
        const QVector<QRadioButton *> kinds{ui->ShowElemsDMut0,    ui->ShowElemsDMutN, ui->ShowElemsMutPlus,
                                            ui->ShowElemsMutMinus, ui->ShowElemsDE,    ui->ShowElemsROI,
                                            ui->ShowElemsNROI};
        for (int k = 0; k < kinds.size(); k++)
            if (kinds[k]->isChecked())
                return elems[row]->map(k);
        return nullptr;
    }
    if (ui->SelSumUp->isChecked())
        return &sumUpMap;
    if (ui->SelProcMaps->isChecked()) {
        if (ui->ShowMap1->isChecked())
            return &eShiftMap1;
        if (ui->ShowMap2->isChecked())
            return &eShiftMap2;
        if (ui->ShowProcessedMap->isChecked())
            return &processedMap;
    }
    return nullptr;
}

// Matches by address, not by content. It gives -1 for a map that belongs to no reference row.
int Analyzer::referenceRowOf(const Analyzed2DRes &map) const
{
    for (int row = 0; row < lcfrs.size(); ++row)
        for (const Analyzed2DRes *m : lcfrs[row]->maps)
            if (m == &map)
                return row;
    return -1;
}

// Names a map for messages. It tries the reference rows first, then the element rows, then the
// panel's fixed maps, and last falls back to the map's own name.
QString Analyzer::mapTitle(const Analyzed2DRes &map) const
{
    // The panel's names of its display choices, as the map's radio button reads (untranslated: the
    // lines are not).
    static const char *const kElemKinds[ElemCtrl::kMaps] = {
        "\"dMut of The Elem.\"", "\"N. dMut of The Elem.\"", "Mut+", "Mut-", "dE", "ROI", "N.ROI"};
    // Index 0 among a reference's maps is called DMut and any other index Ratio, the same pairing
    // visitScaledMaps uses for the scales.
    const int row = referenceRowOf(map);
    if (row >= 0)
        return QStringLiteral("the %1 map of reference row %2")
            .arg(lcfrs[row]->maps.indexOf(const_cast<Analyzed2DRes *>(&map)) == 0 ? QLatin1String("DMut")
                                                                                  : QLatin1String("Ratio"))
            .arg(row);
    // An element row is named by the text of its Name field, not by its position.
    for (ElemCtrl *e : elems)
        for (int k = 0; k < ElemCtrl::kMaps; ++k)
            if (e->map(k) == &map)
                return QStringLiteral("the %1 map of element row %2")
                    .arg(QLatin1String(kElemKinds[k]), e->ui->Name->text());
    const std::pair<const Analyzed2DRes *, const char *> fixed[] = {
        {&zansaMap, "the Zansa map"},
        {&dmutMap, "the dmut map of the residual absorption"},
        {&restMap, "the Rest map of the residual absorption"},
        {&ratiMap, "the Ratio map of the residual absorption"},
        {&elemsCorMap, "the Correlation map of the element analysis"},
        {&elemsCorThMap, "the \"Cor. Th\" map of the element analysis"},
        {&sumUpMap, "the Sum Up map"},
        {&processedMap, "the Processed map of Process Maps"},
        {&eShiftMap1, "Map1 of Process Maps"},
        {&eShiftMap2, "Map2 of Process Maps"}};
    for (const auto &[m, title] : fixed)
        if (m == &map)
            return QLatin1String(title);
    return QStringLiteral("the map \"%1\"").arg(map.name);
}

// Gives 1 only when SelRatio is checked; with SelDMut checked, or with neither, it gives 0.
int Analyzer::imageType() const
{
    if (ui->SelDMut->isChecked())
        return 0;
    return ui->SelRatio->isChecked() ? 1 : 0;
}

// Other values of n change neither button.
void Analyzer::selectImageType(int n)
{
    // The batch numbering runs the other way round from imageType.
    if (n == 0)
        ui->SelRatio->setChecked(true);
    else if (n == 1)
        ui->SelDMut->setChecked(true);
}

// Calls visit on each map that follows the DMut or Ratio scale fields, with limits read afresh
// from the fields on each call. The first map of each reference row, Zansa, dmut and Rest take the
// DMut limits. The second reference map and ratiMap take the Ratio limits. Element maps and the
// Process Maps slots are not visited here.
template <class Visit> void Analyzer::visitScaledMaps(Visit visit)
{
    const double dMin = fieldNumber(ui->DMutScaleMin->text());
    const double dMax = fieldNumber(ui->DMutScaleMax->text());
    const double rMin = fieldNumber(ui->RatioScaleMin->text());
    const double rMax = fieldNumber(ui->RatioScaleMax->text());
    for (LCFReference *r : lcfrs) {
        if (r->maps.size() > 0)
            visit(*r->maps[0], dMin, dMax);
        if (r->maps.size() > 1)
            visit(*r->maps[1], rMin, rMax);
    }
    visit(zansaMap, dMin, dMax);
    visit(dmutMap, dMin, dMax);
    visit(restMap, dMin, dMax);
    visit(ratiMap, rMin, rMax);
}

// Element maps are skipped by visitScaledMaps, so they get the DMut limits here. The signal then
// makes the view redraw with the new scale.
void Analyzer::scaleChanged()
{
    visitScaledMaps([](Analyzed2DRes &m, double lo, double hi) { m.setScale(lo, hi); });
    const double dMin = fieldNumber(ui->DMutScaleMin->text());
    const double dMax = fieldNumber(ui->DMutScaleMax->text());
    for (ElemCtrl *e : elems)
        for (int k = 0; k < ElemCtrl::kMaps; k++)
            e->map(k)->setScale(dMin, dMax);
    emit changedSelection();
}

// The visited maps get the flag directly and have their limits applied again. Element maps only
// get setFixedScale, with no new limits.
void Analyzer::scalePolicyChanged(bool f)
{
    visitScaledMaps([f](Analyzed2DRes &m, double lo, double hi) {
        m.fixedScale = f;
        m.setScale(lo, hi);
    });
    for (ElemCtrl *e : elems)
        for (int k = 0; k < ElemCtrl::kMaps; k++)
            e->map(k)->setFixedScale(f);
    emit changedSelection();
}

// Copies whatever map the view currently selects, which may be null, into the slot. It then shows
// the name the slot ends up with.
void Analyzer::captureInto(Analyzed2DRes &slot, QLineEdit *nameField)
{
    // copyFrom leaves a slot that is its own source as it is.
    slot.copyFrom(selectedMap());
    nameField->setText(slot.name);
}

void Analyzer::captureAsMap1()
{
    captureInto(eShiftMap1, ui->Map1Name);
}

void Analyzer::captureAsMap2()
{
    captureInto(eShiftMap2, ui->Map2Name);
}

// The load is handed by signal to the main window's reader, which fills both slot and header.
// Zero-filling h means valid stays false when nothing handles the signal, so the name field only
// changes after a valid load.
void Analyzer::loadEShiftMap(Analyzed2DRes &slot, QLineEdit *nameField, const QString &fname)
{
    EMPHeader h{};
    emit loadMap(fname, slot, h);
    if (h.valid)
        nameField->setText(fname);
}

void Analyzer::loadEShiftMap1(const QString &fname)
{
    loadEShiftMap(eShiftMap1, ui->Map1Name, fname);
}

void Analyzer::loadEShiftMap2(const QString &fname)
{
    loadEShiftMap(eShiftMap2, ui->Map2Name, fname);
}

// An empty string means the map holds results; any other text says why it does not. Both noResults
// and saves rely on that emptiness test.
QString Analyzer::noResultsWhy(const Analyzed2DRes &map) const
{
    switch (map.holding()) {
    case Analyzed2DRes::Holding::Results:
        return QString();
    case Analyzed2DRes::Holding::Nothing:
        return QStringLiteral("no analysis has filled it yet");
    case Analyzed2DRes::Holding::NoValue: {
        const int row = referenceRowOf(map);
        // A map without values gets a specific reason only when it belongs to a reference row that
        // takes no part; any other map gets the general one.
        return row >= 0 && !lcfrs[row]->takesPart()
                   ? QStringLiteral("its row has no reference spectrum in use")
                   : QStringLiteral("no bin of it holds a value");
    }
    case Analyzed2DRes::Holding::ScanRunning:
        return QStringLiteral("its analysis is still running");
    case Analyzed2DRes::Holding::ScanStopped:
        return QStringLiteral("its analysis was stopped before the end of its area");
    case Analyzed2DRes::Holding::ScanRefused:
        return QStringLiteral("its analysis was refused");
    }
    // Reached only for a Holding value outside the cases above.
    return QString();
}

// Empty when the map holds results; otherwise a sentence such as "Map1 of Process Maps holds no
// results (no analysis has filled it yet)".
QString Analyzer::noResults(const Analyzed2DRes &map) const
{
    const QString why = noResultsWhy(map);
    return why.isEmpty() ? why : QStringLiteral("%1 holds no results (%2)").arg(mapTitle(map), why);
}

void Analyzer::processMaps()
{
    // Two slots that hold results, or nothing is processed.
    for (const Analyzed2DRes *slot : {&eShiftMap1, &eShiftMap2}) {
        // Slot 1 is checked before slot 2, so only the first failing reason is logged.
        if (const QString why = noResults(*slot); !why.isEmpty()) {
            qCWarning(lcQmk).noquote() << QStringLiteral("Process Maps not run: %1").arg(why);
            return;
        }
    }
    // The main window fills the condition through the signal; its bin grid sets the processed
    // map's size and bins.
    AnalyzeCond ac;
    emit askAnalyzeCond(ac);
    ProcOp op = ProcOp::Sub;
    if (ui->ProcTypeDiv->isChecked())
        op = ProcOp::Div;
    else if (ui->ProcTypeMask->isChecked())
        op = ProcOp::Mask;

    // A refused condition marks the map Refused and returns before any bin is written.
    if (!processedMap.setCond(ac)) {
        processedMap.markScan(Analyzed2DRes::Scan::Refused);
        return;
    }
    processedMap.markScan(Analyzed2DRes::Scan::Running);
    // The map keeps the cursor clipped to the image, with half sizes by magnitude and steps of at least
    // one pixel, so the walk ends whatever the main window filled in.
    AnalyzeCond walk = processedMap.cond;
    // The half sizes come from the map's own condition after setCond. The same values size both
    // sums and the written block.
    const int hw = walk.halfWidth;
    const int hh = walk.halfHeight;
    // restart puts the cursor on the first bin. With do-while, that bin is processed before next()
    // is asked; next() gives false after the last bin.
    walk.restart();
    do {
        // Both slots are summed over the same block of their own grids, with cells outside a slot
        // counting 0, so slots of different sizes still combine. For example, Div with s1=10 and
        // s2=4 writes 2.5.
        const double s1 = blockSum(eShiftMap1, walk.cx, walk.cy, hw, hh);
        const double s2 = blockSum(eShiftMap2, walk.cx, walk.cy, hw, hh);
        const double o = combine(op, s1, s2);
        processedMap.setData(walk.cx, walk.cy, hw, hh, o);
        // Traces each bin's value next to the value read back from the map.
        qCDebug(lcQmk) << walk.cx << walk.cy << o
                       << processedMap.valueAt(processedMap.data.get(), walk.cx, walk.cy) << hw << hh
                       << processedMap.cond.width << processedMap.cond.height;
    } while (walk.next());
    // Clears the Running mark, and genImg rebuilds the picture from the new data.
    processedMap.markScan(Analyzed2DRes::Scan::None);
    processedMap.genImg();
    // The view shows the new values at once, not the picture it drew before.
    emit changedSelection();
}

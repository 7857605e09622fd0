// The element rows of the analysis panel: building them from the target list, showing the element
// results, the correlation with the standard ratios and the two correlation maps.
#include "analysis/analyzer.h"

#include "analysis/analyzeproc.h"
#include "analysis/elemctrl.h"
#include "core/elements.h"
#include "core/diagnostics.h"
#include "core/fieldvalue.h"
#include "images/fieldtext.h"
#include "display/xafsview.h"
#include "ui_Analyzer.h"
#include "ui_ElemCtrl.h"

#include <QDebug>
#include <QRegularExpression>

#include <cmath>

// Resets the threshold and colour state, then fills the correlation maps once. The queued
// connections take worker as it is at this call, so the worker must exist before this runs.
void Analyzer::setupElemsAnalysis()
{
    corAbove = false;
    setFieldNumber(ui->CorTh, 0.999);
    corTh = 0.999;
    recalcCorMap();

    connect(ui->AskAnalyzeElems, &QPushButton::clicked, this, &Analyzer::askAnalyzeElemsClicked);
    connect(this, &Analyzer::analyzeSpectrumElems0, worker, &AnalyzeProc::analyzeSpectrumElems0,
            Qt::QueuedConnection);
    connect(worker, &AnalyzeProc::elemsAnalyzed, this, &Analyzer::takeElemsResult, Qt::QueuedConnection);
    connect(worker, &AnalyzeProc::finishedAElems, this, &Analyzer::analyzeSpectrumElemsFinished,
            Qt::QueuedConnection);
    connect(ui->SetSTD, &QPushButton::clicked, this, &Analyzer::setElemsStd);
    connect(this, &Analyzer::setNewCorrelation, this, &Analyzer::setCorrelation);
    connect(ui->CorTh, &QLineEdit::editingFinished, this, &Analyzer::newCorTh);
    connect(ui->ReCalcCor, &QPushButton::clicked, this, &Analyzer::recalcCorMap);
    connect(ui->AElemNames, &QLineEdit::editingFinished, this, &Analyzer::newElems);

    // Each radio's id is the number of radios added before it, so ids run 0 to 8 in this order;
    // selectElemsDispMode picks a mode by these ids.
    for (QRadioButton *b :
         {ui->ShowElemsDMut0, ui->ShowElemsDMutN, ui->ShowElemsCorr, ui->ShowElemsCorrTh,
          ui->ShowElemsMutPlus, ui->ShowElemsMutMinus, ui->ShowElemsDE, ui->ShowElemsROI, ui->ShowElemsNROI})
        elemsDispGroup.addButton(b, elemsDispGroup.buttons().size());
    ui->ShowElemsDMut0->setChecked(true);
    connect(&elemsDispGroup, &QButtonGroup::idClicked, this, &Analyzer::changedSelection);

    // No element rows exist yet. newElems makes both groups when it builds rows.
    targetGroup.reset();
    showGroup.reset();
}

void Analyzer::discardElemsInFlight()
{
    if (m_inFlightKind == RequestKind::Elems)
        m_inFlightCurrent = false;
    if (m_pending.kind == RequestKind::Elems)
        m_pending = Request();
}

void Analyzer::newElems()
{
    // The running element scan writes into these rows' maps bin by bin.
    const RequestKind scan = m_scanKind != RequestKind::None ? m_scanKind : requestKind();
    // The kind latched at a scan's start wins over the mode selected now. Only an element scan in
    // continuous mode blocks the rebuild.
    if (contAccess && scan == RequestKind::Elems) {
        qCWarning(lcQmk) << "Element rows are not rebuilt while an element scan runs";
        return;
    }
    // The answer to a request for the old rows is not shown in the new ones.
    discardElemsInFlight();
    // Listeners drop their pointers to the old rows and maps before those rows are scheduled for
    // deletion below.
    emit elemsAboutToChange();

    // The rebuild may run inside an event for one of the old rows (a click that took the focus from
    // AElemNames), so they go once that event is over.
    for (ElemCtrl *e : elems) {
        ui->AElemBaseLayout->removeWidget(e);
        e->hide();
        e->deleteLater();
    }
    elems.clear();
    // elemsRes goes with the rows it indexed. New groups replace the old ones, so button ids start
    // again from 0.
    elemsRes.clear();
    targetGroup = std::make_unique<QButtonGroup>();
    showGroup = std::make_unique<QButtonGroup>();
    connect(showGroup.get(), &QButtonGroup::idClicked, this, &Analyzer::changedSelection);

    QString text = ui->AElemNames->text();
    text.replace(',', ' ');
    // Commas and spaces both separate entries: "Fe, Cu-L" gives Fe and Cu-L. An entry without a
    // dash, or with a dash in first place, is read whole as a symbol with edge K.
    const QStringList items = text.simplified().split(' ');
    QStringList unknown;
    for (const QString &item : items) {
        QString symbol = item;
        QString edge = "K";
        const int dash = item.indexOf('-');
        if (dash > 0) {
            symbol = item.left(dash);
            edge = item.mid(dash + 1);
        }
        const int z = symbolToZ(symbol);
        // An empty field yields one empty item, which is skipped without a warning. Any other
        // symbol that gives no atomic number above 0 is listed in the warning below.
        if (z <= 0) {
            if (!item.isEmpty())
                unknown << QStringLiteral("\"%1\"").arg(item);
            continue;
        }
        const int edgeIndex = edgeNameToIndex(edge);
        auto *e = new ElemCtrl();
        const QString name = QString("%1-%2").arg(symbol, edge);
        e->ui->Name->setText(name);
        e->z = z;
        e->edgeIndex = edgeIndex;
        // Each map's name is prefixed with its row's name, so maps of different rows carry
        // different names.
        for (int k = 0; k < ElemCtrl::kMaps; k++)
            e->map(k)->name = name + ' ' + e->map(k)->name;
        e->ui->No->setText(QString::number(z));
        setFieldNumber(e->ui->Eng, edgeEnergyEV(z, edgeIndex));
        elems.append(e);
    }
    if (ui->SortByANo->isChecked()) {
        // When the box is checked, a selection sort puts the rows in ascending atomic number.
        // Otherwise they keep the order in which they were written.
        for (int i = 0; i < elems.size(); i++) {
            int m = i;
            for (int j = i + 1; j < elems.size(); j++)
                if (elems[j]->z < elems[m]->z)
                    m = j;
            std::swap(elems[i], elems[m]);
        }
    }
    // Button ids are the rows' positions after sorting.
    for (int i = 0; i < elems.size(); i++) {
        targetGroup->addButton(elems[i]->ui->MainTarget, i);
        showGroup->addButton(elems[i]->ui->Show, i);
        ui->AElemBaseLayout->addWidget(elems[i], i, 0);
        // Editing a row's energy moves its edge marker at once.
        connect(elems[i]->ui->Eng, &QLineEdit::textChanged, this, &Analyzer::updateEdgeMarkers);
    }
    if (!unknown.isEmpty())
        qCWarning(lcQmk).noquote() << QStringLiteral("No element row made for %1: no element has that symbol "
                                                     "(symbols are written as Fe, Cu)")
                                          .arg(unknown.join(QLatin1String(", ")));
    updateEdgeMarkers();
    // With at least one row, the first becomes both main target and shown row. With none, neither
    // group has a checked button.
    if (!elems.isEmpty()) {
        elems[0]->ui->MainTarget->setChecked(true);
        elems[0]->ui->Show->setChecked(true);
    }
    // The shown map may have belonged to an old row: the main window fetches the current one.
    emit changedSelection();
}

void Analyzer::updateEdgeMarkers()
{
    // The spectrum view marks each row's edge at the energy its field holds, as the analysis reads it.
    QVector<EdgeMarker> markers;
    markers.reserve(elems.size());
    for (const ElemCtrl *e : elems)
        markers.append({fieldNumber(e->ui->Eng->text()), e->ui->Name->text()});
    xafsView->edgeMarkers = markers;
}

void Analyzer::takeElemsResult(ElemsResult r)
{
    // Drops answers that carry another sequence number or belong to another kind of request.
    if (r.seq != m_inFlight || m_inFlightKind != RequestKind::Elems)
        return;
    // The answer is marked as received even when discarded, so the completion that follows still
    // ends the request. Only a current request updates the rows.
    m_inFlightAnswered = true;
    if (!m_inFlightCurrent)
        return;
    elemsRes = r.values.jumps;
    ElemCtrl::showResults(elems, r);
}

void Analyzer::analyzeSpectrumElemsFinished()
{
    // A stale or foreign completion neither recomputes the correlation nor is reported.
    if (!completeInFlight(RequestKind::Elems))
        return;
    calcCorrelation();
    emit analyzeElemsFinished();
}

void Analyzer::calcCorrelation()
{
    // Over Use rows only, these are the dot product of measured and standard ratios and their
    // squared lengths. Ratios (1, 2) against standards (2, 4) give srs 10, sr 5 and ss 20.
    double sr = 0, ss = 0, srs = 0;
    for (ElemCtrl *e : elems) {
        if (!e->ui->Use->isChecked())
            continue;
        sr += e->ratio * e->ratio;
        ss += e->stdRatio * e->stdRatio;
        srs += e->ratio * e->stdRatio;
    }
    // An undefined correlation is recorded as 0, not as the previous bin's.
    emit setNewCorrelation(qmk::cosine(srs, sr, ss));
}

void Analyzer::setCorrelation(double cor)
{
    correlation = cor;
    // corBusy stops a nested call from redrawing the field, but the value is still stored first.
    if (corBusy)
        return;
    corBusy = true;
    setFieldNumber(ui->ElemsCorrelation, cor);
    // The colour changes only when the correlation crosses the threshold, and only a value
    // strictly above it counts as above. At 0.999, a value of 0.999 keeps the lower colour.
    const bool above = cor > corTh;
    if (above != corAbove) {
        ui->ElemsCorrelation->setStyleSheet(above ? "background-color: rgb(211, 255, 241);"
                                                  : "background-color: rgb(176, 192, 192);");
        corAbove = above;
    }
    corBusy = false;
}

void Analyzer::newCorTh()
{
    const double v = fieldNumber(ui->CorTh->text());
    // The field is rewritten in the form fieldNumber reads back, and the thresholded map is then
    // rebuilt.
    setFieldNumber(ui->CorTh, v);
    corTh = v;
    recalcCorMap();
}

void Analyzer::recalcCorMap()
{
    // The correlation is computed again only from relative jumps that are results: while they are being
    // filled, or where their scan stopped or never ran, the correlation maps keep what they hold.
    for (ElemCtrl *e : elems)
        if (e->ui->Use->isChecked() && e->map(1)->holding() != Analyzed2DRes::Holding::Results)
            return;
    AnalyzeCond c = elemsCorMap.cond;
    // The walk runs on a copy of the map's scan condition, so elemsCorMap.cond itself is not
    // advanced.
    c.restart();
    // Progress is reported at each new row as the share of the y range done. With y0 0, y1 10 and
    // cy 5 it reads 50; an empty or reversed range reads 0.
    const double span = double(c.y1) - double(c.y0);
    do {
        if (c.newRow)
            setElemsProgress(span > 0 ? (c.cy - c.y0) / span * 100 : 0.0);
        double saa = 0, scc = 0, sac = 0;
        for (ElemCtrl *e : elems) {
            if (!e->ui->Use->isChecked())
                continue;
            const double a = e->stdRatio;
            const Analyzed2DRes *m = e->map(1);
            const double v = m->valueAt(m->data.get(), c.cx, c.cy);
            saa += a * a;
            scc += v * v;
            sac += a * v;
        }
        // Each bin gets the cosine between the standard ratios and the relative jumps in the bin,
        // taken from map(1) of each Use row.
        const double cos = qmk::cosine(sac, saa, scc);
        // With no rows nothing is written, but both images are still regenerated and announced.
        if (!elems.isEmpty()) {
            elemsCorMap.setData(c.cx, c.cy, c.halfWidth, c.halfHeight, cos);
            // A cosine equal to corTh is kept here, unlike the strict test of the field's colour.
            elemsCorThMap.setData(c.cx, c.cy, c.halfWidth, c.halfHeight, cos >= corTh ? cos : 0.0);
        }
    } while (c.next());
    setElemsProgress(100);
    elemsCorMap.genImg();
    elemsCorThMap.genImg();
    emit changedSelection();
}

void Analyzer::setElemsStd()
{
    // Every row, used or not, takes its last ratio as its standard. The maps are then recomputed,
    // while the single-spectrum correlation field is left unchanged.
    for (ElemCtrl *e : elems) {
        e->stdRatio = e->ratio;
        setFieldNumber(e->ui->StdRatio, e->stdRatio);
    }
    recalcCorMap();
}

void Analyzer::selectElemsDispMode(int n)
{
    // An n that is not an id in the group checks nothing, but the change is still announced.
    if (QAbstractButton *b = elemsDispGroup.button(n))
        b->setChecked(true);
    emit changedSelection();
}

void Analyzer::setSortByAN(bool f)
{
    // Only the box changes; the order applies from the next rebuild.
    ui->SortByANo->setChecked(f);
}

void Analyzer::setElemsDE(double x)
{
    for (ElemCtrl *e : elems)
        setFieldNumber(e->ui->PrePostDE, x);
}

QVector<int> Analyzer::elemRowsNamed(const QString &nameOrNo, bool *byName) const
{
    QVector<int> rows;
    // Names must match exactly, and every row with a repeated name is returned. The text is read
    // as a number only when no name matches: with rows Fe-K and Cu-K, "1" gives row 1.
    for (int i = 0; i < elems.size(); i++)
        if (elems[i]->ui->Name->text() == nameOrNo)
            rows.append(i);
    const bool named = !rows.isEmpty();
    if (byName)
        *byName = named;
    bool ok = false;
    // The trimmed number must lie between 0 and the row count minus 1.
    const int no = nameOrNo.trimmed().toInt(&ok);
    if (!named && ok && no >= 0 && no < elems.size())
        rows.append(no);
    if (rows.isEmpty()) {
        // A text that names no row changes nothing: the line tells what there is to name.
        QStringList names;
        for (const ElemCtrl *e : elems)
            names << e->ui->Name->text();
        const QString there = names.isEmpty() ? QStringLiteral("there are no element rows")
                                              : QStringLiteral("the rows are %1 (numbers 0 to %2)")
                                                    .arg(names.join(QLatin1String(", ")))
                                                    .arg(names.size() - 1);
        qCWarning(lcQmk).noquote() << QStringLiteral("No element row \"%1\": %2").arg(nameOrNo, there);
    }
    return rows;
}

void Analyzer::setElemNoNeg(const QString &name, bool f)
{
    for (int i : elemRowsNamed(name, nullptr))
        elems[i]->ui->NoNeg->setChecked(f);
}

void Analyzer::setElemThDMut(const QString &name, double x)
{
    for (int i : elemRowsNamed(name, nullptr))
        setFieldNumber(elems[i]->ui->ThDMut, x);
}

void Analyzer::setElemROI(const QString &name, double start, double end)
{
    for (int i : elemRowsNamed(name, nullptr)) {
        setFieldNumber(elems[i]->ui->ROIs, start);
        setFieldNumber(elems[i]->ui->ROIe, end);
    }
}

void Analyzer::setElemUse(const QString &nameOrNo, bool f)
{
    const QVector<int> rows = elemRowsNamed(nameOrNo, nullptr);
    // Only the first matching row changes, unlike the setters above.
    if (!rows.isEmpty())
        elems[rows.first()]->ui->Use->setChecked(f);
}

void Analyzer::selectShowElem(const QString &nameOrNo)
{
    bool byName = false;
    const QVector<int> rows = elemRowsNamed(nameOrNo, &byName);
    if (rows.isEmpty())
        return;
    // A name that matches several rows shows the first of them.
    elems[rows.first()]->ui->Show->setChecked(true);
    // Only a row chosen by number announces the change (a name keeps quiet).
    if (!byName)
        emit changedSelection();
}

void Analyzer::selectTargetElem(const QString &nameOrNo)
{
    const QVector<int> rows = elemRowsNamed(nameOrNo, nullptr);
    if (rows.isEmpty())
        return;
    elems[rows.first()]->ui->MainTarget->setChecked(true);
    emit changedSelection();
}

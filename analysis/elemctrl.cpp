/*
 * Builds an element row's form and sizes its fields. It hands out the row's seven maps by index,
 * reads the row's settings for an element request, and shows a result's values in its read-outs.
 * settingsOf numbers the rows by their position in the panel, and showResults uses those numbers
 * to send each result entry back to the row it came from.
 */
#include "analysis/elemctrl.h"

#include "core/fieldvalue.h"
#include "images/fieldtext.h"
#include "ui_ElemCtrl.h"

ElemCtrl::ElemCtrl(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_ElemCtrl>())
{
    ui->setupUi(this);
    // Each field's width is reserved for the longest text it is expected to hold, so fields do not
    // resize as values change.
    reserveFieldWidth(ui->Name, QStringLiteral("Hg-LIII"));
    reserveFieldWidth(ui->No, QStringLiteral("110"));
    for (QLineEdit *e : {ui->Eng, ui->ROIs, ui->ROIe})
        reserveFieldWidth(e, kLongestEnergy);
    for (QLineEdit *e : {ui->DMuT, ui->Ratio, ui->DE, ui->StdRatio})
        reserveFieldWidth(e, kLongestSigned);
    // Settings typed by hand, and the ROI read-outs, which show five characters.
    for (QLineEdit *e : {ui->PrePostDE, ui->Th, ui->ThDMut})
        reserveFieldWidth(e, QStringLiteral("-20.5"));
    for (QLineEdit *e : {ui->ROI, ui->NROI})
        reserveFieldWidth(e, QStringLiteral("12345"));
    connect(ui->StdRatio, &QLineEdit::editingFinished, this, &ElemCtrl::newStdRatio);
}

ElemCtrl::~ElemCtrl() = default;

// The index follows the scan order given in the header and the order of the display buttons in
// selectedMap; for example, map(4) is the edge shift map.
Analyzed2DRes *ElemCtrl::map(int i)
{
    Analyzed2DRes *maps[kMaps] = {&dMutMap,      &dMutNMap, &mutPlusMap, &mutMinusMap,
                                  &edgeShiftMap, &roiMap,   &nroiMap};
    return i >= 0 && i < kMaps ? maps[i] : nullptr;
}

qmk::ElemRowSettings ElemCtrl::settings(int row) const
{
    qmk::ElemRowSettings s;
    s.row = row;
    s.e0 = fieldNumber(ui->Eng->text());
    s.dE = fieldNumber(ui->PrePostDE->text());
    s.roiStart = fieldNumber(ui->ROIs->text());
    s.roiEnd = fieldNumber(ui->ROIe->text());
    s.thDMut = fieldNumber(ui->ThDMut->text());
    s.noNeg = ui->NoNeg->isChecked();
    return s;
}

QVector<qmk::ElemRowSettings> ElemCtrl::settingsOf(const QVector<ElemCtrl *> &rows)
{
    QVector<qmk::ElemRowSettings> s;
    s.reserve(rows.size());
    // A row's number is its position in `rows`, which showResults and the correlation use to find
    // it again.
    for (int i = 0; i < rows.size(); ++i)
        s.append(rows[i]->settings(i));
    return s;
}

void ElemCtrl::showResults(const QVector<ElemCtrl *> &rows, const ElemsResult &r)
{
    const qmk::ElemsOutcome &v = r.values;
    const QVector<double> *lists[] = {&v.dMut0,     &v.dMutN, &v.mutPlus, &v.mutMinus,
                                      &v.edgeShift, &v.roi,   &v.nroi};
    // Entry k is shown only when its row exists and each of the seven lists has a k-th value, so a
    // short list skips entries rather than reading past its end. The jumps list is not read here.
    for (int k = 0; k < v.rows.size(); ++k) {
        const int row = v.rows[k];
        bool complete = row >= 0 && row < rows.size();
        for (const QVector<double> *l : lists)
            complete = complete && k < l->size();
        if (complete)
            rows[row]->showResult(v.dMut0[k], v.dMutN[k], v.mutPlus[k], v.mutMinus[k], v.edgeShift[k],
                                  v.roi[k], v.nroi[k]);
    }
}

void ElemCtrl::showResult(double jump, double relJump, double muPlus, double muMinus, double edgeShift,
                          double roiValue, double nroiValue)
{
    // The jump, ratio and both absorptions are kept for later reads, but the absorptions have no
    // read-out here. The edge shift and ROI values are only shown.
    dmut = jump;
    setFieldNumber(ui->DMuT, jump);
    ratio = relJump;
    setFieldNumber(ui->Ratio, relJump);
    mutPlus = muPlus;
    mutMinus = muMinus;
    setFieldNumber(ui->DE, edgeShift);
    setFieldNumberCut(ui->ROI, roiValue, 5);
    setFieldNumberCut(ui->NROI, nroiValue, 5);
}

// Rewrites the field with the parsed number, so the text shown is the value stored. Text that is
// not a number is shown and stored as fieldNumber reads it.
void ElemCtrl::newStdRatio()
{
    const double v = fieldNumber(ui->StdRatio->text());
    setFieldNumber(ui->StdRatio, v);
    stdRatio = v;
}

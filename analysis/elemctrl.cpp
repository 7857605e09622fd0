#include "analysis/elemctrl.h"

#include "images/fieldvalue.h"

ElemCtrl::ElemCtrl(QWidget *parent) : QFrame(parent)
{
    setupUi(this);
    reserveFieldWidth(Name, QStringLiteral("Hg-LIII"));
    reserveFieldWidth(No, QStringLiteral("110"));
    for (QLineEdit *e : {Eng, ROIs, ROIe})
        reserveFieldWidth(e, kLongestEnergy);
    for (QLineEdit *e : {DMuT, Ratio, DE, StdRatio})
        reserveFieldWidth(e, kLongestSigned);
    // Settings typed by hand, and the ROI read-outs, which show five characters.
    for (QLineEdit *e : {PrePostDE, Th, ThDMut})
        reserveFieldWidth(e, QStringLiteral("-20.5"));
    for (QLineEdit *e : {ROI, NROI})
        reserveFieldWidth(e, QStringLiteral("12345"));
    connect(StdRatio, &QLineEdit::editingFinished, this, &ElemCtrl::newStdRatio);
}

ElemCtrl::~ElemCtrl() = default;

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
    s.e0 = fieldNumber(Eng->text());
    s.dE = fieldNumber(PrePostDE->text());
    s.roiStart = fieldNumber(ROIs->text());
    s.roiEnd = fieldNumber(ROIe->text());
    s.thDMut = fieldNumber(ThDMut->text());
    s.noNeg = NoNeg->isChecked();
    return s;
}

QVector<qmk::ElemRowSettings> ElemCtrl::settingsOf(const QVector<ElemCtrl *> &rows)
{
    QVector<qmk::ElemRowSettings> s;
    s.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        s.append(rows[i]->settings(i));
    return s;
}

void ElemCtrl::showResults(const QVector<ElemCtrl *> &rows, const ElemsResult &r)
{
    const qmk::ElemsOutcome &v = r.values;
    const QVector<double> *lists[] = {&v.dMut0,     &v.dMutN, &v.mutPlus, &v.mutMinus,
                                      &v.edgeShift, &v.roi,   &v.nroi};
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
    dmut = jump;
    setFieldNumber(DMuT, jump);
    ratio = relJump;
    setFieldNumber(Ratio, relJump);
    mutPlus = muPlus;
    mutMinus = muMinus;
    setFieldNumber(DE, edgeShift);
    setFieldNumberCut(ROI, roiValue, 5);
    setFieldNumberCut(NROI, nroiValue, 5);
}

void ElemCtrl::newStdRatio()
{
    const double v = fieldNumber(StdRatio->text());
    setFieldNumber(StdRatio, v);
    stdRatio = v;
}

#include "analysis/lcfreference.h"

#include "core/diagnostics.h"
#include "core/fieldvalue.h"
#include "images/fieldtext.h"
#include "ui_LCFReference.h"
#include "ui_XafsFileSelect.h"

#include <QSignalBlocker>

#include <cmath>

LCFReference::LCFReference(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_LCFReference>())
{
    ui->setupUi(this);
    for (QLineEdit *e : {ui->DeltaE, ui->DMut, ui->T})
        reserveFieldWidth(e, kLongestSigned);
    reserveFieldWidth(ui->MidE, kLongestEnergy);
    reserveFieldWidth(ui->R, kLongestPercent);
    // Room for a reference file's name; a long path shows its end, the name, and the whole path as tip.
    ui->XFS->ui->Selected->setMinimumWidth(
        fieldWidthHolding(ui->XFS->ui->Selected, QStringLiteral("reference-01.dat")));
    maps.append(new Analyzed2DRes("LCF Ref 1"));
    maps.append(new Analyzed2DRes("LCF Ref 2"));
    ui->XFS->showUse(true);
    useShift = true;
    editedDeltaE();
    fraction = 0;
    connect(ui->XFS, &XafsFileSelect::newFile, this, &LCFReference::newFile);
    connect(ui->XFS, &XafsFileSelect::changedUse, this, &LCFReference::changedUse);
    connect(ui->XFS, &XafsFileSelect::cleared, this, &LCFReference::cleared);
    connect(ui->DeltaE, &QLineEdit::editingFinished, this, &LCFReference::editedDeltaE);
    connect(ui->IsVictreen, &QCheckBox::toggled, this, &LCFReference::toggledIsVictreen);
}

LCFReference::~LCFReference()
{
    qDeleteAll(maps);
}

bool LCFReference::takesPart() const
{
    return ui->XFS->ui->Use->isChecked() && ui->XFS->isSelected() && m_loaded;
}

qmk::LcfRefSnapshot LCFReference::snapshot(int row) const
{
    qmk::LcfRefSnapshot s;
    s.row = row;
    s.used = takesPart() && m_curves;
    s.shift = useShift ? shift : 0.0;
    s.curves = m_curves;
    return s;
}

QVector<qmk::LcfRefSnapshot> LCFReference::snapshots(const QVector<LCFReference *> &rows)
{
    QVector<qmk::LcfRefSnapshot> s;
    s.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        s.append(rows[i]->snapshot(i));
    return s;
}

void LCFReference::showResults(const QVector<LCFReference *> &rows, const LcfResult &r)
{
    if (!r.showInRows)
        return;
    for (int k = 0; k < r.rows.size() && k < r.coefs.size() && k < r.amounts.size(); ++k) {
        const int row = r.rows[k];
        if (row < 0 || row >= rows.size())
            continue;
        rows[row]->showRatio(r.coefs[k]);
        rows[row]->showValue(r.amounts[k]);
    }
}

void LCFReference::showRatio(double x)
{
    fraction = x;
    setFieldText(ui->R, QString::asprintf("%5.2f", x * 100));
}

void LCFReference::showValue(double x)
{
    setFieldNumber(ui->T, x);
}

void LCFReference::newFile(QString fname)
{
    if (!takeFile(fname, edgeLineMode())) {
        // The reference in use stays, fitted and drawn: the picker names it again.
        ui->XFS->restoreName(m_loaded ? m_fileName : QString());
        return;
    }
    emit newFileSelected();
}

int LCFReference::edgeLineMode() const
{
    return ui->IsVictreen->isChecked() ? 0 : 1;
}

bool LCFReference::takeFile(const QString &fname, int mode)
{
    QString why;
    if (!loadToNormalize(fname, mode, &why)) {
        qCWarning(lcQmk) << "Can not read the reference spectrum file :" << fname << why;
        return false;
    }
    m_loaded = true;
    m_fileName = fname;
    showNormalised();
    return true;
}

void LCFReference::editedDeltaE()
{
    applyShift(fieldNumber(ui->DeltaE->text()));
    emit newDeltaE();
}

void LCFReference::toggledIsVictreen(bool f)
{
    if (!m_loaded)
        return;
    QString why;
    if (!normalizeChecked(f ? 0 : 1, &why)) {
        qCWarning(lcQmk) << "Can not switch the edge lines of the reference spectrum file :" << m_fileName
                         << why;
        // The row keeps the lines it is fitted with, and its box says which.
        const QSignalBlocker quiet(ui->IsVictreen);
        ui->IsVictreen->setChecked(!f);
        return;
    }
    showNormalised();
}

void LCFReference::changedUse(bool f)
{
    use = f;
}

void LCFReference::setStd(bool use, double dE, QString fname, QString isVic)
{
    const bool victoreen = isVic.isEmpty() || isVic.toUpper() == "VIC" || fieldInt(isVic) > 0;
    // A refused file changes nothing in the row: its reference, edge lines, use and shift stay.
    if (!takeFile(fname, victoreen ? 0 : 1))
        return;
    {
        // The file is read and normalised in that form: the picker and the box only show it.
        const QSignalBlocker quietPicker(ui->XFS);
        const QSignalBlocker quietBox(ui->IsVictreen);
        ui->XFS->fileSelected(fname);
        ui->IsVictreen->setChecked(victoreen);
    }
    emit newFileSelected();
    ui->XFS->setUse(use);
    this->use = use;
    if (!std::isfinite(dE))
        dE = 0;
    applyShift(dE);
    setFieldNumber(ui->DeltaE, dE);
}

void LCFReference::cleared()
{
    m_loaded = false;
    m_fileName.clear();
    forgetSpectrum();
    emit newFileSelected();
}

void LCFReference::forgetSpectrum()
{
    const bool keepUse = use;
    const double keepShift = shift;
    static_cast<XafsSpectrum &>(*this) = XafsSpectrum();
    use = keepUse;
    useShift = true;
    shift = keepShift;
    dE = keepShift;
    m_curves.reset();
    setFieldText(ui->DMut, QString());
    setFieldText(ui->MidE, QString());
}

// DeltaE moves the reference: corrected energy E is its raw energy E + DeltaE. The curves are rebuilt in
// that frame, so the view and the fit see the same shifted reference whatever the order of the edits.
void LCFReference::applyShift(double v)
{
    const bool changed = v != shift;
    dE = v;
    shift = v;
    if (changed && m_loaded)
        renormalize();
}

void LCFReference::renormalize()
{
    if (!m_loaded)
        return;
    QString why;
    if (!normalizeChecked(edgeLineMode(), &why)) {
        qCWarning(lcQmk) << "Can not normalise the reference spectrum file :" << m_fileName << why;
        return;
    }
    showNormalised();
}

void LCFReference::showNormalised()
{
    m_curves = lcfCurvesOf(*this, useShift ? shift : 0.0);
    setFieldNumber(ui->DMut, dMut);
    setFieldNumber(ui->MidE, midx);
}

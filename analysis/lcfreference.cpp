#include "analysis/lcfreference.h"

#include "images/fieldvalue.h"

#include <QDebug>

#include <cmath>

LCFReference::LCFReference(QWidget *parent) : QFrame(parent)
{
    setupUi(this);
    for (QLineEdit *e : {DeltaE, DMut, T})
        reserveFieldWidth(e, kLongestSigned);
    reserveFieldWidth(MidE, kLongestEnergy);
    reserveFieldWidth(R, kLongestPercent);
    // Room for a reference file's name; a long path shows its end, the name, and the whole path as tip.
    XFS->Selected->setMinimumWidth(fieldWidthHolding(XFS->Selected, QStringLiteral("reference-01.dat")));
    maps.append(new Analyzed2DRes("LCF Ref 1"));
    maps.append(new Analyzed2DRes("LCF Ref 2"));
    XFS->showUse(true);
    useShift = true;
    editedDeltaE();
    fraction = 0;
    connect(XFS, &XafsFileSelect::newFile, this, &LCFReference::newFile);
    connect(XFS, &XafsFileSelect::changedUse, this, &LCFReference::changedUse);
    connect(XFS, &XafsFileSelect::cleared, this, &LCFReference::cleared);
    connect(DeltaE, &QLineEdit::editingFinished, this, &LCFReference::editedDeltaE);
    connect(IsVictreen, &QCheckBox::toggled, this, &LCFReference::toggledIsVictreen);
}

LCFReference::~LCFReference()
{
    qDeleteAll(maps);
}

bool LCFReference::takesPart() const
{
    return XFS->Use->isChecked() && XFS->isSelected() && m_loaded;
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
    setFieldText(R, QString::asprintf("%5.2f", x * 100));
}

void LCFReference::showValue(double x)
{
    setFieldNumber(T, x);
}

void LCFReference::newFile(QString fname)
{
    m_loaded = load(fname) && !points.isEmpty();
    if (m_loaded) {
        renormalize();
    } else {
        // An unreadable file leaves no half-read reference behind to be fitted or drawn.
        qDebug() << "Can not read the reference spectrum file :" << fname;
        forgetSpectrum();
    }
    emit newFileSelected();
}

void LCFReference::editedDeltaE()
{
    applyShift(fieldNumber(DeltaE->text()));
    emit newDeltaE();
}

void LCFReference::toggledIsVictreen(bool)
{
    renormalize();
}

void LCFReference::changedUse(bool f)
{
    use = f;
}

void LCFReference::setStd(bool use, double dE, QString fname, QString isVic)
{
    const QString v = isVic.toUpper();
    IsVictreen->setChecked(isVic.isEmpty() || v == "VIC" || fieldInt(isVic) > 0);
    XFS->fileSelected(fname);
    XFS->setUse(use);
    this->use = use;
    if (!std::isfinite(dE))
        dE = 0;
    applyShift(dE);
    setFieldNumber(DeltaE, dE);
}

void LCFReference::cleared()
{
    m_loaded = false;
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
    setFieldText(DMut, QString());
    setFieldText(MidE, QString());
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
    normalizeIfData(IsVictreen->isChecked() ? 0 : 1);
    m_curves = lcfCurvesOf(*this, useShift ? shift : 0.0);
    setFieldNumber(DMut, dMut);
    setFieldNumber(MidE, midx);
}

#include "mainwindow/calibctrl.h"

#include "core/diagnostics.h"
#include "core/xafsspectrum.h"
#include "display/eshiftmapdialog.h"

#include "ui_CalibCtrl.h"
#include "ui_XafsFileSelect.h"

#include <QSignalBlocker>

#include <cmath>
#include <iterator>
#include <utility>

namespace {

// Lattice-plane spacings in Angstrom of the crystals of the form's list, in its order.
constexpr double kCrystalSpacings[] = {3.1355316, 1.637478, 1.0451772, 3.2663822, 1.0887941};

} // namespace

CalibCtrl::CalibCtrl(QWidget *parent) : QFrame(parent), ui(new Ui_CalibCtrl)
{
    ui->setupUi(this);
    ui->SelectStd->ui->Select->setText(tr("Select Std."));

    calibTypeGroup.addButton(ui->CalibTypeDMidX, 0);
    calibTypeGroup.addButton(ui->CalibTypeInnerP, 1);
    calibTypeGroup.setExclusive(true);
    ui->CalibTypeDMidX->setChecked(true);

    const int crystals = int(std::size(kCrystalSpacings));
    for (int i = 0; i < ui->SelCrystal->count() && i < crystals; ++i)
        ui->SelCrystal->setItemData(i, kCrystalSpacings[i]);

    connect(ui->SelectStd, &XafsFileSelect::newFile, this, &CalibCtrl::newFile);
    connect(ui->ExecCalib, &QPushButton::clicked, this, &CalibCtrl::execCalibration);
    connect(ui->StdBGVictreen, &QRadioButton::toggled, this, &CalibCtrl::stdBGToggled);
    connect(ui->ClearMap, &QPushButton::clicked, this, &CalibCtrl::clearMap);
    connect(ui->LoadMap, &QPushButton::clicked, this, [this] { loadEMapDialog.show(); });
    connect(ui->SaveMap, &QPushButton::clicked, this, [this] { saveEMapDialog.show(); });
}

std::unique_ptr<EShiftMapDialog> CalibCtrl::makeMapDialog(bool saving)
{
    auto d = std::make_unique<EShiftMapDialog>(QString(), nullptr);
    if (saving) {
        d->setFileMode(QFileDialog::AnyFile);
        d->setAcceptMode(QFileDialog::AcceptSave);
    }
    connect(d.get(), &QFileDialog::fileSelected, this, saving ? &CalibCtrl::saveEMap : &CalibCtrl::loadEMap);
    return d;
}

CalibCtrl::~CalibCtrl()
{
    delete ui;
}

double CalibCtrl::dSpacing() const
{
    return ui->SelCrystal->currentData().toDouble();
}

double CalibCtrl::edgeEnergy() const
{
    // "inf" and "nan" read as numbers, but no edge lies there: the map file's own energy is used instead.
    const double e = ui->EdgeEeV->text().toDouble();
    return std::isfinite(e) ? e : 0.0;
}

int CalibCtrl::stdFitMode() const
{
    return ui->StdBGVictreen->isChecked() ? 0 : 1;
}

void CalibCtrl::newFile(QString fname)
{
    auto loaded = std::make_unique<XafsSpectrum>();
    QString why;
    if (!loaded->loadToNormalize(fname, stdFitMode(), &why)) {
        qCWarning(lcQmk) << "Can not read the standard spectrum file :" << fname << why;
        // The main window goes on with the standard it took last: the picker names that one again, as
        // a map file saved now records it. With none taken yet, it names none.
        ui->SelectStd->restoreName(m_stdXafs ? m_stdName : QString());
        return;
    }
    m_stdXafs = std::move(loaded);
    m_stdName = fname;
    ui->EdgeEeV->setText(QString::number(m_stdXafs->midx, 'g', 6));
    emit newStdFileLoaded();
}

void CalibCtrl::stdBGToggled(bool f)
{
    if (!m_stdXafs)
        return;
    QString why;
    if (m_stdXafs->normalizeChecked(stdFitMode(), &why))
        return;
    qCWarning(lcQmk) << "Can not switch the edge lines of the standard spectrum file :" << m_stdName << why;
    // The standard keeps the lines it is normalised with, and the buttons say which.
    const QSignalBlocker quiet(ui->StdBGVictreen);
    (f ? ui->StdBGSimple : ui->StdBGVictreen)->setChecked(true);
}

void CalibCtrl::loadStd(QString fname)
{
    ui->SelectStd->load(fname);
}

void CalibCtrl::setEdgeEV(QString eV)
{
    ui->EdgeEeV->setText(eV);
}

void CalibCtrl::loadEShiftMap(QString fname)
{
    emit loadEMap(fname);
}

void CalibCtrl::progress(double p)
{
    ui->Progress->setText(QStringLiteral("%1").arg(p, 5, 'f', 1));
}

/*
 * Connects the panel's buttons to its own signals, for the main window to answer; the dark-check
 * and mask connections exist only in builds whose flags enable them. The mask setters and getter
 * only read or write the form's widgets.
 */
#include "analysis/analyzer2.h"

#include "core/diagnostics.h"
#include "ui_Analyzer2.h"

#include <QDebug>

Analyzer2::Analyzer2(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_Analyzer2>())
{
    // setupUi must run first, because the connections below use the widgets it creates.
    ui->setupUi(this);
    connect(ui->CollectQInfo, &QPushButton::clicked, this, &Analyzer2::startCollectQInfo);
#if QMK_HAS_DARK_CHECK
    connect(ui->DarkCheck, &QPushButton::clicked, this, &Analyzer2::askedDarkCheck);
#endif
#if QMK_HAS_BAD_PIXEL_MASKS
    connect(ui->UseErrPMask, &QCheckBox::toggled, this, &Analyzer2::useErrPMaskToggled);
#endif
}

Analyzer2::~Analyzer2() = default;

void Analyzer2::doCollectQInfo(AnalyzeCond)
{
    qCDebug(lcQmk) << "do collect Q Info";
}

#if QMK_HAS_BAD_PIXEL_MASKS
void Analyzer2::setUseErrPMaskEnabled(bool f)
{
    ui->UseErrPMask->setEnabled(f);
}

void Analyzer2::setUseErrPMaskChecked(bool f)
{
    ui->UseErrPMask->setChecked(f);
}

bool Analyzer2::useErrPMask()
{
    // A disabled box means no mask file could be read: its checked look does not count.
    return ui->UseErrPMask->isChecked() && ui->UseErrPMask->isEnabled();
}

void Analyzer2::setErrPMaskFileName(QString fname)
{
    ui->ErrPMaskFileName->setText(fname);
}
#endif

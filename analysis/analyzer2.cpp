#include "analysis/analyzer2.h"

#include <QDebug>

Analyzer2::Analyzer2(QWidget *parent) : QFrame(parent)
{
    setupUi(this);
    connect(CollectQInfo, &QPushButton::clicked, this, &Analyzer2::startCollectQInfo);
    connect(DarkCheck, &QPushButton::clicked, this, &Analyzer2::askedDarkCheck);
    connect(UseErrPMask, &QCheckBox::toggled, this, &Analyzer2::useErrPMaskToggled);
}

void Analyzer2::doCollectQInfo(AnalyzeCond)
{
    qDebug() << "do collect Q Info";
}

void Analyzer2::setUseErrPMaskEnabled(bool f)
{
    UseErrPMask->setEnabled(f);
}

void Analyzer2::setUseErrPMaskChecked(bool f)
{
    UseErrPMask->setChecked(f);
}

bool Analyzer2::useErrPMask()
{
    // A disabled box means no mask file could be read: its checked look does not count.
    return UseErrPMask->isChecked() && UseErrPMask->isEnabled();
}

void Analyzer2::setErrPMaskFileName(QString fname)
{
    ErrPMaskFileName->setText(fname);
}

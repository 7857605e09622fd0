#include "images/selectdatafilesadditionalsetup.h"

#include "core/cfg.h"
#include "core/globals.h"
#include "images/fieldvalue.h"

SelectDataFilesAdditionalSetup::SelectDataFilesAdditionalSetup(QWidget *parent) : QFrame(parent)
{
    setupUi(this);
    connect(SetDA, &QPushButton::clicked, this, &SelectDataFilesAdditionalSetup::setDarkArea);
    connect(ClearDA, &QPushButton::clicked, this, &SelectDataFilesAdditionalSetup::clearDarkArea);
    errPsFileDialog.setOption(QFileDialog::DontUseNativeDialog);
    errPsDefSelected(GlobalCfg.valueOfAnyCase("ErrPoints", QString()));
    connect(SelectErrPsDef, &QPushButton::clicked, &errPsFileDialog, &QFileDialog::show);
    connect(&errPsFileDialog, &QFileDialog::fileSelected, this,
            &SelectDataFilesAdditionalSetup::errPsDefSelected);
    connect(UseErrPs, &QCheckBox::toggled, this, &SelectDataFilesAdditionalSetup::toggledUseErrPs);
}

void SelectDataFilesAdditionalSetup::errPsDefSelected(QString fname)
{
    // Read aside and published in one assignment, with the use flag of the box already set: a loader
    // copying the list meanwhile never sees it in use against the box.
    ErrPoints loaded;
    if (loaded.load(fname, false)) {
        loaded.use = UseErrPs->isChecked();
        errPoints = loaded;
        ErrPsFile->setText(fname);
    } else {
        errPoints = ErrPoints();
        ErrPsFile->clear();
    }
}

void SelectDataFilesAdditionalSetup::toggledUseErrPs(bool f)
{
    errPoints.use = f;
}

QString SelectDataFilesAdditionalSetup::areaText(const QRectF &area)
{
    return QString("(%1,%2)-(%3,%4)")
        .arg(truncToInt(area.x()))
        .arg(truncToInt(area.y()))
        .arg(truncToInt(area.x() + area.width()))
        .arg(truncToInt(area.y() + area.height()));
}

void SelectDataFilesAdditionalSetup::darkArea(QRectF area)
{
    DarkArea->setText(areaText(area));
}

/*
 * Sets up the save options window. The two pairs of text options are made exclusive through their
 * own button groups, with comma separation and the x-y-value layout chosen first. The TIFF and
 * text panels are kept enabled opposite each other as the TIFF choice toggles. The setters let the
 * main window put stored choices back into the widgets.
 */
#include "display/savedatacfg.h"
#include "ui_SaveDataCfg.h"

SaveDataCfg::SaveDataCfg(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_SaveDataCfg>())
{
    ui->setupUi(this);
    separatorGroup.addButton(ui->DataCommaSeparated);
    separatorGroup.addButton(ui->DataSpaceSeparated);
    ui->DataCommaSeparated->setChecked(true);
    layoutGroup.addButton(ui->DataXYVal);
    layoutGroup.addButton(ui->DataValValVal);
    ui->DataXYVal->setChecked(true);
    // Called by hand because the connect comes after the form is set up, so the panels must first
    // be made to match the form's initial choice.
    toggledSaveAs(ui->SaveAsTiff->isChecked());
    connect(ui->SaveAsTiff, &QRadioButton::toggled, this, &SaveDataCfg::toggledSaveAs);
}

SaveDataCfg::~SaveDataCfg() = default;

void SaveDataCfg::toggledSaveAs(bool f)
{
    ui->TiffCfg->setEnabled(f);
    ui->TextCfg->setEnabled(!f);
}

void SaveDataCfg::setSaveAsTiff()
{
    ui->SaveAsTiff->setChecked(true);
}

void SaveDataCfg::setSaveAsText()
{
    ui->SaveAsTextData->setChecked(true);
}

void SaveDataCfg::setSaveTiffScaleFixed(bool f)
{
    ui->TiffFixedScale->setChecked(f);
}

void SaveDataCfg::setSaveTiffScaleMin(double min)
{
    ui->TiffScaleMin->setText(QString::number(min, 'g', 6));
}

void SaveDataCfg::setSaveTiffScaleMax(double max)
{
    ui->TiffScaleMax->setText(QString::number(max, 'g', 6));
}

void SaveDataCfg::setSaveTiffAsAnalyzed(bool f)
{
    ui->TiffAsAnalyzed->setChecked(f);
}

void SaveDataCfg::setSaveTextAsCSV()
{
    ui->DataCommaSeparated->setChecked(true);
}

void SaveDataCfg::setSaveTextAsSSV()
{
    ui->DataSpaceSeparated->setChecked(true);
}

void SaveDataCfg::setSaveTextAsXYVal()
{
    ui->DataXYVal->setChecked(true);
}

void SaveDataCfg::setSaveTextAsValValVal()
{
    ui->DataValValVal->setChecked(true);
}

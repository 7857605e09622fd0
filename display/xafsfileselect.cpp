#include "display/xafsfileselect.h"

#include "core/globals.h"
#include "ui_XafsFileSelect.h"

XafsFileSelect::XafsFileSelect(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_XafsFileSelect>())
{
    ui->setupUi(this);
    ui->Use->hide();
    fileDialog.setDirectory(DataRoot);
    fileDialog.setFileMode(QFileDialog::ExistingFile);
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog.setNameFilters({tr("XAFS Data File (*.dat)"), tr("Any Files (* *.*)")});
    connect(ui->Select, &QPushButton::clicked, &fileDialog, &QFileDialog::show);
    connect(&fileDialog, &QFileDialog::fileSelected, this, &XafsFileSelect::fileSelected);
    connect(ui->Use, &QCheckBox::toggled, this, &XafsFileSelect::changedUse);
    // A Clear button that did nothing would leave a user wondering; it clears the name as the slot does.
    connect(ui->Clear, &QPushButton::clicked, this, &XafsFileSelect::clear);
}

XafsFileSelect::~XafsFileSelect() = default;

void XafsFileSelect::load(QString fname)
{
    selected = true;
    ui->Selected->setText(fname);
    ui->Selected->setToolTip(fname);
    emit newFile(fname);
}

void XafsFileSelect::fileSelected(QString fname)
{
    load(fname);
}

void XafsFileSelect::clear()
{
    ui->Selected->clear();
    ui->Selected->setToolTip(QString());
    emit cleared();
}

void XafsFileSelect::setUse(bool f)
{
    ui->Use->setChecked(f);
}

void XafsFileSelect::showUse(bool f)
{
    ui->Use->setVisible(f);
}

void XafsFileSelect::setMaxSelectBW(int max)
{
    ui->Select->setMaximumWidth(max);
}

void XafsFileSelect::setMaxClearBW(int max)
{
    ui->Clear->setMaximumWidth(max);
}

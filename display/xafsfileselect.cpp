#include "display/xafsfileselect.h"

#include "core/globals.h"

XafsFileSelect::XafsFileSelect(QWidget *parent) : QFrame(parent)
{
    setupUi(this);
    Use->hide();
    fileDialog.setDirectory(DataRoot);
    fileDialog.setFileMode(QFileDialog::ExistingFile);
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog.setNameFilters({tr("XAFS Data File (*.dat)"), tr("Any Files (* *.*)")});
    connect(Select, &QPushButton::clicked, &fileDialog, &QFileDialog::show);
    connect(&fileDialog, &QFileDialog::fileSelected, this, &XafsFileSelect::fileSelected);
    connect(Use, &QCheckBox::toggled, this, &XafsFileSelect::changedUse);
    // A Clear button that did nothing would leave a user wondering; it clears the name as the slot does.
    connect(Clear, &QPushButton::clicked, this, &XafsFileSelect::clear);
}

void XafsFileSelect::load(QString fname)
{
    selected = true;
    Selected->setText(fname);
    Selected->setToolTip(fname);
    emit newFile(fname);
}

void XafsFileSelect::fileSelected(QString fname)
{
    load(fname);
}

void XafsFileSelect::clear()
{
    Selected->clear();
    Selected->setToolTip(QString());
    emit cleared();
}

void XafsFileSelect::setUse(bool f)
{
    Use->setChecked(f);
}

void XafsFileSelect::showUse(bool f)
{
    Use->setVisible(f);
}

void XafsFileSelect::setMaxSelectBW(int max)
{
    Select->setMaximumWidth(max);
}

void XafsFileSelect::setMaxClearBW(int max)
{
    Clear->setMaximumWidth(max);
}

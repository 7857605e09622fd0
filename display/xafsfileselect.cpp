/*
 * Runs one file-picking row. Select shows a dialog for existing files, made by makeFileDialog, and
 * its choice goes through fileSelected to load, which shows the name with a tooltip, marks the row
 * selected and emits newFile. Clear empties the name and emits cleared. The Use box starts hidden
 * and only forwards its state as changedUse.
 */
#include "display/xafsfileselect.h"

#include "images/filedialog.h"
#include "ui_XafsFileSelect.h"

XafsFileSelect::XafsFileSelect(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_XafsFileSelect>())
{
    ui->setupUi(this);
    ui->Use->hide();
    connect(ui->Select, &QPushButton::clicked, this, [this] { fileDialog.show(); });
    connect(ui->Use, &QCheckBox::toggled, this, &XafsFileSelect::changedUse);
    // A Clear button that did nothing would leave a user wondering; it clears the name as the slot does.
    connect(ui->Clear, &QPushButton::clicked, this, &XafsFileSelect::clear);
}

XafsFileSelect::~XafsFileSelect() = default;

std::unique_ptr<QFileDialog> XafsFileSelect::makeFileDialog()
{
    auto d = qmk::makeFileDialog(QFileDialog::ExistingFile, QFileDialog::AcceptOpen,
                                 {tr("XAFS Data File (*.dat)"), tr("Any Files (* *.*)")});
    connect(d.get(), &QFileDialog::fileSelected, this, &XafsFileSelect::fileSelected);
    return d;
}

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

void XafsFileSelect::restoreName(const QString &inUse)
{
    // An empty name counts as none: the row is cleared and cleared is emitted, so listeners drop
    // the file too.
    if (inUse.isEmpty()) {
        clear();
        return;
    }
    // Neither selected nor newFile changes here, because the owner keeps the file it already read.
    ui->Selected->setText(inUse);
    ui->Selected->setToolTip(inUse);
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

#include "images/selectdatafiles.h"

#include "display/selectimgdialog.h"
#include "images/checkbutton.h"
#include "images/eofsetup.h"
#include "images/fieldvalue.h"

SelectDataFiles::SelectDataFiles(QWidget *parent) : QFrame(parent)
{
    setupUi(this);
    newOrAdd.addButton(LoadNewFiles);
    newOrAdd.addButton(AddFiles);
    LoadNewFiles->setChecked(true);
    fileDialog = new SelectImgDialog;
    eofSetup = new EOFSetup;

    connect(Selected, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SelectDataFiles::newImageSelected);
    connect(Select, &QPushButton::clicked, fileDialog, &SelectImgDialog::show);
    connect(fileDialog, &QFileDialog::filesSelected, this, &SelectDataFiles::filesChosen);
    connect(Clear, &QPushButton::clicked, this, &SelectDataFiles::clear);
    connect(EngOfFilesSetup, &QPushButton::clicked, eofSetup, &QWidget::show);
    connect(AdditionalSetup, &QPushButton::clicked, &additionalSetup, &QWidget::show);
    connect(&additionalSetup, &SelectDataFilesAdditionalSetup::setDarkArea, this,
            &SelectDataFiles::setDarkArea);
    connect(&additionalSetup, &SelectDataFilesAdditionalSetup::clearDarkArea, this,
            &SelectDataFiles::clearDarkArea);
}

SelectDataFiles::~SelectDataFiles()
{
    fileDialog->deleteLater();
    eofSetup->deleteLater();
}

double SelectDataFiles::addFile(const QString &name, int fileNo)
{
    const double energy = eofSetup->energyOf(name, fileNo);
    Selected->addItem(name, energy);
    Count->setText(QString::number(Selected->count()));
    return energy;
}

void SelectDataFiles::setDataTitle(const QString &title)
{
    Select->setText(title);
    eofSetup->setWindowTitle(title);
    fileDialog->setWindowTitle(title);
    additionalSetup.setWindowTitle(title);
}

void SelectDataFiles::filesChosen(const QStringList &files)
{
    emit filesSelected(files, LoadNewFiles->isChecked());
}

void SelectDataFiles::newImageSelected(int i)
{
    if (additionalSetup.ShowLatest->isChecked())
        emit currentIndexChanged(i);
}

void SelectDataFiles::clearFiles()
{
    Selected->clear();
    Count->setText("0");
}

void SelectDataFiles::prev()
{
    if (Selected->currentIndex() > 0)
        Selected->setCurrentIndex(Selected->currentIndex() - 1);
}

void SelectDataFiles::next()
{
    if (Selected->currentIndex() < Selected->count() - 1)
        Selected->setCurrentIndex(Selected->currentIndex() + 1);
}

void SelectDataFiles::select(int idx)
{
    if (idx >= 0 && idx < Selected->count())
        Selected->setCurrentIndex(idx);
}

void SelectDataFiles::setSkip(int skip)
{
    Skip->setText(QString::number(skip));
}

void SelectDataFiles::setCutF(int cutF)
{
    CutFirst->setText(QString::number(cutF));
}

void SelectDataFiles::setCutL(int cutL)
{
    CutLast->setText(QString::number(cutL));
}

void SelectDataFiles::setShowLatest(bool f)
{
    additionalSetup.ShowLatest->setChecked(f);
}

void SelectDataFiles::setEngByName(bool f)
{
    setButtonChecked(eofSetup->FromFileName, f);
}

void SelectDataFiles::setEngByCalc(bool f)
{
    setButtonChecked(eofSetup->FromFileNum, f);
}

void SelectDataFiles::setEngCalcStart(double start)
{
    eofSetup->Start->setText(fieldText(start));
    eofSetup->newStart();
}

void SelectDataFiles::setEngCalcDelta(double delta)
{
    eofSetup->Delta->setText(fieldText(delta));
    eofSetup->newDelta();
}

void SelectDataFiles::setEngCalcEnd(double end)
{
    eofSetup->End->setText(fieldText(end));
    eofSetup->newEnd();
}

void SelectDataFiles::setEngCalcNum(int num)
{
    eofSetup->NumOfPoints->setText(QString::number(num));
    eofSetup->newNumOfPoints();
}

void SelectDataFiles::setEvenInEng(bool f)
{
    setButtonChecked(eofSetup->EvenInEnergy, f);
}

void SelectDataFiles::setEvenInDeg(bool f)
{
    setButtonChecked(eofSetup->EvenInAngle, f);
}

void SelectDataFiles::setDispUnit(int idx)
{
    if (idx < eofSetup->DisplayUnit->count())
        eofSetup->DisplayUnit->setCurrentIndex(idx < 0 ? -1 : idx);
}

void SelectDataFiles::setEngByNameRegExp(QString pattern)
{
    eofSetup->Pattern->setText(pattern);
}

void SelectDataFiles::setEngByNameFactor(double factor)
{
    eofSetup->Factor->setText(fieldText(factor));
}

void SelectDataFiles::setExpTimeMS(double ms, bool ok)
{
    ExpTime->setText(fieldText(ms));
    ExpTime->setStyleSheet(ok ? "background-color: rgb(255, 255, 255);"
                              : "background-color: rgb(255, 192, 192);");
}

void SelectDataFiles::setEngByRef(QString fname)
{
    setButtonChecked(eofSetup->FromRefFile, !fname.isEmpty());
    eofSetup->RefFilePath->setText(fname);
    if (!fname.isEmpty())
        eofSetup->refFileSelected(fname);
}

void SelectDataFiles::darkArea(QRectF darkArea)
{
    additionalSetup.darkArea(darkArea);
}

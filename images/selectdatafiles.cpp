/*
 * Builds the file-selection row and wires its widgets. Chosen files are sorted by name and
 * reported through filesSelected, together with whether the load-new button is checked. The list
 * of loaded files, counted in Count, passes index changes on through currentIndexChanged only
 * while the follow-latest box is ticked. The energy window is created here and receives the energy
 * settings through the set slots, which write its fields and, for calculated values, call its
 * handlers. The dark-area buttons are forwarded as signals, from the additional set-up window in
 * the builds that have one.
 */
#include "images/selectdatafiles.h"

#include "core/fieldvalue.h"
#include "images/checkbutton.h"
#include "images/eofsetup.h"
#include "images/fieldtext.h"
#include "images/filenameorder.h"
#include "images/selectimgdialog.h"
#include "ui_EngOfFilesSetup.h"
#include "ui_SelectDataFiles.h"
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
#include "ui_SelectDataFilesAdditionalSetup.h"
#endif

SelectDataFiles::SelectDataFiles(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_SelectDataFiles>())
{
    ui->setupUi(this);
    // Long paths would widen the main window: the list shows their ends, a usual file name whole where the
    // screen has room.
    showPathEnds(ui->Selected, 8, QStringLiteral("Cu_K_XANES_8979_00eV.tif"));
    // Times and counts keep their five digits when the row is squeezed.
    for (QLineEdit *e : {ui->CutFirst, ui->Skip, ui->CutLast})
        reserveFieldWidth(e, kLongestCount);
#if QMK_HAS_EXPOSURE_TIMES
    reserveFieldWidth(ui->ExpTime, kLongestCount);
#endif
    // A button group is exclusive by default, so exactly one of load-new and add stays checked;
    // load-new starts checked, so filesChosen reports a new stack until the user picks adding.
    newOrAdd.addButton(ui->LoadNewFiles);
    newOrAdd.addButton(ui->AddFiles);
    ui->LoadNewFiles->setChecked(true);
    // Owned by this row: the destructor releases it through deleteLater.
    eofSetup = new EOFSetup;

    // The int overload is chosen explicitly; every index change, whether by the user or by prev,
    // next or select, goes through newImageSelected.
    connect(ui->Selected, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SelectDataFiles::newImageSelected);
    // fileDialog builds its dialog with makeFileDialog only when it is first needed, so the first
    // click is what creates it.
    connect(ui->Select, &QPushButton::clicked, this, [this] { fileDialog.show(); });
    connect(ui->Clear, &QPushButton::clicked, this, &SelectDataFiles::clear);
    // Each set-up window comes forward when it is open already, behind another window.
    connect(ui->EngOfFilesSetup, &QPushButton::clicked, eofSetup, [this] { qmk::showInFront(eofSetup); });
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    connect(ui->AdditionalSetup, &QPushButton::clicked, &additionalSetup,
            [this] { qmk::showInFront(&additionalSetup); });
    connect(&additionalSetup, &SelectDataFilesAdditionalSetup::setDarkArea, this,
            &SelectDataFiles::setDarkArea);
    connect(&additionalSetup, &SelectDataFilesAdditionalSetup::clearDarkArea, this,
            &SelectDataFiles::clearDarkArea);
#else
    connect(ui->SetDA, &QPushButton::clicked, this, &SelectDataFiles::setDarkArea);
    connect(ui->ClearDA, &QPushButton::clicked, this, &SelectDataFiles::clearDarkArea);
#endif
}

SelectDataFiles::~SelectDataFiles()
{
    eofSetup->deleteLater();
}

// A dialog made after setDataTitle must take the stored title here, because setDataTitle can only
// retitle a dialog that already exists; the dialog's selection reaches filesChosen.
std::unique_ptr<SelectImgDialog> SelectDataFiles::makeFileDialog()
{
    auto d = std::make_unique<SelectImgDialog>(qmk::thisBuild());
    // A null title means setDataTitle was never called, and the dialog keeps its default title.
    if (!dataTitle.isNull() && qmk::thisBuild().titlesImageFileDialogs())
        d->setWindowTitle(dataTitle);
    connect(d.get(), &QFileDialog::filesSelected, this, &SelectDataFiles::filesChosen);
    return d;
}

// The energy window gives the energy from the name and file number; the combo box keeps it as the
// item's data, and the count follows the list, so adding a third file makes Count read 3.
double SelectDataFiles::addFile(const QString &name, int fileNo)
{
    const double energy = eofSetup->energyOf(name, fileNo);
    ui->Selected->addItem(name, energy);
    ui->Count->setText(QString::number(ui->Selected->count()));
    return energy;
}

// Kept in dataTitle so that a file dialog made later gets the same title.
void SelectDataFiles::setDataTitle(const QString &title)
{
    ui->Select->setText(title);
    eofSetup->setWindowTitle(title);
    dataTitle = title;
    if (fileDialog.made() && qmk::thisBuild().titlesImageFileDialogs())
        fileDialog->setWindowTitle(title);
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    additionalSetup.setWindowTitle(title);
#endif
}

QCheckBox *SelectDataFiles::showLatestBox() const
{
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    return additionalSetup.ui->ShowLatest;
#else
    return ui->ShowLatest;
#endif
}

QCheckBox *SelectDataFiles::ignoreLiveBox() const
{
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    return additionalSetup.ui->IgnoreLiveFiles;
#else
    return ui->IgnoreLiveFiles;
#endif
}

void SelectDataFiles::filesChosen(const QStringList &files)
{
    // The dialog hands a keyboard selection over in reverse; a stack is taken in name order, as the
    // pattern loads take it, because its energies must ascend.
    QStringList ordered = files;
    sortByFileName(ordered);
    emit filesSelected(ordered, ui->LoadNewFiles->isChecked());
}

// Only while following the latest image is the new index reported; otherwise the change stays
// within the list.
void SelectDataFiles::newImageSelected(int i)
{
    if (showLatestBox()->isChecked())
        emit currentIndexChanged(i);
}

// Empties the list and resets the count; the Clear button does not run this, it only emits clear.
void SelectDataFiles::clearFiles()
{
    ui->Selected->clear();
    ui->Count->setText("0");
}

// Stops at the first entry: at index 0, or -1 for an empty list, nothing changes.
void SelectDataFiles::prev()
{
    if (ui->Selected->currentIndex() > 0)
        ui->Selected->setCurrentIndex(ui->Selected->currentIndex() - 1);
}

// Stops at the last entry: with 3 files at index 2, or an empty list at -1 against a limit of -1,
// nothing changes.
void SelectDataFiles::next()
{
    if (ui->Selected->currentIndex() < ui->Selected->count() - 1)
        ui->Selected->setCurrentIndex(ui->Selected->currentIndex() + 1);
}

// Indices out of range, including -1, are ignored and do not clear the current entry.
void SelectDataFiles::select(int idx)
{
    if (idx >= 0 && idx < ui->Selected->count())
        ui->Selected->setCurrentIndex(idx);
}

void SelectDataFiles::setSkip(int skip)
{
    ui->Skip->setText(QString::number(skip));
}

void SelectDataFiles::setCutF(int cutF)
{
    ui->CutFirst->setText(QString::number(cutF));
}

void SelectDataFiles::setCutL(int cutL)
{
    ui->CutLast->setText(QString::number(cutL));
}

void SelectDataFiles::setShowLatest(bool f)
{
    showLatestBox()->setChecked(f);
}

void SelectDataFiles::setEngByName(bool f)
{
    setButtonChecked(eofSetup->ui->FromFileName, f);
}

void SelectDataFiles::setEngByCalc(bool f)
{
    setButtonChecked(eofSetup->ui->FromFileNum, f);
}

// The value is written as field text, and then the window's handler for that field is called
// directly, because setText is not an edit by the user.
void SelectDataFiles::setEngCalcStart(double start)
{
    eofSetup->ui->Start->setText(fieldText(start));
    eofSetup->newStart();
}

void SelectDataFiles::setEngCalcDelta(double delta)
{
    eofSetup->ui->Delta->setText(fieldText(delta));
    eofSetup->newDelta();
}

void SelectDataFiles::setEngCalcEnd(double end)
{
    eofSetup->ui->End->setText(fieldText(end));
    eofSetup->newEnd();
}

void SelectDataFiles::setEngCalcNum(int num)
{
    eofSetup->ui->NumOfPoints->setText(QString::number(num));
    eofSetup->newNumOfPoints();
}

void SelectDataFiles::setEvenInEng(bool f)
{
    setButtonChecked(eofSetup->ui->EvenInEnergy, f);
}

void SelectDataFiles::setEvenInDeg(bool f)
{
    setButtonChecked(eofSetup->ui->EvenInAngle, f);
}

// An index at or past the end is ignored; any negative index clears the choice, so -5 becomes -1.
void SelectDataFiles::setDispUnit(int idx)
{
    if (idx < eofSetup->ui->DisplayUnit->count())
        eofSetup->ui->DisplayUnit->setCurrentIndex(idx < 0 ? -1 : idx);
}

// The pattern and factor only set text; unlike the calculated values, they call no handler of the
// window.
void SelectDataFiles::setEngByNameRegExp(QString pattern)
{
    eofSetup->ui->Pattern->setText(pattern);
}

void SelectDataFiles::setEngByNameFactor(double factor)
{
    eofSetup->ui->Factor->setText(fieldText(factor));
}

#if QMK_HAS_EXPOSURE_TIMES
// ok picks a white field for a usable time and a light red one otherwise.
void SelectDataFiles::setExpTimeMS(double ms, bool ok)
{
    ui->ExpTime->setText(fieldText(ms));
    ui->ExpTime->setStyleSheet(ok ? "background-color: rgb(255, 255, 255);"
                                  : "background-color: rgb(255, 192, 192);");
}
#endif

// An empty name unchecks the reference-file choice; the name is passed to the window either way.
void SelectDataFiles::setEngByRef(QString fname)
{
    setButtonChecked(eofSetup->ui->FromRefFile, !fname.isEmpty());
    eofSetup->useRefFile(fname);
}

#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
// Only displays the area, as text in the additional set-up window.
void SelectDataFiles::darkArea(QRectF darkArea)
{
    additionalSetup.darkArea(darkArea);
}
#endif

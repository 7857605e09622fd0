/*
 * Sets up the designer form on the frame and reads its four background fields as numbers.
 */
#include "analysis/aelemsconds.h"

#include "core/fieldvalue.h"
#include "ui_AElemsConds.h"

AElemsConds::AElemsConds(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_AElemsConds>())
{
    ui->setupUi(this);
}

// Defaulted here, where Ui_AElemsConds is complete, so the unique_ptr can delete it.
AElemsConds::~AElemsConds() = default;

qmk::ElemBackground AElemsConds::values() const
{
    qmk::ElemBackground bg;
    bg.dMut = fieldNumber(ui->BGVDMut->text());
    bg.dE = fieldNumber(ui->BGVDE->text());
    bg.roi = fieldNumber(ui->BGVROI->text());
    bg.nroi = fieldNumber(ui->BGVNROI->text());
    return bg;
}

#include "analysis/aelemsconds.h"

#include "images/fieldvalue.h"

AElemsConds::AElemsConds(QWidget *parent) : QFrame(parent)
{
    setupUi(this);
}

qmk::ElemBackground AElemsConds::values() const
{
    qmk::ElemBackground bg;
    bg.dMut = fieldNumber(BGVDMut->text());
    bg.dE = fieldNumber(BGVDE->text());
    bg.roi = fieldNumber(BGVROI->text());
    bg.nroi = fieldNumber(BGVNROI->text());
    return bg;
}

#include "analysis/sumupctrl.h"

#include "images/fieldvalue.h"

SumUpCtrl::SumUpCtrl(QWidget *parent) : QFrame(parent)
{
    setupUi(this);
    connect(AddSumUp, &QPushButton::clicked, this, &SumUpCtrl::add);
    connect(DelSumUp, &QPushButton::clicked, this, &SumUpCtrl::del);
}

void SumUpCtrl::add()
{
    // Ranges are kept as typed: a reversed or negative range simply adds no image.
    const SumUpRange r{fieldInt(SumUpFrom->text()), fieldInt(SumUpTo->text())};
    ranges.append(r);
    SumUps->addItem(QString("%1-%2").arg(r.from).arg(r.to));
}

void SumUpCtrl::del()
{
    const int i = SumUps->currentIndex();
    if (SumUps->count() == 0 || i < 0 || i >= ranges.size())
        return;
    SumUps->setCurrentIndex(i > 0 ? i - 1 : 0);
    SumUps->removeItem(i);
    ranges.remove(i);
}

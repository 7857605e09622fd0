/*
 * Keeps the sum-up image ranges and their drop-down labels in step. add appends a range and its
 * label from the two fields, and del removes the selected one from both at the same index.
 */
#include "analysis/sumupctrl.h"

#include "core/fieldvalue.h"
#include "ui_SumUpCtrl.h"

SumUpCtrl::SumUpCtrl(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_SumUpCtrl>())
{
    ui->setupUi(this);
    connect(ui->AddSumUp, &QPushButton::clicked, this, &SumUpCtrl::add);
    connect(ui->DelSumUp, &QPushButton::clicked, this, &SumUpCtrl::del);
}

SumUpCtrl::~SumUpCtrl() = default;

void SumUpCtrl::add()
{
    // Ranges are kept as typed: a reversed or negative range simply adds no image.
    const SumUpRange r{fieldInt(ui->SumUpFrom->text()), fieldInt(ui->SumUpTo->text())};
    ranges.append(r);
    ui->SumUps->addItem(QString("%1-%2").arg(r.from).arg(r.to));
}

void SumUpCtrl::del()
{
    const int i = ui->SumUps->currentIndex();
    // Nothing happens on an empty list or when the selection has no matching range.
    if (ui->SumUps->count() == 0 || i < 0 || i >= ranges.size())
        return;
    ui->SumUps->setCurrentIndex(i > 0 ? i - 1 : 0);
    ui->SumUps->removeItem(i);
    ranges.remove(i);
}

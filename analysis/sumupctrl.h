#pragma once

#include "ui_SumUpCtrl.h"

#include <QFrame>
#include <QVector>

// One range of I1 image numbers for the sum-up: from the first image to one past the last, in load order.
struct SumUpRange {
    qint32 from = 0;
    qint32 to = 0;
};

// The list of image ranges that the main window's sum-up adds over; one drop-down entry per range.
class SumUpCtrl : public QFrame, public Ui_SumUpCtrl {
    Q_OBJECT
public:
    explicit SumUpCtrl(QWidget *parent = nullptr);

    QVector<SumUpRange> ranges;

public slots:
    void add();
    void del();
};

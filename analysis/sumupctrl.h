#pragma once

#include <QFrame>
#include <QVector>

#include <memory>

// One range of I1 image numbers for the sum-up: from the first image to one past the last, in load order.
struct SumUpRange {
    qint32 from = 0;
    qint32 to = 0;
};

class Ui_SumUpCtrl;

// The list of image ranges that the main window's sum-up adds over; one drop-down entry per range.
class SumUpCtrl : public QFrame {
    Q_OBJECT
public:
    explicit SumUpCtrl(QWidget *parent = nullptr);
    ~SumUpCtrl() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_SumUpCtrl> ui;

    QVector<SumUpRange> ranges;

public slots:
    void add();
    void del();
};

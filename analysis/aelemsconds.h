#pragma once

#include "analysis/fitcore.h"

#include <QFrame>

#include <memory>

class Ui_AElemsConds;

// The background values of the element analysis: what a row gets in place of measured values when its
// edge jump is too small, or when its ROI comes out negative and it asks for no negative values.
class AElemsConds : public QFrame {
    Q_OBJECT
public:
    explicit AElemsConds(QWidget *parent = nullptr);
    ~AElemsConds() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_AElemsConds> ui;

    // The fields as numbers (text that is not a finite number reads 0), taken with each element request.
    qmk::ElemBackground values() const;
};

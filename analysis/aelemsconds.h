#pragma once

#include "analysis/fitcore.h"

#include "ui_AElemsConds.h"

#include <QFrame>

// The background values of the element analysis: what a row gets in place of measured values when its
// edge jump is too small, or when its ROI comes out negative and it asks for no negative values.
class AElemsConds : public QFrame, public Ui_AElemsConds {
    Q_OBJECT
public:
    explicit AElemsConds(QWidget *parent = nullptr);

    // The fields as numbers (text that is not a finite number reads 0), taken with each element request.
    qmk::ElemBackground values() const;
};

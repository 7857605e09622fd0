#pragma once

#include "analysis/analyzecond.h"

#include "ui_Analyzer2.h"

#include <QFrame>

// The second analysis panel: settings and the request button of the dark-image check, and the switch of
// the default bad-pixel mask with the name of its file. It computes nothing; the main window answers its
// requests and reads its fields.
class Analyzer2 : public QFrame, public Ui_Analyzer2 {
    Q_OBJECT
public:
    explicit Analyzer2(QWidget *parent = nullptr);

signals:
    void startCollectQInfo();
    void askedDarkCheck();
    void useErrPMaskToggled(bool f);

public slots:
    void doCollectQInfo(AnalyzeCond ac);
    void setUseErrPMaskEnabled(bool f);
    void setUseErrPMaskChecked(bool f);
    bool useErrPMask();
    void setErrPMaskFileName(QString fname);
};

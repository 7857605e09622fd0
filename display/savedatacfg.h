#pragma once

#include "ui_SaveDataCfg.h"

#include <QButtonGroup>
#include <QFrame>

// The window in which the user chooses how a result map is saved (16-bit TIFF or text, with the options of
// each). It computes and saves nothing: the main window reads its widgets when it saves.
class SaveDataCfg : public QFrame, public Ui_SaveDataCfg {
    Q_OBJECT
public:
    explicit SaveDataCfg(QWidget *parent = nullptr);

public slots:
    void toggledSaveAs(bool f);
    void setSaveAsTiff();
    void setSaveAsText();
    void setSaveTiffScaleFixed(bool f);
    void setSaveTiffScaleMin(double min);
    void setSaveTiffScaleMax(double max);
    void setSaveTiffAsAnalyzed(bool f);
    void setSaveTextAsCSV();
    void setSaveTextAsSSV();
    void setSaveTextAsXYVal();
    void setSaveTextAsValValVal();

private:
    // The four text options share one parent, so each pair needs a group of its own to be exclusive
    // apart from the other pair.
    QButtonGroup separatorGroup;
    QButtonGroup layoutGroup;
};

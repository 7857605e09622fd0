#pragma once

#include <QButtonGroup>
#include <QFrame>

#include <memory>

class Ui_SaveDataCfg;

// The window in which the user chooses how a result map is saved (16-bit TIFF or text, with the options of
// each). It computes and saves nothing: the main window reads its widgets when it saves.
class SaveDataCfg : public QFrame {
    Q_OBJECT
public:
    explicit SaveDataCfg(QWidget *parent = nullptr);
    ~SaveDataCfg() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_SaveDataCfg> ui;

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

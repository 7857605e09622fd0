#pragma once

#include "core/ondemand.h"

#include <QFileDialog>
#include <QFrame>

#include <memory>

class Ui_XafsFileSelect;

// A row that picks one XAFS spectrum file: an optional Use box, the chosen name, Select and Clear. It reads
// nothing itself; its users load the file named by newFile.
class XafsFileSelect : public QFrame {
    Q_OBJECT
public:
    explicit XafsFileSelect(QWidget *parent = nullptr);
    ~XafsFileSelect() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_XafsFileSelect> ui;

    // True once a name came in through load or fileSelected; clearing the name leaves it set.
    bool isSelected() const { return selected; }

signals:
    void changedUse(bool f);
    void newFile(QString fname);
    void cleared();

public slots:
    void load(QString fname);
    void fileSelected(QString fname);
    void clear();
    // After a file its owner could not read: names the file still in use again, without a new file, or
    // clears the name when none is.
    void restoreName(const QString &inUse);
    void setUse(bool f);
    void showUse(bool f);
    void setMaxSelectBW(int max);
    void setMaxClearBW(int max);

private:
    std::unique_ptr<QFileDialog> makeFileDialog();

    bool selected = false;
    OnDemand<QFileDialog> fileDialog{[this] { return makeFileDialog(); }};
};

#pragma once

#include <QFileDialog>

// File dialog for energy-shift map files (".emp"), opening one existing file from DataRoot; owners switch
// it to saving where they need that.
class EShiftMapDialog : public QFileDialog {
    Q_OBJECT
public:
    EShiftMapDialog(const QString &title, QWidget *parent);
};

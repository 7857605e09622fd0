#pragma once

#include <QFileDialog>

// File dialog for detector image files: a window of its own (no parent) that opens one or more existing
// files from DataRoot, with the toolkit's own dialog rather than the platform's.
class SelectImgDialog : public QFileDialog {
    Q_OBJECT
public:
    SelectImgDialog();

public slots:
    void show();
};

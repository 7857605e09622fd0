#pragma once

#include "builds/build.h"

#include <QFileDialog>

// File dialog for detector image files: a window of its own (no parent) that opens one or more existing
// files from DataRoot, with the toolkit's own dialog rather than the platform's, except in the builds
// that use the platform's.
class SelectImgDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit SelectImgDialog(qmk::Build build);

public slots:
    void show();
};

#include "images/selectimgdialog.h"

#include "core/globals.h"

SelectImgDialog::SelectImgDialog(qmk::Build build) : QFileDialog(nullptr, QString(), QString(), QString())
{
    if (!build.usesNativeFileDialogs())
        setOption(QFileDialog::DontUseNativeDialog);
    setDirectory(DataRoot);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters(
        {tr("VKDN Files, IMG Files, Tiff Files (*.dat *.img *.tif *.tiff)"), tr("Any Files (* *.*)")});
}

void SelectImgDialog::show()
{
    QFileDialog::show();
}

#include "images/selectimgdialog.h"

#include "core/globals.h"

SelectImgDialog::SelectImgDialog() : QFileDialog(nullptr, QString(), QString(), QString())
{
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

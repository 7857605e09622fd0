/*
 * Sets the image-file dialog up from the build: the platform's dialog only where the build uses
 * it, opening existing files with the image filters first.
 */
#include "images/selectimgdialog.h"

#include "images/filedialog.h"

SelectImgDialog::SelectImgDialog(qmk::Build build) : QFileDialog(nullptr, QString(), QString(), QString())
{
    if (!build.usesNativeFileDialogs())
        setOption(QFileDialog::DontUseNativeDialog);
    qmk::setUpFileDialog(
        *this, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen,
        {tr("VKDN Files, IMG Files, Tiff Files (*.dat *.img *.tif *.tiff)"), tr("Any Files (* *.*)")});
}

void SelectImgDialog::show()
{
    QFileDialog::show();
}

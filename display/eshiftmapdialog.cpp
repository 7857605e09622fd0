/*
 * Sets the dialog up to open one existing .emp file, starting in DataRoot, with a second filter
 * that shows any file.
 */
#include "display/eshiftmapdialog.h"

#include "core/globals.h"

EShiftMapDialog::EShiftMapDialog(const QString &title, QWidget *parent)
    : QFileDialog(parent, QString(), QString(), QString())
{
    setWindowTitle(title);
    setDirectory(DataRoot);
    setNameFilters({tr("Energy Distribution Map File (*.emp)"), tr("Any Files (* *.*)")});
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
}

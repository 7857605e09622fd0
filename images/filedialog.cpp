/*
 * Sets up the panels' file dialogs with the caller's file mode, accept mode and name filters, each
 * starting in DataRoot; makeFileDialog builds one and applies the same setup.
 */
#include "images/filedialog.h"

#include "core/globals.h"

namespace qmk {

void setUpFileDialog(QFileDialog &dialog, QFileDialog::FileMode mode, QFileDialog::AcceptMode accept,
                     const QStringList &nameFilters)
{
    dialog.setDirectory(DataRoot);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    dialog.setNameFilters(nameFilters);
}

std::unique_ptr<QFileDialog> makeFileDialog(QFileDialog::FileMode mode, QFileDialog::AcceptMode accept,
                                            const QStringList &nameFilters)
{
    // No parent is given, so the returned unique_ptr is the dialog's only owner.
    auto d = std::make_unique<QFileDialog>();
    setUpFileDialog(*d, mode, accept, nameFilters);
    return d;
}

} // namespace qmk

#pragma once

#include <QFileDialog>
#include <QStringList>

#include <memory>

// The file dialogs of the panels (image stacks, spectrum files): each starts in DataRoot with its caller's
// modes and name filters, given as the caller's own texts so they translate in its context.
namespace qmk {

void setUpFileDialog(QFileDialog &dialog, QFileDialog::FileMode mode, QFileDialog::AcceptMode accept,
                     const QStringList &nameFilters);

// A dialog of its own window (no parent), set up as above.
std::unique_ptr<QFileDialog> makeFileDialog(QFileDialog::FileMode mode, QFileDialog::AcceptMode accept,
                                            const QStringList &nameFilters);

} // namespace qmk

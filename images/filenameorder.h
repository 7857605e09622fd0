#pragma once

#include <QStringList>

// The order in which the files of a stack are taken, from a pattern or from the file dialog: by file name
// (the part after the last folder) with case ignored, compared character by character after lowering;
// names that compare equal keep the order they came in.
void sortByFileName(QStringList &paths);

#pragma once

#include <QDebug>

namespace qmk {

// The one way a line that tells of an error reaches the debug stream: a refused read, load, save or scan,
// a memory or thread shortage, a command that could not run. Every such line is counted, so a batch run
// that had one can end with status 1 and say how many it had; lines that only inform use qDebug().
QDebug errorLine();

// The error lines said since the program started (or since resetErrorLines, for tests), from any thread.
int errorLineCount();
void resetErrorLines();

} // namespace qmk

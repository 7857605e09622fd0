#pragma once

#include <QDebug>
#include <QLoggingCategory>

// The program's diagnostics go through one logging category, "quillomark", with one rule for the
// severity of a line:
// - an error, qCWarning(lcQmk): something asked for was not done, was done only in part, or was done on
//   values the program had to invent (a refused read, load, save or scan, a stopped scan, energies that
//   fell back to file numbers). Errors are counted; a run that had one ends with status 1 and says how
//   many;
// - a note, qCInfo(lcQmk): something worth knowing about an action that was done as asked on the data as
//   given (the crystal spacing used, bytes after an image's pixels). Not counted;
// - a debug line, qCDebug(lcQmk): the program's running commentary, which logging rules may hide.
// One fault, one line, once per action (load, scan, save, command): a reader hands its reason back and its
// caller says the line, naming the action, the file and, where it helps, the line of the file.
// Logging rules never hide an error or the run's count line (category "quillomark.run").
Q_DECLARE_LOGGING_CATEGORY(lcQmk)
Q_DECLARE_LOGGING_CATEGORY(lcQmkRun)

namespace qmk {

// Every message handler of the program and its tests hands each message here: the count of errors follows
// from the severity and the category alone.
void countMessage(QtMsgType type, const QMessageLogContext &context);

// The errors said since the program started (or since resetErrorLines, for tests), from any thread.
int errorLineCount();
void resetErrorLines();

// The last resort of a thread or task whose own failure handling failed: writes the fixed text and a line
// end to standard error with write(2), counted as an error, without allocating and without throwing.
void sayFixedError(const char *text) noexcept;

// Says text, a line put together beforehand, as an error (QtWarningMsg) or a note (QtInfoMsg) of the
// category without letting an exception out: for the places that handle a shortage of memory, where saying
// the line may find no memory either (a stream's line that fails in its destructor would end the program).
// False when it could not be said.
bool sayLine(QtMsgType type, const QString &text) noexcept;

// Says the error text() puts together or, where that or its saying finds no memory, the fixed text.
template <class Text> void sayErrorOr(Text &&text, const char *fixed) noexcept
{
    bool said = false;
    try {
        said = sayLine(QtWarningMsg, text());
    } catch (...) {
    }
    if (!said)
        sayFixedError(fixed);
}

} // namespace qmk

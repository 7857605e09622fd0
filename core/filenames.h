#pragma once

#include <QString>
#include <QStringList>

// File names of saved files, and debug lines stamped with the time. An empty name gives an empty name,
// which no writer takes.

QString fileNameWithSuffix(const QString &name, const QString &defaultSuffix);
QString fileNameWithTag(const QString &name, const QString &tag);
void logWithTime(const QString &text);

namespace qmk {

// Makes the system's names and texts that are not UTF-8 reach the program byte for byte, where the system
// takes UTF-8: a folder copied from an older Windows share holds names in Latin-1, which the toolkit would
// otherwise decode to U+FFFD, then find no file of that name (or, listing a folder, leave it out without a
// word). Installed as the locale's codec, so file names, the file dialogs and text streams all follow it:
// UTF-8 as before, except that each byte that is no part of a UTF-8 character becomes one character of
// U+F780 to U+F7FF (U+F700 plus the byte), and goes back to that byte. Valid UTF-8 of those private-use
// characters is taken byte by byte the same way, so that every name and text goes back to its own bytes.
// Nothing changes where the locale takes another encoding. Called at start-up; a later call changes
// nothing.
void installFileNameCodec();

// Bytes as text by that rule, whatever the locale's codec.
QString textOfBytes(const QByteArray &bytes);

// The names in dir (no hidden ones) that match a filter (any when there is none) and that the locale's
// codec cannot give back byte for byte: the toolkit leaves them out of a folder's listing, and no file of
// theirs could be opened by the name it would make of them. Sorted, each as printableName shows it.
QStringList namesTheLocaleCannotHold(const QString &dir, const QStringList &filters);

// Whether the text holds bytes that were not UTF-8 (characters of U+F780 to U+F7FF).
bool holdsUndecodedBytes(const QString &text);

// The lines of a text file that hold bytes that are not UTF-8, which the codec keeps as they are: a file
// written in another encoding (a script saved as Shift JIS, say) is said once, with its first such line.
class UndecodedLines {
public:
    // Takes the file's next line.
    void check(const QString &line);
    // The note, when some line held such bytes: what the file is ("Batch file"), its name, the first such
    // line and how many more there were.
    void say(const QString &what, const QString &fileName) const;

private:
    qint64 m_lines = 0;
    qint64 m_first = 0;
    qint64 m_more = 0;
};

// The text as a line can show it: each byte that was not UTF-8 written as \xNN, each control character (a
// NUL, a line feed) as \uNNNN.
QString printableName(const QString &text);

} // namespace qmk

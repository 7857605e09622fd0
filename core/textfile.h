#pragma once

#include <QString>

class QTextStream;

// Longest line any text reader takes, in characters: far beyond the lines of real files, small enough
// that a file without line breaks (a device such as /dev/zero, a binary picked by mistake) cannot
// exhaust the memory.
constexpr int kMaxTextLineChars = 1 << 20;

// Reads the lines of a text stream with that cap. A longer line ends the reading and refuses the file:
// readLine returns false, refused() is true and one debug line names the file.
class TextLineReader {
public:
    explicit TextLineReader(QTextStream &in);

    // The next line without its terminator; false at the end of the stream or on a refused line.
    bool readLine(QString &line);
    bool refused() const { return m_refused; }

private:
    QTextStream &m_in;
    bool m_refused = false;
};

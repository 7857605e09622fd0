#pragma once

#include <QIODevice>
#include <QString>

class QFile;
class QTextStream;

// Longest line any text reader takes, in characters: far beyond the lines of real files, small enough
// that a file without line breaks (a device such as /dev/zero, a binary picked by mistake) cannot
// exhaust the memory.
constexpr int kMaxTextLineChars = 1 << 20;

// Most bytes any text reader takes from one file (spectra, reference and energy lists, the energy map's
// header, configuration, batch and bad-pixel files): far beyond any real one, so that a file that keeps
// growing cannot hold a reader for ever.
constexpr qint64 kMaxTextFileBytes = qint64(64) << 20;

// The cap in force, kMaxTextFileBytes unless a test has set a smaller one (so it need not write 64 MiB).
qint64 textFileCap();
void setTextFileCap(qint64 bytes);

// True for a regular file or a link to one. A FIFO would block the reading thread (the window's own) in
// its open, and a device, socket or directory blocks or never ends, so readers of files the user names
// take regular files only.
bool isRegularFile(const QString &name);

// Opens a file the user named for reading, as QFile::open does, when it is a regular file or does not
// exist (its open then fails as usual). Anything else is refused before it is opened, with one debug
// line naming the file and the reason.
bool openRegularFile(QFile &file, QIODevice::OpenMode mode);
// The same check for a reader that opens the file by its name: false, with that line, when refused.
bool acceptRegularFile(const QString &name);

// Reads the lines of a text stream with those caps. A longer line, or more bytes than the file cap,
// ends the reading and refuses the file: readLine returns false, refused() is true and one debug line
// names the file and the cap.
class TextLineReader {
public:
    // maxBytes: the file cap, textFileCap() by default; a reader whose line count the file's own header
    // bounds passes a larger one.
    explicit TextLineReader(QTextStream &in, qint64 maxBytes = textFileCap());

    // The next line without its terminator; false at the end of the stream or on a refused line.
    bool readLine(QString &line);
    bool refused() const { return m_refused; }

private:
    bool refuse(QString &line);

    QTextStream &m_in;
    const qint64 m_maxBytes;
    qint64 m_bytes = 0;
    bool m_refused = false;
};

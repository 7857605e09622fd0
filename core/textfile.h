#pragma once

#include <QFileDevice>
#include <QIODevice>
#include <QString>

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

// The system's text for an errno value, as the failure lines of reads and saves give it.
QString errnoText(int error);

// Makes a descriptor opened with O_NONBLOCK (so that its open could not wait) block again for its reads or
// writes; false, with errno, when it cannot.
bool clearNonBlocking(int fd);

// The reason a name that holds a NUL character is refused: the system would see only the part before it,
// another file. Empty for any other name. Asked before anything hands the name to the system or to Qt,
// whose file calls say "Broken filename passed to function" of it.
QString nulNameRefusal(const QString &name);

// Opens a file the user named for reading: the one way every reader opens one. A FIFO would block the
// reading thread (the window's own) in its open, a device, socket or directory blocks or never ends, and
// opening some devices has effects of its own, so only a regular file or a link to one is taken: what
// stat shows of the name is judged before anything is opened. The open itself does not wait (O_NONBLOCK),
// and the opened descriptor is judged again, so a file swapped for a FIFO between the look and the open
// cannot hold the open; a regular one is then made blocking again. A name holding a NUL character is
// refused (nulNameRefusal). Returns the descriptor, or -1 with errno (EINVAL for a refusal) and, when
// reason is given, the reason in words ("not a regular file" for one that is no regular file). Says
// nothing: the reader's caller names the file and the reason in its one line.
int openRegularFd(const QString &name, QString *reason = nullptr);

// A file the user named, read through openRegularFd. Unlike QFile it keeps a read error apart from the
// end of the file: QTextStream takes both for the end, and a file cut by a failing disk would be read as
// a shorter one. Read-only; Text mode drops CRs as QFile's does. It hands every reason back (errorString())
// and says nothing of its own: only the two calls that take the caller's words say a line.
class ReadFile : public QIODevice {
public:
    explicit ReadFile(const QString &name);
    ~ReadFile() override;

    // ReadOnly, with Text where wanted; false when the file was refused or could not be opened, with the
    // reason in errorString().
    bool open(OpenMode mode) override;
    // The same, the caller's failure line said for it: cannotOpen (the reader's own words), the name and the
    // reason.
    bool open(const char *cannotOpen, OpenMode mode);
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;

    const QString &fileName() const { return m_name; }
    // OpenError after a failed open, ReadError after a failed read, else NoError.
    QFileDevice::FileError error() const { return m_error; }
    bool readFailed() const { return m_error == QFileDevice::ReadError; }
    // readFailed(), the caller's line said for it the first time: "Can't read", the name and the reason.
    bool sayReadFailure();
    // True when the reading reached the end of the file in the middle of a line: the last byte before the
    // end is no line end.
    bool endedInLine() const { return m_endAt > 0 && m_lastByte != '\n'; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QString m_name;
    int m_fd = -1;
    qint64 m_offset = 0;
    qint64 m_failAt = -1;
    qint64 m_endOnceAt = -1;
    // Where a read first met the end of the file, or -1: the file is read as it was then, though it grows.
    qint64 m_endAt = -1;
    char m_lastByte = 0;
    QFileDevice::FileError m_error = QFileDevice::NoError;
    bool m_said = false;
};

// For tests: every ReadFile of fileName (of any file when it is empty) opened from now on fails its reads
// with EIO from byte afterBytes on, as a failing disk does. A negative count ends it.
void setReadFault(const QString &fileName, qint64 afterBytes);
// For tests: every ReadFile of fileName opened from now on finds the end of the file at byte atBytes, once,
// and the bytes after it when it reads again, as a file that is being written finds them. A negative
// count ends it.
void setReadEndOnce(const QString &fileName, qint64 atBytes);

// Reads the lines of a text stream with those caps. A longer line, more bytes than the file cap or a read
// error of the stream's ReadFile ends the reading and refuses the file: readLine returns false,
// refused() is true and reason() says why. It says nothing itself: the caller's one line names the file
// and that reason.
class TextLineReader {
public:
    // maxBytes: the file cap, textFileCap() by default; a reader whose line count the file's own header
    // bounds passes a larger one.
    explicit TextLineReader(QTextStream &in, qint64 maxBytes = textFileCap());

    // The next line without its terminator; false at the end of the stream or on a refused line.
    bool readLine(QString &line);
    bool refused() const { return m_refused; }
    // Why the file was refused, in words without its name, for the caller's refusal line: "a line longer
    // than N characters", "longer than N bytes", or the read error's text (as "Input/output error").
    const QString &reason() const { return m_reason; }
    // Bytes of the lines read so far, each counted at its least (a byte a character and one for its end).
    qint64 bytesRead() const { return m_bytes; }

private:
    bool refuse(QString &line, const QString &reason);

    QTextStream &m_in;
    const qint64 m_maxBytes;
    qint64 m_bytes = 0;
    bool m_refused = false;
    QString m_reason;
};

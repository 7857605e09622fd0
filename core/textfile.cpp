#include "core/textfile.h"

#include "core/diagnostics.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<qint64> fileCap{kMaxTextFileBytes};

// The read-fault seam of the tests. Every open looks at armed first, so that an open costs nothing more
// while no test has armed the seam (decode threads open files all at once): the mutex and the file's
// absolute path only while it is armed.
struct ReadFault {
    std::atomic<bool> armed{false};
    // A standard mutex, which ThreadSanitizer sees (Qt's own are hidden from it).
    std::mutex mutex;
    QString fileName;
    qint64 afterBytes = -1;
    QString endFileName;
    qint64 endOnceAt = -1;

    // (under the mutex)
    void rearm() { armed.store(afterBytes >= 0 || endOnceAt >= 0, std::memory_order_release); }
};

ReadFault &readFault()
{
    // Never destroyed, rather than built before the decode pool (a static of images/loadtiff.cpp built on
    // first use, perhaps before this): the pool's last decodes open files through it while statics go.
    static ReadFault *const fault = new ReadFault;
    return *fault;
}

} // namespace

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool clearNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

qint64 textFileCap()
{
    return fileCap.load(std::memory_order_relaxed);
}

void setTextFileCap(qint64 bytes)
{
    fileCap.store(bytes, std::memory_order_relaxed);
}

QString nulNameRefusal(const QString &name)
{
    return name.contains(QChar(0)) ? QStringLiteral("the name holds a NUL character") : QString();
}

int openRegularFd(const QString &name, QString *reason)
{
    const auto fail = [reason](int error, const QString &why) {
        if (reason)
            *reason = why;
        errno = error;
        return -1;
    };
    // errno of the failed call, the descriptor closed first when there is one.
    const auto failWithErrno = [&fail](int fd) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return fail(error, errnoText(error));
    };
    const auto refuse = [&](int fd) {
        if (fd >= 0)
            ::close(fd);
        return fail(EINVAL, QStringLiteral("not a regular file"));
    };
    if (const QString refusal = nulNameRefusal(name); !refusal.isEmpty())
        return fail(EINVAL, refusal);
    const QByteArray path = QFile::encodeName(name);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return failWithErrno(-1);
    if (!S_ISREG(st.st_mode))
        return refuse(-1);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failWithErrno(-1);
    // What was opened is judged again: the name may have been given to another file since the look.
    if (::fstat(fd, &st) != 0)
        return failWithErrno(fd);
    if (!S_ISREG(st.st_mode))
        return refuse(fd);
    if (!clearNonBlocking(fd))
        return failWithErrno(fd);
    return fd;
}

void setReadFault(const QString &fileName, qint64 afterBytes)
{
    ReadFault &f = readFault();
    const std::lock_guard<std::mutex> lock(f.mutex);
    f.fileName = fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath();
    f.afterBytes = afterBytes;
    f.rearm();
}

void setReadEndOnce(const QString &fileName, qint64 atBytes)
{
    ReadFault &f = readFault();
    const std::lock_guard<std::mutex> lock(f.mutex);
    f.endFileName = QFileInfo(fileName).absoluteFilePath();
    f.endOnceAt = atBytes;
    f.rearm();
}

ReadFile::ReadFile(const QString &name) : m_name(name) {}

ReadFile::~ReadFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ReadFile::open(const char *cannotOpen, OpenMode mode)
{
    if (open(mode))
        return true;
    qCWarning(lcQmk) << cannotOpen << m_name << errorString();
    return false;
}

bool ReadFile::open(OpenMode mode)
{
    if (m_fd >= 0 || (mode & ~(Text | Unbuffered)) != ReadOnly)
        return false;
    QString reason;
    m_fd = openRegularFd(m_name, &reason);
    if (m_fd < 0) {
        m_error = QFileDevice::OpenError;
        setErrorString(reason);
        return false;
    }
    m_offset = 0;
    m_endAt = -1;
    m_lastByte = 0;
    m_error = QFileDevice::NoError;
    m_said = false;
    m_failAt = -1;
    m_endOnceAt = -1;
    if (ReadFault &f = readFault(); f.armed.load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> lock(f.mutex);
        const QString path = QFileInfo(m_name).absoluteFilePath();
        m_failAt = f.afterBytes >= 0 && (f.fileName.isEmpty() || f.fileName == path) ? f.afterBytes : -1;
        m_endOnceAt = f.endOnceAt >= 0 && f.endFileName == path ? f.endOnceAt : -1;
    }
    // Unbuffered: the descriptor's offset is the device's position, which seek and readData keep together.
    return QIODevice::open(mode | Unbuffered);
}

void ReadFile::close()
{
    QIODevice::close();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

qint64 ReadFile::size() const
{
    struct stat st {};
    const qint64 now = m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
    return m_endAt >= 0 ? std::min(now, m_endAt) : now;
}

bool ReadFile::seek(qint64 pos)
{
    if (m_fd < 0 || pos < 0 || ::lseek(m_fd, off_t(pos), SEEK_SET) != off_t(pos))
        return false;
    m_offset = pos;
    return QIODevice::seek(pos);
}

qint64 ReadFile::readData(char *data, qint64 maxSize)
{
    if (m_fd < 0 || m_error != QFileDevice::NoError)
        return -1;
    // Read on to the end or an error, so that a read cut short by an error is told from one at the end
    // before its bytes are used. Once met, the end stays where it was: a file still being written would
    // otherwise give a line cut at that end, then its rest as a line of its own.
    qint64 got = 0;
    int error = 0;
    while (got < maxSize) {
        if (m_endAt >= 0 && m_offset >= m_endAt)
            break;
        if (m_failAt >= 0 && m_offset >= m_failAt) {
            error = EIO;
            break;
        }
        qint64 room = maxSize - got;
        for (const qint64 stop : {m_failAt, m_endAt, m_endOnceAt})
            if (stop > m_offset)
                room = std::min(room, stop - m_offset);
        ssize_t n = 0;
        if (m_endOnceAt == m_offset)
            m_endOnceAt = -1;
        else
            n = ::read(m_fd, data + got, size_t(room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) {
            m_endAt = m_endAt >= 0 ? std::min(m_endAt, m_offset) : m_offset;
            break;
        }
        got += n;
        m_offset += n;
    }
    if (got > 0)
        m_lastByte = data[got - 1];
    if (error == 0)
        return got;
    m_error = QFileDevice::ReadError;
    setErrorString(errnoText(error));
    return got > 0 ? got : -1;
}

bool ReadFile::sayReadFailure()
{
    if (m_error != QFileDevice::ReadError)
        return false;
    if (!m_said)
        qCWarning(lcQmk) << "Can't read" << m_name << errorString();
    m_said = true;
    return true;
}

TextLineReader::TextLineReader(QTextStream &in, qint64 maxBytes) : m_in(in), m_maxBytes(maxBytes) {}

bool TextLineReader::readLine(QString &line)
{
    if (m_refused)
        return false;
    // One character beyond the cap tells a line at the cap from a longer one.
    const bool read = m_in.readLineInto(&line, qint64(kMaxTextLineChars) + 1);
    // The stream takes a failed read for the end: the line it gives may be cut, and the lines after it
    // are missing.
    const auto *file = dynamic_cast<const ReadFile *>(m_in.device());
    if (file && file->readFailed())
        return refuse(line, file->errorString());
    if (!read)
        return false;
    if (line.size() > kMaxTextLineChars)
        return refuse(line, QStringLiteral("a line longer than %1 characters").arg(kMaxTextLineChars));
    // Each character took at least one byte, and so did the line's end.
    m_bytes += line.size() + 1;
    if (m_bytes > m_maxBytes)
        return refuse(line, QStringLiteral("longer than %1 bytes").arg(m_maxBytes));
    return true;
}

bool TextLineReader::refuse(QString &line, const QString &reason)
{
    m_refused = true;
    m_reason = reason;
    line.clear();
    return false;
}

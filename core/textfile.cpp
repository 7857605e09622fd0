#include "core/textfile.h"

#include "core/errorlines.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<qint64> fileCap{kMaxTextFileBytes};

struct ReadFault {
    QMutex mutex;
    QString fileName;
    qint64 afterBytes = -1;
};

ReadFault &readFault()
{
    // Never destroyed, rather than built before the decode pool (a static of images/loadtiff.cpp built on
    // first use, perhaps before this): the pool's last decodes open files through it while statics go.
    static ReadFault *const fault = new ReadFault;
    return *fault;
}

QString nameOf(const QTextStream &in)
{
    if (const auto *file = dynamic_cast<const ReadFile *>(in.device()))
        return file->fileName();
    const auto *file = qobject_cast<const QFileDevice *>(in.device());
    return file ? file->fileName() : QString();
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

int openRegularFd(const QString &name, bool quiet, QString *reason)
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
        if (!quiet)
            qDebug() << "File refused, not a regular file :" << name;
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
    const QMutexLocker lock(&f.mutex);
    f.fileName = fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath();
    f.afterBytes = afterBytes;
}

ReadFile::ReadFile(const QString &name) : m_name(name) {}

ReadFile::~ReadFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ReadFile::open(OpenMode mode)
{
    return openWith(mode, false);
}

bool ReadFile::openQuietly(OpenMode mode)
{
    return openWith(mode, true);
}

bool ReadFile::open(const char *cannotOpen, OpenMode mode)
{
    if (openWith(mode, false))
        return true;
    qmk::errorLine() << cannotOpen << m_name << errorString();
    return false;
}

bool ReadFile::openWith(OpenMode mode, bool quiet)
{
    if (m_fd >= 0 || (mode & ~(Text | Unbuffered)) != ReadOnly)
        return false;
    QString reason;
    m_fd = openRegularFd(m_name, quiet, &reason);
    if (m_fd < 0) {
        m_error = QFileDevice::OpenError;
        setErrorString(reason);
        return false;
    }
    m_offset = 0;
    m_error = QFileDevice::NoError;
    m_said = false;
    {
        ReadFault &f = readFault();
        const QMutexLocker lock(&f.mutex);
        m_failAt =
            f.afterBytes >= 0 && (f.fileName.isEmpty() || f.fileName == QFileInfo(m_name).absoluteFilePath())
                ? f.afterBytes
                : -1;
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
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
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
    // before its bytes are used.
    qint64 got = 0;
    int error = 0;
    while (got < maxSize) {
        if (m_failAt >= 0 && m_offset >= m_failAt) {
            error = EIO;
            break;
        }
        const qint64 room = m_failAt >= 0 ? std::min(maxSize - got, m_failAt - m_offset) : maxSize - got;
        const ssize_t n = ::read(m_fd, data + got, size_t(room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        got += n;
        m_offset += n;
    }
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
        qmk::errorLine() << "Can't read" << m_name << errorString();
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
    auto *file = dynamic_cast<ReadFile *>(m_in.device());
    if (file && file->sayReadFailure())
        return refuse(line);
    if (!read)
        return false;
    if (line.size() > kMaxTextLineChars) {
        qmk::errorLine() << "Line longer than" << kMaxTextLineChars
                         << "characters, file refused :" << nameOf(m_in);
        return refuse(line);
    }
    // Each character took at least one byte, and so did the line's end.
    m_bytes += line.size() + 1;
    if (m_bytes > m_maxBytes) {
        qmk::errorLine() << "File longer than" << m_maxBytes << "bytes, file refused :" << nameOf(m_in);
        return refuse(line);
    }
    return true;
}

bool TextLineReader::refuse(QString &line)
{
    m_refused = true;
    line.clear();
    return false;
}

#include "core/checkedfile.h"

#include "core/textfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a save of fileName replaces: links followed to the file they point to, which need not exist.
// Empty when the links go round in a circle.
QString linkedFile(const QString &fileName)
{
    QString path = fileName;
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            return path;
        path = info.symLinkTarget();
    }
    return QString();
}

// A name beside the target for the file being written, one per process and write.
QString partFileName(const QString &target)
{
    static std::atomic<unsigned> serial{0};
    return QStringLiteral("%1.%2-%3.part").arg(target).arg(QCoreApplication::applicationPid()).arg(serial++);
}

// The process that wrote a part file beside target, from its name TARGET.PID-N.part; 0 for any other name.
pid_t partFileWriter(const QByteArray &name, const QByteArray &target)
{
    const QByteArray suffix = QByteArrayLiteral(".part");
    if (!name.startsWith(target + '.') || !name.endsWith(suffix))
        return 0;
    const QByteArray serial = name.mid(target.size() + 1, name.size() - target.size() - 1 - suffix.size());
    const int dash = serial.indexOf('-');
    const auto digits = [](const QByteArray &text) {
        return !text.isEmpty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash < 0 || !digits(serial.left(dash)) || !digits(serial.mid(dash + 1)))
        return 0;
    bool ok = false;
    const int pid = serial.left(dash).toInt(&ok);
    return ok && pid > 0 ? pid_t(pid) : 0;
}

// A save cut off by a kill leaves its part file behind: those of target whose writer no longer runs go.
// A part file of a process that runs, this one included, may be a save in progress and stays.
void removeDeadPartFiles(const QString &target)
{
    const QFileInfo info(target);
    const QByteArray dir = QFile::encodeName(info.path());
    const QByteArray base = QFile::encodeName(info.fileName());
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return;
    std::vector<QByteArray> dead;
    while (const dirent *entry = ::readdir(d)) {
        const pid_t pid = partFileWriter(QByteArray(entry->d_name), base);
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            dead.push_back(dir + '/' + entry->d_name);
    }
    ::closedir(d);
    for (const QByteArray &path : dead)
        ::unlink(path.constData());
}

} // namespace

bool fileNameGiven(const QString &fileName)
{
    if (!fileName.isEmpty())
        return true;
    qDebug() << "No file name: nothing is written";
    return false;
}

SaveTarget::~SaveTarget()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_installed && !m_part.isEmpty())
        ::unlink(QFile::encodeName(m_part).constData());
}

void SaveTarget::fail(const QString &reason)
{
    if (m_reason.isEmpty())
        m_reason = reason.isEmpty() ? QStringLiteral("unknown error") : reason;
}

void SaveTarget::failWithErrno()
{
    fail(errnoText(errno));
}

bool SaveTarget::open(const QString &fileName)
{
    // The system would see the name only up to the NUL and write another file.
    if (fileName.contains(QChar(0))) {
        fail(QStringLiteral("the name holds a NUL character"));
        return false;
    }
    m_target = linkedFile(fileName);
    if (m_target.isEmpty()) {
        fail(errnoText(ELOOP));
        return false;
    }
    const QByteArray target = QFile::encodeName(m_target);
    struct stat old {};
    const bool replacing = ::stat(target.constData(), &old) == 0;
    if (replacing && S_ISCHR(old.st_mode)) {
        // A device is written in place; it is judged by what was opened, which may no longer be what the
        // name showed, and without blocking: a FIFO put in its place meanwhile must not hold the save.
        // No O_CREAT: a device that went away is not replaced by a file of its name.
        m_fd = ::open(target.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0 || ::fstat(m_fd, &old) != 0) {
            failWithErrno();
            return false;
        }
        if (S_ISCHR(old.st_mode)) {
            m_inPlace = true;
            // Writes wait for the device as they always did.
            if (!clearNonBlocking(m_fd)) {
                failWithErrno();
                return false;
            }
            return true;
        }
        ::close(m_fd);
        m_fd = -1;
    }
    if (replacing && S_ISDIR(old.st_mode)) {
        fail(errnoText(EISDIR));
        return false;
    }
    // A FIFO would hold the save until someone reads it, and a socket or a disk is no file to replace.
    if (replacing && !S_ISREG(old.st_mode)) {
        fail(QStringLiteral("not a regular file"));
        return false;
    }
    // A file the user made read-only is not replaced.
    if (replacing && ::access(target.constData(), W_OK) != 0) {
        failWithErrno();
        return false;
    }
    removeDeadPartFiles(m_target);
    // Until it has the old file's bits, a part file is open to its owner only.
    for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
        m_part = partFileName(m_target);
        m_fd = ::open(QFile::encodeName(m_part).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                      replacing ? 0600 : 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        failWithErrno();
        m_part.clear();
        return false;
    }
    if (replacing && ::fchmod(m_fd, old.st_mode & 07777) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

bool SaveTarget::writeAll(const char *bytes, qint64 n)
{
    // A disk that takes part of a write is offered the rest: the next write fails and tells why.
    while (n > 0 && !failed()) {
        const ssize_t wrote = ::write(m_fd, bytes, size_t(std::min<qint64>(n, qint64(1) << 30)));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote < 0)
                failWithErrno();
            else
                fail(QStringLiteral("the device took no bytes"));
            break;
        }
        m_taken += wrote;
        bytes += wrote;
        n -= wrote;
    }
    return !failed();
}

qint64 SaveTarget::size()
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        failWithErrno();
        return -1;
    }
    return qint64(st.st_size);
}

bool SaveTarget::install()
{
    if (m_fd < 0 || failed())
        return false;
    // A disk that fails the sync or the close (as a network disk can) has not got the file.
    if (!m_inPlace && ::fdatasync(m_fd) != 0)
        failWithErrno();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        failWithErrno();
    if (failed() || m_inPlace)
        return !failed();
    // rename() replaces the old file in one step.
    if (::rename(QFile::encodeName(m_part).constData(), QFile::encodeName(m_target).constData()) != 0) {
        failWithErrno();
        return false;
    }
    m_installed = true;
    return true;
}

// Hands what it is given to the save target through a buffer of its own and counts every byte; no error
// of the device is dropped, whatever the writer above does with the counts it gets back.
class CheckedFile::Device : public QIODevice {
public:
    SaveTarget target;
    qint64 handed = 0;

    bool isSequential() const override { return true; }

    void writeBuffer()
    {
        if (m_used > 0)
            target.writeAll(m_buffer.data(), qint64(m_used));
        m_used = 0;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 len) override
    {
        handed += len;
        if (!target.failed() && m_used + size_t(len) > m_buffer.size())
            writeBuffer();
        if (!target.failed()) {
            if (size_t(len) >= m_buffer.size()) {
                target.writeAll(data, len);
            } else {
                std::memcpy(m_buffer.data() + m_used, data, size_t(len));
                m_used += size_t(len);
            }
        }
        if (!target.failed())
            return len;
        setErrorString(target.reason());
        return -1;
    }

private:
    std::vector<char> m_buffer = std::vector<char>(size_t(1) << 16);
    size_t m_used = 0;
};

CheckedFile::CheckedFile(const QString &fileName) : m_name(fileName) {}

// The save target removes a part file that was not put in place.
CheckedFile::~CheckedFile() = default;

bool CheckedFile::open(const char *cannotOpen, QIODevice::OpenMode mode)
{
    if (!fileNameGiven(m_name))
        return false;
    auto device = std::make_unique<Device>();
    if (!device->target.open(m_name)) {
        qDebug() << cannotOpen << m_name << device->target.reason();
        return false;
    }
    device->open(mode);
    m_device = std::move(device);
    return true;
}

QIODevice &CheckedFile::device()
{
    return *m_device;
}

bool CheckedFile::commit()
{
    if (!m_device || !m_device->isOpen())
        return false;
    Device &d = *m_device;
    d.close();
    d.writeBuffer();
    SaveTarget &t = d.target;
    if (d.handed != t.bytesTaken())
        t.fail(QStringLiteral("the device took %1 of %2 bytes").arg(t.bytesTaken()).arg(d.handed));
    if (!t.inPlace() && !t.failed()) {
        const qint64 size = t.size();
        if (size >= 0 && size != d.handed)
            t.fail(QStringLiteral("the file holds %1 of %2 bytes").arg(size).arg(d.handed));
    }
    if (t.install())
        return true;
    qDebug() << "Can't write" << m_name << t.reason();
    return false;
}

bool writeTextFile(const QString &fileName, const char *cannotOpen,
                   const std::function<void(QTextStream &)> &fill)
{
    CheckedFile file(fileName);
    if (!file.open(cannotOpen, QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file.device());
    fill(out);
    out.flush();
    return file.commit();
}

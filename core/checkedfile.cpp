#include "core/checkedfile.h"

#include "core/diagnostics.h"
#include "core/textfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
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

std::atomic<bool> unnamedPartFiles{true};

// A name beside the target for the file being written, one per process and write. The mark makes it
// improbable that a user's file bears such a name: only a name with it is ever removed as a dead part file.
QString partFileName(const QString &target)
{
    static std::atomic<unsigned> serial{0};
    return QStringLiteral("%1.qmk-%2-%3.part")
        .arg(target)
        .arg(QCoreApplication::applicationPid())
        .arg(serial++);
}

// True for a part file of target: TARGET.qmk-DIGITS-DIGITS.part.
bool isPartFileOf(const QByteArray &name, const QByteArray &target)
{
    const QByteArray prefix = target + ".qmk-";
    const QByteArray suffix = QByteArrayLiteral(".part");
    if (name.size() <= prefix.size() + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QByteArray serial = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    const int dash = serial.indexOf('-');
    const auto digits = [](const QByteArray &text) {
        return !text.isEmpty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash > 0 && digits(serial.left(dash)) && digits(serial.mid(dash + 1));
}

// A lock of the open file, not of the process: it holds across PID namespaces and hosts (network file
// systems carry it), and it goes when the writer's last descriptor closes, however the writer ended.
bool lockFile(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Closes fd; errno stays what it was.
void closeKeepingErrno(int fd)
{
    const int error = errno;
    ::close(fd);
    errno = error;
}

// A file made young may be one whose writer has not yet locked it.
constexpr time_t kYoungSeconds = 60;

// A save cut off by a kill leaves its part file behind. Of the part files of target, those of this user
// that no writer holds locked and that are older than a minute go; every other file stays.
void removeDeadPartFiles(const QString &target)
{
    const QFileInfo info(target);
    const QByteArray base = QFile::encodeName(info.fileName());
    DIR *d = ::opendir(QFile::encodeName(info.path()).constData());
    if (!d)
        return;
    const int dirFd = ::dirfd(d);
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(d))
        if (isPartFileOf(QByteArray(entry->d_name), base))
            names.push_back(QByteArray(entry->d_name));
    const time_t now = ::time(nullptr);
    for (const QByteArray &name : names) {
        // Opened without following a link and without waiting on a FIFO; judged by what was opened.
        const int fd =
            ::openat(dirFd, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        struct stat named {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            now - st.st_mtime >= kYoungSeconds && lockFile(fd, F_RDLCK) &&
            ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == st.st_dev && named.st_ino == st.st_ino)
            ::unlinkat(dirFd, name.constData(), 0);
        ::close(fd);
    }
    ::closedir(d);
}

// Gives the unnamed file fd the name path; -1 with errno when it cannot.
int linkUnnamed(int fd, const QByteArray &path)
{
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    // Without /proc the descriptor itself is linked, which some systems allow only to privileged users.
    if (errno != ENOENT)
        return -1;
    return ::linkat(fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH);
}

// The names of the part files of the saves under way, for removePartFilesAtOnce: a fixed table read without
// a lock or an allocation, as a signal handler may. A slot is taken by a save (Busy while it writes the
// name), holds a name, or is claimed by removePartFilesAtOnce, which the program does not outlive.
enum PartSlotState : int { SlotFree, SlotBusy, SlotNamed, SlotClaimed };
struct PartSlot {
    std::atomic<int> state{SlotFree};
    char path[PATH_MAX];
};
constexpr int kPartSlots = 64;
PartSlot g_partSlots[kPartSlots];

// Keeps the absolute name of a part file; the slot, or -1 when none is free or the name is too long.
int notePartFile(const QString &part)
{
    const QByteArray path = QFile::encodeName(QFileInfo(part).absoluteFilePath());
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kPartSlots; ++i) {
        PartSlot &slot = g_partSlots[i];
        int expected = SlotFree;
        if (!slot.state.compare_exchange_strong(expected, SlotBusy, std::memory_order_acquire))
            continue;
        std::memcpy(slot.path, path.constData(), size_t(path.size()) + 1);
        slot.state.store(SlotNamed, std::memory_order_release);
        return i;
    }
    return -1;
}

// The part file has been put in place or removed. A claimed slot stays as it is.
void forgetPartFile(int slot)
{
    if (slot < 0)
        return;
    int expected = SlotNamed;
    g_partSlots[slot].state.compare_exchange_strong(expected, SlotFree, std::memory_order_release);
}

// Makes the part file of target, locked before its name appears, and sets part to its name; -1, with errno,
// when it cannot be made.
int makeLockedPartFile(const QString &target, mode_t mode, QString &part)
{
    part.clear();
    const QByteArray dir = QFile::encodeName(QFileInfo(target).path());
    int unnamed = -1;
    if (unnamedPartFiles.load(std::memory_order_relaxed))
        unnamed = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    else
        errno = EOPNOTSUPP;
    if (unnamed >= 0) {
        lockFile(unnamed, F_WRLCK);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString name = partFileName(target);
            if (linkUnnamed(unnamed, QFile::encodeName(name)) == 0) {
                part = name;
                return unnamed;
            }
            if (errno != EEXIST)
                break;
        }
        closeKeepingErrno(unnamed);
        if (errno == EEXIST)
            return -1;
        // The file found no name: a named one is made below.
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -1;
    }
    // A file system without unnamed files: the name appears an instant before the lock, and the cleaner
    // leaves a young file alone.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = partFileName(target);
        const int fd =
            ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            lockFile(fd, F_WRLCK);
            part = name;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    return -1;
}

} // namespace

bool fileNameGiven(const QString &fileName)
{
    if (!fileName.isEmpty())
        return true;
    qCWarning(lcQmk) << "No file name: nothing is written";
    return false;
}

bool saveNameRefused(const QString &fileName)
{
    const QString refusal = nulNameRefusal(fileName);
    if (!refusal.isEmpty())
        qCWarning(lcQmk) << "Can't save" << fileName << refusal;
    return !refusal.isEmpty();
}

void removePartFilesAtOnce() noexcept
{
    for (PartSlot &slot : g_partSlots) {
        int expected = SlotNamed;
        if (slot.state.compare_exchange_strong(expected, SlotClaimed, std::memory_order_acquire))
            ::unlink(slot.path);
    }
}

SaveTarget::~SaveTarget()
{
    // The name goes while the lock is held: no cleaner takes it for a dead one meanwhile.
    if (!m_installed && !m_part.isEmpty())
        ::unlink(QFile::encodeName(m_part).constData());
    forgetPartFile(m_partSlot);
    if (m_fd >= 0)
        ::close(m_fd);
}

void SaveTarget::setUnnamedPartFilesForTests(bool allowed)
{
    unnamedPartFiles.store(allowed, std::memory_order_relaxed);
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
    if (const QString refusal = nulNameRefusal(fileName); !refusal.isEmpty()) {
        fail(refusal);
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
    m_fd = makeLockedPartFile(m_target, replacing ? 0600 : 0666, m_part);
    if (m_fd < 0) {
        failWithErrno();
        return false;
    }
    m_partSlot = notePartFile(m_part);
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
    if (m_inPlace) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            failWithErrno();
        return !failed();
    }
    // A disk that fails the sync or a close (as a network disk can) has not got the file. The close judged
    // is a copy's: the lock belongs to the open file and stays with m_fd until the file has its name.
    if (::fdatasync(m_fd) != 0)
        failWithErrno();
    const int copy = failed() ? -1 : ::dup(m_fd);
    if (!failed() && (copy < 0 || ::close(copy) != 0))
        failWithErrno();
    // rename() replaces the old file in one step.
    if (!failed() &&
        ::rename(QFile::encodeName(m_part).constData(), QFile::encodeName(m_target).constData()) != 0)
        failWithErrno();
    // On failure the destructor removes the part file, and only then lets its lock go.
    if (failed())
        return false;
    m_installed = true;
    // Renamed: the part file's name is gone, and unlink(2) on it would find nothing.
    forgetPartFile(m_partSlot);
    m_partSlot = -1;
    ::close(m_fd);
    m_fd = -1;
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
        qCWarning(lcQmk) << cannotOpen << m_name << device->target.reason();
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

QString CheckedFile::failure() const
{
    return m_device ? m_device->target.reason() : QString();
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
    qCWarning(lcQmk) << "Can't write" << m_name << t.reason();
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

#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

// Files that are no regular file, as a user might name one for data: a FIFO, devices that never end, a
// directory, a socket. Readers must refuse them before they open them.
namespace qmk::test {

// The kinds a table of reader tests runs over.
inline QStringList specialFileKinds()
{
    return {QStringLiteral("fifo"),      QStringLiteral("/dev/zero"), QStringLiteral("/dev/urandom"),
            QStringLiteral("directory"), QStringLiteral("socket"),    QStringLiteral("link to a fifo")};
}

// The file of a kind, made in dir when it is not a device; empty when it could not be made.
inline QString makeSpecialFile(const QString &kind, const QString &dir)
{
    if (kind.startsWith(QLatin1String("/dev/")))
        return kind;
    const QString path = QDir(dir).filePath(QString(kind).replace(QLatin1Char(' '), QLatin1Char('-')));
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(native.constData(), 0600) == 0 ? path : QString();
    if (kind == QLatin1String("directory"))
        return QDir().mkpath(path) ? path : QString();
    if (kind == QLatin1String("link to a fifo")) {
        const QString fifo = makeSpecialFile(QStringLiteral("fifo"), dir);
        return !fifo.isEmpty() && QFile::link(fifo, path) ? path : QString();
    }
    if (kind == QLatin1String("socket")) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (native.size() >= int(sizeof addr.sun_path))
            return QString();
        std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        if (fd >= 0)
            ::close(fd); // the socket file stays; nothing listens on it
        return bound ? path : QString();
    }
    return QString();
}

// While it lives, a reader blocked in opening or reading the FIFO at path is let go after afterMs: a writer
// opens the FIFO and closes it at once, so the reader sees its end. A writer blocked in opening or writing
// it is let go as well: a reader opens it and takes whatever comes. A test of a reader or a save that would
// block then fails instead of hanging.
class FifoReleaser {
public:
    enum class Blocked { Reader, Writer };

    explicit FifoReleaser(const QString &path, int afterMs = 5000, Blocked blocked = Blocked::Reader)
        : m_path(QFile::encodeName(path)), m_thread([this, afterMs, blocked] { run(afterMs, blocked); })
    {
    }
    ~FifoReleaser()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FifoReleaser(const FifoReleaser &) = delete;
    FifoReleaser &operator=(const FifoReleaser &) = delete;

    // True when a reader had to be let go, or a writer might have had to be.
    bool released() const { return m_released; }

private:
    void run(int afterMs, Blocked blocked)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::milliseconds(afterMs), [this] { return m_stop; }))
            return;
        if (blocked == Blocked::Writer) {
            // Opening for reading never waits; the writer's bytes are taken until the test is done with it.
            const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            m_released = fd >= 0;
            char bytes[65536];
            while (fd >= 0 &&
                   !m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; }))
                while (::read(fd, bytes, sizeof bytes) > 0) {
                }
            if (fd >= 0)
                ::close(fd);
            return;
        }
        // Opening for writing without blocking succeeds only while a reader has the FIFO open.
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; })) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                m_released = true;
            }
        }
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

} // namespace qmk::test

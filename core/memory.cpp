#include "core/memory.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <sys/sysinfo.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace qmk {

namespace {

std::atomic<qint64> g_testAvailable{-1};
std::atomic<int> g_failAllocationIn{0};

constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();
// cgroup v1 writes "no limit" as the largest page-aligned long (9223372036854771712); a limit this large
// stands for none in either version.
constexpr qint64 kUnlimitedFrom = qint64(1) << 62;

// A file of /proc or /sys whole (they report no size), up to 1 MiB; empty when it cannot be read.
QByteArray readSmallFile(const QString &path)
{
    QByteArray text;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return text;
    char buffer[4096];
    while (text.size() < (1 << 20)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, int(n));
    }
    ::close(fd);
    return text;
}

// A byte count as a cgroup file holds it; false for "max", an absent file or anything else.
bool byteCount(const QByteArray &text, qint64 &bytes)
{
    bool ok = false;
    bytes = text.trimmed().toLongLong(&ok);
    return ok && bytes >= 0;
}

// MemAvailable in bytes, or -1 when the line is not there (kernels before 3.14, no /proc).
qint64 memAvailableLine(const QString &proc)
{
    const QByteArray text = readSmallFile(proc + QLatin1String("/meminfo"));
    const int at = text.indexOf("MemAvailable:");
    if (at < 0)
        return -1;
    const int end = text.indexOf('\n', at);
    const QByteArray kb = text.mid(at + 13, end < 0 ? -1 : end - at - 13).replace("kB", "").trimmed();
    bool ok = false;
    const qint64 value = kb.toLongLong(&ok);
    return ok && value >= 0 && value < (qint64(1) << 50) ? value * 1024 : -1;
}

// What one cgroup directory leaves: its limit less its usage (0 when the usage is above it), or kNoLimit
// where it sets none.
qint64 cgroupRoom(const QString &dir, const char *limitFile, const char *usageFile)
{
    qint64 limit = 0;
    if (!byteCount(readSmallFile(dir + QLatin1Char('/') + QLatin1String(limitFile)), limit) ||
        limit >= kUnlimitedFrom)
        return kNoLimit;
    qint64 usage = 0;
    if (!byteCount(readSmallFile(dir + QLatin1Char('/') + QLatin1String(usageFile)), usage))
        usage = 0;
    return usage >= limit ? 0 : limit - usage;
}

// A field of mountinfo, its octal escapes (a space is \040) undone.
QString mountField(const QByteArray &field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            out.append(char(field.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return QFile::decodeName(out);
}

struct CgroupMount {
    QString point; // where the hierarchy is mounted
    QString root;  // the cgroup the mount shows at its point
};

// The cgroup2 mount, or the cgroup v1 mount that carries the memory controller, as mountinfo lists it:
// "36 25 0:31 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory".
bool findMount(const QByteArray &mountinfo, bool v2, CgroupMount &mount)
{
    for (const QByteArray &line : mountinfo.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        const int dash = f.indexOf("-");
        if (dash < 5 || dash + 3 >= f.size())
            continue;
        const QByteArray &type = f[dash + 1];
        if (v2 ? type != "cgroup2" : (type != "cgroup" || !f[dash + 3].split(',').contains("memory")))
            continue;
        mount.root = mountField(f[3]);
        mount.point = mountField(f[4]);
        return true;
    }
    return false;
}

// The smallest room of the cgroups from path (the process's own) up to the hierarchy's top.
qint64 hierarchyRoom(const CgroupMount &mount, QString path, bool v2)
{
    // Outside a cgroup namespace the path starts with the cgroup the mount shows.
    if (mount.root != QLatin1String("/") &&
        (path == mount.root || path.startsWith(mount.root + QLatin1Char('/'))))
        path = path.mid(mount.root.size());
    const QString top = QDir::cleanPath(mount.point);
    QString dir = QDir::cleanPath(top + QLatin1Char('/') + path);
    qint64 room = kNoLimit;
    for (;;) {
        room = std::min(room, v2 ? cgroupRoom(dir, "memory.max", "memory.current")
                                 : cgroupRoom(dir, "memory.limit_in_bytes", "memory.usage_in_bytes"));
        if (dir == top || !dir.startsWith(top + QLatin1Char('/')))
            break;
        dir.truncate(dir.lastIndexOf(QLatin1Char('/')));
    }
    return room;
}

// The room the memory cgroups of the process leave, in both versions (a hybrid system has both).
qint64 cgroupsRoom(const MemorySources &s)
{
    const QByteArray cgroups = readSmallFile(s.proc + QLatin1String("/self/cgroup"));
    if (cgroups.isEmpty())
        return kNoLimit;
    const QByteArray mountinfo = readSmallFile(s.proc + QLatin1String("/self/mountinfo"));
    qint64 room = kNoLimit;
    // "hierarchy:controllers:path": "0::/path" for cgroup2, "4:memory:/path" for the v1 memory hierarchy.
    for (const QByteArray &line : cgroups.split('\n')) {
        const int a = line.indexOf(':');
        const int b = line.indexOf(':', a + 1);
        if (a < 0 || b < 0)
            continue;
        const QByteArray controllers = line.mid(a + 1, b - a - 1);
        const bool v2 = line.left(a) == "0" && controllers.isEmpty();
        if (!v2 && !controllers.split(',').contains("memory"))
            continue;
        CgroupMount mount;
        if (!findMount(mountinfo, v2, mount)) {
            mount.point = v2 ? s.cgroupRoot : s.cgroupRoot + QLatin1String("/memory");
            mount.root = QStringLiteral("/");
        }
        room = std::min(room, hierarchyRoom(mount, QFile::decodeName(line.mid(b + 1)), v2));
    }
    return room;
}

} // namespace

qint64 availableMemoryFrom(const MemorySources &sources)
{
    qint64 system = memAvailableLine(sources.proc);
    if (system < 0) {
        struct sysinfo info {};
        // Nothing known: no image is refused for it.
        system = sysinfo(&info) == 0 ? (qint64(info.freeram) + qint64(info.bufferram)) * qint64(info.mem_unit)
                                     : kNoLimit;
    }
    return std::min(system, cgroupsRoom(sources));
}

qint64 availableMemory()
{
    const qint64 test = g_testAvailable.load();
    if (test >= 0)
        return test;
    return availableMemoryFrom(MemorySources());
}

void setAvailableMemoryForTests(qint64 bytes)
{
    g_testAvailable = bytes < 0 ? -1 : bytes;
}

void noteMemoryTaken(qint64 bytes)
{
    qint64 test = g_testAvailable.load();
    while (test >= 0 && !g_testAvailable.compare_exchange_weak(test, std::max<qint64>(test - bytes, 0)))
        ;
}

void sayOutOfMemory(const Shortage &s)
{
    QDebug line = qDebug();
    line << "Out of memory for" << s.what << s.width << s.height;
    if (!s.name.isEmpty())
        line << s.name;
    line << s.bytes << "bytes";
}

bool largeAllocationAllowed()
{
    int n = g_failAllocationIn.load(std::memory_order_relaxed);
    while (n > 0 && !g_failAllocationIn.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
        ;
    return n != 1;
}

void failLargeAllocationForTests(int nth)
{
    g_failAllocationIn = std::max(nth, 0);
}

} // namespace qmk

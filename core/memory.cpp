#include "core/memory.h"
#include "core/diagnostics.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QVector>

#include <sys/resource.h>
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
std::atomic<qint64> g_testBound{-1};
std::atomic<int> g_failAllocationIn{0};

constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();
// cgroup v1 writes "no limit" as the largest page-aligned long (9223372036854771712); a limit this large
// stands for none in either version, and for an rlimit as well.
constexpr qint64 kUnlimitedFrom = qint64(1) << 62;

// Hands the bytes of a file of /proc or /sys (they report no size) to take, piece by piece, until it returns
// false or the file ends; false when the file cannot be opened.
template <class Take> bool readPieces(const QString &path, Take take)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !take(buffer, int(n)))
            break;
    }
    ::close(fd);
    return true;
}

// A small file of /proc or /sys whole, up to 1 MiB; empty when it cannot be read.
QByteArray readSmallFile(const QString &path)
{
    QByteArray text;
    readPieces(path, [&text](const char *bytes, int n) {
        text.append(bytes, n);
        return text.size() < (1 << 20);
    });
    return text;
}

// Hands each line of a file of /proc to take, the file read whole however long it is, holding no more than
// a line of it at a time.
template <class Take> void forEachLine(const QString &path, Take take)
{
    QByteArray pending;
    readPieces(path, [&](const char *bytes, int n) {
        int from = pending.size();
        pending.append(bytes, n);
        int start = 0;
        for (int end; (end = pending.indexOf('\n', from)) >= 0; start = from = end + 1)
            take(QByteArray::fromRawData(pending.constData() + start, end - start));
        pending.remove(0, start);
        return true;
    });
    if (!pending.isEmpty())
        take(pending);
}

// A byte count as a cgroup file holds it; false for "max", an absent file or anything else.
bool byteCount(const QByteArray &text, qint64 &bytes)
{
    bool ok = false;
    bytes = text.trimmed().toLongLong(&ok);
    return ok && bytes >= 0;
}

// The number after key on the line of text that starts with it ("MemTotal:   32000000 kB" for
// "MemTotal:", "inactive_file 4096" for "inactive_file "); -1 when no line does, or it holds no number.
qint64 lineValue(const QByteArray &text, const char *key)
{
    const int length = int(qstrlen(key));
    for (int at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
        if (at > 0 && text[at - 1] != '\n')
            continue;
        const int end = text.indexOf('\n', at);
        const QByteArray rest = text.mid(at + length, end < 0 ? -1 : end - at - length).simplified();
        bool ok = false;
        const int space = rest.indexOf(' ');
        const qint64 value = (space < 0 ? rest : rest.left(space)).toLongLong(&ok);
        return ok && value >= 0 ? value : -1;
    }
    return -1;
}

// A line in kB of /proc/meminfo or /proc/self/status, in bytes; -1 when it is not there.
qint64 kiBLine(const QByteArray &text, const char *key)
{
    const qint64 kB = lineValue(text, key);
    return kB >= 0 && kB < (qint64(1) << 50) ? kB * 1024 : -1;
}

// A memory figure: the bound the process may hold at most, and the room it may still take.
struct Figures {
    qint64 bound = kNoLimit;
    qint64 room = kNoLimit;

    void lower(const Figures &f)
    {
        bound = std::min(bound, f.bound);
        room = std::min(room, f.room);
    }
    // A limit of which held bytes are taken (-1 for not known); none at all where it is unlimited.
    void lower(qint64 limit, qint64 held)
    {
        if (limit < 0 || limit >= kUnlimitedFrom)
            return;
        lower({limit, held >= limit ? 0 : limit - std::max<qint64>(held, 0)});
    }
};

// MemTotal and MemAvailable, with sysinfo's figures where the lines are missing (kernels before 3.14,
// no /proc).
Figures systemFigures(const QString &proc)
{
    const QByteArray text = readSmallFile(proc + QLatin1String("/meminfo"));
    Figures f{kiBLine(text, "MemTotal:"), kiBLine(text, "MemAvailable:")};
    if (f.bound < 0 || f.room < 0) {
        struct sysinfo info {};
        // Nothing known: no image is refused for it.
        const bool known = sysinfo(&info) == 0;
        if (f.bound < 0)
            f.bound = known ? qint64(info.totalram) * qint64(info.mem_unit) : kNoLimit;
        if (f.room < 0)
            f.room =
                known ? (qint64(info.freeram) + qint64(info.bufferram)) * qint64(info.mem_unit) : kNoLimit;
    }
    return f;
}

// One cgroup directory: its limit, and that limit less its working set (its usage without the inactive
// file cache, which the kernel gives back before it reaches the limit); none where it sets no limit.
Figures cgroupFigures(const QString &dir, bool v2)
{
    const auto read = [&dir](const char *file) {
        return readSmallFile(dir + QLatin1Char('/') + QLatin1String(file));
    };
    qint64 limit = 0;
    if (!byteCount(read(v2 ? "memory.max" : "memory.limit_in_bytes"), limit) || limit >= kUnlimitedFrom)
        return Figures();
    qint64 usage = 0;
    if (!byteCount(read(v2 ? "memory.current" : "memory.usage_in_bytes"), usage))
        usage = 0;
    // v1's usage counts the cgroups below as well, as its "total_" lines do.
    const qint64 cache = lineValue(read("memory.stat"), v2 ? "inactive_file " : "total_inactive_file ");
    Figures f;
    f.lower(limit, usage - std::clamp<qint64>(cache, 0, usage));
    return f;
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

// The memory hierarchy of cgroup2 or of cgroup v1's memory controller, and the mount that shows the
// process's cgroup in it.
struct Hierarchy {
    bool v2 = false;
    QString path;        // the process's cgroup, as /proc/self/cgroup names it
    bool listed = false; // mountinfo lists a mount of the hierarchy
    QString point;       // where the mount that shows the cgroup is mounted
    QString root;        // the cgroup that mount shows at its point; empty while none does
};

bool isUnder(const QString &path, const QString &root)
{
    return root == QLatin1String("/") ||
           (root.startsWith(QLatin1Char('/')) && (path == root || path.startsWith(root + QLatin1Char('/'))));
}

// Takes a mountinfo line ("36 25 0:31 /job /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup
// rw,memory") for the hierarchies it mounts. Other subtrees of a hierarchy may be mounted as well; of the
// mounts that show the process's cgroup, the one whose root is the shortest shows the most of the cgroups
// above it.
void takeMount(const QByteArray &line, QVector<Hierarchy> &hierarchies)
{
    const QList<QByteArray> f = line.split(' ');
    const int dash = f.indexOf("-");
    if (dash < 5 || dash + 3 >= f.size())
        return;
    const QByteArray &type = f[dash + 1];
    const bool v2 = type == "cgroup2";
    if (!v2 && (type != "cgroup" || !f[dash + 3].split(',').contains("memory")))
        return;
    const QString root = mountField(f[3]);
    for (Hierarchy &h : hierarchies) {
        if (h.v2 != v2)
            continue;
        h.listed = true;
        if (isUnder(h.path, root) && (h.root.isEmpty() || root.size() < h.root.size())) {
            h.root = root;
            h.point = mountField(f[4]);
        }
    }
}

// The figures of the cgroups from the process's own up to the top of what the mount shows.
Figures hierarchyFigures(const Hierarchy &h)
{
    const QString top = QDir::cleanPath(h.point);
    QString dir = QDir::cleanPath(top + QLatin1Char('/') +
                                  (h.root == QLatin1String("/") ? h.path : h.path.mid(h.root.size())));
    Figures f;
    for (;;) {
        f.lower(cgroupFigures(dir, h.v2));
        if (dir.size() <= top.size())
            break;
        dir.truncate(std::max(dir.lastIndexOf(QLatin1Char('/')), top.size()));
    }
    return f;
}

// The figures of the memory cgroups of the process, in both versions (a hybrid system has both).
Figures cgroupsFigures(const MemorySources &s)
{
    QVector<Hierarchy> hierarchies;
    // "hierarchy:controllers:path": "0::/path" for cgroup2, "4:memory:/path" for the v1 memory hierarchy.
    for (const QByteArray &line : readSmallFile(s.proc + QLatin1String("/self/cgroup")).split('\n')) {
        const int a = line.indexOf(':');
        const int b = line.indexOf(':', a + 1);
        if (a < 0 || b < 0)
            continue;
        const QByteArray controllers = line.mid(a + 1, b - a - 1);
        const bool v2 = line.left(a) == "0" && controllers.isEmpty();
        if (!v2 && !controllers.split(',').contains("memory"))
            continue;
        const QString path = QFile::decodeName(line.mid(b + 1));
        // A cgroup outside the process's cgroup namespace ("/../sib") lies outside what it can see.
        if (!path.startsWith(QLatin1Char('/')) || path.split(QLatin1Char('/')).contains(QLatin1String("..")))
            continue;
        Hierarchy h;
        h.v2 = v2;
        h.path = path;
        hierarchies.append(h);
    }
    Figures f;
    if (hierarchies.isEmpty())
        return f;
    forEachLine(s.proc + QLatin1String("/self/mountinfo"),
                [&hierarchies](const QByteArray &line) { takeMount(line, hierarchies); });
    for (Hierarchy &h : hierarchies) {
        if (!h.listed) {
            h.point = h.v2 ? s.cgroupRoot : s.cgroupRoot + QLatin1String("/memory");
            h.root = QStringLiteral("/");
        }
        // Mounted, but no mount shows the process's cgroup.
        if (h.root.isEmpty())
            continue;
        f.lower(hierarchyFigures(h));
    }
    return f;
}

// A soft rlimit in bytes; kNoLimit for none.
qint64 softLimit(int resource)
{
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= rlim_t(kUnlimitedFrom))
        return kNoLimit;
    return qint64(limit.rlim_cur);
}

// RLIMIT_AS and RLIMIT_DATA, less the address space and the data the process holds.
Figures addressSpaceFigures(const MemorySources &s)
{
    const qint64 space = s.addressSpaceLimit ? *s.addressSpaceLimit : softLimit(RLIMIT_AS);
    const qint64 data = s.dataLimit ? *s.dataLimit : softLimit(RLIMIT_DATA);
    Figures f;
    if (std::min(space, data) >= kUnlimitedFrom)
        return f;
    const QByteArray status = readSmallFile(s.proc + QLatin1String("/self/status"));
    f.lower(space, kiBLine(status, "VmSize:"));
    f.lower(data, kiBLine(status, "VmData:"));
    return f;
}

Figures figuresFrom(const MemorySources &s)
{
    Figures f = systemFigures(s.proc);
    f.lower(cgroupsFigures(s));
    f.lower(addressSpaceFigures(s));
    return f;
}

} // namespace

qint64 availableMemoryFrom(const MemorySources &sources)
{
    return figuresFrom(sources).room;
}

qint64 memoryBoundFrom(const MemorySources &sources)
{
    return figuresFrom(sources).bound;
}

qint64 availableMemory()
{
    const qint64 test = g_testAvailable.load();
    if (test >= 0)
        return test;
    return availableMemoryFrom(MemorySources());
}

qint64 memoryBound()
{
    const qint64 test = g_testBound.load();
    if (test >= 0)
        return test;
    return memoryBoundFrom(MemorySources());
}

void setAvailableMemoryForTests(qint64 bytes)
{
    g_testAvailable = bytes < 0 ? -1 : bytes;
}

void setMemoryBoundForTests(qint64 bytes)
{
    g_testBound = bytes < 0 ? -1 : bytes;
}

void noteMemoryTaken(qint64 bytes)
{
    qint64 test = g_testAvailable.load();
    while (test >= 0 && !g_testAvailable.compare_exchange_weak(test, std::max<qint64>(test - bytes, 0)))
        ;
}

void sayOutOfMemory(const Shortage &s) noexcept
{
    // Said where the memory has run out: a line that cannot be put together or said leaves its fixed part.
    sayErrorOr(
        [&s] {
            QString text;
            {
                QDebug line(&text);
                line << "Out of memory for" << s.what << s.width << s.height;
                if (!s.name.isEmpty())
                    line << s.name;
                line << s.bytes << "bytes";
            }
            return text.trimmed();
        },
        "Out of memory");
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

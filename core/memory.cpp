#include "core/memory.h"

#include <sys/sysinfo.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qmk {

namespace {

std::atomic<qint64> g_testAvailable{-1};

// MemAvailable in bytes, or -1 when the line is not there (kernels before 3.14, no /proc).
qint64 memAvailableLine()
{
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The line is among the first few; a file of /proc has no size, so it is read up to a fixed length.
    char text[4096];
    ssize_t got = 0;
    while (got < ssize_t(sizeof text) - 1) {
        const ssize_t n = ::read(fd, text + got, sizeof text - 1 - size_t(got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    text[got] = '\0';
    const char *line = std::strstr(text, "MemAvailable:");
    if (!line)
        return -1;
    const long long kb = std::strtoll(line + std::strlen("MemAvailable:"), nullptr, 10);
    return kb >= 0 ? qint64(kb) * 1024 : -1;
}

} // namespace

qint64 availableMemory()
{
    const qint64 test = g_testAvailable.load();
    if (test >= 0)
        return test;
    const qint64 line = memAvailableLine();
    if (line >= 0)
        return line;
    struct sysinfo info {};
    // Nothing known: no image is refused for it.
    if (sysinfo(&info) != 0)
        return std::numeric_limits<qint64>::max();
    return (qint64(info.freeram) + qint64(info.bufferram)) * qint64(info.mem_unit);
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

} // namespace qmk

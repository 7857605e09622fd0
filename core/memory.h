#pragma once

#include <QString>
#include <QtGlobal>

#include <new>
#include <optional>

namespace qmk {

// Memory kept free when images are loaded: the display image of the image on screen, spectra, maps and the
// rest of the system.
constexpr qint64 kMemoryReserve = qint64(512) << 20;

// Bytes of memory this process can still take without swapping, meeting a memory cgroup's limit or an
// address-space limit: the smallest of MemAvailable of /proc/meminfo (free and buffer memory from sysinfo
// where that line is missing); for every memory cgroup from the process's own up to the top of what its
// mount shows, its limit less its usage without the reclaimable file cache; and RLIMIT_AS and RLIMIT_DATA
// less what the process holds of each (VmSize, VmData). While a test has set a figure, that figure less the
// memory noted as taken since.
qint64 availableMemory();

// Bytes of memory this process may ever hold: the smallest of MemTotal, the limit of every memory cgroup
// availableMemory reads and the address-space limits themselves. While a test has set a figure, that one.
qint64 memoryBound();

// Where availableMemory and memoryBound read: the proc file system (meminfo, self/cgroup, self/mountinfo,
// self/status), the usual mount point of the cgroup file systems, taken where mountinfo names none, and the
// soft limits of RLIMIT_AS and RLIMIT_DATA in bytes, getrlimit's where unset (the largest qint64 for none).
struct MemorySources {
    QString proc = QStringLiteral("/proc");
    QString cgroupRoot = QStringLiteral("/sys/fs/cgroup");
    std::optional<qint64> addressSpaceLimit;
    std::optional<qint64> dataLimit;
};
// availableMemory and memoryBound from the given sources, without a test's figure; the largest qint64 when
// nothing is known.
qint64 availableMemoryFrom(const MemorySources &sources);
qint64 memoryBoundFrom(const MemorySources &sources);

// Tests: from now on the memory available is bytes, less what noteMemoryTaken notes; a negative value
// returns to the system's figure.
void setAvailableMemoryForTests(qint64 bytes);
// Tests: from now on memoryBound is bytes; a negative value returns to the system's figure.
void setMemoryBoundForTests(qint64 bytes);

// Memory just taken, such as an image's samples. The system's figure shows it by itself; a test's figure
// is lowered by it, as the system's would be.
void noteMemoryTaken(qint64 bytes);

// What a large buffer is for, as the line of its refusal names it: "Out of memory for image 16384 16384
// "/d/a.tif" 536870912 bytes" (what, its two sizes, the file when there is one, the bytes it needed); when
// even that line finds no memory, "Out of memory" alone. Never throws.
struct Shortage {
    const char *what;
    qint64 width;
    qint64 height;
    QString name;
    qint64 bytes;
};
void sayOutOfMemory(const Shortage &s) noexcept;

// Counts a large allocation: false for the one a test has chosen to fail.
bool largeAllocationAllowed();
// Tests: the nth large allocation from now fails (1 the next one); 0 lets every one go ahead.
void failLargeAllocationForTests(int nth);

// Every buffer whose size the data decides (images, display images, maps and their pictures, rows of bin
// spectra, FFT buffers, saves' buffers) is taken through here. allocate takes the memory and says whether
// it got it; a std::bad_alloc it throws counts as no memory, as does the test's choice. Without the memory
// the one line of sayOutOfMemory is written and false returned, and the caller refuses its image or ends
// its step, where the exception would have ended the program.
template <class Allocate> bool allocateLarge(const Shortage &s, Allocate &&allocate)
{
    bool got = false;
    if (largeAllocationAllowed()) {
        try {
            got = allocate();
        } catch (const std::bad_alloc &) {
            got = false;
        }
    }
    if (!got)
        sayOutOfMemory(s);
    return got;
}

} // namespace qmk

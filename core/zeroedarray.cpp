#include "core/zeroedarray.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// From this size on, a fresh mapping: below it, calloc (whose memory may be reused and is then cleared).
constexpr std::size_t kMapFrom = std::size_t(256) * 1024;
// Mappings are aligned to and sized in huge pages where the system grants them: one fault then brings
// in 2 MB instead of 4 kB.
constexpr std::size_t kHugePage = std::size_t(2) * 1024 * 1024;

std::size_t roundedUp(std::size_t bytes, std::size_t to)
{
    return (bytes + to - 1) / to * to;
}

// Brings in the pages of a buffer that is about to be written in full with one call, where fresh memory
// would take a fault per page (on a virtual machine an expensive one); pages already there cost a look.
// Kernels without MADV_POPULATE_WRITE (before 5.14) refuse it, and the pages come in on first touch.
void prefault(void *p, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(p) / page * page;
    const std::uintptr_t end = roundedUp(reinterpret_cast<std::uintptr_t>(p) + bytes, page);
    madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

} // namespace

void ZeroedFree::operator()(void *p) const
{
    if (!p)
        return;
    if (bytes > 0)
        munmap(p, bytes);
    else
        std::free(p);
}

void *allocateZeroed(std::size_t count, std::size_t size, ZeroedFree &deleter, bool cleared)
{
    deleter.bytes = 0;
    if (size != 0 && count > (std::numeric_limits<std::size_t>::max() - 2 * kHugePage) / size)
        return nullptr;
    const std::size_t bytes = count * size;
    // Smaller than a huge page, or one that would leave much of its last huge page unused.
    const bool smallPages = bytes < kHugePage || roundedUp(bytes, kHugePage) - bytes > bytes / 8;
    if (!cleared && smallPages) {
        void *p = std::malloc(bytes == 0 ? 1 : bytes);
        if (p && bytes >= kMapFrom)
            prefault(p, bytes);
        return p;
    }
    if (bytes < kMapFrom)
        return std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (smallPages) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        deleter.bytes = bytes;
        return p;
    }
    // One huge page more than needed, so that an aligned start lies inside; the slack is given back.
    const std::size_t length = roundedUp(bytes, kHugePage);
    void *raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = roundedUp(start, kHugePage);
    if (aligned > start)
        munmap(raw, aligned - start);
    if (const std::size_t tail = start + length + kHugePage - (aligned + length))
        munmap(reinterpret_cast<void *>(aligned + length), tail);
    void *p = reinterpret_cast<void *>(aligned);
    madvise(p, length, MADV_HUGEPAGE);
    deleter.bytes = length;
    return p;
}

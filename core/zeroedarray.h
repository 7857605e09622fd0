#pragma once

#include <cstddef>
#include <memory>
#include <new>

// Arrays that come from the system already zeroed. A large one is a fresh anonymous mapping whose pages
// the kernel zeroes as they are first touched, so neither allocating it nor leaving most of it unwritten
// costs a pass over it; a small one comes from calloc. Used for buffers of an image's size that are
// mostly written later, or never (a result map's processed copy), and for an image's samples.
struct ZeroedFree {
    std::size_t bytes = 0; // the mapping's length; 0 for memory from calloc
    void operator()(void *p) const;
};

template <class T> using ZeroedArray = std::unique_ptr<T[], ZeroedFree>;

// count * size zeroed bytes, or null (count * size too large, or no memory); bytes is set for the deleter.
// With cleared false, memory that would not come in huge pages comes from malloc as it is (a buffer its
// owner writes in full, which then reuses memory freed before rather than fault in fresh pages), a large
// one with its pages brought in at once.
void *allocateZeroed(std::size_t count, std::size_t size, ZeroedFree &deleter, bool cleared = true);

template <class T> ZeroedArray<T> zeroedArray(std::size_t count, bool cleared = true)
{
    ZeroedFree deleter;
    void *p = allocateZeroed(count, sizeof(T), deleter, cleared);
    return ZeroedArray<T>(static_cast<T *>(p), deleter);
}

#pragma once

// A test program's allocation functions that fail when a test asks them to, as an LD_PRELOAD shim that
// fails the nth allocation of a thread would: include this header in one source file of the program.
// malloc and realloc (which Qt's containers and strings call) and operator new in its plain, array and
// nothrow forms (which the program's own objects, Qt's private objects and queued signals' events call)
// stand in front of the allocator the program has (the sanitizers' or the library's), so that the
// matching free and delete release what they hand out.

#include <dlfcn.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>

// Under a sanitizer malloc's stand-in runs before the sanitizer's run-time is set up (the dynamic linker
// allocates while the run-time looks its functions up): it and what it calls must not call into the
// run-time or touch its shadow memory. The stand-ins of new are left to it, so that its reports still name
// the function that allocated.
#define QMK_ALLOCATOR_STAND_IN __attribute__((no_sanitize("address", "thread", "undefined")))

namespace qmk::test {

// The next allocation through new in the calling thread throws std::bad_alloc.
inline thread_local bool t_failNextNew = false;

inline void failNextNewInThisThread(bool fail = true)
{
    t_failNextNew = fail;
}

// Allocations of the calling thread to let through before failing some, and how many then fail.
inline thread_local int t_allocationsBeforeFailure = 0;
inline thread_local int t_allocationsToFail = 0;

// From now on the nth allocation of the calling thread (1: the next) and the count - 1 after it fail, each
// of malloc, realloc or new counted once; 0 lets every allocation go ahead again. INT_MAX as count fails
// every allocation from the nth on.
inline void failAllocationsInThisThread(int nth, int count = 1)
{
    t_allocationsBeforeFailure = nth > 0 ? nth - 1 : 0;
    t_allocationsToFail = nth > 0 ? count : 0;
}

// Whether allocations chosen to fail are still to come in the calling thread: false once all of them have
// failed (or none was chosen).
inline bool allocationFailuresPending()
{
    return t_allocationsToFail > 0;
}

// The allocations of the calling thread so far, failed ones included.
inline thread_local long t_allocations = 0;

inline long allocationsInThisThread()
{
    return t_allocations;
}

// Counts an allocation of the calling thread: true when it is to fail.
QMK_ALLOCATOR_STAND_IN inline bool allocationFails()
{
    ++t_allocations;
    if (t_allocationsToFail <= 0)
        return false;
    if (t_allocationsBeforeFailure > 0) {
        --t_allocationsBeforeFailure;
        return false;
    }
    if (t_allocationsToFail != INT_MAX)
        --t_allocationsToFail;
    return true;
}

// The allocation function a stand-in hides, by its symbol, looked up once into cache. No guarded static: the
// guard's functions are the sanitizer's, and the same address found twice does no harm.
// The atomics are the compiler's own, which call nothing.
template <class F> QMK_ALLOCATOR_STAND_IN F nextAllocator(void *&cache, const char *symbol)
{
    void *next = __atomic_load_n(&cache, __ATOMIC_RELAXED);
    if (!next) {
        next = dlsym(RTLD_NEXT, symbol);
        __atomic_store_n(&cache, next, __ATOMIC_RELAXED);
    }
    return reinterpret_cast<F>(next);
}

inline void *g_malloc = nullptr, *g_realloc = nullptr, *g_new = nullptr, *g_newArray = nullptr,
            *g_newNothrow = nullptr, *g_newArrayNothrow = nullptr;

} // namespace qmk::test

extern "C" QMK_ALLOCATOR_STAND_IN void *malloc(std::size_t bytes) noexcept
{
    using Malloc = void *(*)(std::size_t);
    return qmk::test::allocationFails()
               ? nullptr
               : qmk::test::nextAllocator<Malloc>(qmk::test::g_malloc, "malloc")(bytes);
}

extern "C" QMK_ALLOCATOR_STAND_IN void *realloc(void *block, std::size_t bytes) noexcept
{
    using Realloc = void *(*)(void *, std::size_t);
    return qmk::test::allocationFails()
               ? nullptr
               : qmk::test::nextAllocator<Realloc>(qmk::test::g_realloc, "realloc")(block, bytes);
}

void *operator new(std::size_t bytes)
{
    if (qmk::test::t_failNextNew) {
        qmk::test::t_failNextNew = false;
        throw std::bad_alloc();
    }
    if (qmk::test::allocationFails())
        throw std::bad_alloc();
    using New = void *(*)(std::size_t);
    return qmk::test::nextAllocator<New>(qmk::test::g_new, "_Znwm")(bytes);
}

void *operator new[](std::size_t bytes)
{
    if (qmk::test::allocationFails())
        throw std::bad_alloc();
    using New = void *(*)(std::size_t);
    return qmk::test::nextAllocator<New>(qmk::test::g_newArray, "_Znam")(bytes);
}

void *operator new(std::size_t bytes, const std::nothrow_t &tag) noexcept
{
    if (qmk::test::allocationFails())
        return nullptr;
    using New = void *(*)(std::size_t, const std::nothrow_t &);
    return qmk::test::nextAllocator<New>(qmk::test::g_newNothrow, "_ZnwmRKSt9nothrow_t")(bytes, tag);
}

void *operator new[](std::size_t bytes, const std::nothrow_t &tag) noexcept
{
    if (qmk::test::allocationFails())
        return nullptr;
    using New = void *(*)(std::size_t, const std::nothrow_t &);
    return qmk::test::nextAllocator<New>(qmk::test::g_newArrayNothrow, "_ZnamRKSt9nothrow_t")(bytes, tag);
}

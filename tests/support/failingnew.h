#pragma once

// A test program's operator new that fails when a test asks it to: include this header in one source
// file of the program. Every other allocation goes to the operator new it stands in front of (the
// sanitizers' or the library's), so that the matching delete frees it.

#include <dlfcn.h>

#include <cstddef>
#include <new>

namespace qmk::test {

// The next allocation through new in the calling thread throws std::bad_alloc.
inline thread_local bool t_failNextNew = false;

inline void failNextNewInThisThread(bool fail = true)
{
    t_failNextNew = fail;
}

} // namespace qmk::test

void *operator new(std::size_t bytes)
{
    if (qmk::test::t_failNextNew) {
        qmk::test::t_failNextNew = false;
        throw std::bad_alloc();
    }
    using New = void *(*)(std::size_t);
    static const New next = reinterpret_cast<New>(dlsym(RTLD_NEXT, "_Znwm"));
    return next(bytes);
}

/*
 * Names each build's program and holds the running program's build as one atomic date, set by
 * setActiveBuild and read by activeBuild.
 */
#include "builds/build.h"

#include <atomic>

namespace qmk {

const char *Build::programName() const
{
// A date that matches no earlier build gets the current program's name.
#define QMK_PROGRAM_OF(d, program)                                                                           \
    if (date == d)                                                                                           \
        return program;
    QMK_EARLIER_BUILDS(QMK_PROGRAM_OF)
#undef QMK_PROGRAM_OF
    return QMK_CURRENT_PROGRAM;
}

namespace {
std::atomic<int> g_activeDate{Build::kCurrentDate};
}

Build activeBuild()
{
    return Build{g_activeDate.load(std::memory_order_relaxed)};
}

void setActiveBuild(Build b)
{
    g_activeDate.store(b.date, std::memory_order_relaxed);
}

} // namespace qmk

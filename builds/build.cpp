#include "builds/build.h"

#include <atomic>

namespace qmk {

const char *Build::programName() const
{
    switch (date) {
    case 20231017:
        return "Quillomark-1017";
    case 20231010:
        return "Quillomark-1010";
    case 20231005:
        return "Quillomark-1005";
    default:
        return "Quillomark";
    }
}

namespace {
std::atomic<int> g_activeDate{Build::kCurrentDate};
}

Build activeBuild() { return Build{g_activeDate.load(std::memory_order_relaxed)}; }

void setActiveBuild(Build b) { g_activeDate.store(b.date, std::memory_order_relaxed); }

} // namespace qmk

#include "core/errorlines.h"

#include <atomic>

namespace {

// Loaders, decoders and the work team say their refusals from their own threads.
std::atomic<int> s_errorLines{0};

} // namespace

namespace qmk {

QDebug errorLine()
{
    s_errorLines.fetch_add(1, std::memory_order_relaxed);
    return qDebug();
}

int errorLineCount()
{
    return s_errorLines.load(std::memory_order_relaxed);
}

void resetErrorLines()
{
    s_errorLines.store(0, std::memory_order_relaxed);
}

} // namespace qmk

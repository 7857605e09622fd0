#include "core/diagnostics.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// Loaders, decoders and the work team say their errors from their own threads.
std::atomic<int> s_errorLines{0};

QLoggingCategory::CategoryFilter s_previousFilter = nullptr;

// Rules may hide notes and debug lines, never errors or the count line: a run's status must not depend on
// what is shown.
void keepErrorsShown(QLoggingCategory *category)
{
    if (s_previousFilter)
        s_previousFilter(category);
    const char *name = category->categoryName();
    if (std::strcmp(name, "quillomark") == 0) {
        category->setEnabled(QtWarningMsg, true);
        category->setEnabled(QtCriticalMsg, true);
    } else if (std::strcmp(name, "quillomark.run") == 0) {
        category->setEnabled(QtInfoMsg, true);
        category->setEnabled(QtWarningMsg, true);
    }
}

void installFilterOnce()
{
    static const bool installed = [] {
        s_previousFilter = QLoggingCategory::installFilter(keepErrorsShown);
        return true;
    }();
    (void)installed;
}

} // namespace

// The filter is installed with the first use of either category, before any of their lines is said.
const QLoggingCategory &lcQmk()
{
    static const QLoggingCategory category("quillomark");
    installFilterOnce();
    return category;
}

const QLoggingCategory &lcQmkRun()
{
    static const QLoggingCategory category("quillomark.run");
    installFilterOnce();
    return category;
}

namespace qmk {

void countMessage(QtMsgType type, const QMessageLogContext &context)
{
    if ((type == QtWarningMsg || type == QtCriticalMsg) && context.category &&
        std::strcmp(context.category, "quillomark") == 0)
        s_errorLines.fetch_add(1, std::memory_order_relaxed);
}

int errorLineCount()
{
    return s_errorLines.load(std::memory_order_relaxed);
}

void resetErrorLines()
{
    s_errorLines.store(0, std::memory_order_relaxed);
}

void sayFixedError(const char *text) noexcept
{
    s_errorLines.fetch_add(1, std::memory_order_relaxed);
    const auto put = [](const char *p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(2, p, n);
            if (w <= 0)
                return;
            p += w;
            n -= size_t(w);
        }
    };
    put(text, std::strlen(text));
    put("\n", 1);
}

bool sayLine(QtMsgType type, const QString &text) noexcept
{
    try {
        const QByteArray bytes = text.toUtf8();
        // One finished string through the message functions: nothing of it is left to a destructor.
        const QMessageLogger logger(nullptr, 0, nullptr, lcQmk().categoryName());
        if (type == QtInfoMsg)
            logger.info(lcQmk(), "%s", bytes.constData());
        else
            logger.warning(lcQmk(), "%s", bytes.constData());
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace qmk

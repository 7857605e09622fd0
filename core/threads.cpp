#include "core/threads.h"

#include "core/diagnostics.h"
#include "core/textfile.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <limits>
#include <new>

namespace qmk {

namespace {

// The thread starts to come before the one a test makes fail (1: the next one fails, and every later
// one); 0: none fails.
std::atomic<int> g_failStartsIn{0};

// When a StackThread last could not start (steady-clock ticks), or kNoRefusal.
constexpr long long kNoRefusal = std::numeric_limits<long long>::min();
std::atomic<long long> g_refusedAt{kNoRefusal};
constexpr std::chrono::seconds kRetryAfter{1};

long long ticksNow()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

bool waitingAfterRefusal()
{
    const long long refused = g_refusedAt.load(std::memory_order_relaxed);
    const auto retry = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kRetryAfter).count();
    return refused != kNoRefusal && ticksNow() - refused < retry;
}

// Counts a thread start: false when a test has chosen it to fail.
bool startAllowed()
{
    int n = g_failStartsIn.load(std::memory_order_relaxed);
    while (n > 1 && !g_failStartsIn.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
        ;
    return n != 1;
}

// Runs work and says in one line an exception that escapes it: the last resort of a thread, whose
// exception would otherwise end the program. pool names the task pool the work is a task of, if any.
void runCaught(const std::function<void()> &work, const QString *pool = nullptr)
{
    const auto say = [pool](const char *what) {
        QDebug line =
            QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, lcQmk().categoryName())
                .warning(lcQmk())
                .noquote()
                .nospace();
        if (pool)
            line << "A task for " << *pool;
        else
            line << "A thread";
        line << " ended on an exception";
        if (what)
            line << ": " << what;
    };
    try {
        work();
    } catch (const std::exception &e) {
        say(e.what());
    } catch (...) {
        say(nullptr);
    }
}

void *runBody(void *arg)
{
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()> *>(arg));
    runCaught(*body);
    return nullptr;
}

} // namespace

std::size_t threadStackBytes()
{
    // The threads' deepest frames (a fit, a TIFF decode, an event loop) take some tens of KiB; the
    // sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::size_t(4) << 20;
#else
    return std::size_t(1) << 20;
#endif
}

bool startThread(QThread &thread, const QString &name, QThread::Priority priority)
{
    thread.setObjectName(name);
    thread.setStackSize(uint(threadStackBytes()));
    if (startAllowed()) {
        thread.start(priority);
        // A thread that starts is running when start returns, or already finished when it was short; one
        // the system refused is neither.
        if (thread.isRunning() || thread.isFinished())
            return true;
    }
    qCWarning(lcQmk).noquote() << "Can't start the" << name << "thread";
    return false;
}

StackThread::~StackThread()
{
    join();
}

bool StackThread::start(std::function<void()> body, int *error)
{
    int code = EAGAIN;
    if (startAllowed() && !waitingAfterRefusal()) {
        auto *arg = new (std::nothrow) std::function<void()>(std::move(body));
        pthread_attr_t attr;
        code = arg ? pthread_attr_init(&attr) : ENOMEM;
        if (code == 0) {
            code = pthread_attr_setstacksize(&attr, threadStackBytes());
            if (code == 0)
                code = pthread_create(&m_id, &attr, runBody, arg);
            pthread_attr_destroy(&attr);
        }
        if (code != 0) {
            delete arg;
            g_refusedAt = ticksNow();
        }
    }
    if (code != 0) {
        if (error)
            *error = code;
        return false;
    }
    m_joinable = true;
    return true;
}

void StackThread::join()
{
    if (!m_joinable)
        return;
    pthread_join(m_id, nullptr);
    m_joinable = false;
}

void sayThreadsShort(const QString &what, int error, int threads)
{
    QDebug line =
        QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, lcQmk().categoryName())
            .warning(lcQmk())
            .noquote()
            .nospace();
    line << "Can't start a thread for " << what << ": " << errnoText(error) << "; it goes on ";
    if (threads > 0)
        line << "with the threads it has: " << threads;
    else
        line << "in the calling thread";
}

TaskPool::TaskPool(int most, const QString &what) : m_most(std::max(most, 1)), m_what(what)
{
    // A thread that has started is always kept: no growth of the list may fail after it.
    m_threads.reserve(size_t(m_most));
}

TaskPool::~TaskPool()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        dropped.swap(m_tasks);
        m_wake.notify_all();
    }
    dropped.clear();
    for (const auto &t : m_threads)
        t->join();
}

void TaskPool::run(std::function<void()> task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(task));
    if (m_idle < int(m_tasks.size()) && int(m_threads.size()) < m_most) {
        auto thread = std::make_unique<StackThread>();
        int error = 0;
        if (thread->start([this] { serve(); }, &error)) {
            m_threads.push_back(std::move(thread));
            return;
        }
        if (!m_saidShort) {
            m_saidShort = true;
            sayThreadsShort(m_what, error, int(m_threads.size()));
        }
    }
    if (!m_threads.empty()) {
        m_wake.notify_one();
        return;
    }
    // No thread to hand it to.
    std::function<void()> here = std::move(m_tasks.back());
    m_tasks.pop_back();
    lock.unlock();
    runTask(here);
}

void TaskPool::runTask(const std::function<void()> &task) const
{
    runCaught(task, &m_what);
}

void TaskPool::serve()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (m_tasks.empty() && !m_stop) {
            ++m_idle;
            m_wake.wait(lock);
            --m_idle;
        }
        if (m_tasks.empty())
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        runTask(task);
        task = nullptr;
        lock.lock();
    }
}

void failThreadStartsForTests(int nth)
{
    g_failStartsIn = std::max(nth, 0);
    g_refusedAt = kNoRefusal;
}

} // namespace qmk

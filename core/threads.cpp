#include "core/threads.h"

#include "core/diagnostics.h"
#include "core/textfile.h"

#include <cxxabi.h>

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

// A line put together in place, cut at its size, for a last resort that must not allocate.
class FixedLine {
public:
    FixedLine &operator<<(const char *text) noexcept
    {
        while (text && *text && m_size + 1 < sizeof m_text)
            m_text[m_size++] = *text++;
        m_text[m_size] = 0;
        return *this;
    }
    const char *text() const noexcept { return m_text; }

private:
    char m_text[512] = {};
    std::size_t m_size = 0;
};

// Runs work and says in one line an exception that escapes it: the last resort of a thread, whose exception
// would otherwise end the program. pool names the task pool the work is a task of, if any. The exception
// may be a shortage of memory, so the line is said without allocating; a thread that is being ended
// (pthread_exit, cancellation) goes on ending. (Such an end holds no object to bind the reference of its
// handler to, which the undefined-behaviour checks would take for a null one.)
__attribute__((no_sanitize("undefined"))) void lastResort(const std::function<void()> &work,
                                                          const char *pool = nullptr)
{
    const auto say = [pool](const char *what) noexcept {
        FixedLine line;
        if (pool)
            line << "A task for " << pool;
        else
            line << "A thread";
        line << " ended on an exception";
        if (what)
            line << ": " << what;
        sayFixedError(line.text());
    };
    try {
        work();
    } catch (const abi::__forced_unwind &) {
        throw;
    } catch (const std::exception &e) {
        say(e.what());
    } catch (...) {
        say(nullptr);
    }
}

void *runBody(void *arg)
{
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()> *>(arg));
    lastResort(*body);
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

void sayThreadsShort(const QString &what, int error, int threads) noexcept
{
    // A shortage of memory may be what stopped the thread: the note is dropped when it cannot be put
    // together.
    try {
        QString line =
            QStringLiteral("Can't start a thread for %1: %2; it goes on ").arg(what, errnoText(error));
        if (threads > 0)
            line += QStringLiteral("with the threads it has: %1").arg(threads);
        else
            line += QStringLiteral("in the calling thread");
        sayLine(QtInfoMsg, line);
    } catch (...) {
    }
}

TaskPool::TaskPool(int most, const QString &what)
    : m_most(std::max(most, 1)), m_what(what), m_whatText(what.toUtf8())
{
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
    // No thread is added once the pool stops, so the list stays as it is.
    for (const auto &m : m_threads)
        m->thread.join();
}

std::function<void()> TaskPool::run(std::function<void()> task) noexcept
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Queued, the task is the pool's: nothing below hands it back or throws.
    try {
        m_tasks.push_back(std::move(task));
    } catch (...) {
        return task; // not moved: the queue is as it was
    }
    reapEnded();
    if (m_idle < int(m_tasks.size()) && m_live < m_most) {
        int error = 0;
        if (!addThread(error) && !m_saidShort) {
            m_saidShort = true;
            sayThreadsShort(m_what, error, m_live);
        }
    }
    if (m_live > 0) {
        m_wake.notify_one();
        return nullptr;
    }
    // No thread serves the queue.
    std::function<void()> back = std::move(m_tasks.back());
    m_tasks.pop_back();
    return back;
}

bool TaskPool::addThread(int &error) noexcept
{
    try {
        m_threads.push_back(std::make_unique<Member>());
    } catch (...) {
        error = ENOMEM;
        return false;
    }
    Member &m = *m_threads.back();
    if (!m.thread.start([this, &m] { serve(m); }, &error)) {
        m_threads.pop_back();
        return false;
    }
    ++m_live;
    return true;
}

void TaskPool::reapEnded() noexcept
{
    // An ended thread has let go of the mutex for good: joining it here waits for nothing.
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if ((*it)->ended) {
            (*it)->thread.join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

void TaskPool::left(Member &me) noexcept
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    me.ended = true;
    --m_live;
    if (m_stop || m_tasks.empty())
        return;
    if (m_idle > 0) {
        m_wake.notify_one();
        return;
    }
    // The tasks waiting would wait for a thread that is gone. Without one in its place they wait for the
    // next task's run, which starts one.
    int error = 0;
    addThread(error);
}

void TaskPool::serve(Member &me)
{
    // Left however the thread leaves, its own task's end included.
    struct Leaving {
        TaskPool &pool;
        Member &me;
        ~Leaving() { pool.left(me); }
    } leaving{*this, me};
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
        lastResort(task, m_whatText.constData());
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

#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qmk {

// The stack every thread the program starts is given. The system's default (the stack limit, often
// 8 MiB) is many times what the deepest frames here need, and under an address-space limit each thread's
// stack counts whole, whether it is used or not.
std::size_t threadStackBytes();

// Starts thread with the program's stack size under the given name (its name in a debugger); false when
// it does not run, with "Can't start the NAME thread" on the debug stream. A thread that never ran answers
// no queued call, so its owner must not send it any.
bool startThread(QThread &thread, const QString &name, QThread::Priority priority = QThread::InheritPriority);

// A thread with the program's stack size that runs one function, joined by its owner (at the latest by
// its destructor). An exception that escapes the function ends the thread, not the program, with the error
// line "A thread ended on an exception: WHAT". That line is the last resort of a thread, and the exception
// may be a shortage of memory: it is put together in place and written with write(2), so saying it
// neither allocates nor throws.
class StackThread {
public:
    StackThread() = default;
    ~StackThread();
    StackThread(const StackThread &) = delete;
    StackThread &operator=(const StackThread &) = delete;

    // Runs body in a new thread. False, with body not run, when no thread can be made; the error (as
    // errno) is then in *error when given. For a second after a refusal every start fails at once with
    // EAGAIN, so threads that grow as jobs come do not pay a failed start per job while the system is short.
    bool start(std::function<void()> body, int *error = nullptr);
    void join();

private:
    pthread_t m_id{};
    bool m_joinable = false;
};

// The one note of a set of threads that could not grow: "Can't start a thread for WHAT: REASON; it goes on
// with the threads it has: N" (with none: "it goes on in the calling thread"). A note, since the work is
// done all the same; said without letting an exception out.
void sayThreadsShort(const QString &what, int error, int threads) noexcept;

// Threads that run tasks as they come: up to `most` of them, each started when a task finds no thread free
// and kept until the pool goes. A task the pool cannot start (no thread runs and none can start, or there is
// no memory to queue it) is handed back to the caller, who runs it or refuses it; a task the pool took runs
// once, in one of its threads. A thread that ends (its task ended it) is counted out, and the pool starts
// another in its place for the tasks waiting. Going, the pool drops the tasks not begun and waits for those
// under way. A task should catch what it throws: one that escapes is said as a thread's is ("A task for
// WHAT ended on an exception: ..."), and the pool goes on.
class TaskPool {
public:
    // what names the pool in its lines.
    TaskPool(int most, const QString &what);
    ~TaskPool();
    TaskPool(const TaskPool &) = delete;
    TaskPool &operator=(const TaskPool &) = delete;

    // Empty when the pool took the task; else the task itself, not begun and never to be run by the pool.
    [[nodiscard]] std::function<void()> run(std::function<void()> task) noexcept;
    int most() const { return m_most; }

private:
    struct Member {
        StackThread thread;
        bool ended = false; // its thread has left serve (under the mutex)
    };
    void serve(Member &me);
    // A thread has left serve: counted out, and one started in its place when tasks wait for none.
    void left(Member &me) noexcept;
    // Starts a thread into a new member (under the mutex); false, with the reason as an errno, when none
    // can be had.
    bool addThread(int &error) noexcept;
    // Joins and lets go the members whose threads have ended (under the mutex).
    void reapEnded() noexcept;

    const int m_most;
    const QString m_what;
    const QByteArray m_whatText; // m_what for the last resort's line, which must not allocate
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;      // (under the mutex)
    std::vector<std::unique_ptr<Member>> m_threads; // (under the mutex)
    int m_live = 0;                                 // threads in serve (under the mutex)
    int m_idle = 0;                                 // threads waiting for a task (under the mutex)
    bool m_stop = false;                            // (under the mutex)
    bool m_saidShort = false;                       // (under the mutex)
};

// Tests: from the nth thread start on (1: the next one), StackThread::start and startThread fail as they do
// when the system makes no more threads; 0 lets every start go ahead again and forgets an earlier refusal.
void failThreadStartsForTests(int nth);

} // namespace qmk

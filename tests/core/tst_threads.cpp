#include "core/threads.h"

#include "core/diagnostics.h"
#include "tests/support/failingnew.h"
#include "tests/support/testsupport.h"

#include <QtTest>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

// The program's own threads: started with a small stack, and a start the system refuses said and survived.
class TestThreads : public QObject {
    Q_OBJECT
private slots:
    void init() { qmk::test::installStrictMessageHandler(); }

    // Every task runs once, on at most as many threads as could start; with none, the pool hands each task
    // back, not begun, and the caller runs it. The pool's threads run on the program's stack size. The
    // first tasks wait until as many run at once as threads can start, so the pool must grow to them
    // whatever the scheduler does. That the pool is short is a note: the work is done all the same.
    void poolRunsEveryTask_data()
    {
        QTest::addColumn<int>("failFrom");
        QTest::addColumn<int>("threads"); // that can start
        QTest::addColumn<QString>("line");
        QTest::newRow("every thread starts") << 0 << 4 << QString();
        QTest::newRow("none starts") << 1 << 0
                                     << "Can't start a thread for test tasks: Resource temporarily "
                                        "unavailable; it goes on in the calling "
                                        "thread";
        QTest::newRow("two start")
            << 3 << 2
            << "Can't start a thread for test tasks: Resource temporarily unavailable; it "
               "goes on with the threads it has: 2";
    }
    void poolRunsEveryTask()
    {
        QFETCH(int, failFrom);
        QFETCH(int, threads);
        QFETCH(QString, line);
        const qmk::test::FailedThreadStarts failing(failFrom);
        qmk::test::DebugCapture cap;
        constexpr int kTasks = 40;
        const int together = std::max(threads, 1);
        std::vector<std::atomic<int>> runs(kTasks);
        std::mutex mutex;
        std::set<std::thread::id> seen;
        std::atomic<int> smallStacks{0};
        std::atomic<int> running{0};
        std::atomic<bool> waitedInVain{false};
        const std::thread::id caller = std::this_thread::get_id();
        const int errorsBefore = qmk::errorLineCount();
        {
            qmk::TaskPool pool(4, QStringLiteral("test tasks"));
            for (int i = 0; i < kTasks; ++i) {
                const std::function<void()> back = pool.run([&, i] {
                    if (i < together) {
                        ++running;
                        if (!qmk::test::waitUntil([&] { return running >= together; }))
                            waitedInVain = true;
                    }
                    ++runs[size_t(i)];
                    if (std::this_thread::get_id() != caller &&
                        qmk::test::ownStackBytes() == qmk::threadStackBytes())
                        ++smallStacks;
                    const std::lock_guard<std::mutex> lock(mutex);
                    seen.insert(std::this_thread::get_id());
                });
                QCOMPARE(bool(back), threads == 0);
                if (back) {
                    QCOMPARE(runs[size_t(i)].load(), 0);
                    back();
                }
            }
            QVERIFY(qmk::test::waitUntil([&] {
                return std::all_of(runs.begin(), runs.end(), [](const std::atomic<int> &n) { return n > 0; });
            }));
        }
        QVERIFY(!waitedInVain);
        for (const auto &n : runs)
            QCOMPARE(n.load(), 1);
        QCOMPARE(int(seen.size()), std::max(threads, 1));
        QCOMPARE(seen.count(caller), size_t(threads == 0));
        if (threads > 0)
            QCOMPARE(smallStacks.load(), kTasks);
        QCOMPARE(cap.lines(), line.isEmpty() ? QStringList() : QStringList{line});
        QCOMPARE(qmk::errorLineCount(), errorsBefore);
    }

    // A QThread that cannot start says so by name and is not running, so nothing waits for it; one that
    // starts runs on the program's stack size, and counts as started even when it has already ended by
    // the time its start returns (a thread with next to nothing to do, many times over, so that some end
    // that soon).
    void namedThreadStarts_data()
    {
        QTest::addColumn<int>("failFrom");
        QTest::addColumn<int>("times");
        QTest::newRow("starts") << 0 << 1;
        QTest::newRow("ends at once") << 0 << 300;
        QTest::newRow("refused") << 1 << 1;
    }
    void namedThreadStarts()
    {
        QFETCH(int, failFrom);
        QFETCH(int, times);
        const qmk::test::FailedThreadStarts failing(failFrom);
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        for (int i = 0; i < times; ++i) {
            std::atomic<std::size_t> stack{0};
            const std::unique_ptr<QThread> thread(
                QThread::create([&stack] { stack = qmk::test::ownStackBytes(); }));
            const bool started = qmk::startThread(*thread, QStringLiteral("probe"));
            QCOMPARE(started, failFrom == 0);
            QVERIFY(thread->wait(60000));
            QCOMPARE(stack.load(), started ? qmk::threadStackBytes() : 0);
        }
        QCOMPARE(cap.lines(), failFrom == 0 ? QStringList() : QStringList{"Can't start the probe thread"});
        QCOMPARE(qmk::errorLineCount() - errorsBefore, failFrom == 0 ? 0 : 1);
    }

    // An exception that escapes a thread's work ends that work, not the program: a pool's thread says so
    // and serves the next task; a thread of its own says so and ends. The line is the last resort's,
    // written with write(2), and counts as one error; so it is when the exception is a shortage of memory
    // and saying the line finds no memory either: the next allocation of the thread fails, or every one
    // (once the exception is made) until the next task.
    void anEscapedExceptionIsSaid_data()
    {
        QTest::addColumn<bool>("pool");
        QTest::addColumn<int>("failing"); // allocations of the thread that fail after the throw
        QTest::addColumn<QString>("line");
        const QString task = "A task for test tasks ended on an exception: ";
        const QString thread = "A thread ended on an exception: ";
        QTest::newRow("pool thread") << true << 0 << task + "lost";
        QTest::newRow("pool thread, its next allocation fails") << true << 1 << task + "std::bad_alloc";
        QTest::newRow("pool thread, every allocation fails") << true << INT_MAX << task + "std::bad_alloc";
        QTest::newRow("thread of its own") << false << 0 << thread + "lost";
        QTest::newRow("thread of its own, its next allocation fails")
            << false << 1 << thread + "std::bad_alloc";
        QTest::newRow("thread of its own, every allocation fails")
            << false << INT_MAX << thread + "std::bad_alloc";
    }
    void anEscapedExceptionIsSaid()
    {
        QFETCH(bool, pool);
        QFETCH(int, failing);
        QFETCH(QString, line);
        const auto work = [failing] {
            if (failing == 0)
                throw std::runtime_error("lost");
            // The second allocation: the first is the exception's own.
            qmk::test::failAllocationsInThisThread(2, failing);
            throw std::bad_alloc();
        };
        qmk::test::StandardErrorCapture err;
        const int errorsBefore = qmk::errorLineCount();
        std::atomic<int> after{0};
        if (pool) {
            qmk::TaskPool tasks(1, QStringLiteral("test tasks"));
            QVERIFY(!tasks.run(work));
            QVERIFY(!tasks.run([&after] {
                qmk::test::failAllocationsInThisThread(0);
                ++after;
            }));
            QVERIFY(qmk::test::waitUntil([&after] { return after == 1; }));
        } else {
            qmk::StackThread thread;
            QVERIFY(thread.start(work));
            thread.join();
        }
        QCOMPARE(err.lines(), QStringList{line});
        QCOMPARE(qmk::errorLineCount() - errorsBefore, 1);
    }

    // A pool notices a thread that ended (here its task ended it) and serves the tasks that waited for it
    // with a thread in its place; the pool's later tasks run too.
    void aPoolServesTheQueueOfAThreadThatEnded()
    {
        qmk::test::StandardErrorCapture err;
        std::atomic<bool> queued{false};
        std::atomic<int> ran{0};
        {
            qmk::TaskPool pool(1, QStringLiteral("test tasks"));
            QVERIFY(!pool.run([&queued] {
                if (qmk::test::waitUntil([&queued] { return queued.load(); }))
                    pthread_exit(nullptr);
            }));
            QVERIFY(!pool.run([&ran] { ++ran; }));
            queued = true;
            QVERIFY(qmk::test::waitUntil([&ran] { return ran == 1; }));
            QVERIFY(!pool.run([&ran] { ++ran; }));
            QVERIFY(qmk::test::waitUntil([&ran] { return ran == 2; }));
        }
        QCOMPARE(err.lines(), QStringList());
    }

    // A task the pool cannot start is handed back to the caller, not begun, and the pool never runs it;
    // a task it takes runs once. run throws nothing: each allocation run makes in turn fails (queueing the
    // task, a thread to start or its start), with no thread yet and with one busy. Nothing is counted: the
    // caller decides what a task handed back means.
    void runHandsBackATaskItCannotStart_data()
    {
        QTest::addColumn<bool>("busyThread");
        QTest::newRow("no thread yet") << false;
        QTest::newRow("a thread busy") << true;
    }
    void runHandsBackATaskItCannotStart()
    {
        QFETCH(bool, busyThread);
        const int errorsBefore = qmk::errorLineCount();
        bool reached = false;
        for (int nth = 1; !reached; ++nth) {
            // A start refused for want of memory holds back the next ones for a while: not here.
            qmk::failThreadStartsForTests(0);
            std::atomic<int> ran{0};
            std::atomic<bool> release{false};
            std::function<void()> back;
            {
                qmk::TaskPool pool(2, QStringLiteral("test tasks"));
                if (busyThread)
                    QVERIFY(!pool.run(
                        [&release] { qmk::test::waitUntil([&release] { return release.load(); }); }));
                std::function<void()> task = [&ran] { ++ran; };
                qmk::test::failAllocationsInThisThread(nth);
                back = pool.run(std::move(task));
                reached = qmk::test::allocationFailuresPending();
                qmk::test::failAllocationsInThisThread(0);
                release = true;
                if (!back)
                    QVERIFY2(qmk::test::waitUntil([&ran] { return ran == 1; }),
                             qPrintable(QString::number(nth)));
            }
            QCOMPARE(ran.load(), back ? 0 : 1);
            if (back) {
                back();
                QCOMPARE(ran.load(), 1);
            }
        }
        QCOMPARE(qmk::errorLineCount(), errorsBefore);
    }
};

QMK_TEST_GUILESS_MAIN(TestThreads)
#include "tst_threads.moc"

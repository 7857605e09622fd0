#include "core/threads.h"

#include "core/diagnostics.h"
#include "tests/support/testsupport.h"

#include <QtTest>

#include <atomic>
#include <chrono>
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

    // Every task runs once, on at most as many threads as could start; with none, in the caller before run
    // returns. The pool's threads run on the program's stack size. The first tasks wait until as many
    // run at once as threads can start, so the pool must grow to them whatever the scheduler does.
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
        {
            qmk::TaskPool pool(4, QStringLiteral("test tasks"));
            for (int i = 0; i < kTasks; ++i) {
                pool.run([&, i] {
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
                if (threads == 0)
                    QCOMPARE(runs[size_t(i)].load(), 1);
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
    // and serves the next task, as does a pool without threads in the caller's; a thread of its own says
    // so and ends. Each is one error line.
    void anEscapedExceptionIsSaid_data()
    {
        QTest::addColumn<int>("failFrom");
        QTest::addColumn<bool>("pool");
        QTest::addColumn<QString>("line");
        QTest::newRow("pool thread") << 0 << true << "A task for test tasks ended on an exception: lost";
        QTest::newRow("pool without threads")
            << 1 << true << "A task for test tasks ended on an exception: lost";
        QTest::newRow("thread of its own") << 0 << false << "A thread ended on an exception: lost";
    }
    void anEscapedExceptionIsSaid()
    {
        QFETCH(int, failFrom);
        QFETCH(bool, pool);
        QFETCH(QString, line);
        const qmk::test::FailedThreadStarts failing(failFrom);
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        std::atomic<int> after{0};
        if (pool) {
            qmk::TaskPool tasks(1, QStringLiteral("test tasks"));
            tasks.run([] { throw std::runtime_error("lost"); });
            tasks.run([&after] { ++after; });
            QVERIFY(qmk::test::waitUntil([&after] { return after == 1; }));
        } else {
            qmk::StackThread thread;
            QVERIFY(thread.start([] { throw std::runtime_error("lost"); }));
            thread.join();
        }
        QCOMPARE(cap.lines().filter("Can't start", Qt::CaseSensitive).size(), failFrom == 0 ? 0 : 1);
        QCOMPARE(cap.lines().filter("exception"), QStringList{line});
        QCOMPARE(qmk::errorLineCount() - errorsBefore, failFrom == 0 ? 1 : 2);
    }
};

QMK_TEST_GUILESS_MAIN(TestThreads)
#include "tst_threads.moc"

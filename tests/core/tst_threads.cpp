#include "core/threads.h"

#include "tests/support/testsupport.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// The program's own threads: started with a small stack, and a start the system refuses said and survived.
class TestThreads : public QObject {
    Q_OBJECT
private slots:
    void init() { qmk::test::installStrictMessageHandler(); }

    // Every task runs once, on at most as many threads as could start; with none, in the caller before run
    // returns. The pool's threads run on the program's stack size.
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
        std::vector<std::atomic<int>> runs(kTasks);
        std::mutex mutex;
        std::set<std::thread::id> seen;
        std::atomic<int> smallStacks{0};
        const std::thread::id caller = std::this_thread::get_id();
        {
            qmk::TaskPool pool(4, QStringLiteral("test tasks"));
            for (int i = 0; i < kTasks; ++i) {
                pool.run([&, i] {
                    // Long enough that later tasks find every thread busy.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
            QTRY_VERIFY(
                std::all_of(runs.begin(), runs.end(), [](const std::atomic<int> &n) { return n > 0; }));
        }
        for (const auto &n : runs)
            QCOMPARE(n.load(), 1);
        QCOMPARE(int(seen.size()), std::max(threads, 1));
        QCOMPARE(seen.count(caller), size_t(threads == 0));
        if (threads > 0)
            QCOMPARE(smallStacks.load(), kTasks);
        QCOMPARE(cap.lines(), line.isEmpty() ? QStringList() : QStringList{line});
    }

    // A QThread that cannot start says so by name and is not running, so nothing waits for it; one that
    // starts runs on the program's stack size.
    void namedThreadStarts_data()
    {
        QTest::addColumn<int>("failFrom");
        QTest::newRow("starts") << 0;
        QTest::newRow("refused") << 1;
    }
    void namedThreadStarts()
    {
        QFETCH(int, failFrom);
        const qmk::test::FailedThreadStarts failing(failFrom);
        qmk::test::DebugCapture cap;
        std::atomic<std::size_t> stack{0};
        const std::unique_ptr<QThread> thread(
            QThread::create([&stack] { stack = qmk::test::ownStackBytes(); }));
        const bool started = qmk::startThread(*thread, QStringLiteral("probe"));
        QCOMPARE(started, failFrom == 0);
        QVERIFY(thread->wait(10000));
        QCOMPARE(stack.load(), started ? qmk::threadStackBytes() : 0);
        QCOMPARE(cap.lines(), started ? QStringList() : QStringList{"Can't start the probe thread"});
    }
};

QMK_TEST_GUILESS_MAIN(TestThreads)
#include "tst_threads.moc"

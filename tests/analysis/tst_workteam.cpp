#include "analysis/workteam.h"

#include "tests/support/testsupport.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// One job's record: how often each item was handled, which thread numbers were used, and whether two
// threads ever held one number at once.
struct Ledger {
    explicit Ledger(int count, int threads) : items(size_t(count)), inside(size_t(threads)) {}
    std::vector<std::atomic<int>> items;
    std::vector<std::atomic<int>> inside;
    std::atomic<bool> badThread{false};
    std::atomic<bool> shared{false};

    void run(WorkTeam &team, int threads, int chunk, WorkTeam::Precedence p = WorkTeam::Precedence::Normal)
    {
        team.forEachChunk(
            threads, int(items.size()), chunk,
            [this, threads](int thread, int b0, int b1) {
                if (thread < 0 || thread >= threads) {
                    badThread = true;
                    return;
                }
                if (inside[size_t(thread)]++ != 0)
                    shared = true;
                for (int i = b0; i < b1; ++i)
                    ++items[size_t(i)];
                // Long enough that other threads come in while this one works.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                --inside[size_t(thread)];
            },
            p);
    }

    bool eachOnce() const
    {
        for (const auto &n : items)
            if (n != 1)
                return false;
        return true;
    }
};

} // namespace

// The threads a scan's rows are shared among: every item exactly once, thread numbers below the count
// asked for and never in two threads at once, whether jobs come one after another or from two threads at
// the same time.
class TestWorkTeam : public QObject {
    Q_OBJECT
private slots:
    void init() { qmk::test::installStrictMessageHandler(); }

    void everyItemOnce_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("chunk");
        QTest::newRow("one thread, many chunks") << 1 << 100 << 7;
        QTest::newRow("eight threads, a short last chunk") << 8 << 257 << 4;
        QTest::newRow("more threads than chunks") << 16 << 5 << 2;
        QTest::newRow("one chunk") << 8 << 10 << 64;
        QTest::newRow("no items") << 8 << 0 << 4;
        QTest::newRow("chunk size 0 counts as 1") << 3 << 20 << 0;
    }
    void everyItemOnce()
    {
        QFETCH(int, threads);
        QFETCH(int, count);
        QFETCH(int, chunk);
        WorkTeam team;
        // Twice: the second job finds the team's threads made by the first, awake or asleep.
        for (int round = 0; round < 2; ++round) {
            Ledger l(count, threads);
            l.run(team, threads, chunk);
            QVERIFY(l.eachOnce());
            QVERIFY(!l.badThread);
            QVERIFY(!l.shared);
            if (round == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5)); // past the threads' spin
        }
    }

    // A team that cannot start every thread it wants works on with those it has, the caller's included:
    // every item once, and only the numbers of threads that run. Its threads run on the program's stack.
    void shortOfThreads_data()
    {
        QTest::addColumn<int>("failFrom");
        QTest::addColumn<int>("members"); // team threads that can start
        QTest::addColumn<QString>("line");
        QTest::newRow("every thread starts") << 0 << 7 << QString();
        QTest::newRow("none starts") << 1 << 0
                                     << "Can't start a thread for the work team: Resource temporarily "
                                        "unavailable; it goes on in the calling thread";
        QTest::newRow("three start") << 4 << 3
                                     << "Can't start a thread for the work team: Resource temporarily "
                                        "unavailable; it goes on with the threads it has: 3";
    }
    void shortOfThreads()
    {
        QFETCH(int, failFrom);
        QFETCH(int, members);
        QFETCH(QString, line);
        qmk::test::DebugCapture cap;
        std::atomic<int> highest{0};
        std::atomic<int> wrongStacks{0};
        {
            const qmk::test::FailedThreadStarts failing(failFrom);
            WorkTeam team;
            for (int round = 0; round < 3; ++round) {
                Ledger l(64, 8);
                team.forEachChunk(8, 64, 1, [&](int thread, int b0, int b1) {
                    int h = highest;
                    while (thread > h && !highest.compare_exchange_weak(h, thread))
                        ;
                    if (thread != 0 && qmk::test::ownStackBytes() != qmk::threadStackBytes())
                        ++wrongStacks;
                    for (int i = b0; i < b1; ++i)
                        ++l.items[size_t(i)];
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                });
                QVERIFY(l.eachOnce());
            }
        }
        QVERIFY(highest <= members);
        if (members == 0)
            QCOMPARE(highest.load(), 0);
        QCOMPARE(wrongStacks.load(), 0);
        QCOMPARE(cap.lines(), line.isEmpty() ? QStringList() : QStringList{line});
    }

    // Two callers at once, as the window builds spectra while the worker fits: each job gets all of its
    // items, one of them going first.
    void jobsAtOnce()
    {
        WorkTeam team;
        for (int round = 0; round < 20; ++round) {
            Ledger fits(300, 8), spectra(200, 8);
            std::thread worker([&] { fits.run(team, 8, 4); });
            spectra.run(team, 8, 16, WorkTeam::Precedence::First);
            worker.join();
            QVERIFY(fits.eachOnce());
            QVERIFY(spectra.eachOnce());
            QVERIFY(!fits.badThread && !spectra.badThread);
            QVERIFY(!fits.shared && !spectra.shared);
        }
    }
};

QMK_TEST_GUILESS_MAIN(TestWorkTeam)
#include "tst_workteam.moc"

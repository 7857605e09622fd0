#include "analysis/workteam.h"

#include "tests/support/failingnew.h"
#include "tests/support/testsupport.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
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

// What a chunk throws: the chunk it was.
struct ChunkFault : std::runtime_error {
    explicit ChunkFault(int c) : std::runtime_error("chunk fault"), chunk(c) {}
    int chunk;
};

} // namespace

Q_DECLARE_METATYPE(WorkTeam::Precedence)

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

    // A chunk that throws, in the caller's share or in a team thread, stops its job: the thrower takes no
    // chunk after it (nor does anyone, when the caller is alone), every chunk runs at most once, and the
    // caller gets that exception once no team thread is inside the job. The team then runs the next job
    // as ever. With two threads the shares are fixed: for a fault in the caller's share a team thread
    // holds chunk 0 until the fault, so the caller takes every later chunk in order; for a fault in a
    // team thread the caller waits (meanwhile) until it, so the team thread takes them.
    void aChunkThatThrowsStopsItsJob_data()
    {
        QTest::addColumn<bool>("inCaller");
        QTest::addColumn<int>("at");        // the chunk that throws
        QTest::addColumn<bool>("teamless"); // no team thread can start
        QTest::addColumn<WorkTeam::Precedence>("precedence");
        const auto normal = WorkTeam::Precedence::Normal;
        QTest::newRow("caller, its first chunk") << true << 1 << false << normal;
        QTest::newRow("caller, a middle chunk") << true << 8 << false << normal;
        QTest::newRow("caller, the last chunk") << true << 15 << false << normal;
        QTest::newRow("team thread, the first chunk") << false << 0 << false << normal;
        QTest::newRow("team thread, a middle chunk") << false << 8 << false << normal;
        QTest::newRow("team thread, the last chunk") << false << 15 << false << normal;
        QTest::newRow("team thread, a job that goes first")
            << false << 8 << false << WorkTeam::Precedence::First;
        QTest::newRow("caller alone, the first chunk") << true << 0 << true << normal;
        QTest::newRow("caller alone, a middle chunk") << true << 8 << true << normal;
    }
    void aChunkThatThrowsStopsItsJob()
    {
        QFETCH(bool, inCaller);
        QFETCH(int, at);
        QFETCH(bool, teamless);
        QFETCH(WorkTeam::Precedence, precedence);
        constexpr int kChunks = 16;
        qmk::test::DebugCapture cap;
        const qmk::test::FailedThreadStarts failing(teamless ? 1 : 0);
        WorkTeam team;
        std::vector<std::atomic<int>> runs(kChunks);
        std::vector<std::atomic<int>> ranBy(kChunks); // 1 caller, 2 team thread
        std::atomic<bool> thrown{false};
        std::atomic<bool> teamInside{false};
        std::atomic<int> inside{0}; // threads within a chunk
        int caught = -1;
        int insideAtCatch = -1;
        try {
            team.forEachChunk(
                2, kChunks, 1,
                [&](int thread, int c, int) {
                    ++inside;
                    if (thread != 0 && inCaller) {
                        teamInside = true;
                        qmk::test::waitUntil([&] { return thrown.load(); });
                        // Still at work a while after the fault, which the caller must wait for.
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    ++runs[size_t(c)];
                    ranBy[size_t(c)] = thread == 0 ? 1 : 2;
                    if ((thread == 0) == inCaller && c == at) {
                        thrown = true;
                        --inside;
                        throw ChunkFault(c);
                    }
                    --inside;
                },
                precedence,
                [&] {
                    if (teamless)
                        return;
                    if (inCaller)
                        qmk::test::waitUntil([&] { return teamInside.load(); });
                    else
                        QVERIFY(qmk::test::waitUntil([&] { return thrown.load(); }));
                });
        } catch (const ChunkFault &f) {
            insideAtCatch = inside;
            caught = f.chunk;
        }
        QCOMPARE(caught, at);
        QCOMPARE(insideAtCatch, 0);
        std::vector<int> after(kChunks);
        for (int c = 0; c < kChunks; ++c) {
            after[size_t(c)] = runs[size_t(c)];
            QVERIFY(after[size_t(c)] <= 1);
            if (c <= at)
                QCOMPARE(after[size_t(c)], 1);
            // The thrower took no chunk after its fault; with the caller alone no chunk ran after it.
            else if (after[size_t(c)] == 1)
                QVERIFY2(!teamless && ranBy[size_t(c)] != (inCaller ? 1 : 2), qPrintable(QString::number(c)));
        }

        // The next job runs whole, and nothing of the failed one runs any more.
        Ledger l(64, 2);
        l.run(team, 2, 1);
        QVERIFY(l.eachOnce());
        for (int c = 0; c < kChunks; ++c)
            QCOMPARE(runs[size_t(c)].load(), after[size_t(c)]);
        QCOMPARE(cap.lines().filter("exception"), QStringList());
    }

    // A team that finds no memory for its next thread, once a job is posted, works on with the threads it
    // has: the job runs whole, the shortage is said once, and a later job gets its threads.
    void aTeamWithoutMemoryForAThreadGoesOn()
    {
        qmk::test::DebugCapture cap;
        WorkTeam team;
        Ledger first(32, 2);
        qmk::test::failNextNewInThisThread(); // the first allocation of a job is the team's growth
        first.run(team, 2, 1);
        qmk::test::failNextNewInThisThread(false);
        QVERIFY(first.eachOnce());
        QCOMPARE(cap.lines(),
                 QStringList{"Can't start a thread for the work team: Cannot allocate memory; it "
                             "goes on in the calling thread"});
        std::atomic<bool> teamRan{false};
        team.forEachChunk(
            2, 64, 1,
            [&](int thread, int, int) {
                if (thread != 0)
                    teamRan = true;
            },
            WorkTeam::Precedence::Normal,
            [&] { QVERIFY(qmk::test::waitUntil([&] { return teamRan.load(); })); });
        QVERIFY(teamRan);
    }

    // Chunks of many threads throwing at once: the caller gets one of their exceptions, and a job after
    // it runs whole.
    void chunksThrowingAtOnce()
    {
        WorkTeam team;
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> runs(200);
            int caught = -1;
            try {
                team.forEachChunk(8, 200, 2, [&](int, int b0, int) {
                    ++runs[size_t(b0)];
                    if (b0 >= 60)
                        throw ChunkFault(b0);
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                });
            } catch (const ChunkFault &f) {
                caught = f.chunk;
            }
            QVERIFY(caught >= 60);
            for (const auto &n : runs)
                QVERIFY(n <= 1);
            Ledger l(100, 8);
            l.run(team, 8, 3);
            QVERIFY(l.eachOnce());
        }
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

#include "tests/support/testsupport.h"

#include "analysis/workteam.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <unistd.h>

#include <atomic>
#include <limits>
#include <thread>

// The harness itself: each test function gets its own empty current directory, and debug lines can
// be captured.
class TestSupport : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void eachTestStartsInAnEmptyTempDir_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << "a.dat";
        QTest::newRow("second") << "b.dat";
    }
    void eachTestStartsInAnEmptyTempDir()
    {
        QFETCH(QString, name);
        QCOMPARE(QDir::currentPath(), QDir(tempPath()).canonicalPath());
        QVERIFY(QDir::current().entryList(QDir::Files).isEmpty());
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Images made in memory hold the samples of their function as the readers would store them.
    void imageFactory_data()
    {
        QTest::addColumn<bool>("asFloat");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        QTest::newRow("16-bit rounds") << false << 12.5 << 13.0;
        QTest::newRow("16-bit clamps below") << false << -7.0 << 0.0;
        QTest::newRow("16-bit clamps above") << false << 70000.0 << 65535.0;
        QTest::newRow("16-bit NaN") << false << qQNaN() << 0.0;
        QTest::newRow("float keeps fractions") << true << -2.25 << -2.25;
        QTest::newRow("float NaN") << true << qQNaN() << 0.0;
    }
    void imageFactory()
    {
        QFETCH(bool, asFloat);
        QFETCH(double, value);
        QFETCH(double, stored);
        // Pixel (1, 0) carries the value; the others tell their position.
        auto image = qmk::test::makeImage(
            3, 2, [value](int x, int y) { return x == 1 && y == 0 ? value : 100.0 * y + x + 1; }, 8979.5, 250,
            asFloat);
        QVERIFY(image);
        QCOMPARE(image->width, 3);
        QCOMPARE(image->height, 2);
        QCOMPARE(image->pixelAt(1, 0), stored);
        QCOMPARE(image->pixelAt(0, 0), 1.0);
        QCOMPARE(image->pixelAt(2, 1), 103.0);
        QCOMPARE(image->pixelAt(3, 0), 0.0);
        QCOMPARE(image->min, std::min(1.0, stored));
        QCOMPARE(image->max, std::max(103.0, stored));
        QCOMPARE(image->energy, 8979.5);
        QCOMPARE(image->exposureMs, 250.0);
        QCOMPARE(image->sumAround(1, 1, 0, 0), 102.0);
    }
    void imageFactoryRefusesBadSizes()
    {
        qmk::test::DebugCapture cap;
        QVERIFY(!qmk::test::makeImage(0, 5, [](int, int) { return 1.0; }));
        QVERIFY(!qmk::test::makeImage(1 << 20, 1 << 20, [](int, int) { return 1.0; }));
        QVERIFY(cap.contains("Image size out of range"));
        TiffData d;
        QVERIFY(!d.fill(2, 2, 7, [](int, int) { return 1.0; }));
        QCOMPARE(d.width, 0);
        QCOMPARE(d.pixelAt(0, 0), 0.0);
    }

    void capturesDebugLines()
    {
        qmk::test::DebugCapture cap;
        qDebug() << "Can't open config file : "
                 << "x";
        QVERIFY(cap.contains("Can't open config file"));
    }

    // A save child is forked from a process whose team threads may be anywhere in the team's code: the
    // child's own team jobs (a save's spectra) must end all the same. Here the parent's team joins and
    // leaves jobs all the time, and each child runs one.
    void forkedChildRunsTeamJobs()
    {
        WorkTeam &team = WorkTeam::shared();
        std::atomic<bool> stop{false};
        std::thread churn([&] {
            while (!stop)
                team.forEachChunk(4, 64, 1, [](int, int, int) {});
        });
        int hung = 0;
        for (int i = 0; i < 30 && hung == 0; ++i) {
            const int code = qmk::test::inChildWithFileSizeLimit(std::numeric_limits<qint64>::max(), [] {
                // A child that hangs ends by the alarm's signal, long after any machine, however loaded,
                // has run the job.
                alarm(60);
                std::atomic<int> items{0};
                WorkTeam::shared().forEachChunk(4, 64, 1, [&](int, int b, int e) { items += e - b; });
                return items == 64 ? 0 : 1;
            });
            hung += code != 0;
        }
        stop = true;
        churn.join();
        QCOMPARE(hung, 0);
    }
};

QMK_TEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"

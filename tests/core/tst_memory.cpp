#include "tests/support/testsupport.h"

#include "core/memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <new>

namespace {

constexpr qint64 kGiB = qint64(1) << 30;
constexpr qint64 kNothingKnown = std::numeric_limits<qint64>::max();

// Writes each "path=text" under root ("proc/..." for the proc file system, "cg/..." for the cgroup
// root); "@" in a text stands for root itself, so that mountinfo can name mount points inside it.
bool writeTree(const QString &root, const QStringList &files)
{
    for (const QString &entry : files) {
        const int eq = entry.indexOf('=');
        const QString path = root + '/' + entry.left(eq);
        QString text = entry.mid(eq + 1);
        text.replace('@', root);
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) != text.toUtf8().size())
            return false;
    }
    return true;
}

QString meminfo(qint64 availableKb)
{
    return QStringLiteral("proc/meminfo=MemTotal:       32000000 kB\nMemFree:        1000 kB\n"
                          "MemAvailable:   %1 kB\nBuffers:        0 kB\n")
        .arg(availableKb);
}

} // namespace

class TestMemory : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // The memory available is the smallest of MemAvailable and what each memory cgroup from the
    // process's own up to the root leaves (its limit less its usage), in cgroup v2 and v1.
    void availableMemoryHeedsEveryCgroup_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<qint64>("expected");
        // 18 GB available on the machine.
        const QString machine = meminfo(18 * 1024 * 1024);
        const qint64 machineBytes = qint64(18) * kGiB;

        QTest::newRow("v2, a 3 GB limit at the parent of the process's cgroup")
            << QStringList{machine,
                           "proc/self/cgroup=0::/job/step\n",
                           "cg/job/step/memory.max=max\n",
                           "cg/job/step/memory.current=1048576\n",
                           "cg/job/memory.max=3221225472\n",
                           "cg/job/memory.current=1073741824\n"}
            << 2 * kGiB;
        QTest::newRow("v2, the tighter of two limits on the way up")
            << QStringList{machine,
                           "proc/self/cgroup=0::/a/b/c\n",
                           "cg/a/b/c/memory.max=8589934592\n",
                           "cg/a/b/c/memory.current=0\n",
                           "cg/a/b/memory.max=max\n",
                           "cg/a/memory.max=4294967296\n",
                           "cg/a/memory.current=3221225472\n"}
            << kGiB;
        QTest::newRow("v2, max everywhere") << QStringList{machine,
                                                           "proc/self/cgroup=0::/a/b\n",
                                                           "cg/a/b/memory.max=max\n",
                                                           "cg/a/b/memory.current=5000000\n",
                                                           "cg/a/memory.max=max\n",
                                                           "cg/a/memory.current=9000000\n"}
                                            << machineBytes;
        QTest::newRow("v2, no cgroup files at all")
            << QStringList{machine, "proc/self/cgroup=0::/a/b\n"} << machineBytes;
        QTest::newRow("no proc/self/cgroup") << QStringList{machine} << machineBytes;
        QTest::newRow("v2, a limit without a usage file")
            << QStringList{machine, "proc/self/cgroup=0::/a\n", "cg/a/memory.max=2147483648\n"} << 2 * kGiB;
        QTest::newRow("v2, usage above the limit gives 0")
            << QStringList{machine, "proc/self/cgroup=0::/a\n", "cg/a/memory.max=1073741824\n",
                           "cg/a/memory.current=1073745920\n"}
            << qint64(0);
        QTest::newRow("MemAvailable below every limit")
            << QStringList{meminfo(1024 * 1024), "proc/self/cgroup=0::/a\n", "cg/a/memory.max=3221225472\n",
                           "cg/a/memory.current=0\n"}
            << kGiB;
        // A hybrid system as this one: v1 controllers with an empty cgroup2 line beside them.
        QTest::newRow("v1, a limit at the process's cgroup, the root unlimited")
            << QStringList{machine,
                           "proc/self/cgroup=5:cpu,cpuacct:/\n4:memory:/job/1\n0::/\n",
                           "cg/memory/job/1/memory.limit_in_bytes=1073741824\n",
                           "cg/memory/job/1/memory.usage_in_bytes=268435456\n",
                           "cg/memory/job/memory.limit_in_bytes=9223372036854771712\n",
                           "cg/memory/job/memory.usage_in_bytes=5123637248\n",
                           "cg/memory/memory.limit_in_bytes=9223372036854771712\n",
                           "cg/memory/memory.usage_in_bytes=4956827648\n"}
            << 768 * (qint64(1) << 20);
        QTest::newRow("v1, unlimited everywhere")
            << QStringList{machine, "proc/self/cgroup=4:memory:/a\n",
                           "cg/memory/a/memory.limit_in_bytes=9223372036854771712\n",
                           "cg/memory/a/memory.usage_in_bytes=14544896\n",
                           "cg/memory/memory.limit_in_bytes=9223372036854771712\n"}
            << machineBytes;
        QTest::newRow("v1, usage above the limit gives 0")
            << QStringList{machine, "proc/self/cgroup=4:memory:/a\n",
                           "cg/memory/a/memory.limit_in_bytes=4096\n",
                           "cg/memory/a/memory.usage_in_bytes=8192\n"}
            << qint64(0);
        // The mounts mountinfo names win over the usual place, and the cgroup path is taken below the
        // cgroup the mount shows (a container's view of the host's hierarchy).
        QTest::newRow("mount points from mountinfo")
            << QStringList{machine,
                           "proc/self/cgroup=0::/outer/job\n",
                           "proc/self/mountinfo=22 1 0:20 / / rw - ext4 /dev/sda rw\n"
                           "31 22 0:28 /outer @/mnt/cgroup\\040two rw,nosuid shared:4 - cgroup2 cgroup2 rw\n",
                           "cg/outer/job/memory.max=1024\n",
                           "mnt/cgroup two/job/memory.max=3221225472\n",
                           "mnt/cgroup two/job/memory.current=1073741824\n",
                           "mnt/cgroup two/memory.max=max\n"}
            << 2 * kGiB;
    }
    void availableMemoryHeedsEveryCgroup()
    {
        QFETCH(QStringList, files);
        QFETCH(qint64, expected);
        const QString root = QDir::currentPath();
        QVERIFY(writeTree(root, files));
        qmk::MemorySources sources;
        sources.proc = root + "/proc";
        sources.cgroupRoot = root + "/cg";
        QCOMPARE(qmk::availableMemoryFrom(sources), expected);
    }

    // This machine's own figures are the smallest of its sources, and never nothing known.
    void theSystemsFigure()
    {
        const qint64 own = qmk::availableMemory();
        QVERIFY(own > 0 && own < kNothingKnown);
        qInfo() << "availableMemory on this machine:" << own << "bytes";
    }

    // A large allocation that finds no memory, or that the test hook fails, says so on one line with what
    // it was for, its sizes, the file and the bytes; a std::bad_alloc thrown inside ends there.
    void allocationsFailSoftly_data()
    {
        QTest::addColumn<int>("failNth");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QVector<bool>>("got");
        QTest::newRow("the hook fails the first") << 1 << false << QVector<bool>{false, true, true};
        QTest::newRow("the hook fails the third") << 3 << false << QVector<bool>{true, true, false};
        QTest::newRow("bad_alloc") << 0 << true << QVector<bool>{false, false, false};
        QTest::newRow("nothing fails") << 0 << false << QVector<bool>{true, true, true};
    }
    void allocationsFailSoftly()
    {
        QFETCH(int, failNth);
        QFETCH(bool, throws);
        QFETCH(QVector<bool>, got);
        qmk::failLargeAllocationForTests(failNth);
        for (int i = 0; i < got.size(); ++i) {
            qmk::test::DebugCapture cap;
            bool ran = false;
            const bool ok =
                qmk::allocateLarge({"image", 16384, 16384, QStringLiteral("/d/a.tif"), qint64(1) << 29}, [&] {
                    ran = true;
                    if (throws)
                        throw std::bad_alloc();
                    return true;
                });
            QCOMPARE(ok, got[i]);
            // The hook refuses before anything is taken.
            QCOMPARE(ran, got[i] || throws);
            QCOMPARE(cap.lines(), got[i] ? QStringList()
                                         : QStringList{"Out of memory for image 16384 16384 \"/d/a.tif\" "
                                                       "536870912 bytes"});
        }
        qmk::failLargeAllocationForTests(0);
    }
};

QMK_TEST_GUILESS_MAIN(TestMemory)
#include "tst_memory.moc"

/*
 * Checks how the memory figures are derived from a fake proc and cgroup tree written as plain
 * files under the current directory. Each data row lists its files as "path=text". writeTree puts
 * them down, sourcesAt points a MemorySources at them, and the test compares availableMemoryFrom
 * and memoryBoundFrom with the expected bytes. theSystemsFigure reads the real machine instead,
 * and for a moment lowers the process's own data limit, putting it back before checking what it
 * read. The allocation test drives the large-allocation failure hook and captures the debug output
 * of each call.
 */
#include "tests/support/testsupport.h"

#include "core/memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

#include <limits>
#include <new>

namespace {

// One gibibyte in bytes, the unit most expected values are built from.
constexpr qint64 kGiB = qint64(1) << 30;
// The largest qint64. sourcesAt uses it for limits that are not set, and theSystemsFigure checks
// that the real figures never come out as it.
constexpr qint64 kNothingKnown = std::numeric_limits<qint64>::max();

// Writes each "path=text" under root ("proc/..." for the proc file system, "cg/..." for the cgroup
// root); "@" in a text stands for root itself, so that mountinfo can name mount points inside it.
bool writeTree(const QString &root, const QStringList &files)
{
    for (const QString &entry : files) {
        // The path is everything before the first '=' and the text everything after it, so a text
        // may itself hold '='.
        const int eq = entry.indexOf('=');
        const QString path = root + '/' + entry.left(eq);
        QString text = entry.mid(eq + 1);
        text.replace('@', root);
        // Parent folders are made first, so a row can name deep cgroup paths such as cg/a/b/c
        // without listing the folders.
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile f(path);
        // A short write counts as failure, so a row never runs against a truncated file. The QFile
        // closes at the end of each pass, before the code under test reads it.
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) != text.toUtf8().size())
            return false;
    }
    return true;
}

// The sources of a tree written by writeTree at root; no address-space limit unless a row sets one.
qmk::MemorySources sourcesAt(const QString &root)
{
    qmk::MemorySources sources;
    sources.proc = root + "/proc";
    sources.cgroupRoot = root + "/cg";
    // Both limits start as kNothingKnown, and addressSpaceAndBound overwrites them per row.
    sources.addressSpaceLimit = kNothingKnown;
    sources.dataLimit = kNothingKnown;
    return sources;
}

// A meminfo file with MemTotal fixed at 32,000,000 kB and MemAvailable given in kB. For example,
// 18 * 1024 * 1024 kB is 18 GiB.
QString meminfo(qint64 availableKb)
{
    return QStringLiteral("proc/meminfo=MemTotal:       32000000 kB\nMemFree:        1000 kB\n"
                          "MemAvailable:   %1 kB\nBuffers:        0 kB\n")
        .arg(availableKb);
}

} // namespace

// Data-driven slots: each _data function lists rows of files and the bytes expected from them, and
// the slot of the same name writes and checks each row.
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
        // The same 18 GiB in bytes, the answer whenever no cgroup leaves less.
        const qint64 machineBytes = qint64(18) * kGiB;

        // job/step is unlimited, so its parent decides: a 3 GiB limit less 1 GiB used leaves 2
        // GiB, below the machine's 18 GiB.
        QTest::newRow("v2, a 3 GB limit at the parent of the process's cgroup")
            << QStringList{machine,
                           "proc/self/cgroup=0::/job/step\n",
                           "cg/job/step/memory.max=max\n",
                           "cg/job/step/memory.current=1048576\n",
                           "cg/job/memory.max=3221225472\n",
                           "cg/job/memory.current=1073741824\n"}
            << 2 * kGiB;
        // c leaves 8 GiB less 0 and b is unlimited. a leaves 4 GiB less 3 GiB, so the smallest, 1
        // GiB, wins.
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
        // A cgroup line with no files behind it falls back to MemAvailable rather than giving
        // nothing.
        QTest::newRow("v2, no cgroup files at all")
            << QStringList{machine, "proc/self/cgroup=0::/a/b\n"} << machineBytes;
        QTest::newRow("no proc/self/cgroup") << QStringList{machine} << machineBytes;
        // A missing memory.current reads as no usage, so the whole 2 GiB limit is left.
        QTest::newRow("v2, a limit without a usage file")
            << QStringList{machine, "proc/self/cgroup=0::/a\n", "cg/a/memory.max=2147483648\n"} << 2 * kGiB;
        // Usage 4096 bytes over the limit is clamped to 0 rather than given as a negative room.
        QTest::newRow("v2, usage above the limit gives 0")
            << QStringList{machine, "proc/self/cgroup=0::/a\n", "cg/a/memory.max=1073741824\n",
                           "cg/a/memory.current=1073745920\n"}
            << qint64(0);
        // MemAvailable of 1024 * 1024 kB is 1 GiB, below the cgroup's 3 GiB of room.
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
        // In the row above, only job/1's limit is real, and 1 GiB less 256 MiB leaves 768 MiB.
        // Here every level has the large limit_in_bytes value, which counts as no limit, so the
        // machine's figure stands.
        QTest::newRow("v1, unlimited everywhere")
            << QStringList{machine, "proc/self/cgroup=4:memory:/a\n",
                           "cg/memory/a/memory.limit_in_bytes=9223372036854771712\n",
                           "cg/memory/a/memory.usage_in_bytes=14544896\n",
                           "cg/memory/memory.limit_in_bytes=9223372036854771712\n"}
            << machineBytes;
        // v1 clamps the same way: a 4096 limit less 8192 used gives 0.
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
        // Of the mounts of a hierarchy, one that shows the process's cgroup; of those, the one that
        // shows the most of the cgroups above it.
        QTest::newRow("a mount of another subtree listed first")
            << QStringList{machine,
                           "proc/self/cgroup=0::/job\n",
                           "proc/self/mountinfo=40 22 0:28 /other @/mnt/other rw - cgroup2 cgroup2 rw\n"
                           "41 22 0:28 / @/mnt/all rw - cgroup2 cgroup2 rw\n",
                           "mnt/other/job/memory.max=max\n",
                           "mnt/all/job/memory.max=1073741824\n",
                           "mnt/all/job/memory.current=0\n"}
            << kGiB;
        // Both mounts show job/step, but mnt/step starts at it and so shows nothing above it.
        // mnt/all also shows job and its 1 GiB limit, which gives the answer; reading through
        // mnt/step alone would give the machine's 18 GiB.
        QTest::newRow("the mount that shows the limit above the process's cgroup")
            << QStringList{machine,
                           "proc/self/cgroup=0::/job/step\n",
                           "proc/self/mountinfo=40 22 0:28 /job/step @/mnt/step rw - cgroup2 cgroup2 rw\n"
                           "41 22 0:28 / @/mnt/all rw - cgroup2 cgroup2 rw\n",
                           "mnt/step/memory.max=max\n",
                           "mnt/all/job/step/memory.max=max\n",
                           "mnt/all/job/memory.max=1073741824\n",
                           "mnt/all/job/memory.current=0\n"}
            << kGiB;
        // Each tmpfs line is 50 bytes, so 25000 of them make 1,250,000 bytes, past 1 MiB. The
        // cgroup2 line after them has no final newline and must still be found to give the 1 GiB
        // limit.
        QTest::newRow("the cgroup mount listed after 1 MiB of mountinfo")
            << QStringList{machine, "proc/self/cgroup=0::/job\n",
                           "proc/self/mountinfo=" +
                               QStringLiteral("30 22 0:50 / /run/user/1000/a rw - tmpfs tmpfs rw\n")
                                   .repeated(25000) +
                               "41 22 0:28 / @/mnt/all rw - cgroup2 cgroup2 rw",
                           "mnt/all/job/memory.max=1073741824\n"}
            << kGiB;
        // Outside the process's cgroup namespace, or below no mount: nothing of that hierarchy is read,
        // though a folder of that name is there.
        QTest::newRow("a cgroup outside the namespace")
            << QStringList{machine, "proc/self/cgroup=0::/../sib\n",
                           "proc/self/mountinfo=41 22 0:28 / @/mnt/all rw - cgroup2 cgroup2 rw\n",
                           "mnt/sib/memory.max=1073741824\n", "mnt/all/memory.max=1073741824\n"}
            << machineBytes;
        // /job lies outside the only mount's /other, and the usual cg/job is not read in its place
        // either, so the machine's figure stands.
        QTest::newRow("a cgroup no mount shows")
            << QStringList{machine, "proc/self/cgroup=0::/job\n",
                           "proc/self/mountinfo=40 22 0:28 /other @/mnt/other rw - cgroup2 cgroup2 rw\n",
                           "mnt/other/job/memory.max=1073741824\n", "cg/job/memory.max=1073741824\n"}
            << machineBytes;
        // The inactive file cache, mostly the program's own image reads, is given back before the limit.
        QTest::newRow("v2, 14 GB of a 16 GiB usage inactive file cache")
            << QStringList{machine, "proc/self/cgroup=0::/job\n", "cg/job/memory.max=17179869184\n",
                           "cg/job/memory.current=17137926144\n",
                           "cg/job/memory.stat=anon 1000000000\nfile 15500000000\nactive_file 1000000000\n"
                           "inactive_file 14000000000\nslab 100\n"}
            << 14000000000 + 40 * (qint64(1) << 20);
        // In the row above, a 16 GiB limit less 17,137,926,144 used leaves 40 MiB, and the
        // 14,000,000,000 of inactive_file is added to it. Here usage fills the 4 GiB limit, so all
        // the room comes from total_inactive_file's 3 GiB, not from the cgroup's own inactive_file
        // of 4096.
        QTest::newRow("v1, the hierarchy's inactive file cache")
            << QStringList{machine, "proc/self/cgroup=4:memory:/job\n",
                           "cg/memory/job/memory.limit_in_bytes=4294967296\n",
                           "cg/memory/job/memory.usage_in_bytes=4294967296\n",
                           "cg/memory/job/memory.stat=cache 3221225472\ninactive_file 4096\n"
                           "total_cache 3221225472\ntotal_inactive_file 3221225472\n"}
            << 3 * kGiB;
        // The room never exceeds the limit: 8192 inactive against 4096 used still gives just the 1
        // GiB limit.
        QTest::newRow("v2, the cache larger than the usage")
            << QStringList{machine, "proc/self/cgroup=0::/job\n", "cg/job/memory.max=1073741824\n",
                           "cg/job/memory.current=4096\n", "cg/job/memory.stat=inactive_file 8192\n"}
            << kGiB;
    }
    // Writes the row's tree and compares the figure derived from it. A failed write stops the row
    // before the comparison.
    void availableMemoryHeedsEveryCgroup()
    {
        QFETCH(QStringList, files);
        QFETCH(qint64, expected);
        const QString root = QDir::currentPath();
        QVERIFY(writeTree(root, files));
        QCOMPARE(qmk::availableMemoryFrom(sourcesAt(root)), expected);
    }

    // The address-space limits less what the process holds of each are available; the bound is the
    // smallest of MemTotal, the limits of the cgroups and the address-space limits themselves.
    void addressSpaceAndBound_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<qint64>("space");
        QTest::addColumn<qint64>("data");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<qint64>("bound");
        const QString machine = meminfo(18 * 1024 * 1024); // MemTotal 32,000,000 kB
        // MemTotal in bytes, the bound when nothing tighter is set.
        const qint64 total = qint64(32000000) * 1024;
        // VmSize 1048576 kB is 1 GiB held against RLIMIT_AS, and VmData 262144 kB is 256 MiB held
        // against RLIMIT_DATA. VmPeak, at about 8.6 GiB, would drive every limited row to 0 if it
        // were subtracted instead.
        const QString status = "proc/self/status=Name:\tquillomark\nVmPeak:\t 9000000 kB\n"
                               "VmSize:\t 1048576 kB\nVmLck:\t 0 kB\nVmData:\t  262144 kB\n";
        const qint64 none = kNothingKnown;
        QTest::newRow("the machine alone")
            << QStringList{machine, status} << none << none << 18 * kGiB << total;
        // Available is the room, 3 GiB less 1 GiB, but the bound is the 3 GiB limit itself.
        QTest::newRow("a cgroup's limit, not its room, bounds")
            << QStringList{machine, "proc/self/cgroup=0::/a\n", "cg/a/memory.max=3221225472\n",
                           "cg/a/memory.current=1073741824\n"}
            << none << none << 2 * kGiB << 3 * kGiB;
        // 3 GiB less VmSize's 1 GiB leaves 2 GiB.
        QTest::newRow("RLIMIT_AS less VmSize")
            << QStringList{machine, status} << 3 * kGiB << none << 2 * kGiB << 3 * kGiB;
        // 1 GiB less VmData's 256 MiB leaves 768 MiB.
        QTest::newRow("RLIMIT_DATA less VmData")
            << QStringList{machine, status} << none << kGiB << 768 * (qint64(1) << 20) << kGiB;
        // The address space leaves 2 GiB less 1 GiB and the data limit leaves 768 MiB, so 768 MiB
        // is available. The bound is the smaller limit, 1 GiB.
        QTest::newRow("the tighter of the two")
            << QStringList{machine, status} << 2 * kGiB << kGiB << 768 * (qint64(1) << 20) << kGiB;
        // A 512 MiB limit against 1 GiB held clamps to 0, while the bound stays the 512 MiB limit.
        QTest::newRow("more held than the limit")
            << QStringList{machine, status} << kGiB / 2 << none << qint64(0) << kGiB / 2;
        // Without a status file nothing counts as held, so the whole 3 GiB limit is available.
        QTest::newRow("no status file") << QStringList{machine} << 3 * kGiB << none << 3 * kGiB << 3 * kGiB;
        // The cgroup's 1 GiB, with no usage file, is below the 2 GiB the address space leaves, and
        // it is also the smallest limit for the bound.
        QTest::newRow("a cgroup tighter than the address space")
            << QStringList{machine, status, "proc/self/cgroup=0::/a\n", "cg/a/memory.max=1073741824\n"}
            << 3 * kGiB << none << kGiB << kGiB;
    }
    void addressSpaceAndBound()
    {
        QFETCH(QStringList, files);
        QFETCH(qint64, space);
        QFETCH(qint64, data);
        QFETCH(qint64, available);
        QFETCH(qint64, bound);
        const QString root = QDir::currentPath();
        QVERIFY(writeTree(root, files));
        // The limits are set after sourcesAt, which leaves both unset.
        qmk::MemorySources sources = sourcesAt(root);
        sources.addressSpaceLimit = space;
        sources.dataLimit = data;
        QCOMPARE(qmk::availableMemoryFrom(sources), available);
        QCOMPARE(qmk::memoryBoundFrom(sources), bound);
    }

    // This machine's own figures are the smallest of its sources, and never nothing known; a data limit
    // set on the process is heeded.
    void theSystemsFigure()
    {
        // Taken from the real proc and cgroup files and this process's limits, not from a written
        // tree.
        const qint64 own = qmk::availableMemory();
        const qint64 bound = qmk::memoryBound();
        QVERIFY(own > 0 && own < kNothingKnown);
        QVERIFY(bound >= own && bound < kNothingKnown);
        qInfo() << "availableMemory on this machine:" << own << "bytes, memoryBound" << bound << "bytes";

        QFile status("/proc/self/status");
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray text = status.readAll();
        const int at = text.indexOf("VmData:");
        QVERIFY(at >= 0);
        // VmData's value is the text after the 7 characters of "VmData:" up to the line's end,
        // with the kB unit dropped. For "VmData:\t  262144 kB" that is 262144 * 1024 bytes.
        const qint64 held =
            text.mid(at + 7, text.indexOf('\n', at) - at - 7).replace("kB", "").trimmed().toLongLong() * 1024;
        struct rlimit before {};
        QCOMPARE(getrlimit(RLIMIT_DATA, &before), 0);
        // Room for what this test still takes, well below what the machine has.
        const qint64 room = qint64(256) << 20;
        // Only the soft limit is lowered. A hard limit below held plus room cannot be raised past,
        // so the test skips instead.
        if (before.rlim_max != RLIM_INFINITY && before.rlim_max < rlim_t(held + room))
            QSKIP("The hard data limit leaves no room for the test's");
        struct rlimit limited = before;
        limited.rlim_cur = rlim_t(held + room);
        QCOMPARE(setrlimit(RLIMIT_DATA, &limited), 0);
        const qint64 limitedOwn = qmk::availableMemory();
        const qint64 limitedBound = qmk::memoryBound();
        // The old limit goes back before any check, so a failing QVERIFY, which returns at once,
        // cannot leave the process limited.
        QCOMPARE(setrlimit(RLIMIT_DATA, &before), 0);
        // Already holding VmData, the process has at most the 256 MiB room left under its data
        // limit.
        QVERIFY2(limitedOwn <= room, qPrintable(QString::number(limitedOwn)));
        QVERIFY(limitedOwn > 0);
        // The bound may be the data limit itself, held plus room.
        QVERIFY(limitedBound <= held + room);
    }

    // A large allocation that finds no memory, or that the test hook fails, says so on one line with what
    // it was for, its sizes, the file and the bytes; a std::bad_alloc thrown inside ends there.
    void allocationsFailSoftly_data()
    {
        // failNth picks which large allocation after the hook is set is refused, 0 for none.
        // throws makes the callback throw std::bad_alloc. got is the expected result of each of
        // the three calls.
        QTest::addColumn<int>("failNth");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QVector<bool>>("got");
        // With 1, only the first of the three calls is refused; with 3, only the third.
        QTest::newRow("the hook fails the first") << 1 << false << QVector<bool>{false, true, true};
        QTest::newRow("the hook fails the third") << 3 << false << QVector<bool>{true, true, false};
        // The hook is off, but every call's callback throws, so all three return false and log.
        QTest::newRow("bad_alloc") << 0 << true << QVector<bool>{false, false, false};
        QTest::newRow("nothing fails") << 0 << false << QVector<bool>{true, true, true};
    }
    void allocationsFailSoftly()
    {
        QFETCH(int, failNth);
        QFETCH(bool, throws);
        QFETCH(QVector<bool>, got);
        // The hook is set once before the three calls, so they count towards failNth in order.
        qmk::failLargeAllocationForTests(failNth);
        for (int i = 0; i < got.size(); ++i) {
            // A fresh capture for each call, so each call's lines are checked on their own.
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
            // A call that returns false logs exactly one line; one that succeeds logs nothing.
            QCOMPARE(cap.lines(), got[i] ? QStringList()
                                         : QStringList{"Out of memory for image 16384 16384 \"/d/a.tif\" "
                                                       "536870912 bytes"});
        }
        // The hook is turned off so that tests run afterwards are not refused.
        qmk::failLargeAllocationForTests(0);
    }
};

QMK_TEST_GUILESS_MAIN(TestMemory)
#include "tst_memory.moc"

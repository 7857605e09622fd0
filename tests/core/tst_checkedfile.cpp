#include "tests/support/testsupport.h"

#include "core/checkedfile.h"
#include "tests/support/specialfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <memory>
#include <optional>

#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The one way files are written: a failure anywhere, the last flush included, keeps the old file and is
// named on the debug stream.

namespace {

const QByteArray kOld = "the good file of yesterday\n";

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries()
{
    return QDir().entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The line a refused open writes, as the debug stream quotes it.
QString cannotOpenLine(const QString &name, const QString &reason)
{
    QString line;
    QDebug(&line) << "Can't open" << name << reason;
    return line.trimmed();
}

// A descriptor closed on every path out of a test.
struct OpenFd {
    const int fd;
    ~OpenFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The number of a process that ran and is gone: a child that exited and was reaped.
pid_t exitedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child ? child : -1;
}

// Sets a file's modification time seconds back.
bool setBack(const QString &name, int seconds)
{
    timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// While it lives, part files are made as on a file system without unnamed files, or as usual.
struct UnnamedPartFiles {
    explicit UnnamedPartFiles(bool allowed) { SaveTarget::setUnnamedPartFilesForTests(allowed); }
    ~UnnamedPartFiles() { SaveTarget::setUnnamedPartFilesForTests(true); }
};

// A save of target in a child process: it makes its part file, writes "live" and waits until it is let go,
// then puts the file in place. In another PID namespace it is the first process of a namespace of its own
// (where the system lets this process make one; skipReason says why not otherwise).
class PartWriter {
public:
    PartWriter(const QString &target, bool otherNamespace)
    {
        int toParent[2];
        int toChild[2];
        if (::pipe2(toParent, O_CLOEXEC) != 0 || ::pipe2(toChild, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            run(target, otherNamespace, toParent[1], toChild[0]);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        m_go = toChild[1];
        char said[256] = {};
        const ssize_t n = m_pid > 0 ? ::read(toParent[0], said, sizeof said - 1) : 0;
        ::close(toParent[0]);
        ready = n == 1 && said[0] == 'R';
        if (n > 1 && said[0] == 'S')
            skipReason = QString::fromLocal8Bit(said + 1);
    }
    ~PartWriter() { finish(); }

    void kill()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        finish();
    }

    // Lets the writer put its file in place; its exit status, -1 when it did not exit normally.
    int finish()
    {
        if (m_go >= 0)
            ::close(m_go);
        m_go = -1;
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        return m_status;
    }

    bool ready = false;
    QString skipReason;

private:
    [[noreturn]] static void run(const QString &target, bool otherNamespace, int say, int wait)
    {
        if (otherNamespace) {
            if (::unshare(CLONE_NEWPID) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
                const QByteArray reason = "S" + QByteArray(std::strerror(errno));
                (void)!::write(say, reason.constData(), size_t(reason.size()));
                ::_exit(0);
            }
            const pid_t first = ::fork();
            if (first != 0) {
                int status = 0;
                ::_exit(first > 0 && ::waitpid(first, &status, 0) == first && WIFEXITED(status)
                            ? WEXITSTATUS(status)
                            : 1);
            }
        }
        SaveTarget save;
        const bool open = save.open(target) && save.writeAll("live", 4);
        (void)!::write(say, open ? "R" : "F", 1);
        char go = 0;
        (void)!::read(wait, &go, 1);
        ::_exit(open && save.install() ? 0 : 1);
    }

    pid_t m_pid = -1;
    int m_go = -1;
    int m_status = -1;
};

} // namespace

class TestCheckedFile : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    // Writes the way the program's writers make them: one buffer larger than any device buffer, many
    // small writes through a text stream, and blocks of 20 KiB. The new file is some 100 kB, so a write
    // the disk takes only in part lands in the middle of it.
    void oldFileSurvivesAFullDisk_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("blockBytes");
        QTest::addColumn<bool>("textStream");
        QTest::newRow("one large write") << 1 << 100000 << false;
        QTest::newRow("blocks of 20 KiB") << 5 << 20480 << false;
        QTest::newRow("text stream") << 10000 << 10 << true;
    }

    void oldFileSurvivesAFullDisk()
    {
        QFETCH(int, blocks);
        QFETCH(int, blockBytes);
        QFETCH(bool, textStream);
        QFile old(QStringLiteral("target.dat"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(kOld.repeated(3000)) == kOld.size() * 3000);
        old.close();
        const QString name = QFileInfo(old).absoluteFilePath();
        const QByteArray block(blockBytes, 'x');
        QMap<QString, qint64> sizes;
        const QStringList failures = qmk::test::failuresUnderFileSizeLimits(
            [&] {
                if (textStream) {
                    writeTextFile(name, "Can't open", [&](QTextStream &out) {
                        for (int i = 0; i < blocks; ++i)
                            out << block;
                    });
                    return;
                }
                CheckedFile file(name);
                if (!file.open("Can't open"))
                    return;
                for (int i = 0; i < blocks; ++i)
                    file.device().write(block);
                file.commit();
            },
            &sizes);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QCOMPARE(sizes.value("target.dat"), qint64(blocks) * blockBytes);
    }

    // The reason a file cannot be made is said with its name; nothing is left behind.
    void cannotOpenSaysWhy()
    {
        QVERIFY(QFile::link(QStringLiteral("no/such/dir/x.dat"), QStringLiteral("x.dat")));
        qmk::test::DebugCapture cap;
        CheckedFile file(QStringLiteral("x.dat"));
        QVERIFY(!file.open("Can't open"));
        QCOMPARE(cap.lines(), QStringList{"Can't open \"x.dat\" \"No such file or directory\""});
        QCOMPARE(QDir().entryList(QDir::Files | QDir::System), QStringList{"x.dat"});
    }

    // A link is kept and the file it points to replaced, with that file's permission bits; a new file gets
    // the bits every new file gets.
    void linkKeptAndBitsKept()
    {
        QVERIFY(QDir().mkdir("real"));
        QFile old(QStringLiteral("real/map.dat"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(kOld) == kOld.size());
        old.close();
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFile::link(QStringLiteral("real/map.dat"), QStringLiteral("link.dat")));
        QVERIFY(QFile::link(QStringLiteral("link.dat"), QStringLiteral("link2.dat")));
        QVERIFY(writeTextFile("link2.dat", "Can't open", [](QTextStream &out) { out << "new"; }));
        QVERIFY(QFileInfo("link.dat").isSymLink());
        QVERIFY(QFileInfo("link2.dat").isSymLink());
        QCOMPARE(readFile("real/map.dat"), QByteArray("new"));
        QCOMPARE(QFile::permissions("real/map.dat"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(QDir("real").entryList(QDir::Files), QStringList{"map.dat"});

        QVERIFY(writeTextFile("fresh.dat", "Can't open", [](QTextStream &out) { out << "new"; }));
        QFile probe(QStringLiteral("probe"));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        probe.close();
        QCOMPARE(QFile::permissions("fresh.dat"), QFile::permissions("probe"));
    }

    // A device is written in place, never replaced by a file, and a device that takes nothing is a failure.
    void deviceWrittenInPlace()
    {
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), QStringLiteral("full.png")));
        qmk::test::DebugCapture cap;
        CheckedFile file(QStringLiteral("full.png"));
        QVERIFY(file.open("Can't open"));
        file.device().write("picture");
        QVERIFY(!file.commit());
        QVERIFY(cap.contains("Can't write \"full.png\""));
        QVERIFY(QFileInfo(QStringLiteral("full.png")).isSymLink());
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
    }

    // A save's target is a regular file, a link to one, a new name or a character device: anything else is
    // refused before a byte is written, and nothing waits on it. A FIFO would hold the save until someone
    // read it, even with a reader there now; a name with a NUL would write under the part before the NUL.
    // A save that waits on the FIFO is let go after a while, so that it fails here instead of hanging.
    void refusedTargets_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fifo") << "fifo"
                              << "not a regular file";
        QTest::newRow("fifo with a reader") << "fifo with a reader"
                                            << "not a regular file";
        QTest::newRow("link to a fifo") << "link to a fifo"
                                        << "not a regular file";
        QTest::newRow("socket") << "socket"
                                << "not a regular file";
        QTest::newRow("NUL in the name") << "NUL"
                                         << "the name holds a NUL character";
    }
    void refusedTargets()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const bool reader = kind == QLatin1String("fifo with a reader");
        const QString name =
            kind == QLatin1String("NUL")
                ? QStringLiteral("nul") + QChar(0) + QStringLiteral("tail")
                : qmk::test::makeSpecialFile(reader ? QStringLiteral("fifo") : kind, QDir::currentPath());
        QVERIFY(!name.isEmpty());
        const OpenFd readerFd{reader ? ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK)
                                     : -1};
        QVERIFY(!reader || readerFd.fd >= 0);
        const QStringList before = entries();
        bool filled = false;
        qmk::test::DebugCapture cap;
        {
            std::optional<qmk::test::FifoReleaser> releaser;
            if (kind.contains(QLatin1String("fifo")))
                releaser.emplace(name, 3000, qmk::test::FifoReleaser::Blocked::Writer);
            QVERIFY(!writeTextFile(name, "Can't open", [&](QTextStream &out) {
                filled = true;
                out << "picture";
            }));
            QVERIFY(!releaser || !releaser->released());
        }
        char got = 0;
        QVERIFY(!reader || ::read(readerFd.fd, &got, 1) <= 0);
        QVERIFY(!filled);
        QCOMPARE(cap.lines(), QStringList{cannotOpenLine(name, reason)});
        QCOMPARE(entries(), before);
    }

    // A save killed while it wrote leaves its part file beside the target. The next save to that target
    // removes it once its writer's lock is free and it is over a minute old (younger, it may be a file whose
    // writer has named it but not yet locked it). Every other file stays: a user's file of a like name, a
    // marked file of another target or of another user, and the part file of a live save, whatever PID
    // namespace its writer runs in, this process included.
    void deadPartFilesRemoved_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("stays");
        QTest::newRow("a user's file named as part files were") << "look-alike" << true;
        QTest::newRow("marked files of other names") << "other names" << true;
        QTest::newRow("a part file of another user") << "other user" << true;
        QTest::newRow("a live writer in another PID namespace") << "live writer, other namespace" << true;
        QTest::newRow("a live writer whose part file was named at once")
            << "live writer, named at once" << true;
        QTest::newRow("a live save of this process") << "live, this process" << true;
        QTest::newRow("a killed writer's part file") << "killed writer" << false;
        QTest::newRow("a killed writer's part file, named at once")
            << "killed writer, named at once" << false;
        QTest::newRow("a killed writer's part file under a minute old") << "killed writer, young" << true;
    }
    void deadPartFilesRemoved()
    {
        QFETCH(QString, kind);
        QFETCH(bool, stays);
        const UnnamedPartFiles unnamed(!kind.endsWith(QLatin1String("named at once")));
        const QString dead = QString::number(exitedProcess());
        QVERIFY(dead.toInt() > 0);
        std::unique_ptr<PartWriter> writer;
        SaveTarget ownSave;
        QStringList files;
        if (kind == QLatin1String("look-alike"))
            files << "t.dat." + dead + "-05.part";
        else if (kind == QLatin1String("other names"))
            files << "other.dat.qmk-" + dead + "-0.part"
                  << "xt.dat.qmk-" + dead + "-0.part"
                  << "t.dat.5.qmk-" + dead + "-0.part"
                  << "t.dat.qmk-" + dead + "-0.part~"
                  << "t.dat.qmk-" + dead + ".part"
                  << "t.dat.qmk-" + dead + "-x.part";
        else if (kind == QLatin1String("other user"))
            files << "t.dat.qmk-" + dead + "-0.part";
        for (const QString &name : files) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("mine") == 4);
        }
        if (kind == QLatin1String("other user") &&
            (::geteuid() != 0 || ::chown(QFile::encodeName(files.first()).constData(), 65534, 65534) != 0))
            QSKIP("Giving a file to another user needs root");
        if (kind.contains(QLatin1String("writer"))) {
            writer = std::make_unique<PartWriter>("t.dat", kind.contains(QLatin1String("other namespace")));
            if (!writer->skipReason.isEmpty())
                QSKIP(qPrintable("No PID namespace can be made here: " + writer->skipReason));
            QVERIFY(writer->ready);
        } else if (kind == QLatin1String("live, this process")) {
            QVERIFY(ownSave.open("t.dat") && ownSave.writeAll("live", 4));
        }
        if (files.isEmpty()) {
            files = QDir().entryList({"t.dat.qmk-*.part"}, QDir::Files);
            QCOMPARE(files.size(), 1);
        }
        if (writer && kind.startsWith(QLatin1String("killed")))
            writer->kill();
        for (const QString &name : files)
            QVERIFY(kind.endsWith(QLatin1String("young")) || setBack(name, 120));

        QVERIFY(writeTextFile("t.dat", "Can't open", [](QTextStream &out) { out << "whole"; }));
        QCOMPARE(readFile("t.dat"), QByteArray("whole"));
        for (const QString &name : files)
            QVERIFY2(QFileInfo::exists(name) == stays, qPrintable(name));
        if (kind.startsWith(QLatin1String("live"))) {
            // The live save ends as it would have: its file takes the target's place.
            if (writer)
                QCOMPARE(writer->finish(), 0);
            else
                QVERIFY(ownSave.install());
            QCOMPARE(readFile("t.dat"), QByteArray("live"));
        }
    }

    // A program ended at once (by a second signal) removes the part files of its saves under way, however
    // they were named, and nothing else: the file a save was to replace stays as it was, and a file a save
    // has put in place stays.
    void partFilesRemovedAtOnce()
    {
        QVERIFY(writeTextFile("done.dat", "Can't open", [](QTextStream &out) { out << "done"; }));
        QFile old(QStringLiteral("t.dat"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(kOld) == kOld.size());
        old.close();
        SaveTarget over;
        QVERIFY(over.open("t.dat") && over.writeAll("new", 3));
        SaveTarget fresh;
        {
            const UnnamedPartFiles namedAtOnce(false);
            QVERIFY(fresh.open("fresh.dat") && fresh.writeAll("new", 3));
        }
        QCOMPARE(QDir().entryList({"*.part"}, QDir::Files).size(), 2);

        removePartFilesAtOnce();
        QCOMPARE(entries(), (QStringList{"done.dat", "t.dat"}));
        QCOMPARE(readFile("t.dat"), kOld);
        QCOMPARE(readFile("done.dat"), QByteArray("done"));
    }

    void noNameWritesNothing()
    {
        qmk::test::DebugCapture cap;
        CheckedFile file{QString()};
        QVERIFY(!file.open("Can't open"));
        QCOMPARE(cap.lines(), QStringList{"No file name: nothing is written"});
    }
};

QMK_TEST_GUILESS_MAIN(TestCheckedFile)
#include "tst_checkedfile.moc"

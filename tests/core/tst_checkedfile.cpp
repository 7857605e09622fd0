#include "tests/support/testsupport.h"

#include "core/checkedfile.h"
#include "tests/support/specialfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <optional>

#include <sys/wait.h>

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
    // removes those whose writer is gone; it keeps those of a process that runs (it may be saving now, and
    // this one too) and every file that is no part file of this target.
    void deadPartFilesRemoved()
    {
        const QString dead = QString::number(exitedProcess());
        QVERIFY(dead.toInt() > 0);
        const QString live = QString::number(::getppid());
        const QString own = QString::number(::getpid());
        const QStringList gone{"t.dat." + dead + "-0.part", "t.dat." + dead + "-17.part"};
        const QStringList kept{"t.dat." + live + "-0.part",   "t.dat." + own + "-99.part",
                               "t.dat.5." + dead + "-0.part", "other.dat." + dead + "-0.part",
                               "xt.dat." + dead + "-0.part",  "t.dat." + dead + "-0.part~",
                               "t.dat." + dead + ".part",     "t.dat." + dead + "-x.part"};
        for (const QString &name : gone + kept) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("cut") == 3);
        }
        QVERIFY(writeTextFile("t.dat", "Can't open", [](QTextStream &out) { out << "whole"; }));
        QCOMPARE(readFile("t.dat"), QByteArray("whole"));
        QStringList expected = kept + QStringList{"t.dat"};
        expected.sort();
        QCOMPARE(entries(), expected);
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

#include "tests/support/testsupport.h"

#include "core/textfile.h"
#include "tests/support/failingnew.h"
#include "tests/support/specialfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Built before main and so destroyed after every static built once the program runs, as the decode pool
// can be before the read-fault seam's first use: its destructor uses the seam, as a last decode would.
struct LateSeamUser {
    ~LateSeamUser()
    {
        setReadFault(QStringLiteral("late"), 0);
        setReadFault(QString(), -1);
    }
} lateSeamUser;

bool fixtureFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The lines a reader takes from a device, and why it refused the file (empty when it did not). A refused
// stream stays refused: a line read after the refusal is added as "after the refusal". The reader says
// nothing: its caller names the file and the reason.
QStringList linesOf(QIODevice &device, QString &refusal)
{
    QTextStream in(&device);
    TextLineReader reader(in);
    qmk::test::DebugCapture said;
    QStringList lines;
    QString line;
    while (reader.readLine(line))
        lines << line;
    refusal = reader.refused() ? reader.reason() : QString();
    if (reader.refused() && refusal.isEmpty())
        refusal = QStringLiteral("refused without a reason");
    if (reader.readLine(line))
        lines << QStringLiteral("after the refusal");
    if (!said.lines().isEmpty())
        lines << QStringLiteral("said: ") + said.lines().join('|');
    return lines;
}

} // namespace

class TestTextFile : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void linesUpToTheCap_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at the cap") << kMaxTextLineChars << false;
        QTest::newRow("one beyond") << kMaxTextLineChars + 1 << true;
    }
    void linesUpToTheCap()
    {
        QFETCH(int, length);
        QFETCH(bool, refused);
        {
            QFile f("long.txt");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("first\r\n" + QByteArray(length, 'x') + "\nlast\n");
        }
        QFile f("long.txt");
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        QString refusal;
        QStringList lines = linesOf(f, refusal);
        for (QString &line : lines) {
            if (line.size() > 10 && !line.startsWith("said: "))
                line = QString::number(line.size());
        }
        QCOMPARE(refusal, refused ? QString("a line longer than 1048576 characters") : QString());
        const QStringList expected =
            refused ? QStringList{"first"} : QStringList{"first", QString::number(length), "last"};
        QCOMPARE(lines, expected);
    }

    void deviceWithoutLineBreaks()
    {
        QFile f("/dev/zero");
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        QString refusal;
        QCOMPARE(linesOf(f, refusal), QStringList());
        QCOMPARE(refusal, QString("a line longer than 1048576 characters"));
    }

    // A FIFO would block in its open and a device would never end: only regular files are opened, links
    // followed, made blocking again, and a missing file fails its open as before, without the refusal.
    void onlyRegularFilesAreOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opened");
        for (const QString &kind : qmk::test::specialFileKinds())
            QTest::newRow(qPrintable(kind)) << kind << false;
        QTest::newRow("regular file") << "regular" << true;
        QTest::newRow("link to a regular file") << "link" << true;
        QTest::newRow("missing file") << "missing" << false;
    }
    void onlyRegularFilesAreOpened()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opened);
        QString path = tempPath() + "/" + kind;
        if (kind == "regular" || kind == "link") {
            QFile f(tempPath() + "/regular");
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("1 2\n") == 4);
            if (kind == "link")
                QVERIFY(QFile::link(f.fileName(), path));
        } else if (kind != "missing") {
            path = qmk::test::makeSpecialFile(kind, tempPath());
            QVERIFY(!path.isEmpty());
        }
        const qmk::test::FifoReleaser releaser(path);
        qmk::test::DebugCapture log;
        ReadFile f(path);
        QCOMPARE(f.open(QIODevice::ReadOnly | QIODevice::Text), opened);
        QCOMPARE(f.isOpen(), opened);
        if (opened)
            QCOMPARE(f.readAll(), QByteArray("1 2\n"));
        const int fd = openRegularFd(path);
        QCOMPARE(fd >= 0, opened);
        if (fd >= 0) {
            QCOMPARE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            ::close(fd);
        }
        // The reason is handed back; the reader's caller says it.
        const bool refused = !opened && kind != "missing";
        if (refused)
            QCOMPARE(f.errorString(), QString("not a regular file"));
        QCOMPARE(log.lines(), QStringList());
        QVERIFY(!releaser.released());
    }

    // Opening a device can have effects of its own: what the name shows is judged before any open, and only
    // a regular file is opened (inotify sees every open of the watched file).
    void nameIsJudgedBeforeItIsOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link to a fifo") << "link to a fifo";
        QTest::newRow("directory") << "directory";
        QTest::newRow("regular file, opened") << "regular";
    }
    void nameIsJudgedBeforeItIsOpened()
    {
        QFETCH(QString, kind);
        const bool regular = kind == "regular";
        QString path = tempPath() + "/regular";
        if (regular)
            QVERIFY(fixtureFile(path, "1 2\n"));
        else
            path = qmk::test::makeSpecialFile(kind, tempPath());
        QVERIFY(!path.isEmpty());
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(path).constData(), IN_OPEN) >= 0);
        const qmk::test::FifoReleaser releaser(path);
        const int fd = openRegularFd(path);
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        char events[4096];
        const bool opened = ::read(watch, events, sizeof events) > 0;
        ::close(watch);
        QCOMPARE(fd >= 0, regular);
        QCOMPARE(opened, regular);
        if (!regular)
            QCOMPARE(error, EINVAL);
    }

    // Every refusal names its reason, on the reader's own line and in errorString(); a name holding a NUL is
    // refused, since the system would see only the part before it, here a file that exists.
    void openRefusalsNameTheirReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << "missing"
                                      << "No such file or directory";
        QTest::newRow("link to itself") << "loop"
                                        << "Too many levels of symbolic links";
        QTest::newRow("NUL in the name") << QStringLiteral("lines.txt") + QChar(0) + QStringLiteral("junk")
                                         << "the name holds a NUL character";
        QTest::newRow("fifo") << "fifo"
                              << "not a regular file";
    }
    void openRefusalsNameTheirReason()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QVERIFY(fixtureFile("lines.txt", "1 2\n"));
        QCOMPARE(::symlink("loop", "loop"), 0);
        QVERIFY(!qmk::test::makeSpecialFile("fifo", tempPath()).isEmpty());
        qmk::test::DebugCapture log;
        ReadFile f(name);
        QVERIFY(!f.open("Can't open", QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(f.error(), QFileDevice::OpenError);
        QCOMPARE(f.errorString(), reason);
        QString said;
        QDebug(&said) << "Can't open" << name << reason;
        QVERIFY2(log.lines().contains(said.trimmed()), qPrintable(log.lines().join('\n')));
        QString fromFd;
        QCOMPARE(openRegularFd(name, &fromFd), -1);
        QCOMPARE(fromFd, reason);
    }

    // A file that turns into a FIFO after a look at its name would hold an open that follows the look for
    // ever. A thread swaps a regular file and a FIFO under one name while another opens it again and again:
    // every open comes back, with the file or its refusal.
    void fileSwappedForAFifoNeverHoldsTheOpen()
    {
        const QByteArray name = QFile::encodeName(tempPath() + "/swapped");
        const QByteArray regular = QFile::encodeName(tempPath() + "/regular");
        const QByteArray fifo = QFile::encodeName(tempPath() + "/fifo");
        {
            QFile f(QFile::decodeName(regular));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("1 2\n") == 4);
        }
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::atomic<int> regularOpens{0};
        std::atomic<int> fifoRefusals{0};
        std::thread swapper([&] {
            while (!stop) {
                ::rename(fifo.constData(), name.constData());
                ::rename(name.constData(), fifo.constData());
                ::rename(regular.constData(), name.constData());
                ::rename(name.constData(), regular.constData());
            }
        });
        // The opens run in a thread of their own, so that one that blocks fails the test instead of hanging
        // it. They go on for two seconds and until the name has been seen both ways (within a minute,
        // however loaded the machine).
        std::thread opener([&] {
            const QString path = QFile::decodeName(name);
            QElapsedTimer running;
            running.start();
            while ((running.elapsed() < 2000 || regularOpens == 0 || fifoRefusals == 0) &&
                   running.elapsed() < 60000) {
                const int fd = openRegularFd(path);
                if (fd >= 0) {
                    ++regularOpens;
                    ::close(fd);
                } else if (errno == EINVAL) {
                    ++fifoRefusals;
                }
            }
            done = true;
        });
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 90000)
            QThread::msleep(10);
        stop = true;
        swapper.join();
        const bool cameBack = done;
        // A blocked open is let go by a writer; the FIFO is back under its own name.
        while (!done) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            QThread::msleep(10);
        }
        opener.join();
        QVERIFY(cameBack);
        QVERIFY(regularOpens > 0);
        QVERIFY(fifoRefusals > 0);
    }

    // A read error is no end of the file: the stream gives what it had, and the reader refuses the file
    // with the error's text as the reason, however far it had come.
    void readErrorRefusesTheFile_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::newRow("first byte") << qint64(0);
        QTest::newRow("inside the first line") << qint64(2);
        QTest::newRow("at a line end") << qint64(7);
        QTest::newRow("inside the last line") << qint64(5 * 8 + 1);
        QTest::newRow("at the end") << qint64(6 * 8);
        QTest::newRow("beyond the end") << qint64(6 * 8 + 1);
    }
    void readErrorRefusesTheFile()
    {
        QFETCH(qint64, at);
        {
            QFile f("lines.txt");
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (int i = 0; i < 6; ++i)
                f.write("line " + QByteArray::number(i) + "\r\n");
        }
        const bool fails = at < 6 * 8 + 1;
        setReadFault("lines.txt", at);
        ReadFile f("lines.txt");
        const bool opened = f.open(QIODevice::ReadOnly | QIODevice::Text);
        setReadFault(QString(), -1);
        QVERIFY(opened);
        QString refusal;
        const QStringList lines = linesOf(f, refusal);
        QCOMPARE(refusal, fails ? QString("Input/output error") : QString());
        QCOMPARE(f.error(), fails ? QFileDevice::ReadError : QFileDevice::NoError);
        QVERIFY(!lines.join('|').contains("said: "));
        if (!fails)
            QCOMPARE(lines.size(), 6);
    }

    // A file being written reports its end, then holds more: the reader stops at that first end and takes
    // the file as it was there, a line cut at the end included, and never the rest as lines of their own.
    void firstEndIsTheEnd_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("at the start") << qint64(0) << QStringList();
        QTest::newRow("at a line end") << qint64(6) << QStringList{"first"};
        QTest::newRow("inside a line") << qint64(7) << QStringList{"first", "a"};
        QTest::newRow("inside the last line's end") << qint64(16) << QStringList{"first", "ad pad pad"};
    }
    void firstEndIsTheEnd()
    {
        QFETCH(qint64, at);
        QFETCH(QStringList, lines);
        QVERIFY(fixtureFile("growing.txt", "first\nad pad pad\r\n"));
        setReadEndOnce("growing.txt", at);
        ReadFile f("growing.txt");
        const bool opened = f.open(QIODevice::ReadOnly | QIODevice::Text);
        setReadEndOnce(QString(), -1);
        QVERIFY(opened);
        QString refusal;
        QCOMPARE(linesOf(f, refusal), lines);
        QVERIFY(refusal.isEmpty());
        QVERIFY(f.read(64).isEmpty());
        QCOMPARE(f.size(), at);
        QCOMPARE(f.endedInLine(), at == 7 || at == 16);
    }

    // Beyond the cap on the file's bytes the reading ends and the file is refused, as for a long line.
    void fileCapEndsTheReading_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at the cap") << 10 << false;
        QTest::newRow("one line beyond") << 11 << true;
    }
    void fileCapEndsTheReading()
    {
        QFETCH(int, lines);
        QFETCH(bool, refused);
        {
            QFile f("lines.txt");
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (int i = 0; i < lines; ++i)
                f.write("abc\n");
        }
        QCOMPARE(textFileCap(), kMaxTextFileBytes);
        setTextFileCap(40); // ten lines of three characters and a line break
        QFile f("lines.txt");
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        QTextStream in(&f);
        TextLineReader reader(in);
        setTextFileCap(kMaxTextFileBytes);
        qmk::test::DebugCapture log;
        int read = 0;
        QString line;
        while (reader.readLine(line))
            ++read;
        QCOMPARE(reader.refused(), refused);
        QCOMPARE(read, refused ? 10 : lines);
        QCOMPARE(reader.reason(), refused ? QString("longer than 40 bytes") : QString());
        QCOMPARE(log.lines(), QStringList());
    }

    // Unarmed, the read-fault seam costs an open nothing: the decode threads open files all at once, and an
    // open that took the seam's lock and made the file's absolute path would keep the others waiting.
    // Armed (here for another file), an open looks the file up, which allocates.
    void anUnarmedSeamCostsAnOpenNothing()
    {
        QVERIFY(fixtureFile("a.txt", "a\n"));
        ReadFile f("a.txt");
        const auto allocationsOfOpen = [&f] {
            const long before = qmk::test::allocationsInThisThread();
            const bool opened = f.open(QIODevice::ReadOnly);
            f.close();
            return opened ? qmk::test::allocationsInThisThread() - before : -1;
        };
        allocationsOfOpen(); // what a first open sets up
        const long unarmed = allocationsOfOpen();
        setReadFault("other.txt", 3);
        const long armed = allocationsOfOpen();
        setReadFault(QString(), -1);
        QVERIFY(unarmed >= 0);
        QVERIFY2(unarmed < armed, qPrintable(QStringLiteral("%1 and armed %2").arg(unarmed).arg(armed)));
        QCOMPARE(allocationsOfOpen(), unarmed);
    }

    // Kept last: the seam is left holding a name, which lateSeamUser's use of it at exit would free a second
    // time (a fault the sanitizer reports) had the seam been destroyed before it.
    void seamOutlivesTheStaticsBuiltBeforeIt() { setReadFault(tempPath() + "/never-opened", -1); }
};

QMK_TEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"

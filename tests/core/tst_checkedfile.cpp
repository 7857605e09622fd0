#include "tests/support/testsupport.h"

#include "core/checkedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

// The one way files are written: a failure anywhere, the last flush included, keeps the old file and is
// named on the debug stream.

namespace {

const QByteArray kOld = "the good file of yesterday\n";

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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

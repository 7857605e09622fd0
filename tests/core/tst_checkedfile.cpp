#include "tests/support/testsupport.h"

#include "core/checkedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    void oldFileSurvivesAFullDisk_data()
    {
        QTest::addColumn<int>("chunks");
        QTest::addColumn<int>("chunkBytes");
        QTest::addColumn<qint64>("limit"); // largest file the child may write
        QTest::addColumn<bool>("fits");
        // Held in the device's buffer until the end: only the last flush meets the limit.
        QTest::newRow("refused at the last flush") << 1 << 5000 << qint64(1000) << false;
        QTest::newRow("refused on the way") << 100 << 1000 << qint64(20000) << false;
        QTest::newRow("fits") << 1 << 500 << qint64(20000) << true;
    }

    void oldFileSurvivesAFullDisk()
    {
        QFETCH(int, chunks);
        QFETCH(int, chunkBytes);
        QFETCH(qint64, limit);
        QFETCH(bool, fits);
        QFile old(QStringLiteral("target.dat"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(kOld) == kOld.size());
        old.close();
        const QString name = QFileInfo(old).absoluteFilePath();

        // Bit 0: commit reported success; bit 1: the failure named the file.
        const int result = qmk::test::inChildWithFileSizeLimit(limit, [&] {
            qmk::test::DebugCapture cap;
            CheckedFile file(name);
            if (!file.open("Can't open"))
                return 100;
            const QByteArray chunk(chunkBytes, 'x');
            for (int i = 0; i < chunks; ++i)
                file.device().write(chunk);
            const bool committed = file.commit();
            const bool named = cap.lines().filter(QStringLiteral("Can't write \"%1\"").arg(name)).size() == 1;
            return (committed ? 1 : 0) | (named ? 2 : 0);
        });
        QCOMPARE(result, fits ? 1 : 2);
        QCOMPARE(readFile(name), fits ? QByteArray(chunkBytes, 'x') : kOld);
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{"target.dat"});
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

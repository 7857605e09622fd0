#include "tests/support/testsupport.h"

#include "core/textfile.h"
#include "tests/support/specialfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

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
        QTextStream in(&f);
        TextLineReader reader(in);
        qmk::test::DebugCapture cap;
        QStringList lines;
        QString line;
        while (reader.readLine(line))
            lines.append(line.size() > 10 ? QString::number(line.size()) : line);
        QCOMPARE(reader.refused(), refused);
        const QStringList expected =
            refused ? QStringList{"first"} : QStringList{"first", QString::number(length), "last"};
        QCOMPARE(lines, expected);
        QCOMPARE(cap.lines().size(), refused ? 1 : 0);
        if (refused)
            QVERIFY(cap.contains(QFileInfo(f).fileName() + "\""));
        QVERIFY(!reader.readLine(line)); // a refused stream stays refused
    }

    void deviceWithoutLineBreaks()
    {
        QFile f("/dev/zero");
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        QTextStream in(&f);
        TextLineReader reader(in);
        qmk::test::DebugCapture cap;
        QString line;
        QVERIFY(!reader.readLine(line));
        QVERIFY(reader.refused());
        QVERIFY(line.isEmpty());
        QVERIFY(cap.contains("characters, file refused : \"/dev/zero\""));
    }

    // A FIFO would block in its open and a device would never end: only regular files are opened, links
    // followed, and a missing file fails its open as before, without the refusal.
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
        QFile f(path);
        QCOMPARE(openRegularFile(f, QIODevice::ReadOnly | QIODevice::Text), opened);
        QCOMPARE(f.isOpen(), opened);
        const bool refused = !opened && kind != "missing";
        QCOMPARE(acceptRegularFile(path), !refused);
        QCOMPARE(isRegularFile(path), opened);
        QCOMPARE(log.lines().size(), refused ? 2 : 0);
        if (refused)
            QVERIFY(log.contains("File refused, not a regular file : \"" + path + "\""));
        QVERIFY(!releaser.released());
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
        QCOMPARE(log.contains("File longer than 40 bytes, file refused : \"lines.txt\""), refused);
    }
};

QMK_TEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"

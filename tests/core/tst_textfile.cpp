#include "tests/support/testsupport.h"

#include "core/textfile.h"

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
};

QMK_TEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"

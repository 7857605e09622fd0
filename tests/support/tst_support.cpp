#include "tests/support/testsupport.h"

#include <QDebug>
#include <QDir>
#include <QFile>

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
    void capturesDebugLines()
    {
        qmk::test::DebugCapture cap;
        qDebug() << "Can't open config file : " << "x";
        QVERIFY(cap.contains("Can't open config file"));
    }
};

QMK_TEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"

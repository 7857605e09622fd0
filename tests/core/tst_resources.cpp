#include "tests/support/testsupport.h"

#include "core/resources.h"

#include <QFile>
#include <QTranslator>

// The compiled-in resources of the static library are reachable from a program that links it.
class TestResources : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void compiledInFilesExist_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("edge table") << ":/Victoreen1.txt";
        QTest::newRow("emission lines") << ":/xray-KLIII.txt";
        QTest::newRow("translation") << ":/Quillomark_ja_JP.qm";
    }
    void compiledInFilesExist()
    {
        QFETCH(QString, path);
        initResources();
        QVERIFY2(QFile::exists(path), qPrintable(path));
    }
    void translationLoads()
    {
        initResources();
        QTranslator tr;
        QVERIFY(tr.load(":/Quillomark_ja_JP"));
    }
};

QMK_TEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"

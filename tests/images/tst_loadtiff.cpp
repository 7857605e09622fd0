#include "images/loadtiff.h"

#include "builds/thisbuild.h"
#include "images/errpoints.h"
#include "images/tiffdata.h"
#include "images/tiffwriter.h"
#include "tests/images/imagefixtures.h"
#include "tests/images/loadrequest.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QThread>

using namespace fixtures;

namespace {

// Receives a loader's signals in the test's thread, in arrival order.
class Receiver : public QObject {
    Q_OBJECT
public:
    QVector<int> numbers;
    QVector<double> firstPixels;
    QVector<TiffData *> images;
    int finishes = 0;
    int loadedAfterFinish = 0;
    ~Receiver() override { deleteTiffDataList(images); }

public slots:
    void onLoaded(TiffData *d, int fNo)
    {
        if (finishes)
            ++loadedAfterFinish;
        numbers.append(fNo);
        firstPixels.append(d->pixelAt(0, 0));
        images.append(d);
    }
    void onFinished() { ++finishes; }
};

// Ten small IMG files whose pixel (0, 0) is 100 + their index.
QStringList tenFiles()
{
    QStringList names;
    for (int i = 0; i < 10; ++i) {
        names << QStringLiteral("f%1.img").arg(i);
        writeFile(names.last(), img(2, 2, "", {uint32_t(100 + i), 1, 2, 3}));
    }
    return names;
}

} // namespace

class TestLoadTiff : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void requestsOnTheLoaderThread_data();
    void requestsOnTheLoaderThread();
    void requestsAreServedInArrivalOrder();
    void panelListIsCopiedPerRequest();
    void slowFilesStillArriveInListOrder();
};

namespace {

struct LoaderThread {
    QThread thread;
    LoadTiff *loader = new LoadTiff;
    Receiver receiver;
    LoaderThread()
    {
        loader->moveToThread(&thread);
        QObject::connect(loader, &LoadTiff::loaded, &receiver, &Receiver::onLoaded);
        QObject::connect(loader, &LoadTiff::finishLoadFiles, &receiver, &Receiver::onFinished);
        thread.start();
    }
    ~LoaderThread()
    {
        thread.quit();
        thread.wait();
        delete loader;
    }
    void request(const QStringList &files, bool ignoreLive, int skip, int cutFirst, int cutLast,
                 ErrPoints *errPs = nullptr)
    {
        QVERIFY(queueLoad(loader, files, ignoreLive, skip, cutFirst, cutLast, errPs));
    }
};

} // namespace

void TestLoadTiff::requestsOnTheLoaderThread_data()
{
    QTest::addColumn<bool>("ignoreLive");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("cutFirst");
    QTest::addColumn<int>("cutLast");
    QTest::addColumn<QVector<int>>("numbers");
    QTest::newRow("cut 2 and 3, skip 2") << false << 2 << 2 << 3 << QVector<int>{2, 4, 6};
    QTest::newRow("cuts cover the list") << false << 1 << 6 << 4 << QVector<int>{};
    QTest::newRow("skip 0 is taken as 1") << false << 0 << 7 << 0 << QVector<int>{7, 8, 9};
    QTest::newRow("negative skip and cuts")
        << false << -3 << -2 << -5 << QVector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9};
    QTest::newRow("Live folder left out, lower case kept") << true << 1 << 0 << 6 << QVector<int>{0, 2, 3};
    QTest::newRow("Live not ignored") << false << 1 << 0 << 6 << QVector<int>{0, 1, 2, 3};
    QTest::newRow("unreadable file leaves a gap") << false << 1 << 3 << 3 << QVector<int>{3, 4, 6};
}

void TestLoadTiff::requestsOnTheLoaderThread()
{
    QFETCH(bool, ignoreLive);
    QFETCH(int, skip);
    QFETCH(int, cutFirst);
    QFETCH(int, cutLast);
    QFETCH(QVector<int>, numbers);
    QStringList files = tenFiles();
    QDir().mkpath("Live");
    writeFile("Live/f1.img", img(2, 2, "", {101, 1, 2, 3}));
    files[1] = "Live/f1.img";
    writeFile("live-f2.img", img(2, 2, "", {102, 1, 2, 3}));
    files[2] = "live-f2.img";
    writeFile("f5.img", "not an image at all");

    LoaderThread t;
    t.request(files, ignoreLive, skip, cutFirst, cutLast);
    QTRY_COMPARE(t.receiver.finishes, 1);
    QCOMPARE(t.receiver.numbers, numbers);
    QCOMPARE(t.receiver.loadedAfterFinish, 0);
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(t.receiver.firstPixels[i], 100.0 + numbers[i]);
    QVERIFY(!t.loader->busy);
}

void TestLoadTiff::requestsAreServedInArrivalOrder()
{
    const QStringList files = tenFiles();
    LoaderThread t;
    t.request(files, false, 1, 0, 5);
    t.request(files, false, 1, 5, 0);
    t.request({}, false, 1, 0, 0);
    QTRY_COMPARE(t.receiver.finishes, 3);
    QCOMPARE(t.receiver.numbers, (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

void TestLoadTiff::panelListIsCopiedPerRequest()
{
    // The panel's list as it was when the request started corrects every image of that request, and
    // each record keeps pointing at the panel's list.
    const QStringList files = tenFiles();
    ErrPoints panel;
    panel.points = {{0, 0}};
    panel.use = true;
    LoaderThread t;
    t.request(files, false, 1, 0, 0, &panel);
    QTRY_COMPARE(t.receiver.finishes, 1);
    if (!qmk::thisBuild().hasBadPixelMasks()) {
        // A build without bad-pixel lists takes no list with a request: it reads every image as it is and
        // links it to no list of a panel.
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(t.receiver.firstPixels[i], 100.0 + i);
            QVERIFY(t.receiver.images[i]->errPoints != &panel);
        }
        return;
    }
    QCOMPARE(t.receiver.firstPixels, QVector<double>(10, 2.0)); // mean of 1, 2, 3
    for (TiffData *d : t.receiver.images)
        QCOMPARE(d->errPoints, &panel);
}

// The files of a request are decoded on several threads, so a large file is still being read while the
// small ones after it are done: the images are handed over in list order all the same, each with its
// own pixels and file number, unreadable ones left out.
void TestLoadTiff::slowFilesStillArriveInListOrder()
{
    QStringList files = tenFiles();
    QVector<uint16_t> big(1500 * 1500, 7);
    big[0] = 100;
    QVERIFY(TiffWriter().write16("f0.tif", 1500, 1500, big.constData()));
    files[0] = "f0.tif";
    files[4] = "f9.img"; // the same file twice
    files[6] = "missing.img";
    LoaderThread t;
    t.request(files, false, 1, 0, 0);
    QTRY_COMPARE(t.receiver.finishes, 1);
    QCOMPARE(t.receiver.numbers, (QVector<int>{0, 1, 2, 3, 4, 5, 7, 8, 9}));
    QCOMPARE(t.receiver.firstPixels, (QVector<double>{100, 101, 102, 103, 109, 105, 107, 108, 109}));
    QCOMPARE(t.receiver.images[0]->width, 1500);
    QCOMPARE(t.receiver.images[0]->max, 100.0);
}

QMK_TEST_GUILESS_MAIN(TestLoadTiff)
#include "tst_loadtiff.moc"

#include "images/loadtiff.h"

#include "builds/thisbuild.h"
#include "core/cores.h"
#include "core/diagnostics.h"
#include "core/memory.h"
#include "images/errpoints.h"
#include "images/tiffdata.h"
#include "images/tiffwriter.h"
#include "tests/images/imagefixtures.h"
#include "tests/images/loadrequest.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

using namespace fixtures;

namespace {

// While armed, the first allocation of an image record's size in a thread other than the two spared ones
// (the test's and the loader's) throws, as in an address space filled to its limit: the record a decode
// makes first.
std::atomic<bool> g_failRecord{false};
pthread_t g_spared[2];
// With the record, the allocation after it in the same thread fails too, whatever its size: the one a line
// about the failure would take.
std::atomic<bool> g_failAfterRecord{false};
std::atomic<bool> g_failNext{false};
pthread_t g_failNextIn; // written before g_failNext is set

bool failsHere(std::size_t bytes)
{
    if (g_failNext.load(std::memory_order_acquire) && pthread_equal(pthread_self(), g_failNextIn) &&
        g_failNext.exchange(false))
        return true;
    if (bytes != sizeof(TiffData) || !g_failRecord.load(std::memory_order_relaxed))
        return false;
    const pthread_t self = pthread_self();
    if (pthread_equal(self, g_spared[0]) || pthread_equal(self, g_spared[1]))
        return false;
    if (!g_failRecord.exchange(false))
        return false;
    if (g_failAfterRecord.exchange(false)) {
        g_failNextIn = self;
        g_failNext.store(true, std::memory_order_release);
    }
    return true;
}

} // namespace

// Every other allocation is the one the process has without this one (a sanitizer's, which its operator
// delete then frees).
void *operator new(std::size_t bytes)
{
    using New = void *(*)(std::size_t);
    static const New next = reinterpret_cast<New>(dlsym(RTLD_NEXT, "_Znwm"));
    if (failsHere(bytes) || !next)
        throw std::bad_alloc();
    return next(bytes);
}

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
    void onLoaded(LoadedImage image, int fNo)
    {
        TiffData *d = image.take().release();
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
    void memoryRefusesTheRestOfARequest_data();
    void memoryRefusesTheRestOfARequest();
    void supersededRequestsStopReading();
    void imagesDroppedOnTheWayAreFreed();
    void exitWhileSupersededFilesDecode();
    void decodesShortOfThreads_data();
    void decodesShortOfThreads();
    void decodeOutOfMemoryRefusesItsFile();
    void decodeThatCannotSayItsFailureStillEnds();
    void faultsOfManyImagesAreSaidOncePerLoad();
    void badPixelListMisfitIsNotedByEachLoad();
};

namespace {

// The memory available set for a test, the system's figure again at its end.
struct AvailableMemory {
    explicit AvailableMemory(qint64 bytes) { qmk::setAvailableMemoryForTests(bytes); }
    ~AvailableMemory() { qmk::setAvailableMemoryForTests(-1); }
};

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
    // Allocations that fail on purpose fail in the decoding threads only.
    void spareTestAndLoaderThreads()
    {
        g_spared[0] = pthread_self();
        QVERIFY(QMetaObject::invokeMethod(
            loader, [] { g_spared[1] = pthread_self(); }, Qt::BlockingQueuedConnection));
    }
    void request(const QStringList &files, bool ignoreLive, int skip, int cutFirst, int cutLast,
                 ErrPoints *errPs = nullptr)
    {
        QVERIFY(queueLoad(loader, files, ignoreLive, skip, cutFirst, cutLast, errPs));
    }
    // Whether exactly n requests have ended once n have: waited for two minutes at most, however loaded
    // the machine.
    bool ended(int n)
    {
        return QTest::qWaitFor([&] { return receiver.finishes >= n; }, 120000) && receiver.finishes == n;
    }
};

// Runs this test program again, as a child process, for one test function (and row) with the variable
// set in its environment; true when the child ran through, its output (merged) in output. Under
// ThreadSanitizer the child's own reports (of Qt, which is not built with it, among them) would set its
// exit code whatever its tests found: there the child's result is its tests', and its output goes to this
// program's error stream, where its reports are read like this program's own.
bool runsThroughAsChild(const QString &test, const QByteArray &var, const QString &value, QByteArray &output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(var), value);
#ifdef __SANITIZE_THREAD__
    const QString options = env.value(QStringLiteral("TSAN_OPTIONS"));
    env.insert(QStringLiteral("TSAN_OPTIONS"), options + (options.isEmpty() ? "" : ":") + "exitcode=0");
#endif
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {test});
    const bool ended = child.waitForFinished(300000);
    output = child.readAll();
#ifdef __SANITIZE_THREAD__
    std::fwrite(output.constData(), 1, size_t(output.size()), stderr);
#endif
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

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
    QVERIFY(t.ended(1));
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
    QVERIFY(t.ended(3));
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
    QVERIFY(t.ended(1));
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
    QVERIFY(t.ended(1));
    QCOMPARE(t.receiver.numbers, (QVector<int>{0, 1, 2, 3, 4, 5, 7, 8, 9}));
    QCOMPARE(t.receiver.firstPixels, (QVector<double>{100, 101, 102, 103, 109, 105, 107, 108, 109}));
    QCOMPARE(t.receiver.images[0]->width, 1500);
    QCOMPARE(t.receiver.images[0]->max, 100.0);
}

void TestLoadTiff::memoryRefusesTheRestOfARequest_data()
{
    // Per file: "small", "1M" (1 MiB of samples), "cut" (a header of 1 MiB, a few samples) or "text"; the
    // TIFF forms "1M tif" and "cut tif".
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<qint64>("available"); // beyond the reserve
    QTest::addColumn<QVector<int>>("numbers");
    QTest::addColumn<QString>("refused"); // the file named, with the bytes it needs
    const qint64 mib = qint64(1) << 20;
    QTest::newRow("the fourth of five does not fit")
        << QStringList{"1M", "1M", "1M", "1M", "1M"} << 3 * mib + mib / 2 << QVector<int>{0, 1, 2}
        << "f3.img\" needs 1048576 bytes";
    QTest::newRow("a large file among small ones, and all after it")
        << QStringList{"small", "small", "cut", "small"} << mib / 2 << QVector<int>{0, 1}
        << "f2.img\" needs 1048576 bytes";
    QTest::newRow("TIFF: the fourth of five does not fit")
        << QStringList{"1M tif", "1M tif", "1M tif", "1M tif", "1M tif"} << 3 * mib + mib / 2
        << QVector<int>{0, 1, 2} << "f3.tif\" needs 1048576 bytes";
    QTest::newRow("TIFF: a large file among small ones, and all after it")
        << QStringList{"small", "1M tif", "cut tif", "small"} << mib + mib / 2 << QVector<int>{0, 1}
        << "f2.tif\" needs 1048576 bytes";
    QTest::newRow("a text image is measured once read")
        << QStringList{"text", "small"} << qint64(-1) << QVector<int>{} << "f0.dat\" needs 16 bytes";
    QTest::newRow("everything fits") << QStringList{"1M", "small", "text", "1M"} << 3 * mib
                                     << QVector<int>{0, 1, 2, 3} << QString();
}

// A file is refused when its samples would not fit in the memory available less the reserve, beside those
// of the files admitted before it; it and every later file of the request are refused with one line, and
// the images before it arrive. A file refused on its header's size is not read at all (read, a cut file
// would say so). The next request has the memory the refused one did not use.
void TestLoadTiff::memoryRefusesTheRestOfARequest()
{
    QFETCH(QStringList, kinds);
    QFETCH(qint64, available);
    QFETCH(QVector<int>, numbers);
    QFETCH(QString, refused);
    QStringList files;
    for (int i = 0; i < kinds.size(); ++i) {
        const QString &k = kinds[i];
        files << QStringLiteral("f%1.%2").arg(i).arg(k == "text" ? "dat" : k.endsWith("tif") ? "tif" : "img");
        if (k == "1M tif") {
            const QVector<uint16_t> samples(512 * 1024, uint16_t(100 + i));
            TiffWriter().write16(files.last(), 1024, 512, samples.constData());
        } else if (k == "cut tif") {
            Tiff cut;
            cut.width = 1024;
            cut.height = 512;
            cut.samples16({1, 2, 3, 4});
            writeFile(files.last(), cut.bytes());
        } else if (k == "text")
            writeFile(files.last(), vkdn(0, 2, 0, 2, {"1", "2", "3", "4"}));
        else if (k == "small")
            writeFile(files.last(), img(2, 2, "", {uint32_t(100 + i), 1, 2, 3}));
        else if (k == "cut")
            writeFile(files.last(), img(512, 1024, "", {1, 2, 3, 4}));
        else
            writeFile(files.last(), img(512, 1024, "", QVector<uint32_t>(512 * 1024, uint32_t(100 + i))));
    }
    LoaderThread t;
    {
        const AvailableMemory memory(qmk::kMemoryReserve + available);
        qmk::test::DebugCapture cap;
        t.request(files, false, 1, 0, 0);
        QVERIFY(t.ended(1));
        QCOMPARE(t.receiver.numbers, numbers);
        const QStringList said = cap.lines().filter("memory would run short");
        if (refused.isEmpty()) {
            QVERIFY(said.isEmpty());
        } else {
            QCOMPARE(said.size(), 1);
            QVERIFY2(said[0].startsWith("Image not added, memory would run short: ") &&
                         said[0].contains(refused) &&
                         said[0].contains(QStringLiteral(" later images of the request refused too")),
                     qPrintable(said[0]));
            const int later = kinds.size() - 1 - (numbers.isEmpty() ? 0 : numbers.last() + 1);
            QVERIFY2(said[0].contains(QStringLiteral("; %1 later").arg(later)), qPrintable(said[0]));
        }
        QVERIFY(cap.lines().filter("invalid file size").isEmpty());
        QVERIFY(cap.lines().filter("TIFF file shorter than its pixels").isEmpty());
    }
    const AvailableMemory memory(qmk::kMemoryReserve + (qint64(16) << 20));
    t.request(files, false, 1, 0, 0);
    QVERIFY(t.ended(2));
    QCOMPARE(t.receiver.numbers.size(),
             numbers.size() + kinds.size() - kinds.count("cut") - kinds.count("cut tif"));
}

// A superseded request stops: its files not yet started are not read, nothing more of it arrives, and a
// request superseded while it waits reads nothing. Both still end. The next request loads in full.
void TestLoadTiff::supersededRequestsStopReading()
{
    const QStringList good = tenFiles();
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("bad%1.img").arg(i);
    writeFile("bad.img", "not an image at all");
    for (const QString &name : many)
        QFile::copy("bad.img", name);
    many[0] = good[0];

    LoaderThread t;
    QSemaphore gate;
    std::atomic<int> sent{0};
    // The loader holds on once it has sent the first image.
    QObject::connect(
        t.loader, &LoadTiff::loaded, t.loader,
        [&] {
            if (++sent == 1)
                gate.acquire();
        },
        Qt::DirectConnection);
    qmk::test::DebugCapture cap;
    t.request(many, false, 1, 0, 0);
    t.request(many, false, 1, 0, 0);
    QVERIFY(QTest::qWaitFor([&] { return sent == 1; }, 120000));
    t.loader->supersede(2);
    gate.release();
    QVERIFY(t.ended(2));
    QCOMPARE(t.receiver.numbers, QVector<int>{0});
    // At most the files started ahead of the one sent were read.
    const int read = cap.lines().filter("Not an image file").size();
    QVERIFY2(read <= 2 * qmk::availableCores(), qPrintable(QString::number(read)));

    t.request(good, false, 1, 0, 0);
    QVERIFY(t.ended(3));
    QCOMPARE(t.receiver.numbers.size(), 11);
    QVERIFY(!t.loader->busy);
}

// The images of a request whose receiver is gone before they arrive are freed with the queued calls
// (a leak fails the run under the leak checker); with two receivers, one takes each image.
void TestLoadTiff::imagesDroppedOnTheWayAreFreed()
{
    const QStringList files = tenFiles();
    LoaderThread t;
    int taken = 0;
    QObject::connect(t.loader, &LoadTiff::loaded, &t.receiver,
                     [&taken](LoadedImage image, int) { taken += image.take() ? 1 : 0; });
    std::atomic<int> ends{0};
    QObject::connect(
        t.loader, &LoadTiff::finishLoadFiles, t.loader, [&ends] { ++ends; }, Qt::DirectConnection);
    t.request(files, false, 1, 0, 0);
    QVERIFY(t.ended(1));
    QCOMPARE(t.receiver.images.size(), 10);
    QCOMPARE(taken, 0);

    // Another receiver alone now, gone with every image still queued for it: no event is handled before.
    QObject::disconnect(t.loader, &LoadTiff::loaded, &t.receiver, nullptr);
    auto gone = std::make_unique<QObject>();
    int arrived = 0;
    QObject::connect(t.loader, &LoadTiff::loaded, gone.get(), [&arrived](LoadedImage, int) { ++arrived; });
    t.request(files, false, 1, 0, 0);
    for (int waited = 0; ends < 2 && waited < 120000; waited += 5)
        QThread::msleep(5);
    QCOMPARE(ends.load(), 2);
    gone.reset();
    QVERIFY(t.ended(2));
    QCOMPARE(arrived, 0);
}

// Clear supersedes a load as soon as its first image has arrived, and the program ends while the files
// begun ahead of it still decode: they end during the exit, which must keep everything they use until
// then. The exit is that of a child process: this test alone, told by the environment which part it is.
void TestLoadTiff::exitWhileSupersededFilesDecode()
{
    const QByteArray filesVar = "QMK_TEST_EXIT_FILES";
    if (qEnvironmentVariableIsSet(filesVar.constData())) {
        LoaderThread t;
        t.request(qEnvironmentVariable(filesVar.constData()).split(QLatin1Char('|')), false, 1, 0, 0);
        QVERIFY(QTest::qWaitFor([&] { return !t.receiver.numbers.isEmpty(); }, 120000));
        t.loader->supersede(1);
        return;
    }
    writeFile("small.img", img(2, 2, "", {1, 2, 3, 4}));
    const int side = 4096;
    QVERIFY(TiffWriter().write16("large.tif", side, side, QVector<uint16_t>(side * side, 7).constData()));
    const QStringList files{QDir().absoluteFilePath("small.img"), QDir().absoluteFilePath("large.tif"),
                            QDir().absoluteFilePath("large.tif"), QDir().absoluteFilePath("large.tif")};
    QByteArray output;
    QVERIFY2(runsThroughAsChild(QStringLiteral("exitWhileSupersededFilesDecode"), filesVar,
                                files.join(QLatin1Char('|')), output),
             output.constData());
}

void TestLoadTiff::decodesShortOfThreads_data()
{
    QTest::addColumn<int>("failFrom");
    QTest::addColumn<QString>("line");
    QTest::newRow("no decoding thread") << 1
                                        << "Can't start a thread for image decoding: Resource temporarily "
                                           "unavailable; it goes on in the calling thread";
    QTest::newRow("one decoding thread") << 2
                                         << "Can't start a thread for image decoding: Resource temporarily "
                                            "unavailable; it goes on with the threads it has: 1";
}

// A decode pool that cannot start its threads decodes on those it has, and with none in the loader's own
// thread: every image arrives, in order, and the pool says once that it is short. The pool is the process's,
// made at its first load, so each case runs in a child process, told by the environment which it is.
void TestLoadTiff::decodesShortOfThreads()
{
    QFETCH(int, failFrom);
    QFETCH(QString, line);
    const QByteArray failVar = "QMK_TEST_DECODE_THREADS_FAIL_FROM";
    if (qEnvironmentVariableIsSet(failVar.constData())) {
        const qmk::test::FailedThreadStarts failing(qEnvironmentVariableIntValue(failVar.constData()));
        qmk::test::DebugCapture cap;
        LoaderThread t;
        t.request(tenFiles(), false, 1, 0, 0);
        QVERIFY(t.ended(1));
        QCOMPARE(t.receiver.numbers, (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(t.receiver.firstPixels.last(), 109.0);
        // With one thread the pool tries a second only when a file finds the first busy, which a fast
        // decode may never let happen; with none the first file always finds no thread.
        const QStringList said = cap.lines().filter("Can't start");
        if (failFrom > 1 && said.isEmpty())
            return;
        QCOMPARE(said, QStringList{line});
        return;
    }
    QByteArray output;
    QVERIFY2(runsThroughAsChild(QStringLiteral("decodesShortOfThreads:%1").arg(QTest::currentDataTag()),
                                failVar, QString::number(failFrom), output),
             output.constData());
}

// A decode whose memory runs out outside the samples' own allocation refuses its file with a line; the
// request goes on, the other images arrive in order and the request ends.
void TestLoadTiff::decodeOutOfMemoryRefusesItsFile()
{
    const QStringList files = tenFiles();
    LoaderThread t;
    t.spareTestAndLoaderThreads();
    qmk::test::DebugCapture cap;
    g_failRecord = true;
    t.request(files, false, 1, 0, 0);
    QVERIFY(t.ended(1));
    const bool armed = g_failRecord.exchange(false);
    QVERIFY(!armed);
    const QStringList said = cap.lines().filter("Out of memory");
    QCOMPARE(said.size(), 1);
    QVector<int> expected;
    for (int i = 0; i < files.size(); ++i) {
        if (said[0] == QStringLiteral("Out of memory while reading \"%1\"").arg(files[i]))
            continue;
        expected << i;
    }
    QCOMPARE(t.receiver.numbers, expected);
    QCOMPARE(expected.size(), files.size() - 1);
}

// A decode left by a throw, even one out of its own failure handling, still marks its file done: the
// request ends, the file refused, instead of the loader waiting for it for ever.
void TestLoadTiff::decodeThatCannotSayItsFailureStillEnds()
{
    const QStringList files = tenFiles();
    LoaderThread t;
    t.spareTestAndLoaderThreads();
    qmk::test::DebugCapture cap;
    g_failAfterRecord = true;
    g_failRecord = true;
    t.request(files, false, 1, 0, 0);
    const bool ended = QTest::qWaitFor([&] { return t.receiver.finishes == 1; }, 20000);
    g_failRecord = false;
    g_failAfterRecord = false;
    g_failNext = false;
    QVERIFY(ended);
    QVERIFY(!cap.lines().filter("Out of memory").isEmpty());
    QVERIFY(t.receiver.numbers.size() < files.size());
    QVERIFY(std::is_sorted(t.receiver.numbers.cbegin(), t.receiver.numbers.cend()));
}

// A fault or a note that many images of a load share is said once for the load, naming its first image in
// list order and how many more there are; only the faults are counted.
void TestLoadTiff::faultsOfManyImagesAreSaidOncePerLoad()
{
    QStringList files;
    for (int i = 0; i < 20; ++i) {
        files << QStringLiteral("g%1.img").arg(i, 2, 10, QLatin1Char('0'));
        QByteArray bytes = img(2, 2, "ExposureTime=0", {1, 2, 3, 4});
        if (i % 4 == 3)
            bytes.chop(1); // cut short
        QVERIFY(writeFile(files.last(), bytes));
    }
    LoaderThread t;
    qmk::test::DebugCapture cap;
    const int errors = qmk::errorLineCount();
    t.request(files, false, 1, 0, 0);
    QVERIFY(t.ended(1));
    QCOMPARE(t.receiver.numbers.size(), 15);
    QCOMPARE(qmk::errorLineCount() - errors, 1);
    QStringList said{"Error on reading (3) \"g03.img\" invalid file size. expected (h,w) = 2 2 (and 4 more "
                     "files of this load)"};
    if (qmk::thisBuild().hasExposureTimes())
        said.prepend(
            "Exposure time not read, 100 ms assumed \"g00.img\" its ExposureTime=0 is no positive time "
            "(and 14 more files of this load)");
    QCOMPARE(cap.lines().filter("\"g"), said);
}

// The I1 and I0 loads read with copies of one read of a list at the same time: each load notes where the
// list does not fit its images, at its own first image.
void TestLoadTiff::badPixelListMisfitIsNotedByEachLoad()
{
    if (!qmk::thisBuild().hasBadPixelMasks())
        QSKIP("This build has no bad-pixel lists");
    QStringList i1, i0;
    for (int i = 0; i < 6; ++i) {
        i1 << QStringLiteral("a%1.img").arg(i);
        i0 << QStringLiteral("b%1.img").arg(i);
        QVERIFY(writeFile(i1.last(), img(3, 2, "", {1, 2, 3, 4, 5, 6})));
        QVERIFY(writeFile(i0.last(), img(3, 2, "", {1, 2, 3, 4, 5, 6})));
    }
    QVERIFY(writeFile("bad.txt", "# Size 4 4\n1 1\n"));
    ErrPoints read;
    QVERIFY(read.load("bad.txt", false));
    read.use = true;
    ErrPoints forI1 = read;
    ErrPoints forI0 = read;
    LoaderThread a;
    LoaderThread b;
    qmk::test::DebugCapture cap;
    const int errors = qmk::errorLineCount();
    a.request(i1, false, 1, 0, 0, &forI1);
    b.request(i0, false, 1, 0, 0, &forI0);
    QVERIFY(a.ended(1));
    QVERIFY(b.ended(1));
    QCOMPARE(qmk::errorLineCount(), errors);
    const QStringList said = cap.lines().filter("Bad-pixel list does not fit the image");
    QCOMPARE(said.size(), 2);
    QCOMPARE(said.filter("\"a0.img\"").size(), 1);
    QCOMPARE(said.filter("\"b0.img\"").size(), 1);
    QVERIFY2(
        said[0].contains("its size 4 x 4 is not that of the image, 3 x 2 at 0 0 (and 5 more files of this "
                         "load)"),
        qPrintable(said[0]));
}

QMK_TEST_GUILESS_MAIN(TestLoadTiff)
#include "tst_loadtiff.moc"

#include "images/loadtiff.h"

#include "core/cores.h"
#include "images/errpoints.h"
#include "images/tiffdata.h"

#include <QMutex>
#include <QRunnable>
#include <QThreadPool>
#include <QVector>
#include <QGlobalStatic>
#include <QWaitCondition>

#include <algorithm>
#include <memory>
#include <vector>

#if QMK_HAS_FIVE_ARGUMENT_LOADS
void LoadTiff::loadTiffs(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast)
{
    // No bad-pixel list exists in this build: the readers correct nothing.
    loadFiles(files, ignoreLive, skip, cutFirst, cutLast, nullptr, ImageReadOptions(qmk::thisBuild()));
}
#else
void LoadTiff::loadTiffs(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast,
                         ErrPoints *errPs)
{
    // One copy of the lists per request: a list reloaded meanwhile cannot change images half way.
    loadFiles(files, ignoreLive, skip, cutFirst, cutLast, errPs,
              ImageReadOptions::snapshot(errPs, qmk::thisBuild()));
}
#endif

namespace {

// The threads that decode image files for both loaders: as many as the process has CPUs.
Q_GLOBAL_STATIC(QThreadPool, g_decodePool)

QThreadPool *decodePool()
{
    static const bool sized = [] {
        g_decodePool->setMaxThreadCount(qmk::availableCores());
        return true;
    }();
    Q_UNUSED(sized);
    return g_decodePool;
}

// A request's files being decoded: shared with the decoding threads, so it lives until the last is done.
struct Decoding {
    QStringList files;
    QVector<int> numbers; // file numbers in list order
    ErrPoints *errPs;
    ImageReadOptions options;
    QMutex mutex;
    QWaitCondition decoded;
    std::vector<TiffData *> images; // by position in numbers; null: not read
    std::vector<char> done;

    Decoding(const QStringList &f, ErrPoints *e, const ImageReadOptions &o) : files(f), errPs(e), options(o)
    {
    }

    void decode(int i)
    {
        auto *data = new TiffData;
        if (!data->load(files.at(numbers[i]), errPs, options)) {
            delete data;
            data = nullptr;
        }
        const QMutexLocker lock(&mutex);
        images[size_t(i)] = data;
        done[size_t(i)] = 1;
        decoded.wakeAll();
    }

    TiffData *take(int i)
    {
        QMutexLocker lock(&mutex);
        while (!done[size_t(i)])
            decoded.wait(&mutex);
        return images[size_t(i)];
    }
};

} // namespace

void LoadTiff::loadFiles(const QStringList &files, bool ignoreLive, int skip, int cutFirst, int cutLast,
                         ErrPoints *errPs, const ImageReadOptions &options)
{
    busy = true;
    auto d = std::make_shared<Decoding>(files, errPs, options);
    // The caller clamps too; a step below 1 would never end.
    const qint64 step = std::max(skip, 1);
    const qint64 end = qint64(files.size()) - std::max(cutLast, 0);
    for (qint64 fNo = std::max(cutFirst, 0); fNo < end; fNo += step) {
        if (!(ignoreLive && files.at(int(fNo)).contains(QLatin1String("Live"))))
            d->numbers.append(int(fNo));
    }
    const int count = d->numbers.size();
    d->images.assign(size_t(count), nullptr);
    d->done.assign(size_t(count), 0);

    // The files are decoded on the pool, a few ahead of the one handed over next, and handed over in
    // list order as each is done: the images arrive numbered and in order while the next ones decode.
    QThreadPool *pool = decodePool();
    const int ahead = 2 * std::max(pool->maxThreadCount(), 1);
    int started = 0;
    for (int i = 0; i < count; ++i) {
        for (; started < count && started < i + ahead; ++started)
            pool->start(QRunnable::create([d, at = started] { d->decode(at); }));
        if (TiffData *data = d->take(i))
            emit loaded(data, d->numbers[i]);
    }
    busy = false;
    emit finishLoadFiles();
}

#include "images/loadtiff.h"

#include "core/cores.h"
#include "core/diagnostics.h"
#include "core/memory.h"
#include "core/textfile.h"
#include "core/threads.h"
#include "images/errpoints.h"
#include "images/tiffdata.h"
#include "images/tifffilescope.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGlobalStatic>
#include <QMutex>
#include <QVector>
#include <QWaitCondition>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <new>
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

// The samples of the files both loaders have admitted and not finished reading. Memory the system
// reports as available does not show them yet, so a file is admitted only when its samples fit beside them.
class MemoryClaims {
public:
    struct Figures {
        qint64 available = 0;
        qint64 pending = 0;
    };

    // Claims bytes when they fit; the figures the decision was taken on in any case.
    bool claim(qint64 bytes, Figures &f)
    {
        const QMutexLocker lock(&m_mutex);
        f.available = qmk::availableMemory();
        f.pending = m_pending;
        if (bytes + m_pending > f.available - qmk::kMemoryReserve)
            return false;
        m_pending += bytes;
        return true;
    }

    // A read admitted with claimed bytes has ended, taking taken bytes of samples.
    void settle(qint64 claimed, qint64 taken)
    {
        const QMutexLocker lock(&m_mutex);
        m_pending -= claimed;
        qmk::noteMemoryTaken(taken);
    }

private:
    QMutex m_mutex;
    qint64 m_pending = 0;
};

// The threads that decode image files for both loaders (up to as many as the process has CPUs), with the
// claims their decodes settle. One object, so that at exit the threads are joined before the claims go: a
// decode of a superseded request may still run then. Going, the pool drops the decodes not begun and waits
// for those under way, while everything they use still lives. A pool that cannot start a thread decodes on
// the threads it has, or with none in the loader's own thread.
class Decoders {
public:
    MemoryClaims claims;
    qmk::TaskPool pool{qmk::availableCores(), QStringLiteral("image decoding")};
};

Q_GLOBAL_STATIC(Decoders, g_decoders)

// libtiff's complaints about a header looked at only for its size are left to the read that follows.
int quietTiff(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// The bytes of samples a file's header announces for a layout its reader takes, or -1 when that is not
// known without reading the file (a text image, a header the reader will refuse, not a regular file).
qint64 announcedSampleBytes(const QString &name, qmk::Build build)
{
    // The reader names a file that is not a regular one; here it is only left unmeasured.
    ReadFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(15);
    const qint64 fileBytes = file.size();
    file.close();
    if (head.startsWith("II") || head.startsWith("MM")) {
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, quietTiff, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quietTiff, nullptr);
        // The first directory is read ("h" would stop at the header and leave the size unknown); not mapped,
        // since only the directory is read.
        TIFF *tif = openRegularTiff(name, "rm", options);
        TIFFOpenOptionsFree(options);
        if (!tif)
            return -1;
        uint32_t w = 0;
        uint32_t h = 0;
        uint16_t bits = 0;
        uint16_t samples = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFClose(tif);
        if (bits != 16 || samples != 1 || !imageSizeInRange(w, h))
            return -1;
        return qint64(w) * qint64(h) * 2;
    }
    // An IMG header shorter than its fixed part is left to the reader to refuse.
    if (head.startsWith("IM") && fileBytes >= 64) {
        TiffData header;
        ImageReadReport unsaid;
        if (header.readImgHeader(name, build, unsaid) <= 0 || !imageSizeInRange(header.width, header.height))
            return -1;
        return qint64(header.width) * header.height * (header.bytesPerPixel == 4 ? 4 : 2);
    }
    return -1;
}

qint64 sampleBytes(const TiffData &t)
{
    switch (t.pixelType) {
    case 0:
    case 1:
        return qint64(t.width) * t.height * 2;
    case 2:
    case 3:
        return qint64(t.width) * t.height * 4;
    default:
        return 0;
    }
}

void sayRefused(const QString &name, qint64 bytes, const MemoryClaims::Figures &f, int later)
{
    qCWarning(lcQmk).nospace() << "Image not added, memory would run short: " << name << " needs " << bytes
                               << " bytes for its samples, " << f.available
                               << " bytes are available less a reserve of " << qmk::kMemoryReserve << " and "
                               << f.pending << " bytes of images being read; " << later
                               << " later images of the request refused too";
}

} // namespace

// A request's files being decoded: shared with the decoding threads, so it lives until the last is done.
struct LoadTiff::Decoding {
    quint64 request = 0;
    QStringList files;
    QVector<int> numbers; // file numbers in list order
    ErrPoints *errPs;
    ImageReadOptions options;
    QMutex mutex;
    QWaitCondition decoded;
    std::vector<std::unique_ptr<TiffData>> images; // by position in numbers; null: not read
    std::vector<ImageReadReport> reports;          // what each read found to say, said by the loader
    std::vector<char> done;
    std::vector<qint64> claimed; // bytes claimed for each file's samples; -1: its header did not tell
    // Superseded: nothing more is read, and the loader stops waiting.
    std::atomic<bool> cancelled{false};

    Decoding(const QStringList &f, ErrPoints *e, const ImageReadOptions &o) : files(f), errPs(e), options(o)
    {
    }

    // Marks file i done whatever way its decode is left, a throw included, so that the loader waiting for
    // it goes on: the file is then refused. Nothing here allocates or throws.
    struct Done {
        Decoding &d;
        int i;
        std::unique_ptr<TiffData> data;
        ImageReadReport report;
        ~Done()
        {
            g_decoders->claims.settle(std::max<qint64>(d.claimed[size_t(i)], 0),
                                      data ? sampleBytes(*data) : 0);
            const QMutexLocker lock(&d.mutex);
            d.images[size_t(i)] = std::move(data);
            d.reports[size_t(i)] = std::move(report);
            d.done[size_t(i)] = 1;
            d.decoded.wakeAll();
        }
    };

    void decode(int i)
    {
        Done finished{*this, i, nullptr, ImageReadReport()};
        if (cancelled)
            return;
        // The samples are refused in the reader when they do not fit; a smaller allocation that fails even
        // so refuses the file, and the loader still hears that it is done.
        try {
            finished.data = std::make_unique<TiffData>();
            if (!finished.data->load(files.at(numbers[i]), errPs, options, finished.report))
                finished.data.reset();
        } catch (const std::bad_alloc &) {
            finished.data.reset();
            finished.report = ImageReadReport();
            finished.report.refusal = {QStringLiteral("Out of memory while reading"), QString()};
        }
    }

    // File i once read (null for a file not read), or null at once when the request is superseded; report
    // gets what its read found to say.
    std::unique_ptr<TiffData> take(int i, ImageReadReport &report)
    {
        QMutexLocker lock(&mutex);
        while (!done[size_t(i)] && !cancelled)
            decoded.wait(&mutex);
        if (cancelled)
            return nullptr;
        report = std::move(reports[size_t(i)]);
        return std::move(images[size_t(i)]);
    }

    void cancel()
    {
        const QMutexLocker lock(&mutex);
        cancelled = true;
        decoded.wakeAll();
    }
};

void LoadTiff::supersede(quint64 upTo)
{
    if (upTo > m_supersededUpTo)
        m_supersededUpTo = upTo;
    const std::lock_guard<std::mutex> lock(m_currentLock);
    if (m_current && m_current->request <= upTo)
        m_current->cancel();
}

void LoadTiff::loadFiles(const QStringList &files, bool ignoreLive, int skip, int cutFirst, int cutLast,
                         ErrPoints *errPs, const ImageReadOptions &options)
{
    busy = true;
    auto d = std::make_shared<Decoding>(files, errPs, options);
    d->request = ++m_received;
    // The caller clamps too; a step below 1 would never end.
    const qint64 step = std::max(skip, 1);
    const qint64 end = qint64(files.size()) - std::max(cutLast, 0);
    for (qint64 fNo = std::max(cutFirst, 0); fNo < end; fNo += step) {
        if (!(ignoreLive && files.at(int(fNo)).contains(QLatin1String("Live"))))
            d->numbers.append(int(fNo));
    }
    const int count = d->numbers.size();
    d->images.resize(size_t(count));
    d->reports.resize(size_t(count));
    d->done.assign(size_t(count), 0);
    d->claimed.assign(size_t(count), -1);
    {
        const std::lock_guard<std::mutex> lock(m_currentLock);
        m_current = d;
        // Superseded while it waited in the queue.
        if (d->request <= m_supersededUpTo)
            d->cancelled = true;
    }

    // The files are decoded on the pool, a few ahead of the one handed over next, and handed over in
    // list order as each is done: the images arrive numbered and in order while the next ones decode.
    // Each file's header is looked at before its read is started, so that one whose samples would not fit
    // in memory is never read.
    qmk::TaskPool &pool = g_decoders->pool;
    const int ahead = 2 * pool.most();
    int started = 0;
    // The first file refused on its header, said when its turn comes: a file before it whose size is
    // known only once read may be refused first.
    int refusedFrom = count;
    qint64 refusedBytes = 0;
    MemoryClaims::Figures refusedOn;
    // What the reads found to say, in list order: each once for the whole load.
    LoadLines lines;
    for (int i = 0; i < count && !d->cancelled; ++i) {
        for (; started < refusedFrom && started < i + ahead && !d->cancelled; ++started) {
            const qint64 bytes = announcedSampleBytes(files.at(d->numbers[started]), options.build);
            if (bytes > 0 && !g_decoders->claims.claim(bytes, refusedOn)) {
                refusedFrom = started;
                refusedBytes = bytes;
                break;
            }
            d->claimed[size_t(started)] = bytes;
            // A decode the pool cannot start (it has no thread, or no memory to queue it) runs here.
            if (const std::function<void()> here = pool.run([d, at = started] { d->decode(at); }))
                here();
        }
        if (i == refusedFrom) {
            sayRefused(files.at(d->numbers[i]), refusedBytes, refusedOn, count - 1 - i);
            break;
        }
        ImageReadReport report;
        std::unique_ptr<TiffData> data = d->take(i, report);
        lines.add(files.at(d->numbers[i]), report);
        if (!data)
            continue;
        // A file whose header did not tell its size is measured once read: it is given up when the memory
        // left is below the reserve already.
        MemoryClaims::Figures f;
        if (d->claimed[size_t(i)] < 0 && !g_decoders->claims.claim(0, f)) {
            sayRefused(files.at(d->numbers[i]), sampleBytes(*data), f, count - 1 - i);
            break;
        }
        emit loaded(LoadedImage(std::move(data)), d->numbers[i]);
    }
    // Files not yet started are not read now; the reads under way end on their own and their images
    // go with the last reference to the request.
    d->cancel();
    lines.say();
    {
        const std::lock_guard<std::mutex> lock(m_currentLock);
        m_current.reset();
    }
    busy = false;
    emit finishLoadFiles();
}

/*
 * Support for the program's tests: a Qt message handler that counts each message, copies it into
 * the list DebugCapture reads while any DebugCapture lives, and aborts on connection or meta-type
 * faults; a temporary working folder per test; capture of standard error; TIFF readers; and a
 * fork-based harness that reruns a save under file-size limits and checks what each limit leaves
 * in the current folder. The handler and DebugCapture share g_captured and g_captureDepth under
 * g_captureMutex. sharedDataFile notes a missing data file, which exitCode turns into the skip
 * code once the run has passed.
 */
#include "tests/support/testsupport.h"

#include "analysis/workteam.h"
#include "core/diagnostics.h"
#include "core/threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <tiffio.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace qmk::test {

namespace {

// The handler installed before strictHandler, which strictHandler passes each message on to; it is
// never strictHandler itself, so passing on cannot recurse.
QtMessageHandler g_previous = nullptr;
// A standard mutex, which ThreadSanitizer sees (Qt's own are hidden from it).
std::mutex g_captureMutex;
QStringList g_captured;
// Live DebugCapture objects: lines are kept while this is above zero, and nested captures share
// one list.
int g_captureDepth = 0;
// Set by sharedDataFile when a data file is absent; read only by exitCode.
bool g_dataFileMissing = false;

// True when msg contains any pattern as a case-sensitive substring.
bool isConnectionFault(const QString &msg)
{
    static const char *const patterns[] = {
        "Cannot queue arguments of type",
        "is registered using qRegisterMetaType",
        "QObject::connect: No such signal",
        "QObject::connect: No such slot",
        "QObject::connect: Cannot connect",
        "QObject::connect: signal not found",
        "QMetaObject::invokeMethod: No such method",
        "Unable to handle unregistered datatype",
    };
    for (const char *p : patterns) {
        if (msg.contains(QLatin1String(p)))
            return true;
    }
    return false;
}

void strictHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    qmk::countMessage(type, context);
    {
        const std::lock_guard<std::mutex> lock(g_captureMutex);
        if (g_captureDepth > 0)
            g_captured.append(msg);
    }
    if (g_previous)
        g_previous(type, context, msg);
    // The abort comes after the previous handler has had the message, so the fault text is printed
    // before the process ends.
    if (isConnectionFault(msg)) {
        // QFAIL only works in the test function's thread; abort loudly from anywhere else.
        std::fprintf(stderr, "FATAL: Qt connection or meta-type fault: %s\n", qPrintable(msg));
        std::fflush(stderr);
        std::abort();
    }
}

} // namespace

void installStrictMessageHandler()
{
    const QtMessageHandler previous = qInstallMessageHandler(strictHandler);
    // Installing again returns strictHandler itself; keeping the old g_previous then stops
    // strictHandler from calling itself, so init may install it before every test.
    if (previous != strictHandler)
        g_previous = previous;
}

DebugCapture::DebugCapture()
{
    const std::lock_guard<std::mutex> lock(g_captureMutex);
    // Only the outermost capture clears: a capture started inside one that holds lines A and B
    // still sees A and B.
    if (g_captureDepth++ == 0)
        g_captured.clear();
}

DebugCapture::~DebugCapture()
{
    const std::lock_guard<std::mutex> lock(g_captureMutex);
    // The lines stay after the last capture ends, until clear or the next outermost capture.
    --g_captureDepth;
}

QStringList DebugCapture::lines() const
{
    const std::lock_guard<std::mutex> lock(g_captureMutex);
    return g_captured;
}

bool DebugCapture::contains(const QString &text) const
{
    // Copies the list under the lock, then searches the copy without holding it.
    const QStringList all = lines();
    for (const QString &l : all) {
        if (l.contains(text))
            return true;
    }
    return false;
}

void DebugCapture::clear()
{
    const std::lock_guard<std::mutex> lock(g_captureMutex);
    g_captured.clear();
}

QString TempDirTest::tempPath() const
{
    // Empty before the first init and after each cleanup.
    return m_dir ? m_dir->path() : QString();
}

void TempDirTest::init()
{
    installStrictMessageHandler();
    // Saved so cleanup can return there before the temporary folder is deleted.
    m_oldCwd = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TempDirTest::cleanup()
{
    // Leaves the temporary folder before deleting it, so the working directory never names a
    // removed folder.
    QDir::setCurrent(m_oldCwd);
    m_dir.reset();
}

StandardErrorCapture::StandardErrorCapture()
{
    // Flushes first so output buffered before the capture goes to the old standard error, not the
    // file.
    std::fflush(stderr);
    char name[] = "/tmp/qmk-stderr-XXXXXX";
    m_file = ::mkstemp(name);
    // When no file can be made nothing is redirected, and lines() returns an empty list.
    if (m_file < 0)
        return;
    ::unlink(name);
    m_saved = ::dup(2);
    ::dup2(m_file, 2);
}

StandardErrorCapture::~StandardErrorCapture()
{
    // Flushes buffered output into the file before descriptor 2 is pointed back.
    std::fflush(stderr);
    if (m_saved >= 0) {
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    if (m_file >= 0)
        ::close(m_file);
}

QStringList StandardErrorCapture::lines() const
{
    std::fflush(stderr);
    QByteArray text;
    char buffer[4096];
    for (off_t at = 0;;) {
        // pread reads at its own offset without moving the file position descriptor 2 writes at,
        // so capture goes on after lines().
        const ssize_t n = m_file >= 0 ? ::pread(m_file, buffer, sizeof buffer, at) : 0;
        if (n <= 0)
            break;
        text.append(buffer, int(n));
        at += n;
    }
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // A trailing newline leaves an empty last piece: "a\nb\n" gives a and b.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The calling thread's stack size from its attributes; 0 when they can't be read.
std::size_t ownStackBytes()
{
    pthread_attr_t attr;
    std::size_t bytes = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &bytes);
        pthread_attr_destroy(&attr);
    }
    return bytes;
}

FailedThreadStarts::FailedThreadStarts(int nth)
{
    qmk::failThreadStartsForTests(nth);
}

FailedThreadStarts::~FailedThreadStarts()
{
    qmk::failThreadStartsForTests(0);
}

QString sharedDataFile(const QString &name)
{
    // The directory is a string literal joined to "/" at compile time.
    const QString path = QStringLiteral(QMK_SHARED_DATA_DIR "/") + name;
    if (QFileInfo::exists(path))
        return QFileInfo(path).canonicalFilePath();
    // A missing file does not fail the test here; it makes exitCode report a skip.
    g_dataFileMissing = true;
    return QString();
}

QStringList textLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Unlike StandardErrorCapture::lines, a final newline leaves an empty last line; a file that
    // can't be opened gives an empty list.
    return QTextStream(&f).readAll().split(QLatin1Char('\n'));
}

Tiff16 readTiff16(const QString &path)
{
    Tiff16 t;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return t;
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, samples = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // The scanline must be exactly two bytes per pixel so each read fills one row: 100 pixels need
    // a 200-byte scanline.
    if (bits == 16 && samples == 1 && w <= 65536 && h <= 65536 && TIFFScanlineSize(tif) == tmsize_t(2 * w)) {
        t.width = int(w);
        t.height = int(h);
        t.samples.resize(int(w * h));
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(tif, t.samples.data() + y * w, y) < 0) {
                // A row that fails to read discards the whole image, so no partial one is
                // returned.
                t = Tiff16();
                break;
            }
        }
    }
    TIFFClose(tif);
    return t;
}

QImage readRgbTiff(const QString &path)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return {};
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, samples = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    QImage image;
    // Only 8-bit, three-sample images are read; any other gives a null QImage.
    if (bits == 8 && samples == 3 && w > 0 && h > 0 && w <= 65536 && h <= 65536) {
        image = QImage(int(w), int(h), QImage::Format_RGB32);
        std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < h && !image.isNull(); ++y) {
            // The buffer must hold three bytes per pixel, 30 for a width of 10, before any pixel
            // is indexed.
            if (line.size() < size_t(w) * 3 || TIFFReadScanline(tif, line.data(), y) < 0) {
                image = QImage();
                break;
            }
            for (uint32_t x = 0; x < w; ++x)
                image.setPixel(int(x), int(y), qRgb(line[3 * x], line[3 * x + 1], line[3 * x + 2]));
        }
    }
    TIFFClose(tif);
    return image;
}

std::unique_ptr<TiffData> makeImage(int width, int height, const std::function<double(int, int)> &pixel,
                                    double energy, double exposureMs, bool asFloat)
{
    auto image = std::make_unique<TiffData>();
    // The name follows energy: 8.5 gives "mem-8.5.tif".
    image->fileName = QStringLiteral("mem-%1.tif").arg(energy);
    if (!image->fill(width, height, asFloat ? 3 : 1, pixel))
        return nullptr;
    image->energy = energy;
    image->exposureMs = exposureMs;
    return image;
}

int inChildWithFileSizeLimit(qint64 fileSizeLimit, const std::function<int()> &work)
{
    std::fflush(stdout);
    // Flushed before forking so buffered output is not written twice, once by each process.
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The child is the forking thread alone. The shared team's state may hold a lock or a count that
        // one of its threads, not copied, held at the fork: the child works with a fresh team in its place.
        // The old one is never destroyed (the child ends with _exit).
        new (&WorkTeam::shared()) WorkTeam;
#ifdef __SANITIZE_THREAD__
        // ThreadSanitizer cannot follow threads started in the child of a process that had threads: there
        // the child's work runs in its one thread (a team or pool says it goes on without threads).
        qmk::failThreadStartsForTests(1);
#endif
        // Ignored, a write past the limit fails with an error the save can report instead of
        // killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        // 125 is the exit code when the limit can't be set.
        const int code = setrlimit(RLIMIT_FSIZE, &limit) == 0 ? work() : 125;
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit skips exit handlers and static destructors, which belong to the parent's state;
        // hence the flushes just before.
        _exit(code);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child killed by a signal gives -1, like a failed fork or wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Byte limits tried on every save; 0 lets no file grow at all.
const QVector<qint64> kSaveSizeLimits{0, 4096, 8192, 20480};

namespace {

// The regular files of the current folder with their bytes.
QMap<QString, QByteArray> folderFiles()
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir().entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile f(name);
        files[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }
    return files;
}

// Removes files absent from the snapshot and rewrites changed ones; a snapshot file that has since
// vanished is not recreated.
void restoreFolder(const QMap<QString, QByteArray> &files)
{
    const QMap<QString, QByteArray> now = folderFiles();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!files.contains(it.key()))
            QFile::remove(it.key());
        else if (files[it.key()] != it.value()) {
            QFile f(it.key());
            if (f.open(QIODevice::WriteOnly))
                f.write(files[it.key()]);
        }
    }
}

} // namespace

QStringList failuresUnderFileSizeLimits(const std::function<void()> &save, QMap<QString, qint64> *sizes,
                                        const QVector<qint64> &limits)
{
    // The snapshot before the unlimited save tells which files the save writes.
    const QMap<QString, QByteArray> old = folderFiles();
    QStringList failures;
    // The save runs in a child here too, so the folder alone carries its effects; restoreFolder
    // undoes them.
    if (inChildWithFileSizeLimit(std::numeric_limits<qint64>::max(), [&] {
            save();
            return 0;
        }) != 0)
        return {QStringLiteral("the save without a limit did not end normally")};
    QMap<QString, qint64> written;
    const QMap<QString, QByteArray> fresh = folderFiles();
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it)
        if (!old.contains(it.key()) || old[it.key()] != it.value())
            written[it.key()] = it.value().size();
    restoreFolder(old);
    if (sizes)
        *sizes = written;
    if (written.isEmpty())
        return {QStringLiteral("the save without a limit wrote nothing")};

    QVector<qint64> all = limits;
    // One more limit, the largest written size minus 1, passes smaller files and cuts the largest:
    // sizes 3000 and 9000 give 8999.
    all << *std::max_element(written.cbegin(), written.cend()) - 1;
    for (const qint64 limit : all) {
        const auto at = [limit](const QString &what) {
            return QStringLiteral("limit %1: %2").arg(limit).arg(what);
        };
        const int unnamed = inChildWithFileSizeLimit(limit, [&] {
            DebugCapture cap;
            save();
            // Counts files over the limit that no captured "Can't write" message names; each is a
            // failure the save kept silent, returned as the child's exit code.
            int missing = 0;
            for (auto it = written.cbegin(); it != written.cend(); ++it)
                if (it.value() > limit &&
                    cap.lines().filter(QStringLiteral("Can't write")).filter(it.key()).isEmpty())
                    ++missing;
            return missing;
        });
        if (unnamed != 0)
            failures << at(unnamed < 0 ? QStringLiteral("the save did not end normally")
                                       : QStringLiteral("%1 failed files not named").arg(unnamed));
        // Files neither there before nor written by the unlimited save, such as temporary files,
        // count as left behind.
        const QMap<QString, QByteArray> now = folderFiles();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (!old.contains(it.key()) && !written.contains(it.key()))
                failures << at(QStringLiteral("%1 left behind").arg(it.key()));
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            const QString &name = it.key();
            // A file within the limit must be whole; a larger one must keep its old bytes, or stay
            // absent if it had none.
            if (it.value() <= limit) {
                if (now.value(name).size() != it.value())
                    failures << at(QStringLiteral("%1 holds %2 of its %3 bytes")
                                       .arg(name)
                                       .arg(now.value(name).size())
                                       .arg(it.value()));
            } else if (now.contains(name) != old.contains(name) || now.value(name) != old.value(name)) {
                failures << at(
                    QStringLiteral("%1 lost its old bytes (%2 now)").arg(name).arg(now.value(name).size()));
            }
        }
        // Restored after every limit so each run starts from the same folder.
        restoreFolder(old);
    }
    return failures;
}

int exitCode(int qExecResult)
{
    if (qExecResult == 0)
        return g_dataFileMissing ? QMK_TEST_SKIP_CODE : 0;
    // A failure whose code equals the skip code is raised by one so it never reads as a skip.
    return qExecResult == QMK_TEST_SKIP_CODE ? qExecResult + 1 : qExecResult;
}

} // namespace qmk::test

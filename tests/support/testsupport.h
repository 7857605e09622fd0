#pragma once

#include "images/tiffdata.h"
#include "mainwindow/metatypes.h"

#include <QCoreApplication>
#include <QApplication>
#include <QObject>
#include <QImage>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Helpers every test executable shares: a message handler that fails the test on Qt's warnings about
// queued arguments of unregistered types and failed connections (such calls are dropped silently
// otherwise), and a base test class that runs each test function in its own temporary directory.
namespace qmk::test {

// Installs the strict handler in front of the current one (QTest installs its own when qExec starts,
// so this runs from a test's init; TempDirTest does it for every test function).
void installStrictMessageHandler();

// Debug-stream lines captured while an instance lives (the strict handler keeps working).
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    QStringList lines() const;
    bool contains(const QString &text) const;
    void clear();
};

// Base class of test objects: each test function runs with the strict message handler and a fresh
// temporary directory as current directory, since the program writes files with fixed names there.
// A derived test class must not declare init() or cleanup() of its own: they would hide these.
class TempDirTest : public QObject {
    Q_OBJECT
protected:
    QString tempPath() const;

private slots:
    void init();
    void cleanup();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
};

// Waits until ready() or a minute has passed, however loaded the machine, running no events (so that any
// thread may wait so); true when ready.
template <class Ready> bool waitUntil(Ready &&ready)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Standard error (the descriptor, whatever writes to it) goes to a file while an instance lives: the lines
// a last resort writes with write(2), past the message handler, are read back from there.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;
    // What was written so far, line by line (no empty last line).
    QStringList lines() const;

private:
    int m_saved = -1;
    int m_file = -1;
};

// The stack size of the calling thread, as the system made it.
std::size_t ownStackBytes();

// While an instance lives, thread starts fail from the nth on (qmk::failThreadStartsForTests; 0: none).
struct FailedThreadStarts {
    explicit FailedThreadStarts(int nth);
    ~FailedThreadStarts();
    FailedThreadStarts(const FailedThreadStarts &) = delete;
    FailedThreadStarts &operator=(const FailedThreadStarts &) = delete;
};

// The one way tests find their data files: the shared measurement files beside the project (kept
// out of it). Empty when the file is absent; the test then skips (QSKIP), and the program's exit code
// makes ctest report it as skipped rather than passed.
QString sharedDataFile(const QString &name);

// The lines of a text file (split at every line break, so a final break gives a last empty line); empty
// when the file cannot be read.
QStringList textLines(const QString &path);

// A 16-bit greyscale TIFF as libtiff reads it, top row first; width -1 when it is not one.
struct Tiff16 {
    int width = -1;
    int height = -1;
    QVector<quint16> samples;
};
Tiff16 readTiff16(const QString &path);

// An 8-bit RGB TIFF read with libtiff as an RGB32 image; a null image when the file is not one.
QImage readRgbTiff(const QString &path);

// An image record made in memory, for stacks without files: width x height samples of pixel(x, y)
// (16-bit, rounded and clamped, or float), its energy in eV and exposure time in ms, and a file name
// that tells the energy. Null when the size is out of range.
std::unique_ptr<TiffData> makeImage(int width, int height, const std::function<double(int x, int y)> &pixel,
                                    double energy = 0, double exposureMs = 100, bool asFloat = false);

// Runs work in a child process whose files may grow to at most fileSizeLimit bytes, a write beyond it failing
// as on a full disk (SIGXFSZ is ignored there). Returns what work returned, or -1 when the child did not end
// normally. The child checks what it needs itself: test macros there do not reach this process.
int inChildWithFileSizeLimit(qint64 fileSizeLimit, const std::function<int()> &work);

// The file size limits every save is tried under: nothing, 4 KiB, 8 KiB and 20 KiB (to which
// failuresUnderFileSizeLimits adds one byte short of the largest file the save writes).
extern const QVector<qint64> kSaveSizeLimits;

// Runs save in a child process, first without a limit to learn which files of the current folder it
// writes and their sizes, then under each limit in turn. After each run every file the save writes must
// either hold its old bytes (or still be absent), with a "Can't write" line naming it, or, where it fits
// the limit, have its whole new size; no other file may change or appear. The folder is put back between
// runs. Returns what went wrong, empty when nothing did; sizes (unless null) gets the new files' sizes.
QStringList failuresUnderFileSizeLimits(const std::function<void()> &save,
                                        QMap<QString, qint64> *sizes = nullptr,
                                        const QVector<qint64> &limits = kSaveSizeLimits);

// The exit code of a test program whose test functions returned qExecResult: the skip code when all
// passed but a data file was absent, never the skip code for a failure.
int exitCode(int qExecResult);

} // namespace qmk::test

#define QMK_TEST_GUILESS_MAIN(TestObject)                                                                    \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        QCoreApplication app(argc, argv);                                                                    \
        registerMetaTypes();                                                                                 \
        TestObject tc;                                                                                       \
        return qmk::test::exitCode(QTest::qExec(&tc, argc, argv));                                           \
    }

#define QMK_TEST_MAIN(TestObject)                                                                            \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        QApplication app(argc, argv);                                                                        \
        registerMetaTypes();                                                                                 \
        TestObject tc;                                                                                       \
        return qmk::test::exitCode(QTest::qExec(&tc, argc, argv));                                           \
    }

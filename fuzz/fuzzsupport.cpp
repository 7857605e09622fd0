/*
 * Shared helpers of the fuzz targets. initApp builds one application on its first call (offscreen
 * unless a platform is already set), silences messages unless QMK_FUZZ_VERBOSE is nonzero, and
 * sets the program-wide values; later calls return at once, so the first call's widgets flag and
 * build hold for the whole process. Inputs are written into one temporary folder made on first
 * use.
 */
#include "fuzz/fuzzsupport.h"

#include "builds/build.h"
#include "core/colorcuts.h"
#include "images/tiffdata.h"
#include "mainwindow/metatypes.h"
#include "mainwindow/startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace qmk::fuzz {

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

QTemporaryDir &scratch()
{
    // Made on first call and kept until exit, when its destructor removes the folder.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qmk-fuzz-XXXXXX"));
    return dir;
}

} // namespace

void initApp(bool widgets, qmk::Build build)
{
    // Never deleted: widgets made once by a target outlive every input and the exit.
    static QCoreApplication *app = nullptr;
    if (app)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QCoreApplication keeps referring to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    if (widgets)
        app = new QApplication(argc, argv);
    else
        app = new QCoreApplication(argc, argv);
    if (qEnvironmentVariableIntValue("QMK_FUZZ_VERBOSE") == 0)
        qInstallMessageHandler(dropMessage);
    registerMetaTypes();
    qmk::setActiveBuild(build);
    initGlobals(build);
}

QString scratchDir()
{
    return scratch().path();
}

QString writeInput(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = QDir(scratch().path()).filePath(name);
    // Written in place: hard links made to the file keep pointing at it.
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

QList<QByteArray> inputParts(const uint8_t *data, size_t size, int count)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QByteArray separator = QByteArrayLiteral("\n%%%\n");
    QList<QByteArray> parts;
    int from = 0;
    for (int i = 0; i < count; ++i) {
        // Example with count 3 and input "x\n%%%\ny": part 0 is "x" and from becomes 6; no
        // separator follows, so part 1 ends at 7 ("y") and from becomes 12; part 2 gets max(12, 7)
        // = 12, which gives an empty part.
        int end = i + 1 < count ? input.indexOf(separator, from) : -1;
        if (end < 0)
            end = std::max(from, int(input.size()));
        parts.append(input.mid(from, end - from));
        from = end + separator.size();
    }
    return parts;
}

void deliverPostedEvents()
{
    QCoreApplication::processEvents();
    // Deferred deletions are not run by processEvents outside an event loop, so they are sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void readImageUnderEveryBuild(const uint8_t *data, size_t size)
{
    initApp();
    const QString path = writeInput(QStringLiteral("image"), data, size);
    for (const qmk::Build build : qmk::kAllBuilds) {
        ImageReadOptions options(build);
        options.badPixels.points = {QPoint(0, 0), QPoint(1, 2), QPoint(3, 1)};
        options.badPixels.use = true;
        options.defaultListInUse = true;
        TiffData image;
        // Builds whose reader refuses the file are skipped.
        if (!image.load(path, nullptr, options))
            continue;
        image.makeImage(ColorCuts());
        image.sumAround(image.width / 2, image.height / 2, 2, 2);
    }
}

} // namespace qmk::fuzz

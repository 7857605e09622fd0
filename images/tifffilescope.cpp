#include "images/tifffilescope.h"

#include "core/diagnostics.h"
#include "core/textfile.h"

#include <QDebug>
#include <QFile>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

thread_local const QString *t_fileName = nullptr;
thread_local QString *t_lastError = nullptr;
// The warnings of a collecting scope; null where they are said.
thread_local QStringList *t_warnings = nullptr;

QString formatted(const char *fmt, va_list ap)
{
    if (!fmt)
        return QString();
    va_list measure;
    va_copy(measure, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (n <= 0)
        return QString();
    std::vector<char> text(size_t(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    return QString::fromLocal8Bit(text.data(), n);
}

void report(const char *kind, bool error, const char *module, const char *fmt, va_list ap)
{
    const QString text = formatted(fmt, ap);
    if (error && t_lastError)
        *t_lastError = text;
    if (t_warnings) {
        if (!error)
            t_warnings->append(text);
        return;
    }
    QString line = QLatin1String(kind);
    if (module && *module)
        line += QLatin1Char(' ') + QString::fromLocal8Bit(module) + QLatin1Char(':');
    line += QLatin1Char(' ') + text;
    if (t_fileName) {
        // The name quoted and escaped as a debug stream shows a string.
        QString name;
        QDebug(&name) << *t_fileName;
        line += QLatin1Char(' ') + name.trimmed();
    }
    qmk::sayLine(QtInfoMsg, line);
}

void onError(thandle_t, const char *module, const char *fmt, va_list ap)
{
    report("libtiff error", true, module, fmt, ap);
}

void onWarning(thandle_t, const char *module, const char *fmt, va_list ap)
{
    report("libtiff warning", false, module, fmt, ap);
}

void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The plain handlers print to stderr; only the extended ones, which name the file, remain.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandlerExt(onError);
        TIFFSetWarningHandlerExt(onWarning);
    });
}

// libtiff's access to a ReadFile: reads that tell an error from the end of the file, and never a write or
// a mapping.
tmsize_t readFile(thandle_t h, void *buf, tmsize_t size)
{
    return tmsize_t(static_cast<ReadFile *>(h)->read(static_cast<char *>(buf), qint64(size)));
}

tmsize_t writeNothing(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t seekFile(thandle_t h, toff_t offset, int whence)
{
    auto *file = static_cast<ReadFile *>(h);
    const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->pos() : file->size();
    // The offset is signed, as the system's seek takes it; a position out of range fails as there.
    const auto delta = qint64(offset);
    if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) ||
        (delta > 0 && base > std::numeric_limits<qint64>::max() - delta) || base + delta < 0 ||
        !file->seek(base + delta))
        return toff_t(-1);
    return toff_t(base + delta);
}

int closeFile(thandle_t h)
{
    delete static_cast<ReadFile *>(h);
    return 0;
}

toff_t fileSize(thandle_t h)
{
    return toff_t(static_cast<ReadFile *>(h)->size());
}

int mapNothing(thandle_t, void **, toff_t *)
{
    return 0;
}

void unmapNothing(thandle_t, void *, toff_t) {}

QString failureOf(const ReadFile &file, const QString &fallback)
{
    if (file.error() == QFileDevice::ReadError)
        return file.errorString();
    return t_lastError && !t_lastError->isEmpty() ? *t_lastError : fallback;
}

} // namespace

TiffFileScope::TiffFileScope(const QString &fileName, Messages messages)
    : m_fileName(fileName), m_collect(messages == Messages::Collected), m_outerName(t_fileName),
      m_outerError(t_lastError), m_outerWarnings(t_warnings)
{
    installHandlers();
    t_fileName = &m_fileName;
    t_lastError = &m_lastError;
    t_warnings = m_collect ? &m_warnings : nullptr;
}

TiffFileScope::~TiffFileScope()
{
    t_fileName = m_outerName;
    t_lastError = m_outerError;
    t_warnings = m_outerWarnings;
}

TIFF *openRegularTiff(const QString &name, const char *mode, TIFFOpenOptions *options, QString *reason)
{
    auto file = std::make_unique<ReadFile>(name);
    if (!file->open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file->errorString();
        return nullptr;
    }
    if (t_lastError)
        t_lastError->clear();
    TIFF *tif =
        TIFFClientOpenExt(QFile::encodeName(name).constData(), mode, file.get(), readFile, writeNothing,
                          seekFile, closeFile, fileSize, mapNothing, unmapNothing, options);
    // A failed open leaves the file to its caller; one that succeeded, to TIFFClose.
    if (!tif) {
        if (reason)
            *reason = failureOf(*file, QStringLiteral("not a TIFF that libtiff reads"));
        return nullptr;
    }
    file.release();
    return tif;
}

ReadFile &tiffFile(TIFF *tif)
{
    return *static_cast<ReadFile *>(TIFFClientdata(tif));
}

QString tiffFailure(TIFF *tif, const QString &fallback)
{
    return failureOf(tiffFile(tif), fallback);
}

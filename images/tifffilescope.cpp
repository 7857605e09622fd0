#include "images/tifffilescope.h"

#include "core/textfile.h"

#include <QDebug>
#include <QFile>

#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

thread_local const QString *t_fileName = nullptr;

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

void report(const char *kind, const char *module, const char *fmt, va_list ap)
{
    QString line = QLatin1String(kind);
    if (module && *module)
        line += QLatin1Char(' ') + QString::fromLocal8Bit(module) + QLatin1Char(':');
    line += QLatin1Char(' ') + formatted(fmt, ap);
    QDebug d = qDebug().noquote();
    d << line;
    if (t_fileName)
        d.quote() << *t_fileName;
}

void onError(thandle_t, const char *module, const char *fmt, va_list ap)
{
    report("libtiff error", module, fmt, ap);
}

void onWarning(thandle_t, const char *module, const char *fmt, va_list ap)
{
    report("libtiff warning", module, fmt, ap);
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

} // namespace

TiffFileScope::TiffFileScope(const QString &fileName) : m_fileName(fileName), m_outer(t_fileName)
{
    installHandlers();
    t_fileName = &m_fileName;
}

TiffFileScope::~TiffFileScope()
{
    t_fileName = m_outer;
}

TIFF *openRegularTiff(const QString &name, const char *mode, TIFFOpenOptions *options, bool quiet)
{
    const int fd = openRegularFd(name, quiet);
    if (fd < 0)
        return nullptr;
    TIFF *tif = TIFFFdOpenExt(fd, QFile::encodeName(name).constData(), mode, options);
    // A failed open leaves the descriptor to its caller.
    if (!tif)
        ::close(fd);
    return tif;
}

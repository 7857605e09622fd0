#pragma once

#include <QString>
#include <QStringList>

#include <tiffio.h>

class ReadFile;

// Opens a TIFF the user named for reading through a ReadFile (core/textfile), so that libtiff never opens
// a FIFO or a device and a read error of the file is told from its end; null when the file was refused,
// could not be opened or libtiff could not read it, and then reason, when given, says why. The file is closed
// on every path: by TIFFClose once libtiff holds it.
TIFF *openRegularTiff(const QString &name, const char *mode, TIFFOpenOptions *options = nullptr,
                      QString *reason = nullptr);

// The file a TIFF of openRegularTiff reads.
ReadFile &tiffFile(TIFF *tif);

// Why a call on a TIFF of openRegularTiff failed: the read error of its file, else libtiff's last error in
// this thread's scope, else fallback.
QString tiffFailure(TIFF *tif, const QString &fallback);

// Names the file libtiff is working on in its warnings and errors. libtiff's own handlers print to
// stderr without saying which file a message is about; while a scope lives, every warning and error that
// libtiff raises in this thread is a note with the scope's file name, beside the caller's own line (outside
// any scope, without a name), and the scope keeps the last error's text for tiffFailure. The name is kept per
// thread: the I1 and I0 loaders read their files at the same time. A reader's scope collects instead: it
// says nothing, keeps the warnings for the reader's report and the last error for its refusal, so that a
// file gets one line however many messages libtiff had.
class TiffFileScope {
public:
    enum class Messages { Said, Collected };
    explicit TiffFileScope(const QString &fileName, Messages messages = Messages::Said);
    ~TiffFileScope();
    TiffFileScope(const TiffFileScope &) = delete;
    TiffFileScope &operator=(const TiffFileScope &) = delete;

    // The warnings collected so far ("module: text"), in the order libtiff gave them.
    const QStringList &warnings() const { return m_warnings; }

private:
    const QString m_fileName;
    const bool m_collect;
    QString m_lastError;
    QStringList m_warnings;
    const QString *m_outerName;
    QString *m_outerError;
    QStringList *m_outerWarnings;
};

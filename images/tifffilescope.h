#pragma once

#include <QString>

#include <tiffio.h>

// Opens a TIFF the user named for reading through openRegularFd (core/textfile), so that libtiff never
// opens a FIFO or a device; null when the file was refused (with its line unless quiet), could not be
// opened or libtiff could not read it. The descriptor is closed on every path: by TIFFClose once libtiff
// holds it.
TIFF *openRegularTiff(const QString &name, const char *mode, TIFFOpenOptions *options = nullptr,
                      bool quiet = false);

// Names the file libtiff is working on in its warnings and errors. libtiff's own handlers print to
// stderr without saying which file a message is about; while a scope lives, every warning and error that
// libtiff raises in this thread goes to the debug stream with the scope's file name (outside any scope,
// without a name). The name is kept per thread: the I1 and I0 loaders read their files at the same time.
class TiffFileScope {
public:
    explicit TiffFileScope(const QString &fileName);
    ~TiffFileScope();
    TiffFileScope(const TiffFileScope &) = delete;
    TiffFileScope &operator=(const TiffFileScope &) = delete;

private:
    const QString m_fileName;
    const QString *m_outer;
};

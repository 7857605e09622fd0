#pragma once

#include <QString>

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

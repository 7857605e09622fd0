#pragma once

#include "builds/thisbuild.h"
#include "images/loadedimage.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class ErrPoints;
struct ImageReadOptions;

// Reads a list of image files into TiffData records in its own thread and hands each record over as
// soon as it is read. Records are not coloured here: the receiver builds their display images in the
// GUI thread, so the loader never reads the colour bar the user may be dragging.
//
// Before a file is read, the samples its header announces must fit in the memory available less a
// reserve (qmk::availableMemory, qmk::kMemoryReserve), counting those of the files still being read; the
// first file that does not fit is refused with every later one of its request.
class LoadTiff : public QObject {
    Q_OBJECT
public:
    ~LoadTiff() override = default;

    std::atomic<bool> busy{false};

    // The request loop under the given read options (the bad-pixel copies of the request); also what an
    // earlier build's loader, whose slot has no bad-pixel argument, runs with no list.
    void loadFiles(const QStringList &files, bool ignoreLive, int skip, int cutFirst, int cutLast,
                   ErrPoints *errPs, const ImageReadOptions &options);

    // From any thread: the requests numbered up to upTo (1 for the first one this loader is sent) are
    // superseded. Their files still to be read are not read, images read but not yet sent are freed, and
    // nothing more of them is sent but their finishLoadFiles.
    void supersede(quint64 upTo);

signals:
    // One image read; the receiver takes it from data.
    void loaded(LoadedImage data, int fNo);
    void finishLoadFiles();

public slots:
#if QMK_HAS_FIVE_ARGUMENT_LOADS
    void loadTiffs(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast);
#else
    void loadTiffs(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast, ErrPoints *errPs);
#endif

private:
    struct Decoding;
    quint64 m_received = 0; // requests begun, in the order they were sent
    std::atomic<quint64> m_supersededUpTo{0};
    std::mutex m_currentLock;
    std::shared_ptr<Decoding> m_current; // the request being worked through
};

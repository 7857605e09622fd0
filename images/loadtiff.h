#pragma once

#include "builds/thisbuild.h"

#include <QObject>
#include <QStringList>

#include <atomic>

class ErrPoints;
class TiffData;
struct ImageReadOptions;

// Reads a list of image files into TiffData records in its own thread and hands each record over as
// soon as it is read. Records are not coloured here: the receiver builds their display images in the
// GUI thread, so the loader never reads the colour bar the user may be dragging.
class LoadTiff : public QObject {
    Q_OBJECT
public:
    ~LoadTiff() override = default;

    std::atomic<bool> busy{false};

    // The request loop under the given read options (the bad-pixel copies of the request); also what an
    // earlier build's loader, whose slot has no bad-pixel argument, runs with no list.
    void loadFiles(const QStringList &files, bool ignoreLive, int skip, int cutFirst, int cutLast,
                   ErrPoints *errPs, const ImageReadOptions &options);

signals:
    void loaded(TiffData *data, int fNo);
    void finishLoadFiles();

public slots:
#if QMK_HAS_FIVE_ARGUMENT_LOADS
    void loadTiffs(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast);
#else
    void loadTiffs(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast, ErrPoints *errPs);
#endif
};

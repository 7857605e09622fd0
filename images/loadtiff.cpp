#include "images/loadtiff.h"

#include "images/errpoints.h"
#include "images/tiffdata.h"

#include <algorithm>

#if QMK_HAS_FIVE_ARGUMENT_LOADS
void LoadTiff::loadTiffs(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast)
{
    // No bad-pixel list exists in this build: the readers correct nothing.
    loadFiles(files, ignoreLive, skip, cutFirst, cutLast, nullptr, ImageReadOptions(qmk::thisBuild()));
}
#else
void LoadTiff::loadTiffs(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast,
                         ErrPoints *errPs)
{
    // One copy of the lists per request: a list reloaded meanwhile cannot change images half way.
    loadFiles(files, ignoreLive, skip, cutFirst, cutLast, errPs,
              ImageReadOptions::snapshot(errPs, qmk::thisBuild()));
}
#endif

void LoadTiff::loadFiles(const QStringList &files, bool ignoreLive, int skip, int cutFirst, int cutLast,
                         ErrPoints *errPs, const ImageReadOptions &options)
{
    busy = true;
    // The caller clamps too; a step below 1 would never end.
    const qint64 step = std::max(skip, 1);
    const qint64 end = qint64(files.size()) - std::max(cutLast, 0);
    for (qint64 fNo = std::max(cutFirst, 0); fNo < end; fNo += step) {
        const QString &name = files.at(int(fNo));
        if (ignoreLive && name.contains(QLatin1String("Live")))
            continue;
        auto *data = new TiffData;
        if (data->load(name, errPs, options))
            emit loaded(data, int(fNo));
        else
            delete data;
    }
    busy = false;
    emit finishLoadFiles();
}

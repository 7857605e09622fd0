// Bad-pixel lists ("# Size w h", then "x y" lines), read as the configuration's ErrPoints key and the
// set-up window read them, then applied to an image as a load does.

#include "fuzz/fuzzsupport.h"

#include "images/errpoints.h"
#include "images/tiffdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::initApp();
    const QString path = qmk::fuzz::writeInput(QStringLiteral("errpoints"), data, size);
    ErrPoints list;
    if (!list.load(path, false))
        return 0;
    list.load(path, true);
    list.use = true;
    TiffData image;
    image.fill(16, 8, 1, [](int x, int y) { return x * 8 + y; });
    const ErrPointIndex index(list.points);
    QVector<ReadLine> notes;
    image.correctErrPoints(list, index, &notes);
    index.contains(1, 1);
    return 0;
}

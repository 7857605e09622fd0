// Energy-shift map files (".emp"), read by the main window's own loader as the calibration panel's Load
// Map asks it to: first with an image of 16 x 8 pixels in the window (a map of another size is refused
// before anything is allocated), then before any image is loaded, when the header's size becomes the image
// size and the map is allocated at that size. The second read is left out for a header announcing more
// than 2048 x 2048 pixels: larger maps are read the same way, only slower, and under the fuzzer's
// instrumentation a map of the largest accepted size takes some 40 s, most of it for values the file does
// not hold, so a run would spend itself on a few such inputs.

#include "fuzz/fuzzsupport.h"

#include "analysis/empheader.h"
#include "builds/thisbuild.h"
#include "mainwindow/body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qint64 kMostPixelsWithoutImage = qint64(2048) * 2048;
    qmk::fuzz::initApp(true, qmk::thisBuild());
    static Body *window = new Body;
    const QString path = qmk::fuzz::writeInput(QStringLiteral("map.emp"), data, size);
    EMPHeader header{};
    window->imgWidth = 16;
    window->imgHeight = 8;
    window->loadMap(path, window->eShiftMap, header);
    if (qint64(header.width) * header.height > kMostPixelsWithoutImage) {
        qmk::fuzz::deliverPostedEvents();
        return 0;
    }
    // No image: the sizes a window has before its first load.
    window->imgWidth = -1;
    window->imgHeight = -1;
    window->loadEMap(path);
    qmk::fuzz::deliverPostedEvents();
    return 0;
}

// Energy-shift map files (".emp"), read by the main window's own loader as the calibration panel's Load
// Map asks it to. The window holds an image of 16 x 8 pixels, so a map of another size is refused before
// anything is allocated: without an image a header of the largest accepted size (16384 x 16384) would ask
// for 2 GiB, beyond the fuzzer's memory limit, however short the file.

#include "fuzz/fuzzsupport.h"

#include "builds/thisbuild.h"
#include "mainwindow/body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::initApp(true, qmk::thisBuild());
    static Body *window = new Body;
    const QString path = qmk::fuzz::writeInput(QStringLiteral("map.emp"), data, size);
    window->imgWidth = 16;
    window->imgHeight = 8;
    window->loadEMap(path);
    return 0;
}

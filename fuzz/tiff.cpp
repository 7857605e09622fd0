// TIFF images (16-bit strips, either byte order, with the EXIF exposure time), read as the image loader reads
// them.

#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::readImageUnderEveryBuild(data, size);
    return 0;
}

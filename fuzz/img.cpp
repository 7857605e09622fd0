// IMG images (the binary header of either build's layout, 16- or 32-bit samples), read as the image loader
// reads them.

#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::readImageUnderEveryBuild(data, size);
    return 0;
}

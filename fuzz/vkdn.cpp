// VKDN text images (a header of ranges, then one sample a line), read as the image loader reads them.

#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::readImageUnderEveryBuild(data, size);
    return 0;
}

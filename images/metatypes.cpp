#include "images/metatypes.h"

#include "images/errpoints.h"
#include "images/tiffdata.h"

#include <QMetaType>

void registerImagesMetaTypes()
{
    qRegisterMetaType<TiffData *>("TiffData*");
    qRegisterMetaType<ErrPoints *>("ErrPoints*");
}

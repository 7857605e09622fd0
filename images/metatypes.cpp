/*
 * Registers the image record and bad-pixel list pointer types for queued signals.
 */
#include "images/metatypes.h"

#include "images/errpoints.h"
#include "images/loadedimage.h"

#include <QMetaType>

void registerImagesMetaTypes()
{
    qRegisterMetaType<LoadedImage>("LoadedImage");
    qRegisterMetaType<ErrPoints *>("ErrPoints*");
}

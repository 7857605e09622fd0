#include "mainwindow/metatypes.h"

#include "images/errpoints.h"
#include "images/tiffdata.h"

#include <QMetaType>

void registerMetaTypes()
{
    // Each cross-thread argument type is added here as its class lands.
    qRegisterMetaType<TiffData *>("TiffData*");
    qRegisterMetaType<ErrPoints *>("ErrPoints*");
}

#include "mainwindow/metatypes.h"

#include "batch/cmdline.h"
#include "images/errpoints.h"
#include "images/tiffdata.h"

#include <QMetaType>

void registerMetaTypes()
{
    // Each cross-thread argument type is added here as its class lands.
    qRegisterMetaType<CmdLine>("CmdLine");
    qRegisterMetaType<TiffData *>("TiffData*");
    qRegisterMetaType<ErrPoints *>("ErrPoints*");
}

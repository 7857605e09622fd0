#include "mainwindow/metatypes.h"

#include <QMetaType>

void registerMetaTypes()
{
    // Each cross-thread argument type is added here as its class lands.
}

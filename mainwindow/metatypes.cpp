#include "mainwindow/metatypes.h"

#include "analysis/analyzecond.h"

#include <QMetaType>

void registerMetaTypes()
{
    // Each cross-thread argument type is added here as its class lands.
    qRegisterMetaType<AnalyzeCond>("AnalyzeCond");
}

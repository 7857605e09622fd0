/*
 * Registers every layer's queued-signal types by calling its own registration: core, images,
 * batch, then analysis.
 */
#include "mainwindow/metatypes.h"

#include "analysis/metatypes.h"
#include "batch/metatypes.h"
#include "core/metatypes.h"
#include "images/metatypes.h"

void registerMetaTypes()
{
    registerCoreMetaTypes();
    registerImagesMetaTypes();
    registerBatchMetaTypes();
    registerAnalysisMetaTypes();
}

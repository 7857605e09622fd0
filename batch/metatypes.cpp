/*
 * Registers CmdLine by name so that queued signals can carry it between threads.
 */
#include "batch/metatypes.h"

#include "batch/cmdline.h"

#include <QMetaType>

void registerBatchMetaTypes()
{
    qRegisterMetaType<CmdLine>("CmdLine");
}

#include "core/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initQrcFiles()
{
    Q_INIT_RESOURCE(quillomark);
    Q_INIT_RESOURCE(translations);
}

void initResources()
{
    // A function-local static is initialised exactly once, also when loader threads race for it.
    static const bool done = (initQrcFiles(), true);
    Q_UNUSED(done);
}

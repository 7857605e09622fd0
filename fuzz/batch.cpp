// Batch scripts through the interpreter of one build (its keyword table, variables and loops), as the
// batch window hands a loaded file over: the text split at line breaks.

#include "fuzz/batchrun.h"
#include "fuzz/fuzzsupport.h"

#include "builds/thisbuild.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::initApp(false, qmk::thisBuild());
    const QString script = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QStringList lines = script.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    BatchDispatcher dispatcher;
    qmk::fuzz::runScript(dispatcher, [&] { dispatcher.doDispatchCmds(lines); });
    return 0;
}

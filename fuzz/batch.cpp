// Batch scripts through the interpreter of one build (its keyword table, variables and loops), as the
// batch window hands a loaded file over: the text split at line breaks. The command executor is a stand-in
// that reports each line done at once. A script may loop for ever, as a user's may: each input stops after
// a fixed number of lines sent.

#include "fuzz/fuzzsupport.h"

#include "batch/batchdispatcher.h"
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

    constexpr int kMaxSent = 2000;
    BatchDispatcher dispatcher;
    quint64 pending = 0;
    int sent = 0;
    QObject::connect(&dispatcher, &BatchDispatcher::execCmdSig, [&](const CmdLine &cmd, bool) {
        pending = cmd.seq;
        ++sent;
    });
    dispatcher.doDispatchCmds(lines);
    while (pending != 0 && sent < kMaxSent) {
        const quint64 seq = pending;
        pending = 0;
        dispatcher.finishBatchExec(seq);
    }
    dispatcher.batchStopSlot();
    return 0;
}

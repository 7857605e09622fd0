#pragma once

#include "batch/batchdispatcher.h"

#include <QObject>

// Runs a script through a build's interpreter (its keyword table, variables and loops) with a stand-in
// command executor that reports each line done at once. A script may loop for ever, as a user's may: the
// run stops after a fixed number of lines sent. Header only: the interpreter is compiled per build, and
// each target links its build's.
namespace qmk::fuzz {

// start hands the script to the dispatcher, directly or through the batch window's signals.
template <typename Start> void runScript(BatchDispatcher &dispatcher, Start start)
{
    constexpr int kMaxSent = 2000;
    quint64 pending = 0;
    int sent = 0;
    const QMetaObject::Connection executor =
        QObject::connect(&dispatcher, &BatchDispatcher::execCmdSig, [&](const CmdLine &cmd, bool) {
            pending = cmd.seq;
            ++sent;
        });
    start();
    while (pending != 0 && sent < kMaxSent) {
        const quint64 seq = pending;
        pending = 0;
        dispatcher.finishBatchExec(seq);
    }
    dispatcher.batchStopSlot();
    QObject::disconnect(executor);
}

} // namespace qmk::fuzz

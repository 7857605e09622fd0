#include "mainwindow/body.h"

#include "batch/batchctrl.h"
#include "batch/batchkeywords.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"

// The batch command executor and the configuration's start-up lines.

void Body::execCmdSlot(CmdLine cmd, bool inRem)
{
    lastBatchSeq = cmd.seq;
    if (!inRem && batchCommand(cmd, qmk::thisBuild()) == BatchCommand::Quit) {
        // Never reported done: the program closes.
        emit finishing();
        return;
    }
    if (!inRem)
        notBuiltYet("execCmdSlot");
    // Every other line is answered at once, so a script never waits for a command that is not there.
    emit finishBatchExec(cmd.seq);
}

void Body::execStartupBatch()
{
    // The rests of the "batch" entries in any letter case, in the order they were read; also when there
    // are none, as the interpreter expects a script.
    batchCtrl->dispatchCmds(GlobalCfg.valuesOf(QStringLiteral("BATCH")));
}

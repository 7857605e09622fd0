#pragma once

#include "batch/cmdline.h"
#include "builds/build.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

// One ":for" loop of a running script.
struct ForLoop {
    QString name;
    int line = 0; // index of the ":for" line (the last one when it was continued)
    QString placeholder;
    QString start;
    QString end;
    QString step;
    QString current;

    int next(int atIndex);
    QString counterText(qint64 value) const;
};

// Runs a batch script one line at a time on its own thread. Each interpreted line goes to the command
// executor with execCmdSig; the next line is read only when finishBatchExec reports that line done.
//
// Every sent line carries a sequence number in CmdLine::seq, and the executor answers with it: a report
// that does not answer the line in flight (a line of a script that was stopped or replaced meanwhile) is
// ignored, so exactly one line is ever with the executor.
//
// Scripts are numbered 1, 2, ... in the order doDispatchCmds and queueCmds receive them; scriptEnded tells
// when each is over, so that the sender, which counts the scripts it hands over in the same order, can tell
// which one ended.
class BatchDispatcher : public QObject {
    Q_OBJECT
public:
    BatchDispatcher();

signals:
    void execNextLineSig();
    void execCmdSig(CmdLine cmd, bool inRem);
    void Log(QString Log);
    // The script numbered `script` is over: its last line is done, it halted at ":end", Stop or a new
    // script ended it, or it was dropped from the queue before it ran. Once for each script, in order.
    void scriptEnded(quint64 script);

public slots:
    // Starts a script; one in hand is dropped, with the scripts queued behind it.
    void doDispatchCmds(QStringList cmdList);
    // Starts a script once the one in hand has ended (after its last line or at ":end"), at once when
    // none runs.
    void queueCmds(QStringList cmdList);
    void batchStopSlot();
    void finishBatchExec(quint64 seq);
    void execNextLineSlot();

private:
    struct Script {
        quint64 number = 0;
        QStringList lines;
    };
    void startScript(const Script &script);
    bool scriptOver() const;
    // Says that the script in hand is over, once.
    void endScript();
    // Ends the script in hand and every one queued behind it.
    void endAll();
    // Starts the next queued script, if any.
    void startQueued();
    int nextLoop(int atIndex, const QString &name, ForLoop &out);
    void substituteVars(CmdLine &cmd);
    void send(CmdLine cmd, bool inRemark);

    bool running = false;
    bool halted = false; // stopped at ":end"
    bool inRem = false;
    QStringList lines;
    int index = 0;
#if QMK_HAS_BATCH_VARIABLES
    Cfg vars;
#endif
    QVector<ForLoop> loops;
    QVector<Script> queued;
    quint64 received = 0; // scripts received so far
    quint64 current = 0;  // the number of the script in hand; 0 once it is over

    qmk::Build build;
    quint64 lastSeq = 0;
    quint64 inFlight = 0; // sequence number of the line with the executor, 0 when none
};

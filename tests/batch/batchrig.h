#pragma once

#include "batch/batchdispatcher.h"
#include "batch/cmdline.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QVector>

// A batch interpreter on a real thread with a fake command executor on the test's thread. The executor
// records every line and reports it done through a queued call, except lines whose command word is in
// `held`: those stand for background work (a load, a scan) and are reported by release().
class BatchRig {
public:
    struct Sent {
        CmdLine cmd;
        bool inRem;
    };

    BatchRig() : dispatcher(new BatchDispatcher)
    {
        dispatcher->moveToThread(&thread);
        QObject::connect(dispatcher, &BatchDispatcher::execCmdSig, &context,
                         [this](CmdLine cmd, bool inRem) { execute(cmd, inRem); });
        QObject::connect(dispatcher, &BatchDispatcher::Log, &context, [this](QString text) { log += text; });
        thread.start();
    }

    ~BatchRig()
    {
        thread.quit();
        thread.wait();
        delete dispatcher;
    }

    void run(const QStringList &script)
    {
        QMetaObject::invokeMethod(
            dispatcher, [d = dispatcher, script] { d->doDispatchCmds(script); }, Qt::QueuedConnection);
    }

    void queue(const QStringList &script)
    {
        QMetaObject::invokeMethod(
            dispatcher, [d = dispatcher, script] { d->queueCmds(script); }, Qt::QueuedConnection);
    }

    void stop()
    {
        QMetaObject::invokeMethod(dispatcher, &BatchDispatcher::batchStopSlot, Qt::QueuedConnection);
    }

    void report(quint64 seq)
    {
        QMetaObject::invokeMethod(
            dispatcher, [d = dispatcher, seq] { d->finishBatchExec(seq); }, Qt::QueuedConnection);
    }

    // Reports the held line with this sequence number (all held lines when 0).
    void release(quint64 seq = 0)
    {
        for (int i = heldSeqs.size() - 1; i >= 0; --i) {
            if (seq == 0 || heldSeqs.at(i) == seq) {
                report(heldSeqs.at(i));
                heldSeqs.remove(i);
            }
        }
    }

    // Lets both threads work until nothing moves any more (or maxSent lines have been sent).
    void settle(int maxSent = 100000)
    {
        for (int quiet = 0; quiet < 2 && sent.size() < maxSent;) {
            const int before = sent.size() + log.size();
            QMetaObject::invokeMethod(
                dispatcher, [] {}, Qt::BlockingQueuedConnection);
            QCoreApplication::processEvents();
            quiet = sent.size() + log.size() == before ? quiet + 1 : 0;
        }
    }

    // The first argument of every sent line whose command word is `command`.
    QStringList firstArgsOf(const QString &command) const
    {
        QStringList out;
        for (const Sent &s : sent) {
            if (!s.inRem && s.cmd.command == command)
                out.append(s.cmd.arg(0));
        }
        return out;
    }

    QStringList commands() const
    {
        QStringList out;
        for (const Sent &s : sent)
            out.append(s.cmd.command);
        return out;
    }

    BatchDispatcher *dispatcher;
    QThread thread;
    QObject context;
    QVector<Sent> sent;
    QString log;
    QSet<QString> held;
    QVector<quint64> heldSeqs;

private:
    void execute(const CmdLine &cmd, bool inRem)
    {
        sent.append(Sent{cmd, inRem});
        if (!inRem && held.contains(cmd.command))
            heldSeqs.append(cmd.seq);
        else
            report(cmd.seq);
    }
};

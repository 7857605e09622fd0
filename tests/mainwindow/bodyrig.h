#pragma once

#include "batch/cmdline.h"
#include "builds/thisbuild.h"
#include "core/cfg.h"
#include "mainwindow/body.h"
#include "mainwindow/startup.h"

#include <QFile>
#include <QObject>
#include <QTest>

#include <memory>

// A main window built headless for a test, as start-up builds it: the program-wide values at their
// defaults and a configuration store that holds only the given configuration text (none: no file is
// read). Runs in the test's temporary directory.
class BodyRig {
public:
    // With build false the window is built by build(), after the test has changed a start-up value.
    explicit BodyRig(const QString &configText = QString(), bool buildNow = true)
    {
        initGlobals(qmk::thisBuild());
        GlobalCfg = Cfg();
        if (!configText.isNull()) {
            QFile f(QStringLiteral("rig.cfg"));
            if (f.open(QIODevice::WriteOnly | QIODevice::Text))
                f.write(configText.toUtf8());
            f.close();
            GlobalCfg.readFile(QStringLiteral("rig.cfg"), qmk::thisBuild());
        }
        if (buildNow)
            build();
    }

    void build() { window = std::make_unique<Body>(); }

    Body &body() { return *window; }

    std::unique_ptr<Body> window;
};

// A script line as the interpreter hands it over.
inline CmdLine scriptLine(const QString &text)
{
    CmdLine cmd;
    cmd.line = text;
    cmd.parse(text);
    return cmd;
}

// Hands one line to the executor, as the interpreter does, and runs the event loop until the line is
// reported done with its own sequence number. False when no such report came within timeoutMs.
inline bool runLine(Body &body, const QString &text, bool inRem = false, int timeoutMs = 30000)
{
    static quint64 lastSeq = quint64(1) << 40; // far from the interpreter's own numbers
    CmdLine cmd = scriptLine(text);
    cmd.seq = ++lastSeq;
    bool done = false;
    const QMetaObject::Connection c =
        QObject::connect(&body, &Body::finishBatchExec, [&done, &cmd](quint64 seq) {
            if (seq == cmd.seq)
                done = true;
        });
    body.execCmdSlot(cmd, inRem);
    const bool answered = QTest::qWaitFor([&done] { return done; }, timeoutMs);
    QObject::disconnect(c);
    return answered;
}

#pragma once

#include "batch/cmdline.h"
#include "builds/thisbuild.h"
#include "core/ondemand.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

class BatchDispatcher;
class Ui_BatchCtrl;

// The batch window: edits, loads, saves and runs scripts and shows the interpreter's progress log.
class BatchCtrl : public QMainWindow {
    Q_OBJECT
public:
    explicit BatchCtrl(QWidget *parent = nullptr);
    ~BatchCtrl() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_BatchCtrl> ui;

    void connectDispatcher(BatchDispatcher *d);
    // The number of the script last handed to the interpreter: 1, 2, ... in the order they were handed
    // over (Exec., the configuration's lines, "-x"); 0 before the first. scriptEnded names it when it is
    // over.
    quint64 lastScript() const { return sentScripts; }
    // Whether a script handed to the interpreter is not over yet.
    bool scriptRunning() const { return endedScripts < sentScripts; }
#if QMK_HAS_STARTUP_BATCH
    // Runs the configuration's "batch" lines.
    void dispatchCmds(const QStringList &list);
#endif

signals:
    void doDispatchCmds(QStringList cmdLines);
    void doQueueCmds(QStringList cmdLines);
    // The interpreter has ended the script numbered `script` (lastScript): its last line is done, it halted
    // at ":end", or Stop or a new script ended it.
    void scriptEnded(quint64 script);

public slots:
    void execCmdsSlot();
    // Runs the editor's script after the script in hand has ended.
    void queueCmdsSlot();
    void execBatchSlot();
    void clear();
    void clearLog();
    void save(const QString &fname);
    void load(const QString &fname);
    // False, with the script left as it was, when the file cannot be read whole (its line says why).
    bool setBatchFile(const QString &fname);
    void Log(const QString &LogMsg);
    void showCmdErr(const CmdLine &cmd);

private:
    void setupButtons();
    // An error or refusal: a line of the log, and the same text on the debug stream as an error line.
    void logError(const QString &line);
    // The dialog of Save or of Load.
    std::unique_ptr<QFileDialog> makeFileDialog(bool saving);
    // The editor's script, line by line.
    QStringList editorLines();
    // Counts a script about to be handed over.
    void handingOver(const QStringList &lines);

    BatchDispatcher *dispatcher = nullptr;
    QStringList cmdLines;
    quint64 sentScripts = 0;
    quint64 endedScripts = 0; // every script up to this number is over
    OnDemand<QFileDialog> saveDialog{[this] { return makeFileDialog(true); }};
    OnDemand<QFileDialog> loadDialog{[this] { return makeFileDialog(false); }};
};

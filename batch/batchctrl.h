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
#if QMK_HAS_STARTUP_BATCH
    // Runs the configuration's "batch" lines.
    void dispatchCmds(const QStringList &list);
#endif

signals:
    void doDispatchCmds(QStringList cmdLines);
    void doQueueCmds(QStringList cmdLines);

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

    BatchDispatcher *dispatcher = nullptr;
    QStringList cmdLines;
    OnDemand<QFileDialog> saveDialog{[this] { return makeFileDialog(true); }};
    OnDemand<QFileDialog> loadDialog{[this] { return makeFileDialog(false); }};
};

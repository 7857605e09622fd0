#include "batch/batchctrl.h"

#include "batch/batchdispatcher.h"
#include "core/checkedfile.h"
#include "core/diagnostics.h"
#include "core/filenames.h"
#include "core/globals.h"
#include "core/textfile.h"
#include "ui_BatchCtrl.h"

#include <QFileDialog>
#include <QTextCursor>
#include <QTextStream>

#include <algorithm>

namespace {

std::unique_ptr<QFileDialog> newBatchFileDialog(QFileDialog::AcceptMode mode)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), BatchRoot);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({BatchCtrl::tr("Batch File (*.bat)"), BatchCtrl::tr("Any Files (* *.*)")});
    dialog->setAcceptMode(mode);
    return dialog;
}

} // namespace

BatchCtrl::BatchCtrl(QWidget *parent) : QMainWindow(parent), ui(std::make_unique<Ui_BatchCtrl>())
{
    ui->setupUi(this);
    dispatcher = nullptr;
    setupButtons();
    connect(ui->Exec, &QPushButton::clicked, this, &BatchCtrl::execCmdsSlot);
    // The keys go to the script when the window first comes up, not to the tab bar (first in the focus
    // chain), which would lose typed text and switch tabs on the arrow keys.
    ui->BatchCmds->setFocus();
}

BatchCtrl::~BatchCtrl() = default;

void BatchCtrl::setupButtons()
{
    connect(ui->Clear, &QPushButton::clicked, this, &BatchCtrl::clear);
    connect(ui->ClearLog, &QPushButton::clicked, this, &BatchCtrl::clearLog);
    connect(ui->Save, &QPushButton::clicked, this, [this] { saveDialog.show(); });
    connect(ui->Load, &QPushButton::clicked, this, [this] { loadDialog.show(); });
}

std::unique_ptr<QFileDialog> BatchCtrl::makeFileDialog(bool saving)
{
    auto d = newBatchFileDialog(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    connect(d.get(), &QFileDialog::fileSelected, this, saving ? &BatchCtrl::save : &BatchCtrl::load);
    return d;
}

void BatchCtrl::connectDispatcher(BatchDispatcher *d)
{
    dispatcher = d;
    connect(ui->Stop, &QPushButton::clicked, d, &BatchDispatcher::batchStopSlot);
    connect(this, &BatchCtrl::doDispatchCmds, d, &BatchDispatcher::doDispatchCmds);
    connect(this, &BatchCtrl::doQueueCmds, d, &BatchDispatcher::queueCmds);
    connect(d, &BatchDispatcher::Log, this, &BatchCtrl::Log);
    connect(d, &BatchDispatcher::scriptEnded, this, [this](quint64 script) {
        endedScripts = std::max(endedScripts, script);
        emit scriptEnded(script);
    });
}

void BatchCtrl::handingOver(const QStringList &lines)
{
    ++sentScripts;
    // A script of no lines (the configuration's, when it has none) has nothing to run: it is over at once
    // unless another one runs before it.
    if (lines.isEmpty() && endedScripts + 1 == sentScripts)
        endedScripts = sentScripts;
}

#if QMK_HAS_STARTUP_BATCH
void BatchCtrl::dispatchCmds(const QStringList &list)
{
    handingOver(list);
    emit doDispatchCmds(list);
}
#endif

QStringList BatchCtrl::editorLines()
{
    cmdLines = ui->BatchCmds->toPlainText().split(QLatin1Char('\n'));
    return cmdLines;
}

void BatchCtrl::execCmdsSlot()
{
    const QStringList lines = editorLines();
    handingOver(lines);
    emit doDispatchCmds(lines);
}

void BatchCtrl::queueCmdsSlot()
{
    const QStringList lines = editorLines();
    handingOver(lines);
    emit doQueueCmds(lines);
}

void BatchCtrl::execBatchSlot()
{
    execCmdsSlot();
}

void BatchCtrl::clear()
{
    ui->BatchCmds->clear();
}

void BatchCtrl::clearLog()
{
    ui->BatchLogs->clear();
}

void BatchCtrl::save(const QString &fname)
{
    const QString text = ui->BatchCmds->toPlainText();
    // The write says its one line, with the file and the reason; the log shows the failure in the window.
    if (!writeTextFile(fname, "Can't open", [&text](QTextStream &out) { out << text; }))
        Log(tr("Can't save batch file : %1").arg(fname) + QLatin1Char('\n'));
}

void BatchCtrl::load(const QString &fname)
{
    setBatchFile(fname);
}

bool BatchCtrl::setBatchFile(const QString &fname)
{
    ReadFile f(fname);
    if (!f.open("Can't open", QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QString script;
    QTextStream in(&f);
    TextLineReader reader(in);
    QString line;
    qmk::UndecodedLines undecoded;
    while (reader.readLine(line)) {
        undecoded.check(line);
        script += line;
        script += QLatin1Char('\n');
    }
    // A refused file leaves the script as it was: no line of a cut file may run.
    if (reader.refused()) {
        qCWarning(lcQmk) << "Batch file refused :" << fname << reader.reason();
        return false;
    }
    undecoded.say(QStringLiteral("Batch file"), fname);
    ui->BatchCmds->clear();
    ui->BatchCmds->insertPlainText(script);
    return true;
}

void BatchCtrl::Log(const QString &LogMsg)
{
    ui->BatchLogs->insertPlainText(LogMsg);
    ui->BatchLogs->moveCursor(QTextCursor::End);
}

void BatchCtrl::logError(const QString &line)
{
    // Without a screen nobody reads the log: standard error must show the same.
    qCWarning(lcQmk).noquote() << line;
    Log(line + QLatin1Char('\n'));
}

void BatchCtrl::showCmdErr(const CmdLine &cmd)
{
    logError(QStringLiteral("Err: %1").arg(cmd.text));
}

/*
 * Tests the batch window as a user and the start-up code would drive it. Exec and the queue slot
 * emit the editor's lines as one list; Load and Save read and write script files, and report each
 * refusal to the error count, the debug stream or the log pane. The log pane writes at the user's
 * cursor. The last two tests connect the window to a BatchRig, whose dispatcher thread reads the
 * script while the rig records each line that reaches the executor. Lines travel by queued calls,
 * so each click must be followed by rig.settle() before anything is checked.
 */
#include "batch/batchctrl.h"
#include "batchrig.h"
#include "core/diagnostics.h"
#include "core/filenames.h"
#include "core/globals.h"
#include "tests/support/testsupport.h"
#include "ui_BatchCtrl.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextCursor>

class TestBatchCtrl : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void exec_data();
    void exec();
    void loadAndSave();
    void loadRefused_data();
    void loadRefused();
    void saveFailureIsLogged();
    void bytesThatAreNotUtf8();
    void logAtCursor();
    void showCmdErr();
    void clearButtons();
    void fileDialogs();
    void runWithInterpreter();
    void stopButton();

private:
    // BatchCmds holds the script the user edits, and BatchLogs the text the window logs; both
    // helpers need access to the form's ui.
    static QPlainTextEdit *editor(BatchCtrl &w) { return w.ui->BatchCmds; }
    static QPlainTextEdit *logView(BatchCtrl &w) { return w.ui->BatchLogs; }
    static QByteArray readAll(const QString &name)
    {
        QFile f(name);
        // Returns the marker "<missing>" when the file cannot be opened, so a comparison fails
        // with a readable value rather than against empty bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

void TestBatchCtrl::exec_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // Splitting on line breaks gives one more line than there are breaks: an empty editor sends
    // one empty line, and "a\n\nb\n" with three breaks sends four lines.
    QTest::newRow("empty editor") << "" << QStringList{""};
    QTest::newRow("two lines") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("final line break") << "a\n\nb\n" << QStringList{"a", "", "b", ""};
}

void TestBatchCtrl::exec()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);

    BatchCtrl w;
    QSignalSpy spy(&w, &BatchCtrl::doDispatchCmds);
    editor(w)->setPlainText(text);
    w.ui->Exec->click();
    // The button click and the direct slot call each emit doDispatchCmds, so the first two
    // emissions carry the same lines.
    w.execBatchSlot();
#if QMK_HAS_STARTUP_BATCH
    w.dispatchCmds({"x"});
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.at(2).at(0).toStringList(), QStringList{"x"});
#else
    QCOMPARE(spy.size(), 2);
#endif
    QCOMPARE(spy.at(0).at(0).toStringList(), lines);
    QCOMPARE(spy.at(1).at(0).toStringList(), lines);
    // The start-up run ("-x") queues the same lines behind the script in hand.
    QSignalSpy queued(&w, &BatchCtrl::doQueueCmds);
    w.queueCmdsSlot();
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued.at(0).at(0).toStringList(), lines);
}

void TestBatchCtrl::loadAndSave()
{
    {
        QFile f("in.bat");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("save_image a\n:for i #i 1 2\nzoom_in");
    }
    BatchCtrl w;
    editor(w)->setPlainText("old text");
    // Loading replaces the old editor text rather than appending to it.
    w.load("in.bat");
    // The last line gets its line break, so running it also sends one last empty line.
    QCOMPARE(editor(w)->toPlainText(), QStringLiteral("save_image a\n:for i #i 1 2\nzoom_in\n"));
    QSignalSpy spy(&w, &BatchCtrl::doDispatchCmds);
    w.execCmdsSlot();
    QCOMPARE(spy.first().first().toStringList(),
             (QStringList{"save_image a", ":for i #i 1 2", "zoom_in", ""}));

    // Saving writes exactly the editor text, adds no extension and replaces an existing file.
    editor(w)->setPlainText("line 1\nline 2");
    w.save("out");
    QCOMPARE(readAll("out"), QByteArray("line 1\nline 2"));
    editor(w)->setPlainText("x");
    w.save("out");
    QCOMPARE(readAll("out"), QByteArray("x"));
    QVERIFY(!QFile::exists("out.bat"));
    QVERIFY(logView(w)->toPlainText().isEmpty());
}

void TestBatchCtrl::loadRefused_data()
{
    QTest::addColumn<QString>("name");
    // With an empty reason, the message only has to hold the name, and the check below makes sure
    // some reason text follows it.
    QTest::addColumn<QString>("reason"); // empty: whatever the reader gives
    QTest::newRow("missing") << "missing.bat"
                             << "No such file or directory";
    QTest::newRow("folder") << "."
                            << "";
}

// "-b" and the window's Load say which file they could not open and why, and keep the script.
void TestBatchCtrl::loadRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    BatchCtrl w;
    editor(w)->setPlainText("kept");
    qmk::test::DebugCapture cap;
    const int errorsBefore = qmk::errorLineCount();
    QVERIFY(!w.setBatchFile(name));
    w.load(name);
    // setBatchFile and load each count one error line for the same refusal.
    QCOMPARE(qmk::errorLineCount() - errorsBefore, 2);
    QCOMPARE(editor(w)->toPlainText(), QStringLiteral("kept"));
    const QString said = QStringLiteral("Can't open \"%1\" \"%2").arg(name, reason);
    const QStringList lines = cap.lines().filter(said);
    QVERIFY2(lines.size() == 2, qPrintable(cap.lines().join('\n')));
    // For the "folder" row, this makes sure the quoted reason is not empty.
    QVERIFY2(!lines.first().endsWith("\"\""), qPrintable(lines.first()));
}

void TestBatchCtrl::saveFailureIsLogged()
{
    BatchCtrl w;
    editor(w)->setPlainText("x");
    {
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        // The directory does not exist, so the file cannot be opened for writing.
        w.save("no/such/dir/a.bat");
        // One failed write, one line: the file's refusal, with its name and the reason; the window's log
        // shows the failure too.
        QCOMPARE(qmk::errorLineCount() - errorsBefore, 1);
        QCOMPARE(logView(w)->toPlainText(), QStringLiteral("Can't save batch file : no/such/dir/a.bat\n"));
        QCOMPARE(cap.lines().size(), 1);
        QVERIFY2(cap.lines().first().startsWith("Can't open \"no/such/dir/a.bat\""),
                 qPrintable(cap.lines().join('\n')));
    }

    // Some 100 kB of script over an earlier file, on a disk that takes only part of it: the earlier file
    // stays whole and is named.
    QString script;
    // Each line is 11 characters of command, 8 zero-padded digits and a line break, so 5000 lines
    // make 100000 bytes.
    for (int i = 0; i < 5000; ++i)
        script += QStringLiteral("seek_image %1\n").arg(i, 8, 10, QLatin1Char('0'));
    editor(w)->setPlainText(script);
    QFile old("a.bat");
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("zoom_in\n") == 8);
    old.close();
    QMap<QString, qint64> sizes;
    const QStringList failures = qmk::test::failuresUnderFileSizeLimits([&] { w.save("a.bat"); }, &sizes);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    // The size recorded for a.bat must be over 90000, most of the 100000-byte script.
    QVERIFY(sizes.value("a.bat") > 90000);
}

// A script with bytes that are not UTF-8 (saved in Latin-1, say) is taken byte for byte, said once in a note
// that names its first such line, and saved back as it was.
void TestBatchCtrl::bytesThatAreNotUtf8()
{
    qmk::installFileNameCodec();
    const QByteArray script("zoom_in\nload_I1_files NEW M\xfcller_8900.tif\n# caf\xe9 cr\xe8me\n");
    QFile f("latin1.bat");
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(script) == script.size());
    f.close();
    BatchCtrl w;
    qmk::test::DebugCapture cap;
    const int errorsBefore = qmk::errorLineCount();
    QVERIFY(w.setBatchFile("latin1.bat"));
    // Bytes that are not UTF-8 give a note on the debug stream but no error line.
    QCOMPARE(qmk::errorLineCount(), errorsBefore);
    QCOMPARE(cap.lines(),
             QStringList{"Batch file \"latin1.bat\" line 2 holds bytes that are not UTF-8, kept as "
                         "they are (and 1 more line)"});
    w.save("again.bat");
    QCOMPARE(readAll("again.bat"), script);
}

void TestBatchCtrl::logAtCursor()
{
    BatchCtrl w;
    QPlainTextEdit *log = logView(w);
    QVERIFY(!log->isReadOnly());
    // Log adds no line break of its own: "echo x" and "two\n" join into one line.
    w.Log("one\n");
    w.Log("echo x");
    w.Log("two\n");
    QCOMPARE(log->toPlainText(), QStringLiteral("one\necho xtwo\n"));

    // Text typed by the user, and a cursor placed inside the log, take the next log text there.
    QTextCursor c = log->textCursor();
    // Position 3 falls right after "one", before the first line break.
    c.setPosition(3);
    log->setTextCursor(c);
    w.Log("[in]");
    QCOMPARE(log->toPlainText(), QStringLiteral("one[in]\necho xtwo\n"));
    // After inserting, the cursor is moved to the end, so later log text goes at the end until the
    // user moves it again.
    QCOMPARE(log->textCursor().position(), log->toPlainText().size());
}

void TestBatchCtrl::showCmdErr()
{
    BatchCtrl w;
    CmdLine cmd;
    cmd.parse("foo bar # note");
    qmk::test::DebugCapture cap;
    const int errorsBefore = qmk::errorLineCount();
    w.showCmdErr(cmd);
    QCOMPARE(qmk::errorLineCount() - errorsBefore, 1);
    // Everything from "#" on is dropped, but the blank before it stays, giving "foo bar ".
    QCOMPARE(logView(w)->toPlainText(), QStringLiteral("Err: foo bar \n"));
    // A run without a screen sees it on standard error.
    QCOMPARE(cap.lines(), QStringList{"Err: foo bar "});
}

void TestBatchCtrl::clearButtons()
{
    BatchCtrl w;
    editor(w)->setPlainText("script");
    w.Log("log");
    w.ui->ClearLog->click();
    QCOMPARE(logView(w)->toPlainText(), QString());
    QCOMPARE(editor(w)->toPlainText(), QStringLiteral("script"));
    w.ui->Clear->click();
    QCOMPARE(editor(w)->toPlainText(), QString());
}

void TestBatchCtrl::fileDialogs()
{
    // BatchRoot is set before the window is built, and both dialogs must open in that folder.
    BatchRoot = tempPath();
    BatchCtrl w;
    // Made when first opened.
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QFileDialog *>(top));
    w.ui->Save->click();
    w.ui->Load->click();
    QFileDialog *saveDialog = nullptr;
    QFileDialog *loadDialog = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QFileDialog *>(top))
            (d->acceptMode() == QFileDialog::AcceptSave ? saveDialog : loadDialog) = d;
    }
    QVERIFY(saveDialog && loadDialog);
    for (QFileDialog *d : {saveDialog, loadDialog}) {
        QCOMPARE(d->directory().absolutePath(), QDir(tempPath()).absolutePath());
        QCOMPARE(d->fileMode(), QFileDialog::AnyFile);
        QCOMPARE(d->nameFilters(), (QStringList{"Batch File (*.bat)", "Any Files (* *.*)"}));
    }
    editor(w)->setPlainText("zoom_in");
    // Emitting fileSelected stands in for the user picking a file, with no dialog shown.
    emit saveDialog->fileSelected("chosen.bat");
    QCOMPARE(readAll("chosen.bat"), QByteArray("zoom_in"));
    editor(w)->clear();
    emit loadDialog->fileSelected("chosen.bat");
    // Loading adds a line break after the last line, as in loadAndSave.
    QCOMPARE(editor(w)->toPlainText(), QStringLiteral("zoom_in\n"));
}

void TestBatchCtrl::runWithInterpreter()
{
    BatchCtrl w;
    BatchRig rig;
    w.connectDispatcher(rig.dispatcher);
    // unknown_cmd is still sent to the executor, though the expected log has no line for it. The
    // final "next i" still shows #i = 2, since the counter stays at its last value.
    editor(w)->setPlainText(":for i #i 1 2\nsave_image a#i\n:next i\nunknown_cmd x");
    w.ui->Exec->click();
    rig.settle();
    QCOMPARE(logView(w)->toPlainText(), QStringLiteral("for i : #i = 1\nsave_image : a1\nnext i : #i = 2\n"
                                                       "save_image : a2\nnext i : #i = 2\n"));
    QCOMPARE(rig.sent.last().cmd.command, QStringLiteral("unknown_cmd"));
}

void TestBatchCtrl::stopButton()
{
    BatchCtrl w;
    BatchRig rig;
    // load_I0_files is held, so the script waits at its first line until release() reports it
    // done.
    rig.held = {"load_I0_files"};
    w.connectDispatcher(rig.dispatcher);
    editor(w)->setPlainText("load_I0_files NEW a.tif\nsave_image a");
    w.ui->Exec->click();
    rig.settle();
    QCOMPARE(rig.commands(), QStringList{"load_I0_files"});
    // Stop comes while the load is still held; its later report must not send save_image.
    w.ui->Stop->click();
    rig.release();
    rig.settle();
    QCOMPARE(rig.commands(), QStringList{"load_I0_files"});

    // A second Exec starts again at the first line, so load_I0_files is sent twice before
    // save_image.
    w.ui->Exec->click();
    rig.settle();
    rig.release();
    rig.settle();
    QCOMPARE(rig.commands(), (QStringList{"load_I0_files", "load_I0_files", "save_image"}));
}

QMK_TEST_MAIN(TestBatchCtrl)
#include "tst_batchctrl.moc"

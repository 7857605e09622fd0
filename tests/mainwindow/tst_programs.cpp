#include "builds/build.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

struct Run {
    bool finished = false;
    bool sawLine = false;
    int exitCode = -1;
    qint64 ms = 0;
    QStringList stderrLines;
};

// Starts a program offscreen with the arguments, the message type in front of every debug-stream line.
// With untilLine it waits for that line (at most timeoutMs), then at most stillMs for the program's end.
Run runProgram(const QString &program, const QStringList &args, const QString &runtimeDir, int timeoutMs,
               const QString &untilLine = QString(), int stillMs = 0)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // As a desktop session has it; without one Qt warns about its absence.
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    env.insert("QT_MESSAGE_PATTERN", "%{type} %{category}: %{message}");
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.setReadChannel(QProcess::StandardError);
    p.start(program, args);
    Run r;
    QByteArray err;
    if (untilLine.isEmpty()) {
        r.finished = p.waitForFinished(timeoutMs);
    } else {
        while (!r.sawLine && p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs) {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
            r.sawLine = QString::fromLocal8Bit(err).split('\n').contains(untilLine);
        }
        r.finished = p.waitForFinished(stillMs);
    }
    r.ms = t.elapsed();
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.stderrLines = QString::fromLocal8Bit(err + p.readAllStandardError()).split('\n');
    return r;
}

// The build a program is, by its name.
qmk::Build buildOf(const QString &program)
{
    const QString name = QFileInfo(program).fileName();
    for (const qmk::Build b : qmk::kAllBuilds) {
        if (name == QLatin1String(b.programName()))
            return b;
    }
    return qmk::Build::current();
}

bool writeFile(const QString &name, const QByteArray &text)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Text) && f.write(text) == text.size();
}

// A private runtime folder, as a desktop session has.
QString runtimeDir()
{
    QDir().mkdir("runtime");
    QFile::setPermissions("runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QDir("runtime").absolutePath();
}

// The last line the program wrote to standard error.
QString lastLine(const Run &r)
{
    for (int i = r.stderrLines.size() - 1; i >= 0; --i) {
        if (!r.stderrLines.at(i).isEmpty())
            return r.stderrLines.at(i);
    }
    return QString();
}

// Qt's warnings, but for the offscreen platform's note that it takes no window size hints (it has no
// window manager to give them to).
QStringList qtWarnings(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines) {
        if (l == "warning default: This plugin does not support propagateSizeHints()")
            continue;
        if (l.contains(QRegularExpression("^(warning|critical|fatal) (?!quillomark)")))
            out << l;
    }
    return out;
}

} // namespace

class TestPrograms : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void batchQuitEndsTheProgram_data()
    {
        QTest::addColumn<QString>("program");
        for (const QString &p : QString(QMK_PROGRAMS).split('|'))
            QTest::newRow(qPrintable(QFileInfo(p).fileName())) << p;
    }
    // Each program starts, runs the configuration's "batch quit" through its batch thread, window and
    // executor, closes every window and ends with code 0, warning about nothing. Quillomark-1005 runs no
    // configuration lines: it is still running, idle, after a "-x" script's line has shown it is up. Only
    // the current one writes its start-up lines (its folder, the configuration file, the analyzer button
    // and the keys).
    void batchQuitEndsTheProgram()
    {
        QFETCH(QString, program);
        QVERIFY(writeFile("quit.cfg", "batch quit\n"));
        if (!buildOf(program).runsStartupBatch()) {
            QVERIFY(writeFile("probe.bat", "calib_load_map missing.emp\n"));
            const Run r = runProgram(
                program, {"-c", "quit.cfg", "-b", "probe.bat", "-x"}, runtimeDir(), 60000,
                "warning quillomark: Can not open \"missing.emp\" \"No such file or directory\"", 1000);
            QVERIFY2(r.sawLine, qPrintable(r.stderrLines.join('\n')));
            QVERIFY2(!r.finished, "the configuration's quit ended the program");
            QVERIFY(!r.stderrLines.contains("debug quillomark: cfg file \"quit.cfg\""));
            QVERIFY2(qtWarnings(r.stderrLines).isEmpty(), qPrintable(qtWarnings(r.stderrLines).join('\n')));
            return;
        }
        const Run r = runProgram(program, {"-c", "quit.cfg"}, runtimeDir(), 60000);
        QVERIFY2(r.finished, "the program did not end");
        qDebug() << QFileInfo(program).fileName() << "ran for" << r.ms << "ms";
        QVERIFY2(qtWarnings(r.stderrLines).isEmpty(), qPrintable(qtWarnings(r.stderrLines).join('\n')));
        const QString appDir = QString("debug quillomark: \"%1\"").arg(QFileInfo(program).absolutePath());
        const QStringList startupLines = r.stderrLines.filter(QRegularExpression(
            "^debug quillomark: (cfg file |show analyzer 2 |Keys of Cfg:: |(true|false) \")"));
        const bool current = QFileInfo(program).fileName() == "Quillomark";
        QCOMPARE(r.stderrLines.contains(appDir), current);
        QCOMPARE(r.stderrLines.contains("debug quillomark: cfg file \"quit.cfg\""), current);
        QCOMPARE(startupLines.size(), current ? 4 : 0);
        QCOMPARE(r.exitCode, 0);
    }

    // The exit status of a run that ends by its script's "quit": 1 after any error line (an unknown command,
    // a refused read or save, a configured bad-pixel list that cannot be read), with the count of them the
    // last line of standard error; 0 without one. A plain start, without a configuration file or a
    // bad-pixel list, says nothing false and has no error line: nothing was asked that failed.
    void runStatus_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("config"); // null: no "-c", so the default file is looked for
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("errorLines");
        for (const QString &p : QString(QMK_PROGRAMS).split('|')) {
            const QString name = QFileInfo(p).fileName();
            const auto row = [&name, &p](const char *what) -> QTestData & {
                return QTest::addRow("%s: %s", qPrintable(name), what) << p;
            };
            row("plain start") << QByteArray() << QByteArray("quit\n") << 0;
            row("unknown command") << QByteArray("") << QByteArray("foo bar\nzoom_in\nquit\n") << 1;
            row("refused read") << QByteArray("") << QByteArray("calib_load_map missing.emp\nquit\n") << 1;
            row("refused save") << QByteArray("") << QByteArray("save_spectra no/such/dir/s\nquit\n") << 1;
            // Read once for both data-file panels and the main window, in the builds that have the lists.
            row("bad-pixel list missing") << QByteArray("ErrPoints missing-list.txt\n")
                                          << QByteArray("quit\n") << (buildOf(p).hasBadPixelMasks() ? 1 : 0);
        }
    }
    void runStatus()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, script);
        QFETCH(int, errorLines);
        QStringList args{"-e", "-b", "run.bat", "-x"};
        if (!config.isNull()) {
            QVERIFY(writeFile("run.cfg", config));
            args << "-c"
                 << "run.cfg";
        }
        QVERIFY(writeFile("run.bat", script));
        const Run r = runProgram(program, args, runtimeDir(), 60000);
        QVERIFY2(r.finished, "the program did not end");
        const QString said = r.stderrLines.join('\n');
        QCOMPARE(r.exitCode, errorLines > 0 ? 1 : 0);
        const QStringList counted =
            r.stderrLines.filter(QRegularExpression("^info quillomark.run: This run had "));
        if (errorLines == 0) {
            QVERIFY2(counted.isEmpty(), qPrintable(said));
        } else {
            QCOMPARE(lastLine(r), QString("info quillomark.run: This run had %1 error line%2")
                                      .arg(errorLines)
                                      .arg(errorLines == 1 ? "" : "s"));
            QCOMPARE(counted.size(), 1);
        }
        // No bad-pixel list configured is nothing to open; the configuration file looked for is named.
        QVERIFY2(r.stderrLines.filter(QRegularExpression("^\\w+ quillomark: Can't Open \"\"")).isEmpty(),
                 qPrintable(said));
        if (config.isNull() && buildOf(program).findsConfigBesideProgram()) {
            const QString beside = QFileInfo(program).absoluteDir().filePath("config.cfg");
            QVERIFY2(
                r.stderrLines.contains(
                    QString(
                        "debug quillomark: Can't open config file :  \"%1\" \"No such file or directory\"")
                        .arg(beside)),
                qPrintable(said));
        }
    }

    // "-x" with a script that cannot be read ends the program with 1 after the line that says why, where a
    // run without a screen would wait for ever.
    void unreadableScriptEndsTheRun_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("reason");
        for (const QString &p : QString(QMK_PROGRAMS).split('|')) {
            const QString name = QFileInfo(p).fileName();
            QTest::addRow("%s: missing", qPrintable(name)) << p << "none.bat"
                                                           << "No such file or directory";
            QTest::addRow("%s: a folder", qPrintable(name)) << p << "."
                                                            << "not a regular file";
        }
    }
    void unreadableScriptEndsTheRun()
    {
        QFETCH(QString, program);
        QFETCH(QString, script);
        QFETCH(QString, reason);
        QVERIFY(writeFile("empty.cfg", ""));
        const Run r = runProgram(program, {"-e", "-c", "empty.cfg", "-b", script, "-x"}, runtimeDir(), 60000);
        QVERIFY2(r.finished, "the program did not end");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.stderrLines.contains(
                     QString("warning quillomark: Can't open \"%1\" \"%2\"").arg(script, reason)),
                 qPrintable(r.stderrLines.join('\n')));
        QCOMPARE(lastLine(r), QString("info quillomark.run: This run had 1 error line"));
    }

    void scriptQuitEndsTheProgram_data() { batchQuitEndsTheProgram_data(); }
    // "-b" loads a script and "-x" runs it: its "quit" ends every program with code 0.
    void scriptQuitEndsTheProgram()
    {
        QFETCH(QString, program);
        QVERIFY(writeFile("empty.cfg", ""));
        QVERIFY(writeFile("quit.bat", "quit\n"));
        const Run r = runProgram(program, {"-c", "empty.cfg", "-b", "quit.bat", "-x"}, runtimeDir(), 60000);
        QVERIFY2(r.finished, "the program did not end");
        QVERIFY2(qtWarnings(r.stderrLines).isEmpty(), qPrintable(qtWarnings(r.stderrLines).join('\n')));
        QCOMPARE(r.exitCode, 0);
    }
};

QMK_TEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"

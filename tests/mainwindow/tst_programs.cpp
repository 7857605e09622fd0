#include "builds/build.h"
#include "images/tiffwriter.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <signal.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

struct Run {
    bool finished = false;
    bool sawLine = false;
    int exitCode = -1;
    qint64 ms = 0;
    QStringList stderrLines;
};

// Starts a program offscreen with the arguments, the message type in front of every debug-stream line.
void startOffscreen(QProcess &p, const QString &program, const QStringList &args, const QString &runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // As a desktop session has it; without one Qt warns about its absence.
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    env.insert("QT_MESSAGE_PATTERN", "%{type} %{category}: %{message}");
    p.setProcessEnvironment(env);
    p.setReadChannel(QProcess::StandardError);
    p.start(program, args);
}

// The state letter of a running process ("R", "S", "T" stopped, ...); 0 when it cannot be read.
char processState(pid_t pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : 0;
}

// Starts a program as startOffscreen does. With untilLine it waits for that line (at most timeoutMs), hands
// the running program's process number to atLine when the line came, then waits at most stillMs for the
// program's end.
Run runProgram(const QString &program, const QStringList &args, const QString &runtimeDir, int timeoutMs,
               const QString &untilLine = QString(), int stillMs = 0,
               const std::function<void(qint64 pid)> &atLine = nullptr)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    startOffscreen(p, program, args, runtimeDir);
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
        if (r.sawLine && atLine && p.state() == QProcess::Running)
            atLine(p.processId());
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
QString lastLine(const QStringList &lines)
{
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (!lines.at(i).isEmpty())
            return lines.at(i);
    }
    return QString();
}

QString lastLine(const Run &r)
{
    return lastLine(r.stderrLines);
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
    // configuration lines: its "-x" script runs instead (its refused read is said), and the script's end,
    // without a screen, ends the run with that error's status. Only the current one writes its start-up
    // lines (its folder, the configuration file, the analyzer button and the keys).
    void batchQuitEndsTheProgram()
    {
        QFETCH(QString, program);
        QVERIFY(writeFile("quit.cfg", "batch quit\n"));
        if (!buildOf(program).runsStartupBatch()) {
            QVERIFY(writeFile("probe.bat", "calib_load_map missing.emp\n"));
            const Run r =
                runProgram(program, {"-c", "quit.cfg", "-b", "probe.bat", "-x"}, runtimeDir(), 60000);
            QVERIFY2(r.finished, "the program did not end");
            QVERIFY2(r.stderrLines.contains(
                         "warning quillomark: Can not open \"missing.emp\" \"No such file or directory\""),
                     qPrintable(r.stderrLines.join('\n')));
            QCOMPARE(r.exitCode, 1);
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

    // Without a screen nobody can close the window: the end of the "-x" script ends the run as "quit" would,
    // with its status, whether the script runs to its last line, halts at ":end" (the line after it never
    // runs) or is empty. "-x" without a script says so and ends with 1.
    void headlessRunEndsWithItsScript_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("script"); // null: no "-b"
        QTest::addColumn<QString>("said");      // a line the run says; empty: none expected
        QTest::addColumn<int>("status");
        for (const QString &p : QString(QMK_PROGRAMS).split('|')) {
            const QString name = QFileInfo(p).fileName();
            const auto row = [&name, &p](const char *what) -> QTestData & {
                return QTest::addRow("%s: %s", qPrintable(name), what) << p;
            };
            row("its last line") << QByteArray("Use_I0 1\n") << QString() << 0;
            row(":end") << QByteArray("foo\n:end\nbar\n") << "warning quillomark: Err: foo" << 1;
            row("an empty script") << QByteArray("") << QString() << 0;
            row("no script") << QByteArray()
                             << "warning quillomark: The program ends: \"-x\" without a script (\"-b FILE\") "
                                "has nothing to run, and without a screen its window could not be closed"
                             << 1;
        }
    }
    void headlessRunEndsWithItsScript()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, script);
        QFETCH(QString, said);
        QFETCH(int, status);
        QVERIFY(writeFile("empty.cfg", ""));
        QStringList args{"-e", "-c", "empty.cfg", "-x"};
        if (!script.isNull()) {
            QVERIFY(writeFile("run.bat", script));
            args << "-b"
                 << "run.bat";
        }
        const Run r = runProgram(program, args, runtimeDir(), 60000);
        QVERIFY2(r.finished, "the program did not end");
        const QString all = r.stderrLines.join('\n');
        QCOMPARE(r.exitCode, status);
        if (!said.isEmpty())
            QVERIFY2(r.stderrLines.contains(said), qPrintable(all));
        QVERIFY2(!r.stderrLines.contains("warning quillomark: Err: bar"), qPrintable(all));
        QCOMPARE(lastLine(r) == "info quillomark.run: This run had 1 error line", status == 1);
        QVERIFY2(qtWarnings(r.stderrLines).isEmpty(), qPrintable(qtWarnings(r.stderrLines).join('\n')));
    }

    // SIGHUP, SIGINT and SIGTERM end a run as closing its window does: one line says what the signal cut
    // short (here a script that would run until Stop), the count line comes last, and the status is
    // 128 + the signal's number.
    void signalEndsTheRun_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("sig");
        QTest::addColumn<QString>("name");
        const QStringList programs = QString(QMK_PROGRAMS).split('|');
        for (const QString &p : programs)
            QTest::addRow("%s: SIGTERM", qPrintable(QFileInfo(p).fileName())) << p << SIGTERM << "SIGTERM";
        QTest::newRow("Quillomark: SIGINT") << programs.first() << SIGINT << "SIGINT";
        QTest::newRow("Quillomark: SIGHUP") << programs.first() << SIGHUP << "SIGHUP";
    }
    void signalEndsTheRun()
    {
        QFETCH(QString, program);
        QFETCH(int, sig);
        QFETCH(QString, name);
        QVERIFY(writeFile("empty.cfg", ""));
        // A step against its direction: the loop runs until Stop.
        QVERIFY(writeFile("loop.bat", ":echo started\n:for a #i 1 2 -1\n:next a\n"));
        const Run r = runProgram(program, {"-e", "-c", "empty.cfg", "-b", "loop.bat", "-x"}, runtimeDir(),
                                 60000, "debug quillomark: echo started", 60000,
                                 [sig](qint64 pid) { ::kill(pid_t(pid), sig); });
        QVERIFY2(r.sawLine && r.finished, qPrintable(r.stderrLines.join('\n')));
        QCOMPARE(r.exitCode, 128 + sig);
        QVERIFY2(r.stderrLines.contains(
                     QString("warning quillomark: Signal %1 cut short the batch script").arg(name)),
                 qPrintable(r.stderrLines.join('\n')));
        QCOMPARE(lastLine(r), QString("info quillomark.run: This run had 1 error line"));
    }

    // A signal that comes while a save writes its part file: the save completes before the run ends with
    // the signal's status. A second signal ends the run at once: the save's part file goes, the file it was
    // to replace stays as it was, and the last line says so. The program is held stopped while the part
    // file is there, so the signals come during the save.
    void signalDuringASave_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("second");
        for (const QString &p : QString(QMK_PROGRAMS).split('|')) {
            const QString name = QFileInfo(p).fileName();
            QTest::addRow("%s: one signal", qPrintable(name)) << p << false;
            QTest::addRow("%s: a second signal", qPrintable(name)) << p << true;
        }
    }
    void signalDuringASave()
    {
        QFETCH(QString, program);
        QFETCH(bool, second);
        // Noise, so that the picture's PNG takes a while to write.
        const int side = 3000;
        std::vector<uint16_t> noise(size_t(side) * side);
        quint32 x = 12345;
        for (uint16_t &v : noise)
            v = uint16_t((x = x * 1664525u + 1013904223u) >> 16);
        QVERIFY(TiffWriter().write16("big.tif", side, side, noise.data()));
        QVERIFY(writeFile("big.png", "old"));
        QVERIFY(writeFile("empty.cfg", ""));
        QVERIFY(writeFile("save.bat", "load_I1_files NEW big.tif\nsave_image big.png\n"
                                      ":for a #i 1 2 -1\n:next a\n"));

        QProcess p;
        startOffscreen(p, program, {"-e", "-c", "empty.cfg", "-b", "save.bat", "-x"}, runtimeDir());
        QVERIFY(p.waitForStarted());
        const pid_t pid = pid_t(p.processId());
        const auto parts = [] { return QDir().entryList({"big.png.qmk-*.part"}, QDir::Files); };
        QElapsedTimer t;
        t.start();
        while (parts().isEmpty() && p.state() == QProcess::Running && t.elapsed() < 60000)
            QTest::qSleep(2);
        QVERIFY2(!parts().isEmpty(), "no part file was seen");
        ::kill(pid, SIGSTOP);
        QVERIFY(QTest::qWaitFor([pid] { return processState(pid) == 'T'; }, 10000));
        QVERIFY2(!parts().isEmpty(), "the save ended before the program stopped");
        ::kill(pid, SIGTERM);
        if (second)
            ::kill(pid, SIGHUP);
        ::kill(pid, SIGCONT);
        QVERIFY(p.waitForFinished(60000));
        const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).split('\n');
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY(parts().isEmpty());
        QFile saved("big.png");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        if (second) {
            // Either signal may be handled first.
            QVERIFY2(p.exitCode() == 128 + SIGTERM || p.exitCode() == 128 + SIGHUP,
                     qPrintable(QString::number(p.exitCode())));
            QCOMPARE(saved.readAll(), QByteArray("old"));
            QCOMPARE(lastLine(lines), QString("A second signal ended the run at once"));
        } else {
            QVERIFY2(p.exitCode() == 128 + SIGTERM, qPrintable(lines.join('\n')));
            QVERIFY(saved.readAll().startsWith("\x89PNG"));
            QVERIFY2(lines.contains("warning quillomark: Signal SIGTERM cut short the batch script"),
                     qPrintable(lines.join('\n')));
            QVERIFY(lastLine(lines).startsWith("info quillomark.run: This run had "));
        }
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

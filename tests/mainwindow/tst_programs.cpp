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
    env.insert("QT_MESSAGE_PATTERN", "%{type}: %{message}");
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

// Qt's warnings, but for the offscreen platform's note that it takes no window size hints (it has no
// window manager to give them to).
QStringList qtWarnings(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines) {
        if (l == "warning: This plugin does not support propagateSizeHints()")
            continue;
        if (l.startsWith("warning:") || l.startsWith("critical:") || l.startsWith("fatal:"))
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
            const Run r =
                runProgram(program, {"-c", "quit.cfg", "-b", "probe.bat", "-x"}, runtimeDir(), 60000,
                           "debug: Can not open \"missing.emp\" \"No such file or directory\"", 1000);
            QVERIFY2(r.sawLine, qPrintable(r.stderrLines.join('\n')));
            QVERIFY2(!r.finished, "the configuration's quit ended the program");
            QVERIFY(!r.stderrLines.contains("debug: cfg file \"quit.cfg\""));
            QVERIFY2(qtWarnings(r.stderrLines).isEmpty(), qPrintable(qtWarnings(r.stderrLines).join('\n')));
            return;
        }
        const Run r = runProgram(program, {"-c", "quit.cfg"}, runtimeDir(), 60000);
        QVERIFY2(r.finished, "the program did not end");
        qDebug() << QFileInfo(program).fileName() << "ran for" << r.ms << "ms";
        QVERIFY2(qtWarnings(r.stderrLines).isEmpty(), qPrintable(qtWarnings(r.stderrLines).join('\n')));
        const QString appDir = QString("debug: \"%1\"").arg(QFileInfo(program).absolutePath());
        const QStringList startupLines = r.stderrLines.filter(
            QRegularExpression("^debug: (cfg file |show analyzer 2 |Keys of Cfg:: |(true|false) \")"));
        const bool current = QFileInfo(program).fileName() == "Quillomark";
        QCOMPARE(r.stderrLines.contains(appDir), current);
        QCOMPARE(r.stderrLines.contains("debug: cfg file \"quit.cfg\""), current);
        QCOMPARE(startupLines.size(), current ? 4 : 0);
        QCOMPARE(r.exitCode, 0);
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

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
    int exitCode = -1;
    qint64 ms = 0;
    QStringList stderrLines;
};

// Starts a program offscreen with the arguments, the message type in front of every debug-stream line.
Run runProgram(const QString &program, const QStringList &args, const QString &runtimeDir, int timeoutMs)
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
    p.start(program, args);
    Run r;
    r.finished = p.waitForFinished(timeoutMs);
    r.ms = t.elapsed();
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.stderrLines = QString::fromLocal8Bit(p.readAllStandardError()).split('\n');
    return r;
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
    // Each program starts, runs the configuration's "batch quit" through its batch thread, window and
    // executor, closes every window and ends with code 0, warning about nothing. Only the current one
    // writes its start-up lines (its folder, the configuration file, the analyzer button and the keys).
    void batchQuitEndsTheProgram_data()
    {
        QTest::addColumn<QString>("program");
        for (const QString &p : QString(QMK_PROGRAMS).split('|'))
            QTest::newRow(qPrintable(QFileInfo(p).fileName())) << p;
    }
    void batchQuitEndsTheProgram()
    {
        QFETCH(QString, program);
        QFile cfg("quit.cfg");
        QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Text));
        cfg.write("batch quit\n");
        cfg.close();
        QDir().mkdir("runtime");
        QFile::setPermissions("runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const Run r = runProgram(program, {"-c", "quit.cfg"}, QDir("runtime").absolutePath(), 60000);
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
};

QMK_TEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"

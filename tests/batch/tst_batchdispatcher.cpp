#include "batch/batchdispatcher.h"
#include "batchrig.h"
#include "builds/thisbuild.h"
#include "core/diagnostics.h"
#include "core/globals.h"
#include "tests/support/testsupport.h"

#include <QRandomGenerator>

#include <limits>

using qmk::Build;

// Reports lines done the way the main window does: a signal queued across threads.
class Reporter : public QObject {
    Q_OBJECT
signals:
    void finishBatchExec(quint64 seq);
};

class TestBatchDispatcher : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void counterText_data();
    void counterText();
    void nextAtLimits_data();
    void nextAtLimits();
    void continuation_data();
    void continuation();
    void loops_data();
    void loops();
    void counterUntilGone();
    void loopLog();
    void linesReachExecutorOnce();
    void remarks_data();
    void remarks();
    void endHalts();
    void variables();
    void quotedCommandItem_data();
    void quotedCommandItem();
    void variablesKeyByKey_data();
    void variablesKeyByKey();
    void variablesPerBuild_data();
    void variablesPerBuild();
    void stopAndRestart();
    void restartWhileLineInFlight();
    void stepDirection_data();
    void stepDirection();
    void staleReportsIgnored();
    void queuedScripts_data();
    void queuedScripts();
};

void TestBatchDispatcher::counterText_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("001 -> 2") << "001" << qint64(2) << "002";
    QTest::newRow("001 -> 10") << "001" << qint64(10) << "010";
    QTest::newRow("001 -> 100") << "001" << qint64(100) << "100";
    QTest::newRow("05 -> 6") << "05" << qint64(6) << "06";
    QTest::newRow("05 -> 100") << "05" << qint64(100) << "100";
    QTest::newRow("1 -> 5") << "1" << qint64(5) << "5";
    QTest::newRow("0 -> 7") << "0" << qint64(7) << "7";
    // Padded with zeros, not with the leading characters of start: counting down from 012 never repeats.
    QTest::newRow("012 -> 9") << "012" << qint64(9) << "009";
    QTest::newRow("012 -> 11") << "012" << qint64(11) << "011";
    QTest::newRow("005 -> -1") << "005" << qint64(-1) << "-01";
}

void TestBatchDispatcher::counterText()
{
    QFETCH(QString, start);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    ForLoop loop;
    loop.start = start;
    QCOMPARE(loop.counterText(value), text);
}

void TestBatchDispatcher::nextAtLimits_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QString>("after");
    const QString max = QString::number(std::numeric_limits<qint64>::max());
    const QString min = QString::number(std::numeric_limits<qint64>::min());
    QTest::newRow("up, at the largest") << "0" << max << "" << max << false << max;
    QTest::newRow("up, step past the largest") << "0" << max << "3"
                                               << "9223372036854775805" << false << "9223372036854775805";
    QTest::newRow("down, at the smallest") << "0" << min << "" << min << false << min;
    QTest::newRow("down, step past the smallest")
        << "0" << min << "10"
        << "-9223372036854775800" << false << "-9223372036854775800";
    QTest::newRow("up, one below the largest") << "0" << max << ""
                                               << "9223372036854775806" << true << max;
    // A step against the direction never ends the loop; its counter stays at the limit.
    QTest::newRow("up, step against, at the smallest") << "0"
                                                       << "5"
                                                       << "-1" << min << true << min;
    QTest::newRow("down, step against, at the largest") << "5"
                                                        << "0"
                                                        << "-1" << max << true << max;
}

void TestBatchDispatcher::nextAtLimits()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, step);
    QFETCH(QString, current);
    QFETCH(bool, goesOn);
    QFETCH(QString, after);
    ForLoop loop;
    loop.line = 3;
    loop.start = start;
    loop.end = end;
    loop.step = step;
    loop.current = current;
    QCOMPARE(loop.next(7), goesOn ? 3 : 7);
    QCOMPARE(loop.current, after);
}

void TestBatchDispatcher::continuation_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("blank before backslash")
        << QStringList{"save_image a \\", "b", "zoom_in"} << "save_image a b" << QStringList{"a", "b"}
        << QStringList{"zoom_in"};
    QTest::newRow("parts touch") << QStringList{"save_image a\\", "b", "zoom_in"} << "save_image ab"
                                 << QStringList{"ab"} << QStringList{"zoom_in"};
    QTest::newRow("three lines") << QStringList{"save_image a \\  ", "b \\", "c"} << "save_image a b c"
                                 << QStringList{"a", "b", "c"} << QStringList();
    QTest::newRow("backslash on last line")
        << QStringList{"save_image a \\"} << "save_image a " << QStringList{"a"} << QStringList();
}

void TestBatchDispatcher::continuation()
{
    QFETCH(QStringList, script);
    QFETCH(QString, line);
    QFETCH(QStringList, args);
    QFETCH(QStringList, after);

    BatchRig rig;
    rig.run(script);
    rig.settle();
    QVERIFY(!rig.sent.isEmpty());
    QCOMPARE(rig.sent.first().cmd.line, line);
    QCOMPARE(rig.sent.first().cmd.args, args);
    QCOMPARE(rig.commands().mid(1), after);
}

void TestBatchDispatcher::loops_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("saved");

    auto body = [](const QString &forLine) { return QStringList{forLine, "save_image a#i", ":next i"}; };
    QTest::newRow("up") << body(":for i #i 1 3") << QStringList{"a1", "a2", "a3"};
    QTest::newRow("down") << body(":for i #i 3 1") << QStringList{"a3", "a2", "a1"};
    QTest::newRow("once") << body(":for i #i 2 2") << QStringList{"a2"};
    QTest::newRow("step 0") << body(":for i #i 1 3 0") << QStringList{"a1", "a2", "a3"};
    QTest::newRow("step text") << body(":for i #i 1 3 x") << QStringList{"a1", "a2", "a3"};
    QTest::newRow("step 2") << body(":for i #i 1 6 2") << QStringList{"a1", "a3", "a5"};
    QTest::newRow("padded") << body(":for i #i 008 011") << QStringList{"a008", "a009", "a010", "a011"};
    QTest::newRow("padded to width") << body(":for i #i 098 100 1") << QStringList{"a098", "a099", "a100"};
    QTest::newRow("05 to 100") << body(":for i #i 05 100 40") << QStringList{"a05", "a45", "a85"};
    QTest::newRow("down from 012") << body(":for i #i 012 8")
                                   << QStringList{"a012", "a011", "a010", "a009", "a008"};
    QTest::newRow("quoted items") << QStringList{":for \"i\" \"#i\" 1 2", "save_image a#i", ":next i"}
                                  << QStringList{"a1", "a2"};
    QTest::newRow("nested") << QStringList{":for i #i 1 2", ":for j #j 1 2", "save_image a#ib#j", ":next j",
                                           ":next i"}
                            << QStringList{"a1b1", "a1b2", "a2b1", "a2b2"};
    QTest::newRow("same name replaces")
        << QStringList{":for i #i 1 2", ":for i #k 5 6", "save_image #i#k", ":next i"}
        << QStringList{"#i5", "#i6"};
    QTest::newRow("counter kept after loop")
        << QStringList{":for i #i 1 2", ":next i", "save_image a#i"} << QStringList{"a2"};
    QTest::newRow("only a name") << QStringList{":for i", "save_image #i", ":next i"} << QStringList{"#i"};
    QTest::newRow("next without loop") << QStringList{":next nope", "save_image a"} << QStringList{"a"};
    QTest::newRow("continued for") << QStringList{":for i #i \\", "1 2", "save_image a#i", ":next i"}
                                   << QStringList{"a1", "a2"};
    // Loops are taken in the order they were made, each until its placeholder is gone: a counter text
    // can complete a later loop's placeholder, never an earlier one's.
    QTest::newRow("counter completes a later placeholder")
        << QStringList{":for A #a 1 1", ":for B 1b 7 7", "save_image #ab"} << QStringList{"7"};
    QTest::newRow("counter is a later placeholder")
        << QStringList{":for a #a #b 1", ":for b #b 7 7", "save_image #a", ":next b", ":next a"}
        << QStringList{"7", "1"};
    QTest::newRow("counter is an earlier placeholder")
        << QStringList{":for a #a 1 1", ":for b #b #a #a", "save_image #b"} << QStringList{"#a"};
    QTest::newRow("replacement completes the placeholder again")
        << QStringList{":for i #i # #", "save_image #ii"} << QStringList{"#"};
    QTest::newRow("counter holding its placeholder, once each")
        << QStringList{":for i #i a#ib a#ib", "save_image x#i#i"} << QStringList{"xa#iba#ib"};
    // At the 64-bit limits: the loop ends where its next value would overflow.
    QTest::newRow("up to the largest")
        << QStringList{":for b #b# 9223372036854775806 9223372036854775807", "save_image a#b#", ":next b"}
        << QStringList{"a9223372036854775806", "a9223372036854775807"};
    QTest::newRow("down to the smallest")
        << QStringList{":for b #b# -9223372036854775807 -9223372036854775808", "save_image a#b#", ":next b"}
        << QStringList{"a-9223372036854775807", "a-9223372036854775808"};
    QTest::newRow("step beyond the largest")
        << QStringList{":for b #b 0 9223372036854775807 5000000000000000000", "save_image a#b", ":next b"}
        << QStringList{"a0", "a5000000000000000000"};
    QTest::newRow("placeholder in for is not replaced")
        << QStringList{":for i #i 1 1", ":for #i #j 1 2", "save_image a#j", ":next #i", ":next i"}
        << QStringList{"a1", "a2"};
}

void TestBatchDispatcher::loops()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, saved);

    BatchRig rig;
    rig.run(script);
    rig.settle();
    QCOMPARE(rig.firstArgsOf("save_image"), saved);
}

// Random arguments over two letters, where replacements keep completing new occurrences, against the
// plain reading: replace the first occurrence, search again from the start.
void TestBatchDispatcher::counterUntilGone()
{
    // Values no longer than their key: the plain reading then ends soon.
    const auto plain = [](QString s, const QString &key, const QString &value) {
        if (value.contains(key))
            return s.replace(key, value);
        for (int i = s.indexOf(key); i >= 0; i = s.indexOf(key))
            s.replace(i, key.size(), value);
        return s;
    };
    const QStringList keys{"a", "ab", "ba", "aba", "aab", "abab"};
    QRandomGenerator random(31);
    const auto word = [&random](int maxLength) {
        QString w;
        for (int n = random.bounded(maxLength + 1); n > 0; --n)
            w += QLatin1Char(random.bounded(2) ? 'a' : 'b');
        return w;
    };
    QStringList script;
    QStringList expected;
    while (expected.size() < 400) {
        const QString key = keys.at(random.bounded(keys.size()));
        const QString value = word(key.size());
        const QString arg = word(24);
        if (arg.isEmpty())
            continue;
        script << QStringLiteral(":for L %1 %2 %2").arg(key, value.isEmpty() ? "\"\"" : value)
               << "save_image " + arg;
        expected << plain(arg, key, value);
    }
    BatchRig rig;
    rig.run(script);
    rig.settle();
    const QStringList got = rig.firstArgsOf("save_image");
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(got.at(i) == expected.at(i), qPrintable(script.at(2 * i) + " / " + script.at(2 * i + 1)));

    // Each replacement of ab by bbaa makes new ones: the argument would double with every a before the b.
    // It is refused and stays as written.
    const QString growing = QString(40, QLatin1Char('a')) + "b";
    qmk::test::DebugCapture capture;
    rig.run({":for L ab bbaa bbaa", "save_image " + growing, "save_image xab"});
    rig.settle();
    QCOMPARE(rig.firstArgsOf("save_image").mid(expected.size()), (QStringList{growing, "xbbaa"}));
    QVERIFY(capture.contains(QStringLiteral("Substitution skipped")));
}

void TestBatchDispatcher::loopLog()
{
    BatchRig rig;
    rig.run({":for i #i 1 3", "save_image a#i b", ":next i", ":next nope"});
    rig.settle();
    QCOMPARE(rig.log, QStringLiteral("for i : #i = 1\n"
                                     "save_image : a1 b\nnext i : #i = 2\n"
                                     "save_image : a2 b\nnext i : #i = 3\n"
                                     "save_image : a3 b\nnext i : #i = 3\n"
                                     "next  :  = \n"));
    // The line sent keeps its command and whole joined text; only the arguments are substituted.
    QCOMPARE(rig.sent.at(1).cmd.line, QStringLiteral("save_image a#i b"));
    QCOMPARE(rig.sent.at(1).cmd.args, (QStringList{"a1", "b"}));
}

void TestBatchDispatcher::linesReachExecutorOnce()
{
    // Lines of nothing but blanks and tabs are empty lines, which the executor only reports done; blanks
    // before a "#" make no comment line.
    BatchRig rig;
    rig.run(
        {"", "# comment", "   ", "\t", " \t ", "  # note", "foo bar # x", ":echo hi", ":rem_end", "zoom_in"});
    rig.settle();
    QCOMPARE(rig.sent.size(), 10);
    const QVector<bool> inRem{true, true, true, true, true, false, false, false, false, false};
    for (int i = 0; i < inRem.size(); ++i)
        QCOMPARE(rig.sent.at(i).inRem, inRem.at(i));
    QCOMPARE(rig.sent.at(6).cmd.text, QStringLiteral("foo bar "));
    // An echo is a line of the log of its own.
    QCOMPARE(rig.log, QStringLiteral("echo hi\nzoom_in : \n"));
    for (int i = 1; i < rig.sent.size(); ++i)
        QVERIFY(rig.sent.at(i).cmd.seq > rig.sent.at(i - 1).cmd.seq);

    BatchRig empty;
    empty.run({""});
    empty.run({});
    empty.settle();
    QCOMPARE(empty.sent.size(), 1);
    QVERIFY(empty.sent.first().inRem);
}

void TestBatchDispatcher::remarks_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QVector<bool>>("inRem");
    QTest::addColumn<QString>("log");

    QTest::newRow("block") << QStringList{":rem_start", "save_image a", ":for i #i 1 2",
                                          ":end",       ":rem_end",     "save_image b"}
                           << QVector<bool>{true, true, true} << "";
    QTest::newRow("closed block") << QStringList{":rem_start", "save_image a", ":next i", ":rem_end",
                                                 "save_image b"}
                                  << QVector<bool>{true, true, true, false, false} << "save_image : b\n";
    QTest::newRow("two starts one end")
        << QStringList{":rem_start", ":rem_start", ":rem_end", "save_image b", ":rem_end"}
        << QVector<bool>{true, true, false, false, false} << "save_image : b\n";
}

void TestBatchDispatcher::remarks()
{
    QFETCH(QStringList, script);
    QFETCH(QVector<bool>, inRem);
    QFETCH(QString, log);

    BatchRig rig;
    rig.run(script);
    rig.settle();
    QCOMPARE(rig.sent.size(), inRem.size());
    for (int i = 0; i < inRem.size(); ++i)
        QCOMPARE(rig.sent.at(i).inRem, inRem.at(i));
    QCOMPARE(rig.log, log);
}

void TestBatchDispatcher::endHalts()
{
    BatchRig rig;
    rig.run({"save_image a", ":END", "save_image b"});
    rig.settle();
    QCOMPARE(rig.commands(), QStringList{"save_image"});
    // A stray report (a load the user started) does not move a halted script.
    rig.report(rig.sent.last().cmd.seq);
    rig.report(rig.sent.last().cmd.seq + 1);
    rig.settle();
    QCOMPARE(rig.sent.size(), 1);

    // A remark block left open by the halted script carries over into the next one.
    rig.run({":rem_start", ":end"});
    rig.settle();
    rig.run({"save_image c", ":rem_end", "save_image d"});
    rig.settle();
    QCOMPARE(rig.firstArgsOf("save_image"), (QStringList{"a", "d"}));
}

void TestBatchDispatcher::variables()
{
    if (!qmk::thisBuild().hasBatchVariables())
        QSKIP("this build has no batch variables (variablesPerBuild tells what it does instead)");
    DataRoot = QStringLiteral("/data/root");
    BatchRig rig;
    qmk::test::DebugCapture capture;
    rig.run({":let x 5", ":let self a$self$b", ":let file1 f.tif", ":let y $x$",
             "save_image $x$ $X$ $DataRoot$ $self$ $nope$ $y$", ":for n #n 1 1", "save_image $file#n$",
             ":next n", ":echo v$x$", "zoom_in"});
    rig.settle();
    QCOMPARE(rig.sent.at(4).cmd.args, (QStringList{"5", "$X$", "/data/root", "a$self$b", "$nope$", "$x$"}));
    QCOMPARE(rig.firstArgsOf("save_image"), (QStringList{"5", "f.tif"}));
    QVERIFY(capture.contains(QStringLiteral("CMD LINE:")));
    QVERIFY(capture.lines().contains(QStringLiteral("echo v5")));
    QVERIFY(rig.log.contains(QStringLiteral("echo v5\nzoom_in : \n")));
    // The command word itself is never substituted, and lines without replacement write no debug line.
    capture.clear();
    rig.run({":let save_image zoom", "save_image plain"});
    rig.settle();
    QCOMPARE(rig.sent.last().cmd.command, QStringLiteral("save_image"));
    QVERIFY(!capture.contains(QStringLiteral("CMD LINE:")));

    // Variables outlive the script; a later ":let" replaces the value.
    rig.run({"save_image $x$", ":let x 6", "save_image $x$"});
    rig.settle();
    QCOMPARE(rig.firstArgsOf("save_image").mid(3), (QStringList{"5", "6"}));
}

// The keyword or command of a line is the first word of its command item, also where a quoted item holds
// more; the item itself is sent and logged as written.
void TestBatchDispatcher::quotedCommandItem_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QStringList>("lastArgs");

    QTest::newRow(":echo with a word") << QStringList{"\":echo hi\" there"} << "echo there\n"
                                       << QStringList{"there"};
    QTest::newRow("command with a word") << QStringList{":for i #i 5 5", "\"Suggesting_Pre_End_eV x\" #i"}
                                         << "for i : #i = 5\nSuggesting_Pre_End_eV x : 5\n"
                                         << QStringList{"5"};
    QTest::newRow(":end with a word")
        << QStringList{"save_image a", "\":end now\"", "save_image b"} << "save_image : a\n"
        << QStringList{"a"};
}

void TestBatchDispatcher::quotedCommandItem()
{
    QFETCH(QStringList, script);
    QFETCH(QString, log);
    QFETCH(QStringList, lastArgs);

    BatchRig rig;
    rig.run(script);
    rig.settle();
    QCOMPARE(rig.log, log);
    QCOMPARE(rig.sent.last().cmd.args, lastArgs);
}

// Variables go in key by key, in the order they were first set, each until none is left. The 2023-10-05
// build has none: its ":let" is an unknown word, and $name$ stays as written.
void TestBatchDispatcher::variablesKeyByKey_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("echo");
    QTest::addColumn<QString>("echoWithoutVariables");
    QTest::addColumn<bool>("skipped");

    QTest::newRow("value names a later variable") << QStringList{":let a $b$", ":let b X", ":echo $a$"} << "X"
                                                  << "$a$" << false;
    QTest::newRow("empty value completes its key again") << QStringList{":let e \"\"", ":echo $$e$e$"} << ""
                                                         << "$$e$e$" << false;
    QTest::newRow("counter completes a name whose value names another")
        << QStringList{":let f1 $g$", ":let g y.tif", ":for n #n 1 1", ":echo $f#n$"} << "y.tif"
        << "$f1$" << false;
    // Each variable names the next one twice: the argument would double 30 times. It stays as written.
    QStringList doubling;
    for (int i = 1; i <= 30; ++i)
        doubling << QStringLiteral(":let v%1 $v%2$$v%2$").arg(i).arg(i + 1);
    QTest::newRow("doubling chain") << (doubling << ":echo x$v1$") << "x$v1$"
                                    << "x$v1$" << true;
    // A long value in place of many short keys passes the bound on an argument's length: the whole
    // argument stays as written, its counter too.
    const QString many = QStringLiteral("$w$").repeated(600);
    QTest::newRow("long value in many places")
        << QStringList{":let w " + QString(2000, QLatin1Char('w')), ":for i #i 1 1", ":echo #i" + many}
        << "#i" + many << "1" + many << true;
}

void TestBatchDispatcher::variablesKeyByKey()
{
    QFETCH(QStringList, script);
    QFETCH(QString, echo);
    QFETCH(QString, echoWithoutVariables);
    QFETCH(bool, skipped);

    const bool variables = qmk::thisBuild().hasBatchVariables();
    BatchRig rig;
    qmk::test::DebugCapture capture;
    const int errorsBefore = qmk::errorLineCount();
    rig.run(script);
    rig.settle();
    QCOMPARE(rig.log.mid(rig.log.lastIndexOf(QStringLiteral("echo "))),
             QStringLiteral("echo ") + (variables ? echo : echoWithoutVariables) + QLatin1Char('\n'));
    QCOMPARE(capture.contains(QStringLiteral("Substitution skipped")), variables && skipped);
    // A skipped substitution sent the line as written: the run is to end as one that had an error.
    QCOMPARE(qmk::errorLineCount() > errorsBefore, variables && skipped);
}

void TestBatchDispatcher::variablesPerBuild_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<bool>("variables");
    const Build b = qmk::thisBuild();
    QTest::newRow(b.programName()) << b << b.hasBatchVariables();
}

void TestBatchDispatcher::variablesPerBuild()
{
    QFETCH(Build, build);
    QFETCH(bool, variables);

    DataRoot = QStringLiteral("/data/root");
    BatchRig rig;
    qmk::test::DebugCapture capture;
    rig.run({":let x 5", ":for i #i 1 1", "save_image $x$#i $DataRoot$", ":next i", "calib_type 1"});
    rig.settle();
    QCOMPARE(rig.sent.size(), 5);
    QCOMPARE(rig.sent.first().cmd.isControl(build), variables);
    QCOMPARE(rig.sent.first().inRem, false);
    const QStringList args = rig.sent.at(2).cmd.args;
    if (variables) {
        QCOMPARE(args, (QStringList{"51", "/data/root"}));
        QVERIFY(capture.contains(QStringLiteral("CMD LINE:")));
        QVERIFY(rig.log.endsWith(QStringLiteral("calib_type : 1\n")));
    } else {
        QCOMPARE(args, (QStringList{"$x$1", "$DataRoot$"}));
        QVERIFY(!capture.contains(QStringLiteral("CMD LINE:")));
        QCOMPARE(rig.log, QStringLiteral("for i : #i = 1\nsave_image : $x$1 $DataRoot$\nnext i : #i = 1\n"));
    }
}

void TestBatchDispatcher::stopAndRestart()
{
    BatchRig rig;
    rig.held = {"load_I1_files"};
    const QStringList script{":let k 7", ":rem_start", ":rem_end", "load_I1_files NEW a.tif",
                             "save_image $k$"};
    rig.run(script);
    rig.settle();
    QCOMPARE(rig.commands().last(), QStringLiteral("load_I1_files"));
    const int sentBeforeStop = rig.sent.size();

    rig.stop();
    rig.release(); // the load ends after Stop
    rig.settle();
    QCOMPARE(rig.sent.size(), sentBeforeStop);

    // Exec again starts at the first line, with the variables kept (a build without variables keeps the
    // argument as written).
    rig.held.clear();
    rig.run({"save_image $k$"});
    rig.settle();
    QCOMPARE(rig.firstArgsOf("save_image"), QStringList{qmk::thisBuild().hasBatchVariables() ? "7" : "$k$"});

    // Stop ends a remark block.
    rig.run({":rem_start"});
    rig.settle();
    rig.stop();
    rig.run({"save_image b"});
    rig.settle();
    QCOMPARE(rig.sent.last().inRem, false);
}

void TestBatchDispatcher::restartWhileLineInFlight()
{
    BatchRig rig;
    rig.held = {"load_I1_files", "load_I0_files"};
    rig.run({"load_I1_files NEW a.tif", "save_image old"});
    rig.settle();
    const quint64 oldLoad = rig.heldSeqs.first();

    rig.run({"load_I0_files NEW b.tif", "save_image new1", "save_image new2"});
    rig.settle();
    QCOMPARE(rig.commands(), (QStringList{"load_I1_files", "load_I0_files"}));

    // The late report of the old script's load must not release a second line of the new script.
    rig.release(oldLoad);
    rig.settle();
    QCOMPARE(rig.commands(), (QStringList{"load_I1_files", "load_I0_files"}));

    rig.release();
    rig.settle();
    QCOMPARE(rig.firstArgsOf("save_image"), (QStringList{"new1", "new2"}));
}

// START and END give the direction, the step only its size: a negative step leads away from END, and the
// loop runs until Stop, which its start says on the debug stream. Counting down by 3 takes the step 3.
void TestBatchDispatcher::stepDirection_data()
{
    QTest::addColumn<QString>("forLine");
    QTest::addColumn<QStringList>("passes");
    QTest::addColumn<bool>("endless");
    QTest::newRow("up, step against") << ":for i #i 1 5 -1" << QStringList{"a1", "a0", "a-1"} << true;
    QTest::newRow("down, step against")
        << ":for i #i 005 -1 -3" << QStringList{"a005", "a008", "a011"} << true;
    QTest::newRow("once, step against") << ":for i #i 2 2 -1" << QStringList{"a2", "a3", "a4"} << true;
    QTest::newRow("down by 3") << ":for i #i 005 -1 3" << QStringList{"a005", "a002", "a-01"} << false;
    QTest::newRow("up by 3") << ":for i #i 1 7 3" << QStringList{"a1", "a4", "a7"} << false;
    QTest::newRow("step 0") << ":for i #i 3 1 0" << QStringList{"a3", "a2", "a1"} << false;
}

void TestBatchDispatcher::stepDirection()
{
    QFETCH(QString, forLine);
    QFETCH(QStringList, passes);
    QFETCH(bool, endless);
    qmk::test::DebugCapture cap;
    BatchRig rig;
    rig.run({forLine, "save_image a#i", ":next i"});
    const QString step = forLine.section(' ', 5);
    const QString said = QStringLiteral("Loop i runs until Stop: its step %1 leads away from its end %2")
                             .arg(step, forLine.section(' ', 4, 4));
    if (!endless) {
        rig.settle();
        QCOMPARE(rig.firstArgsOf("save_image"), passes);
        QVERIFY2(!cap.contains("runs until Stop"), qPrintable(cap.lines().join('\n')));
        return;
    }
    rig.settle(60);
    QVERIFY(rig.sent.size() >= 60);
    QCOMPARE(rig.firstArgsOf("save_image").mid(0, 3), passes);
    rig.stop();
    rig.settle();
    const int stopped = rig.sent.size();
    rig.settle();
    QCOMPARE(rig.sent.size(), stopped);
    QVERIFY2(cap.contains(said), qPrintable(cap.lines().join('\n')));
}

void TestBatchDispatcher::staleReportsIgnored()
{
    BatchRig rig;
    rig.held = {"load_I1_files"};
    rig.run({"load_I1_files NEW a.tif", "save_image a", "save_image b"});
    rig.settle();
    const quint64 seq = rig.heldSeqs.first();
    Reporter reporter;
    connect(&reporter, &Reporter::finishBatchExec, rig.dispatcher, &BatchDispatcher::finishBatchExec);
    emit reporter.finishBatchExec(seq - 1);
    emit reporter.finishBatchExec(seq + 1);
    emit reporter.finishBatchExec(0);
    rig.settle();
    QCOMPARE(rig.sent.size(), 1);
    // The same report twice releases one line only.
    rig.held.insert("save_image");
    rig.heldSeqs.clear();
    emit reporter.finishBatchExec(seq);
    rig.settle();
    QCOMPARE(rig.sent.size(), 2);
    rig.report(seq);
    rig.settle();
    QCOMPARE(rig.sent.size(), 2);
}

// A queued script (the "-x" script at start) waits for the script in hand to end; a new script or Stop
// drops what is queued.
void TestBatchDispatcher::queuedScripts_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QString>("between"); // "run", "stop" or nothing, after queueing
    QTest::addColumn<QStringList>("saved");
    // The scripts' ends in order, by their numbers: the first script 1, the queued one 2, a new one 3.
    QTest::addColumn<QStringList>("ended");

    const QStringList two{"save_image q1", "save_image q2"};
    const QStringList both{"1", "2"};
    QTest::newRow("after the last line") << QStringList{"save_image a", "load_I1_files NEW x", "save_image b"}
                                         << two << "" << QStringList{"a", "b", "q1", "q2"} << both;
    QTest::newRow("after :end") << QStringList{"save_image a", "load_I1_files NEW x", ":end", "save_image b"}
                                << two << "" << QStringList{"a", "q1", "q2"} << both;
    QTest::newRow("empty script in hand") << QStringList{} << two << "" << QStringList{"q1", "q2"} << both;
    QTest::newRow("inside a loop") << QStringList{":for i #i 1 2", "load_I1_files NEW x", "save_image a#i",
                                                  ":next i"}
                                   << two << "" << QStringList{"a1", "a2", "q1", "q2"} << both;
    QTest::newRow("new script drops the queue") << QStringList{"load_I1_files NEW x", "save_image a"} << two
                                                << "run" << QStringList{"n"} << QStringList{"1", "2", "3"};
    QTest::newRow("stop drops the queue")
        << QStringList{"load_I1_files NEW x", "save_image a"} << two << "stop" << QStringList{} << both;
}

void TestBatchDispatcher::queuedScripts()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, queued);
    QFETCH(QString, between);
    QFETCH(QStringList, saved);
    QFETCH(QStringList, ended);

    BatchRig rig;
    QStringList ends;
    QObject::connect(rig.dispatcher, &BatchDispatcher::scriptEnded, &rig.context,
                     [&ends](quint64 script) { ends.append(QString::number(script)); });
    rig.held = {"load_I1_files"};
    rig.run(first);
    rig.settle();
    rig.queue(queued);
    rig.settle();
    // Nothing of the queued script runs while a line of the first one is with the executor.
    if (!rig.heldSeqs.isEmpty())
        QVERIFY(rig.firstArgsOf("save_image").filter("q").isEmpty());
    if (between == "run")
        rig.run({"save_image n"});
    else if (between == "stop")
        rig.stop();
    rig.settle();
    while (!rig.heldSeqs.isEmpty()) {
        rig.release();
        rig.settle();
    }
    QCOMPARE(rig.firstArgsOf("save_image"), saved);
    QCOMPARE(ends, ended);

    // With nothing running, a queued script starts at once.
    rig.sent.clear();
    rig.queue({"save_image later"});
    rig.settle();
    QCOMPARE(rig.firstArgsOf("save_image"), QStringList{"later"});
    QCOMPARE(ends, ended << QString::number(ended.size() + 1));
}

QMK_TEST_GUILESS_MAIN(TestBatchDispatcher)
#include "tst_batchdispatcher.moc"

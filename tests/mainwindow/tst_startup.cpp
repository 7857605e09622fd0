/*
 * Checks the program's start-up: how readStartupSettings weighs config files against command-line
 * options for the current build and the earlier ones, which lines it writes, the defaults
 * initGlobals restores, the memory floor, the toolkit's translation, and the exit status with its
 * count of error lines. Each data-driven slot gets its rows from the matching _data slot.
 * precedence and debugLines first write the config files their rows name, then turn a fake argv
 * into a Cfg, and only then capture output while the settings are read. Error lines are compared
 * as a difference of qmk::errorLineCount() before and after, so lines from earlier tests do not
 * matter.
 */
#include "tests/support/testsupport.h"

#include "core/cfg.h"
#include "core/diagnostics.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/palettes.h"
#include "mainwindow/startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTranslator>

#include <vector>

namespace {

// Overwrites the file with the text in UTF-8. A failed open marks the test failed and returns from
// this helper only, not from the calling test.
void writeFile(const QString &name, const QString &text)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
    f.write(text.toUtf8());
}

// The configuration files the rows name, in the working directory.
void writeConfigs()
{
    // A.cfg sets all three keys. Rows that read it expect both roots from the file and the
    // Analyzer2 button shown, unless an option overrides one of them.
    writeFile("A.cfg", "DataRoot /a/data\nBatchRoot /a/batch\nShowAnalyzer2Button 1\n");
    // The rows expect "/b/data", so the trailing spaces and the "#" remark are not part of the
    // value. BatchRoot and the button keep their defaults.
    writeFile("B.cfg", "DataRoot /b/data  # only the data root\n");
    writeFile("a2b-0.cfg", "ShowAnalyzer2Button 0\n");
    writeFile("a2b-1.cfg", "ShowAnalyzer2Button 1\n");
    writeFile("a2b-2.cfg", "ShowAnalyzer2Button 2\n");
    // A word instead of a number hides the button: of these files, only the value 1 shows it.
    writeFile("a2b-word.cfg", "ShowAnalyzer2Button yes\n");
}

// The command line as the C runtime hands it over, program path first.
void readArgs(Cfg &cfg, const QStringList &args)
{
    // argv[0] is the program path, so the count handed to readArgs includes it.
    std::vector<QByteArray> words{QByteArray("prog")};
    for (const QString &a : args)
        words.push_back(a.toUtf8());
    // The pointers point into the buffers of words, which is complete before this loop. It must
    // not grow afterwards, and it must outlive the readArgs call.
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    // A null pointer ends argv as the C runtime does. It is not counted in argc.
    argv.push_back(nullptr);
    cfg.readArgs(int(words.size()), argv.data());
}

} // namespace

class TestStartup : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void precedence_data()
    {
        QTest::addColumn<qmk::Build>("build");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("beside"); // config.cfg next to the program; null: none
        QTest::addColumn<QString>("here");   // config.cfg in the working directory; null: none
        QTest::addColumn<QString>("path");   // "<beside>": the path of that file, canonical when it exists
        QTest::addColumn<QString>("dataRoot");
        QTest::addColumn<QString>("batchRoot");
        QTest::addColumn<bool>("a2b");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("batchFile");
        QTest::addColumn<bool>("run");

        // A null string means "write no such file". This differs from the empty string, which some
        // rows give as the expected path.
        const QString none;
        const QString beside = "DataRoot /bin/data\nBatchRoot /bin/batch\nShowAnalyzer2Button 1\n";
        const QString here = "DataRoot /cwd/data\n";
        // The default for both roots, the same value globalsStartAtDefaults expects from
        // initGlobals.
        const QString def = "C:/Data";
        using S = QStringList;
        const qmk::Build now = qmk::Build::current();
        // With no file anywhere, the path is still the one beside the program. Its absence is
        // written as a debug line but does not count as an error, because no option named it.
        QTest::newRow("nothing") << now << S{} << none << none << "<beside>" << def << def << false << false
                                 << "" << false;
        QTest::newRow("config beside the program") << now << S{} << beside << none << "<beside>"
                                                   << "/bin/data"
                                                   << "/bin/batch" << true << false << "" << false;
        // The current build ignores a config.cfg in the working directory, so only the defaults
        // apply.
        QTest::newRow("the working directory's is not read")
            << now << S{} << none << here << "<beside>" << def << def << false << false << "" << false;
        QTest::newRow("-c over the one beside") << now << S{"-c", "B.cfg"} << beside << none << "B.cfg"
                                                << "/b/data" << def << false << false << "" << false;
        // When both options are given, "-config" wins whichever comes first; this row and the next
        // differ only in their order.
        QTest::newRow("-c A -config B reads B")
            << now << S{"-c", "A.cfg", "-config", "B.cfg"} << none << none << "B.cfg"
            << "/b/data" << def << false << false << "" << false;
        QTest::newRow("-config B -c A reads B")
            << now << S{"-config", "B.cfg", "-c", "A.cfg"} << none << none << "B.cfg"
            << "/b/data" << def << false << false << "" << false;
        QTest::newRow("-d beats DataRoot")
            << now << S{"-c", "A.cfg", "-d", "/opt/d"} << none << none << "A.cfg"
            << "/opt/d"
            << "/a/batch" << true << false << "" << false;
        QTest::newRow("-br beats BatchRoot")
            << now << S{"-br", "/opt/b", "-c", "A.cfg"} << none << none << "A.cfg"
            << "/a/data"
            << "/opt/b" << true << false << "" << false;
        // "-d" followed by another option takes no value and leaves the data root empty. The "-e"
        // after it is still read as an option of its own, so english is true.
        QTest::newRow("-d without a directory is empty")
            << now << S{"-c", "A.cfg", "-d", "-e"} << none << none << "A.cfg"
            << ""
            << "/a/batch" << true << true << "" << false;
        // "-c" followed by an option gives an empty path. The file beside the program is then not
        // read, the missing file counts as one error, and "-x" still sets run.
        QTest::newRow("empty -c is a missing file")
            << now << S{"-c", "-x"} << beside << none << "" << def << def << false << false << "" << true;
        // "-showA2B" overrides the key whatever the file says. Only the value 1 shows the button;
        // no value, 0 or 2 all hide it.
        QTest::newRow("-showA2B without number hides")
            << now << S{"-c", "a2b-1.cfg", "-showA2B"} << none << none << "a2b-1.cfg" << def << def << false
            << false << "" << false;
        QTest::newRow("-showA2B 0 hides") << now << S{"-c", "a2b-1.cfg", "-showA2B", "0"} << none << none
                                          << "a2b-1.cfg" << def << def << false << false << "" << false;
        QTest::newRow("-showA2B 1 beats key 0")
            << now << S{"-c", "a2b-0.cfg", "-showA2B", "1"} << none << none << "a2b-0.cfg" << def << def
            << true << false << "" << false;
        QTest::newRow("-showA2B 1 without key") << now << S{"-showA2B", "1"} << none << none << "<beside>"
                                                << def << def << true << false << "" << false;
        QTest::newRow("-showA2B 2 hides") << now << S{"-c", "a2b-1.cfg", "-showA2B", "2"} << none << none
                                          << "a2b-1.cfg" << def << def << false << false << "" << false;
        QTest::newRow("key 1 shows") << now << S{"-c", "a2b-1.cfg"} << none << none << "a2b-1.cfg" << def
                                     << def << true << false << "" << false;
        QTest::newRow("key 2 hides") << now << S{"-c", "a2b-2.cfg"} << none << none << "a2b-2.cfg" << def
                                     << def << false << false << "" << false;
        QTest::newRow("key word hides") << now << S{"-c", "a2b-word.cfg"} << none << none << "a2b-word.cfg"
                                        << def << def << false << false << "" << false;
        // "-b" takes the next word as the batch file, and "-x" sets run.
        QTest::newRow("-b file and -x") << now << S{"-b", "run.bat", "-x"} << none << none << "<beside>"
                                        << def << def << false << false << "run.bat" << true;
        QTest::newRow("-b without a name loads nothing") << now << S{"-b", "-x"} << none << none << "<beside>"
                                                         << def << def << false << false << "" << true;
        QTest::newRow("-e") << now << S{"-e"} << none << none << "<beside>" << def << def << false << true
                            << "" << false;

        // The earlier builds read "config.cfg" of the working directory, whatever lies beside the program.
        for (const qmk::Build b : qmk::kAllBuilds) {
            // Rows for the earlier builds expect the relative name "config.cfg" of the working
            // directory, never the file in bin.
            if (b.isCurrent())
                continue;
            const char *p = b.programName();
            QTest::addRow("%s: the working directory's over the one beside", p)
                << b << S{} << beside << here << "config.cfg"
                << "/cwd/data" << def << false << false << "" << false;
            // The file beside the program exists but is not read. The default file is missing, yet
            // not named, so no error line is counted.
            QTest::addRow("%s: none here", p)
                << b << S{} << beside << none << "config.cfg" << def << def << false << false << "" << false;
            QTest::addRow("%s: -c over the working directory's", p)
                << b << S{"-c", "B.cfg"} << none << here << "B.cfg"
                << "/b/data" << def << false << false << "" << false;
            QTest::addRow("%s: -c A -config B reads B", p)
                << b << S{"-c", "A.cfg", "-config", "B.cfg"} << none << here << "B.cfg"
                << "/b/data" << def << false << false << "" << false;
        }
    }
    void precedence()
    {
        QFETCH(qmk::Build, build);
        QFETCH(QStringList, args);
        QFETCH(QString, beside);
        QFETCH(QString, here);
        QFETCH(QString, path);
        writeConfigs();
        // mkdir returns false if "bin" already exists, so each row needs a working directory
        // without it.
        QVERIFY(QDir().mkdir("bin"));
        const QString appDir = QDir("bin").absolutePath();
        if (!beside.isNull())
            writeFile("bin/config.cfg", beside);
        if (!here.isNull())
            writeFile("config.cfg", here);
        // canonicalFilePath returns an empty string for a missing file, so the absolute path
        // stands in when nothing is written beside the program.
        if (path == "<beside>")
            path = beside.isNull() ? QDir("bin").absoluteFilePath("config.cfg")
                                   : QFileInfo("bin/config.cfg").canonicalFilePath();

        // The arguments are parsed before the capture starts, so only lines from
        // readStartupSettings are checked.
        Cfg cfg;
        readArgs(cfg, args);
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        const StartupSettings s = readStartupSettings(cfg, appDir, build);
        QCOMPARE(s.configPath, path);
        QTEST(s.dataRoot, "dataRoot");
        QTEST(s.batchRoot, "batchRoot");
        QTEST(s.showAnalyzer2Button, "a2b");
        QTEST(s.english, "english");
        QTEST(s.batchFile, "batchFile");
        QTEST(s.run, "run");
        // The expected path decides whether the "Can't open" line must appear. A relative
        // "config.cfg" is looked up in the working directory, as the earlier builds read it.
        const bool missing = path.isEmpty() || !QFile::exists(path);
        QCOMPARE(
            cap.contains(QString("Can't open config file :  \"%1\" \"No such file or directory\"").arg(path)),
            missing);
        // A file named by "-c" or "-config" was asked for: its absence is an error, that of the default
        // one is not.
        const bool named = args.contains("-c") || args.contains("-config");
        // Examples: the "empty -c is a missing file" row has an empty path and names a file, so it
        // expects 1. The "nothing" row is missing its file but names none, so it expects 0.
        QCOMPARE(qmk::errorLineCount() - errorsBefore, missing && named ? 1 : 0);
    }

    // The current build writes its start-up lines; the earlier ones write only the configuration reader's
    // own (the 2023-10-05 build also announces each file it reads).
    void debugLines_data()
    {
        QTest::addColumn<qmk::Build>("build");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("lines");
        const qmk::Build now = qmk::Build::current();
        // The expected lines in order. The key list starts with the command-line key "-c",
        // followed by the keys read from A.cfg.
        QTest::newRow("with the key") << now << QStringList{"-c", "A.cfg"}
                                      << QStringList{"cfg file \"A.cfg\"", "show analyzer 2 true",
                                                     "Keys of Cfg:: (\"-c\", \"DataRoot\", \"BatchRoot\", "
                                                     "\"ShowAnalyzer2Button\")",
                                                     "true \"1\""};
        // The file looked for is named, though it is not there.
        QTest::newRow("no config") << now << QStringList{"-e"}
                                   << QStringList{
                                          "cfg file \"<dir>/config.cfg\"",
                                          "Can't open config file :  \"<dir>/config.cfg\" \"No such file "
                                          "or directory\"",
                                          "show analyzer 2 false", "Keys of Cfg:: (\"-e\")", "false \"\""};
        for (const qmk::Build b : qmk::kAllBuilds) {
            if (b.isCurrent())
                continue;
            // The 2023-10-05 build adds one "Reading Cfg" line before anything else. The other
            // earlier builds add nothing.
            const auto reading = [b](const QString &name) {
                return b.announcesConfigFiles() ? QStringList{QString("Reading Cfg:  \"%1\"").arg(name)}
                                                : QStringList();
            };
            QTest::addRow("%s: with the key", b.programName())
                << b << QStringList{"-c", "A.cfg"} << reading("A.cfg");
            // Earlier builds look for the relative name, so the missing file is reported without a
            // directory.
            QTest::addRow("%s: no config", b.programName())
                << b << QStringList{"-e"}
                << reading("config.cfg") +
                       QStringList{"Can't open config file :  \"config.cfg\" \"No such file or directory\""};
        }
    }
    void debugLines()
    {
        QFETCH(qmk::Build, build);
        QFETCH(QStringList, args);
        QFETCH(QStringList, lines);
        writeConfigs();
        Cfg cfg;
        readArgs(cfg, args);
        qmk::test::DebugCapture cap;
        // tempPath() is passed as the program's directory, where no config.cfg is written.
        readStartupSettings(cfg, tempPath(), build);
        // replaceInStrings changes the expected list in place, putting the absolute program
        // directory where "<dir>" stands.
        QCOMPARE(cap.lines(), lines.replaceInStrings("<dir>", QDir(tempPath()).absolutePath()));
    }

    void globalsStartAtDefaults()
    {
        // Values other than the defaults are set first, so the comparisons prove that initGlobals
        // resets them.
        DataRoot = "x";
        BatchRoot = "y";
        ShowAnalyzer2Button = true;
        initGlobals(qmk::Build::current());
        QCOMPARE(DataRoot, QString("C:/Data"));
        QCOMPARE(BatchRoot, QString("C:/Data"));
        QCOMPARE(ShowAnalyzer2Button, false);
        QVERIFY(GreyPalette && HeatPalette);
        QVERIFY(!LineColors.isEmpty());
        // A default-constructed StartupSettings must agree with the globals' defaults.
        const StartupSettings s;
        QCOMPARE(s.dataRoot, DataRoot);
        QCOMPARE(s.batchRoot, BatchRoot);
        QCOMPARE(s.showAnalyzer2Button, ShowAnalyzer2Button);
    }

    // Below the least memory to run in (an address-space limit all but taken by the built window), the
    // start-up ends with its line rather than running into failures it cannot refuse.
    void enoughMemoryToRun_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<bool>("runs");
        // Rows on both sides of the bound: one byte short ends the program, and exactly the least
        // room runs.
        QTest::newRow("just short") << kLeastRoomToRun - 1 << false;
        QTest::newRow("just enough") << kLeastRoomToRun << true;
    }
    void enoughMemoryToRun()
    {
        QFETCH(qint64, left);
        QFETCH(bool, runs);
        qmk::setAvailableMemoryForTests(left);
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        const bool ran = ::enoughMemoryToRun();
        // The override is removed before the comparisons, so a failing QCOMPARE, which returns at
        // once, does not leave later tests with a fake memory amount.
        qmk::setAvailableMemoryForTests(-1);
        QCOMPARE(ran, runs);
        const QStringList said{
            QStringLiteral("The program ends: %1 bytes of memory are left to it, less than the "
                           "33554432 it needs to run")
                .arg(left)};
        QCOMPARE(cap.lines(), runs ? QStringList() : said);
        QCOMPARE(qmk::errorLineCount() - errorsBefore, runs ? 0 : 1);
    }

    // With the Japanese texts the toolkit's own dialogs and buttons speak Japanese too, when its
    // translation is installed; where it is not, they stay English and nothing is said.
    void qtTranslation_data()
    {
        QTest::addColumn<bool>("there");
        QTest::newRow("installed") << true;
        QTest::newRow("absent") << false;
    }
    void qtTranslation()
    {
        QFETCH(bool, there);
        QTranslator translator;
        qmk::test::DebugCapture cap;
        // Given a directory that holds no translation, the load fails. Without one, the
        // translation is looked for where the installed Qt keeps its own.
        const bool loaded = there
                                ? installQtTranslation(*QCoreApplication::instance(), translator)
                                : installQtTranslation(*QCoreApplication::instance(), translator, tempPath());
        QCOMPARE(loaded, there);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                 there ? QStringLiteral("キャンセル") : QStringLiteral("Cancel"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"),
                 there ? QStringLiteral("アドレス:") : QStringLiteral("Look in:"));
        // The translator is removed before the last check, so the following tests see English
        // texts again.
        QCoreApplication::removeTranslator(&translator);
        // Neither outcome writes a line, not even a failed load.
        QVERIFY(cap.lines().isEmpty());
    }

    // The run's end: 1 after any error line, with their count as its last line; a status of the event
    // loop's own stands.
    void endOfRun_data()
    {
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("loopStatus");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        // Examples: 3 error lines with loop status 0 give status 1 and the plural count line. A
        // loop status of 3 stays 3 even after 2 error lines.
        QTest::newRow("none") << 0 << 0 << 0 << QStringList();
        QTest::newRow("one") << 1 << 0 << 1 << QStringList{"This run had 1 error line"};
        QTest::newRow("three") << 3 << 0 << 1 << QStringList{"This run had 3 error lines"};
        QTest::newRow("the loop's own, no error") << 0 << 3 << 3 << QStringList();
        QTest::newRow("the loop's own, errors") << 2 << 3 << 3 << QStringList{"This run had 2 error lines"};
    }
    void endOfRun()
    {
        QFETCH(int, errors);
        QFETCH(int, loopStatus);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        // The count starts from zero, so the count line names exactly the warnings written here.
        qmk::resetErrorLines();
        // Each warning in the category counts as one error line.
        for (int i = 0; i < errors; ++i)
            qCWarning(lcQmk) << "refused";
        // Notes and debug lines never count.
        qCInfo(lcQmk) << "noted";
        qCDebug(lcQmk) << "told";
        // The capture starts after the logging, so only the lines written by endOfRunStatus are
        // compared.
        qmk::test::DebugCapture cap;
        QCOMPARE(endOfRunStatus(loopStatus), status);
        QCOMPARE(cap.lines(), lines);
        // The count is reset again so later tests do not inherit these error lines.
        qmk::resetErrorLines();
    }

    // Logging rules may hide notes and debug lines, never an error or the count line.
    void rulesHideNoError()
    {
        // These rules hide warnings as well, yet the expected output still holds the warning and
        // the count line.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
        qmk::resetErrorLines();
        qmk::test::DebugCapture cap;
        qCWarning(lcQmk) << "refused";
        qCInfo(lcQmk) << "noted";
        qCDebug(lcQmk) << "told";
        QCOMPARE(endOfRunStatus(), 1);
        // The rules are cleared before the comparisons, so a failure does not leave logging
        // filtered for later tests.
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(cap.lines(), (QStringList{"refused", "This run had 1 error line"}));
        qmk::resetErrorLines();
    }
};

// The slots run in the order they are declared.
QMK_TEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"

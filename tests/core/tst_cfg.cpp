/*
 * Exercises Cfg, which collects key and value entries from config files and from the command line.
 * readFile reads a file line by line, takes the entries of INCLUDE lines in their place and writes
 * its complaints as debug lines, which DebugCapture collects and errorLineCount may count;
 * readArgs takes argv. Entries are kept by key in keys, values, rests and tags, and in a log of
 * every add in logKeys, logValues and used. The tests cover lookups, the caps a whole read is held
 * to (bytes, line length, entries, files), the stops for include cycles and odd names, and
 * per-build announcements; tests that change the byte cap or the active build put it back before
 * checking.
 */
#include "tests/support/testsupport.h"

#include "core/cfg.h"
#include "core/diagnostics.h"
#include "core/filenames.h"
#include "core/textfile.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <vector>

namespace {

// QVERIFY in this void helper returns only from the helper on failure, so the calling test goes on
// with the file missing or empty.
void writeFile(const QString &name, const QByteArray &text)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// readArgs takes argv as the C runtime hands it over.
void readWords(Cfg &cfg, const QList<QByteArray> &words)
{
    // storage owns the bytes that argv points into and must outlive the call; argv ends with a
    // null pointer, as C's argv[argc] does, and argc leaves it out, so an empty list gives argc 0.
    std::vector<QByteArray> storage(words.begin(), words.end());
    std::vector<char *> argv;
    for (QByteArray &w : storage)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    cfg.readArgs(int(storage.size()), argv.data());
}

} // namespace

class TestCfg : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void repeatedKeyKeepsPlaceAndFirstTag()
    {
        Cfg cfg;
        cfg.add("k", "1", " 1", "first");
        cfg.add("other", "x", " x", "");
        cfg.add("k", "2", " 2", "second");
        // A repeated key keeps its first place in keys and its first tag but takes the new value,
        // while logValues keeps every add.
        QCOMPARE(cfg.keys, (QStringList{"k", "other"}));
        QCOMPARE(cfg.values, (QStringList{"2", "x"}));
        QCOMPARE(cfg.tags, (QStringList{"first", ""}));
        QCOMPARE(cfg.logValues, (QStringList{"1", "x", "2"}));
        QCOMPARE(cfg.valueOf("k", "d"), QString("2"));
        // used has one byte per logged add, and valueOf marks each logged entry of its key: here
        // both k entries but not "other".
        QCOMPARE(cfg.used, QByteArray("\1\0\1", 3));
        // valuesOf matches without regard to case and gives each entry's rest, leading blank kept,
        // not its value.
        QCOMPARE(cfg.valuesOf("K"), (QStringList{" 1", " 2"}));
        // An entry added after its key was read is marked by the next read.
        cfg.add("k", "3", " 3", "");
        QCOMPARE(cfg.valueOf("k", "d"), QString("3"));
        QCOMPARE(cfg.used, QByteArray("\1\0\1\1", 4));
    }

    void caseOfKeys()
    {
        Cfg cfg;
        cfg.add("batch", "a", " a 1", "");
        cfg.add("Batch", "b", " b 2", "");
        // Keys that differ only in case stay separate entries and valueOf matches case exactly;
        // upperKeys and upperValues fold them into one key holding the last value, which
        // valueOfAnyCase reads.
        QCOMPARE(cfg.keys.size(), 2);
        QCOMPARE(cfg.upperKeys, QStringList{"BATCH"});
        QCOMPARE(cfg.upperValues, QStringList{"b"});
        QCOMPARE(cfg.valuesOf("BATCH"), (QStringList{" a 1", " b 2"}));
        QCOMPARE(cfg.valueOf("BATCH", "none"), QString("none"));
        QCOMPARE(cfg.valueOfAnyCase("bAtCh", "none"), QString("b"));
        QCOMPARE(cfg.valueOfAnyCase("ErrPoints", "none"), QString("none"));
        QCOMPARE(cfg.valuesOf("NOTHING"), QStringList());
        // After these lookups both entries count as read.
        QCOMPARE(cfg.used, QByteArray("\1\1", 2));
    }

    void readFileEntries()
    {
        writeFile("inc.cfg", "ErrPoints bad.txt\n");
        // Blank, whitespace-only and comment lines add nothing, even a '#' behind blanks, and a CR
        // before the newline is dropped. The value is the first item with its quotes taken off; a
        // '#' inside quotes starts no comment, and a quoted "#" is an ordinary key.
        writeFile("main.cfg", "# heading\n"
                              "\n"
                              "DataRoot /data/a\r\n"
                              "  keyonly\n"
                              "BatchRoot \"C:/My Data\" more # note\n"
                              "include inc.cfg\n"
                              "batch load_i1 \"x y\" 3\n"
                              "Quoted \"a#b\"\n"
                              " \t\f\n"
                              "\t # indented comment\n"
                              "\"#\" hash\n");
        Cfg cfg;
        cfg.readFile("main.cfg", qmk::Build::current());
        // The entries of inc.cfg take the place of the include line, which adds no key of its own;
        // the lower-case "include" works too.
        QCOMPARE(cfg.keys,
                 (QStringList{"DataRoot", "keyonly", "BatchRoot", "ErrPoints", "batch", "Quoted", "#"}));
        QCOMPARE(cfg.valueOf("DataRoot", ""), QString("/data/a"));
        QCOMPARE(cfg.rests.at(0), QString(" /data/a"));
        QCOMPARE(cfg.valueOf("keyonly", "d"), QString());
        QCOMPARE(cfg.rests.at(1), QString());
        QCOMPARE(cfg.valueOf("BatchRoot", ""), QString("C:/My Data"));
        // rests is indexed like keys and holds the text after the key up to any comment, leading
        // and trailing blanks kept.
        QCOMPARE(cfg.rests.at(2), QString(" \"C:/My Data\" more "));
        QCOMPARE(cfg.valueOfAnyCase("errpoints", ""), QString("bad.txt"));
        QCOMPARE(cfg.valuesOf("BATCH"), QStringList{" load_i1 \"x y\" 3"});
        QCOMPARE(cfg.valueOf("Quoted", ""), QString("a#b"));
        QCOMPARE(cfg.valueOf("#", ""), QString("hash"));
    }

    void missingFiles()
    {
        writeFile("main.cfg", "a 1\nINCLUDE nowhere.cfg\nb 2\n");
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        Cfg cfg;
        cfg.readFile("absent.cfg", qmk::Build::current());
        cfg.readFile("", qmk::Build::current()); // no name: reported like a missing file, nothing else
        QVERIFY(cfg.keys.isEmpty());
        // readFile adds to what the Cfg already holds; the missing include is skipped and the
        // lines around it are still read.
        cfg.readFile("main.cfg", qmk::Build::current());
        QCOMPARE(cfg.keys, (QStringList{"a", "b"}));
        QCOMPARE(cap.lines(),
                 (QStringList{"Can't open config file :  \"absent.cfg\" \"No such file or directory\"",
                              "Can't open config file :  \"\" \"No such file or directory\"",
                              "Can't open config file :  \"nowhere.cfg\" \"No such file or directory\""}));
        // Each "Can't open" line counts as an error line, the one for the empty name included.
        QCOMPARE(qmk::errorLineCount() - errorsBefore, 3);
    }

    // The file start-up only looks for may be absent without an error; one that is there but cannot be read
    // is an error still, and so is a missing file it INCLUDEs.
    void absentMayBeNoError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("errorLines");
        QTest::newRow("absent") << "absent.cfg"
                                << "Can't open config file :  \"absent.cfg\" \"No such file or directory\""
                                << 0;
        QTest::newRow("a folder") << "dir"
                                  << "Can't open config file :  \"dir\" \"not a regular file\"" << 1;
        QTest::newRow("includes an absent one")
            << "main.cfg"
            << "Can't open config file :  \"nowhere.cfg\" \"No such file or directory\"" << 1;
    }
    void absentMayBeNoError()
    {
        QFETCH(QString, name);
        QFETCH(QString, line);
        QFETCH(int, errorLines);
        QVERIFY(QDir().mkdir("dir"));
        writeFile("main.cfg", "INCLUDE nowhere.cfg\n");
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        Cfg cfg;
        // NoError spares only the error count for the named file being absent: the message is
        // still written, a folder still counts, and so does an absent file that it includes.
        cfg.readFile(name, qmk::Build::current(), Cfg::IfAbsent::NoError);
        QVERIFY2(cap.lines().contains(line), qPrintable(cap.lines().join('\n')));
        QCOMPARE(qmk::errorLineCount() - errorsBefore, errorLines);
    }

    void endlessLinesRefuseTheFile()
    {
        // The too-long line refuses all of long.cfg, its "a 1" before that line included, while
        // the read goes on with main.cfg.
        writeFile("long.cfg", "a 1\n" + QByteArray(kMaxTextLineChars + 1, 'x') + "\nb 2\n");
        writeFile("main.cfg", "x 1\nINCLUDE long.cfg\nINCLUDE /dev/zero\ny 2\n");
        qmk::test::DebugCapture cap;
        Cfg cfg;
        cfg.readFile("main.cfg", qmk::Build::current());
        QCOMPARE(cfg.keys, (QStringList{"x", "y"}));
        // The endless line refuses its file, and /dev/zero is no regular file: one line each.
        QCOMPARE(cap.lines().filter("refused").size(), 1);
        QVERIFY(cap.contains("Can't open config file :  \"/dev/zero\" \"not a regular file\""));
    }

    void byteCapHoldsForTheWholeRead()
    {
        // Each file alone is within the cap; the three together are not, so the last is refused whole.
        setTextFileCap(100);
        // main.cfg is 36 bytes and b.cfg 43, 79 in all; c.cfg's 43 more would make 122, past the
        // 100-byte cap.
        writeFile("main.cfg", "m 1\nINCLUDE b.cfg\nINCLUDE c.cfg\nn 2\n");
        writeFile("b.cfg", "b " + QByteArray(40, 'x') + "\n");
        writeFile("c.cfg", "c " + QByteArray(40, 'x') + "\n");
        qmk::test::DebugCapture cap;
        Cfg cfg;
        cfg.readFile("main.cfg", qmk::Build::current());
        // The cap is put back before any check, so a failing compare cannot leave it lowered for
        // later tests.
        setTextFileCap(kMaxTextFileBytes);
        QCOMPARE(cfg.keys, (QStringList{"m", "b", "n"}));
        QVERIFY(cap.contains("file refused : \"c.cfg\""));
    }

    void entryCapHoldsForTheWholeRead_data()
    {
        QTest::addColumn<bool>("included");
        QTest::addColumn<int>("innerLines");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("refused");
        const int cap = Cfg::kMaxEntriesPerRead;
        // Every inner entry line is followed by a blank and a comment line, which count for nothing.
        QTest::newRow("one past") << false << cap + 1 << 0 << "main.cfg";
        // The outer file's two entries and its INCLUDE line count too.
        QTest::newRow("included, at the cap") << true << cap - 3 << cap - 1 << QString();
        // One more inner line makes cap+1, so inner.cfg is refused whole and only a and b remain.
        QTest::newRow("included, one past") << true << cap - 2 << 2 << "inner.cfg";
    }
    void entryCapHoldsForTheWholeRead()
    {
        QFETCH(bool, included);
        QFETCH(int, innerLines);
        QFETCH(int, entries);
        QFETCH(QString, refused);
        QByteArray inner;
        for (int i = 0; i < innerLines; ++i)
            inner += "k 1\n\n  # note\n";
        writeFile(included ? "inner.cfg" : "main.cfg", inner);
        if (included)
            writeFile("main.cfg", "a 1\nINCLUDE inner.cfg\nb 2\n");
        qmk::test::DebugCapture cap;
        Cfg cfg;
        cfg.readFile("main.cfg", qmk::Build::current());
        // logKeys holds every entry added during the read.
        QCOMPARE(cfg.logKeys.size(), entries);
        const QStringList expected{QStringLiteral("More than %1 entries, file refused : \"%2\"")
                                       .arg(Cfg::kMaxEntriesPerRead)
                                       .arg(refused)};
        QCOMPARE(cap.lines(), refused.isEmpty() ? QStringList() : expected);
    }

    void includesOfOneFileUnderOtherNames_data()
    {
        QTest::addColumn<bool>("hardLinks");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("debug");
        // Each name opens a.cfg, which holds six such INCLUDE lines: unchecked, 1957 reads of it.
        QTest::newRow("embedded NUL") << false << 1 << "Config file name holds a NUL character, skipped : ";
        // Each read of a.cfg logs its one "x 1" entry, so reading up to kMaxFilesPerRead files
        // logs that many entries.
        QTest::newRow("hard links") << true << Cfg::kMaxFilesPerRead
                                    << "Too many config files read, skipped : ";
    }
    void includesOfOneFileUnderOtherNames()
    {
        QFETCH(bool, hardLinks);
        QFETCH(int, entries);
        QFETCH(QString, debug);
        QByteArray text = "x 1\n";
        for (int k = 1; k <= 6; ++k) {
            // The NUL-form name is "a.cfg", a NUL byte and the digit, written raw into the INCLUDE
            // line.
            const QByteArray name = hardLinks ? "l" + QByteArray::number(k) + ".cfg"
                                              : QByteArray("a.cfg\0", 6) + QByteArray::number(k);
            text += "INCLUDE " + name + "\n";
        }
        writeFile("a.cfg", text);
        // The loop condition skips linking in the NUL row; ::link returns 0 on success, so l1 to
        // l6 then all name a.cfg.
        for (int k = 1; hardLinks && k <= 6; ++k)
            QCOMPARE(::link("a.cfg", qPrintable(QStringLiteral("l%1.cfg").arg(k))), 0);
        qmk::test::DebugCapture cap;
        Cfg cfg;
        cfg.readFile("a.cfg", qmk::Build::current());
        QCOMPARE(cfg.logKeys.size(), entries);
        QVERIFY(cap.contains(debug));
    }

    void includeCycleStops_data()
    {
        QTest::addColumn<QByteArray>("aText");
        QTest::addColumn<QByteArray>("bText");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("self") << QByteArray("x 1\nINCLUDE a.cfg\ny 2\n") << QByteArray()
                              << QStringList{"x", "y"};
        // b.cfg comes back to a.cfg through "./a.cfg" and the mixed-case "Include", and the cycle
        // is still stopped.
        QTest::newRow("through another")
            << QByteArray("x 1\nINCLUDE b.cfg\ny 2\n") << QByteArray("z 3\nInclude ./a.cfg\n")
            << QStringList{"x", "z", "y"};
    }
    void includeCycleStops()
    {
        QFETCH(QByteArray, aText);
        QFETCH(QByteArray, bText);
        QFETCH(QStringList, keys);
        writeFile("a.cfg", aText);
        if (!bText.isEmpty())
            writeFile("b.cfg", bText);
        qmk::test::DebugCapture cap;
        Cfg cfg;
        cfg.readFile("a.cfg", qmk::Build::current());
        QCOMPARE(cfg.keys, keys);
        // logKeys having as many entries as keys shows that no entry was logged twice.
        QCOMPARE(cfg.logKeys.size(), keys.size());
        QVERIFY(cap.contains("Config file includes itself, skipped : "));
    }

    void announcesFilesPerBuild_data()
    {
        QTest::addColumn<qmk::Build>("build");
        QTest::addColumn<QStringList>("expected");
        const QStringList quiet{"Can't open config file :  \"missing.cfg\" \"No such file or directory\""};
        const QStringList announced{
            "Reading Cfg:  \"outer.cfg\"", "Reading Cfg:  \"inner.cfg\"", "Reading Cfg:  \"missing.cfg\"",
            "Can't open config file :  \"missing.cfg\" \"No such file or directory\""};
        // Builds that announce write a "Reading Cfg" line for each file tried, the missing one
        // too, before its error; the others write only the error.
        for (const qmk::Build b : qmk::kAllBuilds)
            QTest::newRow(b.programName()) << b << (b.announcesConfigFiles() ? announced : quiet);
    }
    void announcesFilesPerBuild()
    {
        QFETCH(qmk::Build, build);
        QFETCH(QStringList, expected);
        writeFile("outer.cfg", "a 1\nINCLUDE inner.cfg\n");
        writeFile("inner.cfg", "b 2\nINCLUDE missing.cfg\n");
        qmk::test::DebugCapture cap;
        Cfg cfg;
        cfg.readFile("outer.cfg", build);
        QCOMPARE(cap.lines(), expected);
        QCOMPARE(cfg.keys, (QStringList{"a", "b"}));
    }

    void givenBuildWinsOverTheActiveOne()
    {
        writeFile("c.cfg", "a 1\n");
        qmk::setActiveBuild(qmk::Build::b20231005());
        qmk::test::DebugCapture cap;
        Cfg cfg;
        cfg.readFile("c.cfg", qmk::Build::current());
        // The active build is put back before any check, so a failure cannot leave 1005 active for
        // later tests.
        qmk::setActiveBuild(qmk::Build::current());
        // With no announcement, the build handed to readFile decided it, not the active 1005.
        QVERIFY(!cap.contains("Reading Cfg: "));
        QCOMPARE(cfg.keys, QStringList{"a"});
    }

    void readArgs_data()
    {
        QTest::addColumn<QList<QByteArray>>("words");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("rests");
        using L = QList<QByteArray>;
        // argv[0] is skipped; a word starting with '-' opens a key, and the words up to the next
        // such word give its value (the first one) and its rest (all of them, joined by single
        // blanks).
        QTest::newRow("file and switch") << L{"prog", "-c", "my.cfg", "-x"} << QStringList{"-c", "-x"}
                                         << QStringList{"my.cfg", ""} << QStringList{"my.cfg", ""};
        QTest::newRow("extra words") << L{"prog", "-b", "run.bat", "more"} << QStringList{"-b"}
                                     << QStringList{"run.bat"} << QStringList{"run.bat more"};
        // "-5" starts with '-', so it is a key of its own and "-d" gets no value.
        QTest::newRow("negative value is an option")
            << L{"prog", "-d", "-5"} << QStringList{"-d", "-5"} << QStringList{"", ""} << QStringList{"", ""};
        // Words before the first option belong to no key and are dropped.
        QTest::newRow("stray words") << L{"prog", "stray", "-e"} << QStringList{"-e"} << QStringList{""}
                                     << QStringList{""};
        QTest::newRow("program only") << L{"prog"} << QStringList() << QStringList() << QStringList();
        QTest::newRow("none") << L{} << QStringList() << QStringList() << QStringList();
        // Argument bytes are decoded as UTF-8.
        QTest::newRow("utf-8") << L{"prog", "-d", "C:/d\xc3\xa9j\xc3\xa0"} << QStringList{"-d"}
                               << QStringList{QString::fromUtf8("C:/d\xc3\xa9j\xc3\xa0")}
                               << QStringList{QString::fromUtf8("C:/d\xc3\xa9j\xc3\xa0")};
    }
    void readArgs()
    {
        QFETCH(QList<QByteArray>, words);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, values);
        QFETCH(QStringList, rests);
        Cfg cfg;
        readWords(cfg, words);
        QCOMPARE(cfg.keys, keys);
        QCOMPARE(cfg.values, values);
        QCOMPARE(cfg.rests, rests);
    }

    // A configuration with bytes that are not UTF-8 (written in Latin-1, say) is taken byte for byte, and
    // said once in a note that names its first such line.
    void bytesThatAreNotUtf8()
    {
        qmk::installFileNameCodec();
        writeFile("c.cfg", "DataRoot /data/M\xfcller\n# caf\xe9\nb 2\n");
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        Cfg cfg;
        cfg.readFile("c.cfg", qmk::Build::current());
        // The note adds no error line.
        QCOMPARE(qmk::errorLineCount(), errorsBefore);
        QCOMPARE(cap.lines().filter("UTF-8"),
                 QStringList{"Config file \"c.cfg\" line 1 holds bytes that are not "
                             "UTF-8, kept as they are (and 1 more line)"});
        // Encoding the value back through the file-name codec installed above gives the file's
        // very bytes.
        QCOMPARE(QFile::encodeName(cfg.valueOf("DataRoot", "")), QByteArray("/data/M\xfcller"));
        QCOMPARE(cfg.valueOf("b", ""), QString("2"));
    }

    void fileOverridesCommandLine()
    {
        writeFile("c.cfg", "-d /from/file\n");
        Cfg cfg;
        readWords(cfg, {"prog", "-d", "/from/args"});
        // The file is read after the arguments, so its -d entry is the later one and wins, while
        // both stay in logKeys.
        cfg.readFile("c.cfg", qmk::Build::current());
        QCOMPARE(cfg.valueOf("-d", ""), QString("/from/file"));
        QCOMPARE(cfg.logKeys.size(), 2);
    }
};

QMK_TEST_GUILESS_MAIN(TestCfg)
#include "tst_cfg.moc"

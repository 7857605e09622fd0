/*
 * Checks how CmdLine splits one batch-language line and how the per-build keyword tables turn its
 * command word into codes. parse fills text, hasColon, command and args from a source string.
 * ctrlKeywordCode, commandCode and batchCommand then look the parsed command up in a Build's
 * tables, and the size of each table doubles as its "no keyword" code. commandItem re-parses the
 * command item as a line of its own, so a quoted first item is looked up by its own first word.
 * Each build's table must also cover every BatchCommand once, except calib_type where the build
 * lacks it.
 */
#include "batch/batchkeywords.h"
#include "batch/cmdline.h"
#include "tests/support/testsupport.h"

#include <QSet>

using qmk::Build;

class TestCmdLine : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void argOutOfRange();
    void tablesPerBuild_data();
    void tablesPerBuild();
    void lookUp_data();
    void lookUp();
    void commandItem_data();
    void commandItem();
    void everyCommandHasOneWord_data();
    void everyCommandHasOneWord();
};

void TestCmdLine::parse_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasColon");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("debug");

    // text is the source cut at its first '#', wherever that stands, even inside quotes (see "# in
    // quotes"), while command and args come from the whole source. Only a '#' in the very first
    // column makes the line a comment with no command; behind blanks, as in "blanks before #", it
    // is an ordinary item.
    QTest::newRow("empty") << ""
                           << "" << false << "" << QStringList() << "";
    QTest::newRow("comment line") << "# note"
                                  << "" << false << "" << QStringList() << "";
    QTest::newRow("blanks before #") << "  # note"
                                     << "  " << false << "#" << QStringList{"note"} << "";
    QTest::newRow("blanks only") << "   "
                                 << "   " << false << "" << QStringList() << "";
    // A trailing comment is cut from text only: its '#' and its words still land in args.
    QTest::newRow("trailing comment")
        << "save_image out.png # final"
        << "save_image out.png " << false << "save_image" << QStringList{"out.png", "#", "final"} << "";
    QTest::newRow("# in quotes") << "save_image \"C:/my data/a#1.png\""
                                 << "save_image \"C:/my data/a" << false << "save_image"
                                 << QStringList{"C:/my data/a#1.png"} << "";
    // An empty quoted item is dropped from args, yet as the first item it still makes an empty
    // command, as "quoted empty command" shows.
    QTest::newRow("empty quoted item")
        << "load_I1_files NEW \"\" b.tif"
        << "load_I1_files NEW \"\" b.tif" << false << "load_I1_files" << QStringList{"NEW", "b.tif"} << "";
    QTest::newRow("tab") << "cut_f_i0\t5"
                         << "cut_f_i0\t5" << false << "cut_f_i0" << QStringList{"5"} << "";
    // A closing quote ends its item, so the b right after it starts a new one.
    QTest::newRow("quote then item") << "x \"a\"b"
                                     << "x \"a\"b" << false << "x" << QStringList{"a", "b"} << "";
    // An item whose quote is never closed, or which only closes one, is kept and named in a debug
    // line; in the second case the quote stays part of the item.
    QTest::newRow("unclosed quote")
        << "save_image \"my file"
        << "save_image \"my file" << false << "save_image" << QStringList{"my file"}
        << "In a line [ \"my file] item is started from quote but not ended by quote";
    QTest::newRow("quote at end") << "save_image a\""
                                  << "save_image a\"" << false << "save_image" << QStringList{"a\""}
                                  << "In a line [ a\"] item is started from not quote but ended by quote";
    // hasColon is set for the ':'-led control word; the '#' of "#i" still cuts text but stays in
    // args.
    QTest::newRow("control") << ":FOR i #i 1 3"
                             << ":FOR i " << true << ":FOR" << QStringList{"i", "#i", "1", "3"} << "";
    QTest::newRow("quoted empty command") << "\"\" a"
                                          << "\"\" a" << false << "" << QStringList{"a"} << "";
}

void TestCmdLine::parse()
{
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(bool, hasColon);
    QFETCH(QString, command);
    QFETCH(QStringList, args);
    QFETCH(QString, debug);

    qmk::test::DebugCapture capture;
    // The fields hold other values first, so parse must overwrite hasColon and args instead of
    // adding to them, and must leave line as it was.
    CmdLine r;
    r.line = QStringLiteral("kept");
    r.hasColon = true;
    r.args = QStringList{"stale"};
    r.parse(source);
    QCOMPARE(r.line, QStringLiteral("kept"));
    QCOMPARE(r.text, text);
    QCOMPARE(r.hasColon, hasColon);
    QCOMPARE(r.command, command);
    QCOMPARE(r.args, args);
    if (!debug.isEmpty())
        QVERIFY2(capture.contains(debug), qPrintable(capture.lines().join('\n')));
}

void TestCmdLine::argOutOfRange()
{
    CmdLine r;
    r.parse(QStringLiteral("cmd a b"));
    QCOMPARE(r.arg(0), QStringLiteral("a"));
    QCOMPARE(r.arg(1), QStringLiteral("b"));
    // An index below zero or past the last argument gives a null string.
    QCOMPARE(r.arg(-1), QString());
    QCOMPARE(r.arg(2), QString());
}

void TestCmdLine::tablesPerBuild_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<int>("controls");
    QTest::addColumn<int>("commands");
    // 1005 has one control keyword and one command fewer than the newer builds: 6 and 125 against
    // 7 and 126.
    QTest::newRow("current") << Build::current() << 7 << 126;
    QTest::newRow("1017") << Build::b20231017() << 7 << 126;
    QTest::newRow("1010") << Build::b20231010() << 7 << 126;
    QTest::newRow("1005") << Build::b20231005() << 6 << 125;
}

void TestCmdLine::tablesPerBuild()
{
    QFETCH(Build, build);
    QFETCH(int, controls);
    QFETCH(int, commands);

    QCOMPARE(controlKeywords(build).size(), controls);
    QCOMPARE(batchCommands(build).size(), commands);
    // The "none" code of a table is its size, one past the last valid code: 7 for the current
    // controls, 126 for its commands.
    QCOMPARE(noControlKeyword(build), controls);
    QCOMPARE(unknownCommand(build), commands);
    for (const auto *table : {&controlKeywords(build), &batchCommands(build)}) {
        QSet<QString> upper;
        // Each code must equal its table position, and names must differ even when case is
        // ignored, since lookups match without regard to case (see lookUp).
        for (int i = 0; i < table->size(); ++i) {
            QCOMPARE(table->at(i).code, i);
            upper.insert(table->at(i).name.toUpper());
        }
        QCOMPARE(upper.size(), table->size());
    }
}

void TestCmdLine::lookUp_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("command");
    QTest::addColumn<BatchCommand>("name");

    using C = BatchCommand;
    const Build cur = Build::current();
    const Build old = Build::b20231005();
    // A word known in neither table gets that table's "none" code, 7 controls or 126 commands
    // here; so control rows show command 126 and command rows control 7.
    QTest::newRow("FOR") << cur << ":FOR" << 0 << 126 << C::Unknown;
    QTest::newRow("end") << cur << ":end" << 5 << 126 << C::Unknown;
    QTest::newRow("let") << cur << ":Let" << 6 << 126 << C::Unknown;
    // A leading ':' alone does not make a word a control keyword.
    QTest::newRow("foo") << cur << ":foo" << 7 << 126 << C::Unknown;
    QTest::newRow("first") << cur << "clear_I1_files" << 7 << 0 << C::ClearI1Files;
    QTest::newRow("Save_Image") << cur << "Save_Image" << 7 << 45 << C::SaveImage;
    QTest::newRow("enerugy") << cur << "XAFS_VIEW_ENERUGY_CORRECTION" << 7 << 58
                             << C::XafsViewEnergyCorrection;
    QTest::newRow("calib_save_map") << cur << "calib_save_map" << 7 << 101 << C::CalibSaveMap;
    // In the newer builds calib_type sits at 102, between calib_save_map and
    // saveDataCfg_show_window.
    QTest::newRow("calib_type") << cur << "calib_type" << 7 << 102 << C::CalibType;
    QTest::newRow("saveDataCfg") << cur << "saveDataCfg_show_window" << 7 << 103 << C::SaveDataCfgShowWindow;
    QTest::newRow("Quit") << cur << "Quit" << 7 << 114 << C::Quit;
    QTest::newRow("Use_I0") << cur << "use_i0" << 7 << 115 << C::UseI0;
    QTest::newRow("last") << cur << "clear_i1_dark_area" << 7 << 125 << C::ClearI1DarkArea;
    QTest::newRow("empty") << cur << "" << 7 << 126 << C::Unknown;
    QTest::newRow("1017 let") << Build::b20231017() << ":let" << 6 << 126 << C::Unknown;
    QTest::newRow("1017 calib_type") << Build::b20231017() << "CALIB_TYPE" << 7 << 102 << C::CalibType;
    QTest::newRow("1017 quit") << Build::b20231017() << "quit" << 7 << 114 << C::Quit;
    QTest::newRow("1010 calib_type") << Build::b20231010() << "calib_type" << 7 << 102 << C::CalibType;
    QTest::newRow("1010 saveDataCfg")
        << Build::b20231010() << "saveDataCfg_show_window" << 7 << 103 << C::SaveDataCfgShowWindow;
    QTest::newRow("1005 FOR") << old << ":FOR" << 0 << 125 << C::Unknown;
    QTest::newRow("1005 end") << old << ":end" << 5 << 125 << C::Unknown;
    // ":let" gets 6, the number of the newer builds' code, but in 1005 6 is the "none" code: this
    // build has no :let.
    QTest::newRow("1005 let") << old << ":let" << 6 << 125 << C::Unknown;
    QTest::newRow("1005 first") << old << "CLEAR_I1_FILES" << 6 << 0 << C::ClearI1Files;
    QTest::newRow("1005 calib_save_map") << old << "calib_save_map" << 6 << 101 << C::CalibSaveMap;
    // 1005 lacks calib_type, so each command after calib_save_map sits one place lower:
    // saveDataCfg_show_window 103 to 102, quit 114 to 113, the last 125 to 124.
    QTest::newRow("1005 calib_type") << old << "calib_type" << 6 << 125 << C::Unknown;
    QTest::newRow("1005 saveDataCfg")
        << old << "saveDataCfg_show_window" << 6 << 102 << C::SaveDataCfgShowWindow;
    QTest::newRow("1005 save_as_tiff")
        << old << "saveDataCfg_save_as_tiff" << 6 << 103 << C::SaveDataCfgSaveAsTiff;
    QTest::newRow("1005 quit") << old << "quit" << 6 << 113 << C::Quit;
    QTest::newRow("1005 Use_I0") << old << "Use_I0" << 6 << 114 << C::UseI0;
    QTest::newRow("1005 last") << old << "clear_i1_dark_area" << 6 << 124 << C::ClearI1DarkArea;
}

void TestCmdLine::lookUp()
{
    QFETCH(Build, build);
    QFETCH(QString, word);
    QFETCH(int, control);
    QFETCH(int, command);
    QFETCH(BatchCommand, name);

    CmdLine r;
    // An argument is added so the word is parsed as the command of a line that has more items.
    r.parse(word + QStringLiteral(" arg"));
    QCOMPARE(ctrlKeywordCode(r, build), control);
    QCOMPARE(commandCode(r, build), command);
    // batchCommand gives the same enum for a word in every build, whatever its position in that
    // build's table.
    QCOMPARE(batchCommand(r, build), name);
    // isControl and isCommand hold just when the code differs from the build's "none" code.
    QCOMPARE(r.isControl(build), control != noControlKeyword(build));
    QCOMPARE(r.isCommand(build), command != unknownCommand(build));
}

// The code of a line is that of its command item parsed as a line of its own: a quoted item may hold
// further words.
void TestCmdLine::commandItem_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("command");

    const Build cur = Build::current();
    const Build old = Build::b20231005();
    // The first item ":echo hi" is parsed on its own, so its first word ":echo" is looked up,
    // giving control 2.
    QTest::newRow("quoted :echo") << cur << "\":echo hi\" there"
                                  << ":echo" << 2 << 126;
    QTest::newRow("quoted command") << cur << "\"Suggesting_Pre_End_eV x\" 5"
                                    << "Suggesting_Pre_End_eV" << 7 << 120;
    QTest::newRow("1005 quoted command") << old << "\"Suggesting_Pre_End_eV x\" 5"
                                         << "Suggesting_Pre_End_eV" << 6 << 119;
    QTest::newRow("1005 quoted :let") << old << "\":let a\" b"
                                      << ":let" << 6 << 125;
    // Parsed alone, "#save_image a" has '#' in its first column, so it is a comment with an empty
    // command and both codes are the "none" codes.
    QTest::newRow("quoted # item") << cur << "\"#save_image a\" b"
                                   << "" << 7 << 126;
}

void TestCmdLine::commandItem()
{
    QFETCH(Build, build);
    QFETCH(QString, source);
    QFETCH(QString, word);
    QFETCH(int, control);
    QFETCH(int, command);

    CmdLine r;
    r.parse(source);
    const CmdLine item = r.commandItem();
    // The item's line is the whole command item, quotes taken off, and its command is the first
    // word of that.
    QCOMPARE(item.line, r.command);
    QCOMPARE(item.command, word);
    QCOMPARE(ctrlKeywordCode(item, build), control);
    QCOMPARE(commandCode(item, build), command);
}

void TestCmdLine::everyCommandHasOneWord_data()
{
    QTest::addColumn<Build>("build");
    for (Build b : qmk::kAllBuilds)
        QTest::newRow(b.programName()) << b;
}

void TestCmdLine::everyCommandHasOneWord()
{
    QFETCH(Build, build);
    // Each word of the build's table names one command, and no two words name the same one; the only
    // command a build may lack is calib_type, which came with the choice of calibration method.
    QVector<int> hits(int(BatchCommand::Unknown) + 1, 0);
    // Parsing each bare name must give its command; counting hits per enum value catches two names
    // that map to one command.
    for (const BatchKeyword &k : batchCommands(build)) {
        CmdLine r;
        r.parse(k.name);
        hits[int(batchCommand(r, build))]++;
    }
    for (int i = 0; i < hits.size(); ++i) {
        // Unknown must get no hit; CalibType gets none where the build has no inner-product
        // calibration, and one otherwise.
        const bool absent = i == int(BatchCommand::Unknown) ||
                            (i == int(BatchCommand::CalibType) && !build.hasInnerProductCalibration());
        QVERIFY2(hits[i] == (absent ? 0 : 1),
                 qPrintable(QString("command %1: %2 words").arg(i).arg(hits[i])));
    }
}

QMK_TEST_GUILESS_MAIN(TestCmdLine)
#include "tst_cmdline.moc"

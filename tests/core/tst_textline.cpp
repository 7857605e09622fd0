/*
 * Checks the text-line helpers: cutting '#' comments outside quotes, finding blank lines, taking
 * blank-separated items with quote rules and debug messages, continuation marks, keyed lines,
 * header values, thousands separators, padding and CSV fields. Most checks are data-driven: each
 * `_data` slot adds named rows that the slot of the same name fetches with QFETCH. DebugCapture
 * collects the debug lines written while a call runs, so the messages can be compared exactly.
 */
#include "tests/support/testsupport.h"

#include "core/textline.h"

class TestTextLine : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void removeComment_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("comment");
        // clang-format off
        QTest::newRow("plain") << "key value #note" << "key value " << "note";
        QTest::newRow("no comment") << "key value" << "key value" << "";
        // A '#' between double quotes stays in the kept text.
        QTest::newRow("hash in double quotes") << "key \"a#b\" c" << "key \"a#b\" c" << "";
        // An apostrophe opens a quoted span too, so a '#' after an unmatched one is not a comment.
        QTest::newRow("apostrophe opens") << "it's #not a comment" << "it's #not a comment" << "";
        // A double quote closes the span an apostrophe opened, so the '#' after it starts a
        // comment again.
        QTest::newRow("apostrophe closed by quote") << "a'b\"c #note" << "a'b\"c " << "note";
        QTest::newRow("hash first") << "#all" << "" << "all";
        // clang-format on
    }
    void removeComment()
    {
        QFETCH(QString, line);
        QFETCH(QString, kept);
        QFETCH(QString, comment);
        // The kept text keeps the blank before '#', and the comment comes back without its '#'.
        QCOMPARE(::removeComment(line), kept);
        QString l = line;
        QCOMPARE(takeComment(l), comment);
        QCOMPARE(l, kept);
    }

    void isBlankLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("blank");
        // clang-format off
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks and comment") << "   # note" << true;
        // U+3000 counts as blank here, but at the "ideographic space does not" row it does not
        // separate items.
        QTest::newRow("ideographic space") << QString(QChar(0x3000)) << true;
        QTest::newRow("word") << " a # note" << false;
        // clang-format on
    }
    void isBlankLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, blank);
        QCOMPARE(::isBlankLine(line), blank);
    }

    void takeItem_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("debug");
        // clang-format off
        QTest::newRow("blank separated") << "  abc def" << "abc" << " def" << "";
        QTest::newRow("last item") << "abc" << "abc" << "" << "";
        QTest::newRow("quoted with blanks") << "\"a b\" c" << "a b" << " c" << "";
        // A closing quote ends the item even with no blank after it.
        QTest::newRow("quoted then glued") << "\"ab\"cd" << "ab" << "cd" << "";
        QTest::newRow("empty quoted") << "\"\" x" << "" << " x" << "";
        // With no closing quote the item runs to the end of the line, trailing blank included, and
        // one debug line quotes the whole line.
        QTest::newRow("unclosed quote") << " \"ab c " << "ab c " << ""
                                        << "In a line [ \"ab c ] item is started from quote but not ended by quote";
        // A quote at the end of an unquoted item stays in the item and is reported.
        QTest::newRow("ends with quote") << "ab\" c" << "ab\"" << " c"
                                         << "In a line [ab\" c] item is started from not quote but ended by quote";
        // A quote inside an unquoted item is plain text and draws no message.
        QTest::newRow("inner quote is plain") << "a\"b c" << "a\"b" << " c" << "";
        // clang-format on
        const QString longRest = QString(300, QLatin1Char('x'));
        // clang-format off
        QTest::newRow("unclosed quote, long line")
            << "\"" + longRest << longRest << ""
            << "In a line [\"" + longRest.left(199) +
                   "...] item is started from quote but not ended by quote";
        // Blanks alone give an empty item and an empty rest.
        QTest::newRow("blanks only") << "   " << "" << "" << "";
        QTest::newRow("tab separates") << "a\tb" << "a" << "\tb" << "";
        QTest::newRow("ideographic space does not")
            << QString("a") + QChar(0x3000) + "b c" << QString("a") + QChar(0x3000) + "b" << " c" << "";
        // clang-format on
    }
    void takeItem()
    {
        QFETCH(QString, line);
        QFETCH(QString, item);
        QFETCH(QString, rest);
        QFETCH(QString, debug);
        qmk::test::DebugCapture cap;
        // Starting from "stale" shows that takeItem overwrites the item even when it finds
        // nothing.
        QString got = "stale";
        QCOMPARE(::takeItem(line, got), rest);
        QCOMPARE(got, item);
        // An empty expected message means no debug line at all.
        if (debug.isEmpty())
            QVERIFY(cap.lines().isEmpty());
        else
            QCOMPARE(cap.lines(), QStringList{debug});
    }

    // A line of items that each end in a quote writes one message per item, each quoting the rest of the
    // line: cut short, they stay linear in the line's length.
    void longLineMessages()
    {
        const int items = 2000;
        // Each " a\"" is one item ending in a quote, so the line is 6000 characters and gives 2000
        // messages.
        const QString line = QStringLiteral(" a\"").repeated(items);
        qmk::test::DebugCapture cap;
        QCOMPARE(splitItems(line).size(), items);
        const QStringList messages = cap.lines();
        QCOMPARE(messages.size(), items);
        const QString tail = QStringLiteral("] item is started from not quote but ended by quote");
        // The first message quotes the line's first 200 characters and then "...".
        QCOMPARE(messages.first(), "In a line [" + line.left(200) + "..." + tail);
        // The last message quotes only the final 3-character item, so it needs no "...".
        QCOMPARE(messages.last(), "In a line [ a\"" + tail);
        qint64 total = 0;
        for (const QString &m : messages)
            total += m.size();
        // Each message is at most 11 ("In a line [") + 200 + 3 ("...") + the tail; quoting the
        // whole rest each time would add up to about 6000 × 2000 / 2 characters.
        QVERIFY2(total <= qint64(items) * (200 + 3 + 11 + tail.size()), qPrintable(QString::number(total)));
    }

    void continuation_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("without");
        // clang-format off
        QTest::newRow("blank then mark") << "abc \\" << true << "abc " << "abc ";
        QTest::newRow("mark then blanks") << "abc\\  " << true << "abc" << "abc";
        // A mark followed by a letter is not a continuation.
        QTest::newRow("letter after mark") << "abc\\d" << false << "abc\\d" << "abc\\d";
        QTest::newRow("empty") << "" << false << "" << "";
        QTest::newRow("double mark") << "a\\ \\" << true << "a\\ " << "a";
        // clang-format on
    }
    void continuation()
    {
        QFETCH(QString, line);
        QFETCH(bool, cut);
        QFETCH(QString, after);
        QFETCH(QString, without);
        QString l = line;
        QCOMPARE(cutContinuation(l), cut);
        QCOMPARE(l, after);
        QCOMPARE(withoutContinuation(line), without);
    }

    void keyedLines()
    {
        const QString line = "# Size 640 480 ";
        QVERIFY(startsWithKey(line, "# Size"));
        // Keys are compared case-sensitively.
        QVERIFY(!startsWithKey(line, "# size"));
        // An empty key matches any line.
        QVERIFY(startsWithKey(line, ""));
        QVERIFY(!startsWithKey("# Si", "# Size"));
        // The trailing blank gives an empty last item, unlike splitItems, which drops empty items.
        QCOMPARE(itemsAfterKey(line, "# Size"), (QStringList{"640", "480", ""}));

        QStringList items{"untouched"};
        // The call replaces items with the three found; with 2 it succeeds and with 4 it fails, so
        // the number is a least count.
        QVERIFY(matchCommand(line, items, 2, "# Size"));
        QCOMPARE(items.size(), 3);
        QVERIFY(!matchCommand(line, items, 4, "# Size"));

        items = QStringList{"untouched"};
        QVERIFY(!matchCommand("12 13", items, 0, "# Size"));
        // A line without the key leaves items as they were.
        QCOMPARE(items, QStringList{"untouched"});

        QCOMPARE(splitItems(" a \"\" \"b c\" d "), (QStringList{"a", "b c", "d"}));
    }

    void headerValue_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("value");
        QTest::newRow("between key and comma") << QByteArray("x,BytesPerPixel=2,Exp=3") << "2";
        QTest::newRow("missing key") << QByteArray("x,Exp=3") << "dflt";
        QTest::newRow("runs to end") << QByteArray("a,BytesPerPixel=4") << "4";
        // The 18 bytes are "BytesPerPixel=4", a NUL and "zz"; reading stops at the NUL.
        QTest::newRow("stops at NUL") << QByteArray("BytesPerPixel=4\0zz", 18) << "4";
    }
    void headerValue()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, value);
        QCOMPARE(::headerValue(header, "BytesPerPixel=", ',', "dflt"), value);
    }

    void takeValueAfterKey()
    {
        QString item;
        // Separators after the key are skipped, and the rest starts at the separator that ended
        // the value.
        QCOMPARE(::takeValueAfterKey("k=::12:34", "k=", item, ":"), QString(":34"));
        QCOMPARE(item, QString("12"));
        QCOMPARE(::takeValueAfterKey("k=12", "k=", item, ":"), QString());
        QCOMPARE(item, QString("12"));
        // Without the key, the input comes back unchanged and item is cleared.
        QCOMPARE(::takeValueAfterKey("abc", "k=", item, ":"), QString("abc"));
        QCOMPARE(item, QString());
    }

    void withThousandsSep_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // clang-format off
        QTest::newRow("four digits") << "1234" << "1,234";
        QTest::newRow("six digits") << "123456" << "123,456";
        QTest::newRow("seven with decimals") << "1234567.25" << "1,234,567.25";
        // Separators go only into an integer part of four or more digits.
        QTest::newRow("two before point") << "12.345678" << "12.345678";
        // An exponent form is left alone.
        QTest::newRow("exponent form") << "1.234e+07" << "1.234e+07";
        // The minus sign is not counted as a digit.
        QTest::newRow("negative three digits") << "-123.4" << "-123.4";
        QTest::newRow("negative four digits") << "-1234" << "-1,234";
        // clang-format on
    }
    void withThousandsSep()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(::withThousandsSep(in), out);
    }

    void padding()
    {
        QCOMPARE(BlankPad.size(), 101);
        // Blanks are capped at BlankPad's 101 characters.
        QCOMPARE(blanks(200).size(), 101);
        QCOMPARE(blanks(-3), QString());
        QCOMPARE(padRight("ab", 5), QString("ab   "));
        // padRight never cuts a longer text.
        QCOMPARE(padRight("abcdef", 5), QString("abcdef"));
        QCOMPARE(padRight("", 300).size(), 101);
        QCOMPARE(trimBlanks(" \t a b \r"), QString("a b"));
        // A text of blanks only comes back unchanged, not trimmed to empty.
        QCOMPARE(trimBlanks("  "), QString("  "));
        // Each item is quoted, and a run of blanks inside one becomes a single blank.
        QCOMPARE(joinQuoted({"a", "b  c"}), QString("\"a\" \"b c\""));
    }

    void csv_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("plainField");
        QTest::addColumn<QString>("plainRest");
        // clang-format off
        QTest::newRow("plain") << "ab,cd" << "ab" << "cd" << "ab" << "cd";
        QTest::newRow("leading comma") << ",cd" << "" << "cd" << "" << "cd";
        QTest::newRow("no comma") << "ab" << "ab" << "" << "ab" << "";
        QTest::newRow("quoted comma") << "\"a,b\",c" << "a,b" << "c" << "a,b" << "c";
        // takeCsvField reads "" as one quote and drops the text after the closing quote; the plain
        // form drops quotes and keeps "x".
        QTest::newRow("doubled quote") << "\"a\"\"b\"x,c" << "a\"b" << "c" << "abx" << "c";
        // An unclosed quote takes the rest of the line as the field.
        QTest::newRow("unclosed quote") << "\"ab,c" << "ab,c" << "" << "ab,c" << "";
        // clang-format on
    }
    void csv()
    {
        QFETCH(QString, line);
        QFETCH(QString, field);
        QFETCH(QString, rest);
        QFETCH(QString, plainField);
        QFETCH(QString, plainRest);
        QString f;
        QCOMPARE(takeCsvField(line, f), rest);
        QCOMPARE(f, field);
        QCOMPARE(takeCsvFieldPlain(line, f), plainRest);
        QCOMPARE(f, plainField);
    }

    void csvQuoting()
    {
        QCOMPARE(csvQuoted("a\"b"), QString("\"a\"\"b\""));
        QCOMPARE(csvQuoted("a,b"), QString("\"a,b\""));
        // Quoting happens only for a quote or a comma.
        QCOMPARE(csvQuoted("ab"), QString("ab"));
        QString field;
        // csvQuoted output reads back to the same text through takeCsvField.
        QCOMPARE(takeCsvField(csvQuoted("x\"y,z") + ",n", field), QString("n"));
        QCOMPARE(field, QString("x\"y,z"));
        // csvAppendItem adds a leading comma and escapes the quote with a backslash rather than
        // doubling it.
        QCOMPARE(csvAppendItem("a\"b"), QString(",\"a\\\"b\""));
    }
};

QMK_TEST_GUILESS_MAIN(TestTextLine)
#include "tst_textline.moc"

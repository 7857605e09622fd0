/*
 * Checks that the resources built into the library can be reached, and that the Japanese
 * translation names each quantity consistently. The file tests open ":/" paths and load the
 * compiled translation after calling initResources. The word-choice test instead reads the
 * translation source, a .ts XML file, through tsMessages. The agreement test asks the compiled
 * translation for given context and source pairs.
 */
#include "tests/support/testsupport.h"

#include "core/resources.h"

#include <QFile>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// Every (context, source, translation) of the translation source.
struct TsMessage {
    QString context, source, translation;
};

// Streams the XML. The latest <name> text becomes the context, each <source> starts a message, and
// each <translation> completes it and appends it, so a message without a translation is not kept.
// A file that cannot be opened gives an empty list, which the size check then rejects.
QVector<TsMessage> tsMessages()
{
    QFile f(QStringLiteral(QMK_RESOURCES_DIR "/Quillomark_ja_JP.ts"));
    QVector<TsMessage> all;
    if (!f.open(QIODevice::ReadOnly))
        return all;
    QXmlStreamReader xml(&f);
    QString context;
    TsMessage m;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            m = {context, xml.readElementText(), QString()};
        } else if (xml.name() == QLatin1String("translation")) {
            m.translation = xml.readElementText();
            all.append(m);
        }
    }
    return all;
}

} // namespace

// The compiled-in resources of the static library are reachable from a program that links it.
class TestResources : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void compiledInFilesExist_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("edge table") << ":/Victoreen1.txt";
        QTest::newRow("emission lines") << ":/xray-KLIII.txt";
        QTest::newRow("translation") << ":/Quillomark_ja_JP.qm";
    }
    void compiledInFilesExist()
    {
        QFETCH(QString, path);
        // initResources is called before any ":/" path is used.
        initResources();
        QVERIFY2(QFile::exists(path), qPrintable(path));
    }
    void translationLoads()
    {
        initResources();
        QTranslator tr;
        QVERIFY(tr.load(":/Quillomark_ja_JP"));
    }

    // One word per quantity: a text written later with the other word of a pair is caught here.
    void japaneseUsesOneWordPerQuantity_data()
    {
        QTest::addColumn<QString>("avoided");
        QTest::addColumn<QString>("allowedIn"); // the one source that may use it, or empty
        QTest::newRow("threshold") << QString("しきい値") << QString();
        QTest::newRow("load") << QString("読込") << QString();
        QTest::newRow("file format") << QString("Tiff") << QString();
        QTest::newRow("fit residual only") << QString("残差") << QString("Zansa");
    }
    void japaneseUsesOneWordPerQuantity()
    {
        QFETCH(QString, avoided);
        QFETCH(QString, allowedIn);
        const QVector<TsMessage> all = tsMessages();
        // More than 200 messages shows the file was found and parsed, so an empty list cannot pass
        // the loop below without checking anything.
        QVERIFY(all.size() > 200);
        for (const TsMessage &m : all) {
            // Messages whose source starts with allowedIn, such as "Zansa" for the residual row,
            // may use the word. An empty allowedIn exempts none.
            if (!allowedIn.isEmpty() && m.source.startsWith(allowedIn))
                continue;
            QVERIFY2(!m.translation.contains(avoided), qPrintable(m.context + ": " + m.source));
        }
    }

    // The compiled translation names one quantity with one word in every form that shows it.
    void japaneseTermsAgreeAcrossForms_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QStringList>("texts"); // context|source
        QTest::newRow("threshold") << QString("閾値")
                                   << QStringList{"ElemCtrl|[eV] Th", "ElemCtrl|Th dmut", "Analyzer2|Th",
                                                  "ImgProc|Th.", "Analyzer|Cor. Th"};
        QTest::newRow("ratio") << QString("比率")
                               << QStringList{"Analyzer|Ratio", "Analyzer|Show Ratio", "ElemCtrl|Ratio",
                                              "AElemsConds|dmut-Ratio"};
        QTest::newRow("standard ratio")
            << QString("標準試料比") << QStringList{"ElemCtrl|Std. Ratio", "Analyzer|Set STD"};
        QTest::newRow("residual absorption") << QString("残留")
                                             << QStringList{"Analyzer|Residual Absorption Analysis",
                                                            "Analyzer|Res = mut(", "Analyzer|Show the Rest"};
        QTest::newRow("edge") << QString("吸収端")
                              << QStringList{"LCFReference|at", "XafsView|dMut = %1, Edge %2 [eV],"};
        QTest::newRow("shown while scanning")
            << QString("逐次表示") << QStringList{"Analyzer|Disp. on Time", "Analyzer|Disp. on TIme"};
        QTest::newRow("load") << QString("読み込み") << QStringList{"BatchCtrl|Load"};
    }
    void japaneseTermsAgreeAcrossForms()
    {
        QFETCH(QString, term);
        QFETCH(QStringList, texts);
        initResources();
        QTranslator tr;
        QVERIFY(tr.load(":/Quillomark_ja_JP"));
        for (const QString &t : texts) {
            // Each entry is "context|source", and the source must match a message exactly, so
            // sources that differ only in spelling are listed separately.
            const QStringList cs = t.split('|');
            // An unknown or untranslated source comes back empty here and fails the check, which
            // prints the entry and what came back.
            const QString ja = tr.translate(qPrintable(cs[0]), cs[1].toUtf8().constData());
            QVERIFY2(ja.contains(term), qPrintable(t + " -> " + ja));
        }
    }
};

QMK_TEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"

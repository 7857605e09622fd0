#include "tests/mainwindow/bodyrig.h"
#include "tests/support/specialfiles.h"
#include "tests/support/testsupport.h"

#include "batch/batchctrl.h"
#include "core/cfg.h"
#include "core/textfile.h"
#include "images/errpoints.h"
#include "tests/images/imagefixtures.h"

#include <functional>
#include <memory>

// Every reader of a file the user names, as the user reaches it: a FIFO, a device, a directory or a socket
// is refused at once and named (a FIFO would block the window's thread in its open, a device would be read
// for ever), and a text file beyond the cap on text files ends its reading with a line that says so.

namespace {

struct Reader {
    const char *name;
    bool text;                                         // a text reader, which the cap on text files ends
    std::function<bool(Body &, const QString &)> read; // false when the reader did not come back
};

bool line(Body &b, const QString &command, const QString &path)
{
    return runLine(b, command + " \"" + path + "\"", false, 20000);
}

const std::vector<Reader> &readers()
{
    static const std::vector<Reader> all = {
        {"I1 image", false, [](Body &b, const QString &p) { return line(b, "load_I1_files new", p); }},
        {"I0 image", false, [](Body &b, const QString &p) { return line(b, "load_I0_files new", p); }},
        {"dark image", false, [](Body &b, const QString &p) { return b.selectedDark(p), true; }},
        {"I1 energy list", true, [](Body &b, const QString &p) { return line(b, "eng_by_ref_i1", p); }},
        {"I0 energy list", true, [](Body &b, const QString &p) { return line(b, "eng_by_ref_i0", p); }},
        {"calibration standard", true,
         [](Body &b, const QString &p) { return line(b, "calib_load_std", p); }},
        {"LCF standard", true,
         [](Body &b, const QString &p) { return line(b, "analyzer_set_LCF_std 0 1 0", p); }},
        {"energy map", true, [](Body &b, const QString &p) { return line(b, "calib_load_map", p); }},
        {"background spectrum", true, [](Body &b, const QString &p) { return b.selectedBG(p), true; }},
        {"batch file", true, [](Body &b, const QString &p) { return b.batchCtrl->load(p), true; }},
        {"configuration", true,
         [](Body &, const QString &p) { return Cfg().readFile(p, qmk::thisBuild()), true; }},
        {"bad-pixel list", true, [](Body &, const QString &p) { return ErrPoints().load(p, false), true; }},
    };
    return all;
}

const Reader *readerNamed(const QString &name)
{
    for (const Reader &r : readers()) {
        if (name == QLatin1String(r.name))
            return &r;
    }
    return nullptr;
}

} // namespace

class TestBodyFileReads : public qmk::test::TempDirTest {
    Q_OBJECT

    std::unique_ptr<BodyRig> m_rig;

    // One window for every row: the readers leave it as it was.
    Body &body()
    {
        if (!m_rig)
            m_rig = std::make_unique<BodyRig>();
        return m_rig->body();
    }

private slots:
    void cleanupTestCase() { m_rig.reset(); }

    void notRegularFilesAreRefused_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("kind");
        for (const Reader &r : readers()) {
            for (const QString &kind : qmk::test::specialFileKinds())
                QTest::addRow("%s, %s", r.name, qPrintable(kind)) << r.name << kind;
        }
    }
    void notRegularFilesAreRefused()
    {
        QFETCH(QString, reader);
        QFETCH(QString, kind);
        const QString path = qmk::test::makeSpecialFile(kind, tempPath());
        QVERIFY(!path.isEmpty());
        Body &b = body();
        const qmk::test::FifoReleaser releaser(path);
        qmk::test::DebugCapture log;
        QVERIFY(readerNamed(reader)->read(b, path));
        QVERIFY2(log.contains("File refused, not a regular file : \"" + path + "\""),
                 qPrintable(log.lines().join('\n')));
        QVERIFY(!releaser.released());
        QVERIFY(b.i1Datas.isEmpty());
        QVERIFY(b.i0Datas.isEmpty());
    }

    // A text file longer than the cap (made small here) is refused with one line; one within it is read.
    void textBeyondTheCapIsRefused_data()
    {
        QTest::addColumn<QString>("reader");
        for (const Reader &r : readers()) {
            if (r.text)
                QTest::newRow(r.name) << r.name;
        }
    }
    void textBeyondTheCapIsRefused()
    {
        QFETCH(QString, reader);
        // Lines every reader goes on reading: past an energy map's first line, without its header's end.
        QByteArray text = "###Quillomark::QMRK\n";
        for (int i = 0; i < 2000; ++i)
            text += "1 2\n";
        QFile f("long.dat");
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
        f.close();
        const QString path = QFileInfo(f).absoluteFilePath();
        Body &b = body();
        for (const qint64 cap : {qint64(text.size()), qint64(4096)}) {
            setTextFileCap(cap);
            qmk::test::DebugCapture log;
            const bool answered = readerNamed(reader)->read(b, path);
            setTextFileCap(kMaxTextFileBytes);
            QVERIFY(answered);
            const bool refused =
                log.contains("File longer than " + QString::number(cap) + " bytes, file refused : \"");
            QVERIFY2(refused == (cap < text.size()), qPrintable(log.lines().join('\n')));
        }
    }

    // An image file without pixels is refused, so it cannot become the stack's first image and shut out
    // the images of the right size after it.
    void imageWithoutPixelsDoesNotStartTheStack()
    {
        QVERIFY(fixtures::writeFile("empty.img", fixtures::img(0, 0, "", {})));
        fixtures::Tiff t;
        t.width = 5;
        t.height = 4;
        t.samples16(fixtures::ramp(5, 4));
        QVERIFY(fixtures::writeFile("good.tif", t.bytes()));
        BodyRig rig;
        Body &b = rig.body();
        QVERIFY(runLine(b, "load_I1_files new empty.img good.tif"));
        QCOMPARE(b.i1Datas.size(), 1);
        QCOMPARE(b.i1Datas.first()->fileName, QString("good.tif"));
    }
};

QMK_TEST_MAIN(TestBodyFileReads)
#include "tst_bodyfilereads.moc"

#include "tests/mainwindow/bodyrig.h"
#include "tests/support/specialfiles.h"
#include "tests/support/testsupport.h"

#include "batch/batchctrl.h"
#include "core/cfg.h"
#include "core/diagnostics.h"
#include "core/filenames.h"
#include "core/textfile.h"
#include "images/eofsetup.h"
#include "images/errpoints.h"
#include "images/selectdatafiles.h"
#include "tests/images/imagefixtures.h"

#include "ui_BatchCtrl.h"
#include "ui_Body.h"

#include <QDir>
#include <QTextCodec>

#include <cmath>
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

// A reader whose file fails to read part way: what it loads and what of its state the test compares.
struct FailingRead {
    const char *name;
    QByteArray first;            // loaded first, into the state that must stay
    QByteArray second;           // the file whose reading fails
    QByteArray faulty;           // the file given the read error: second, or a file second includes ("inc")
    std::vector<qint64> offsets; // where the reads fail; negative counts back from the file's end
    std::function<void(Body &, const QString &)> read;
    std::function<QString(Body &)> state;
    std::function<void()> reset = [] {}; // before the first file is read: a store that only adds is emptied
};

constexpr double kHc = 12398.424360387684;
constexpr double kSpacing = 3.1355316;

double stepMu(double e, double e0)
{
    return 0.2 + 1 / (1 + std::exp(-(e - e0) / 4));
}

double braggAngle(double e)
{
    return std::asin(kHc / (2 * kSpacing * e)) * 180 / 3.1415926535;
}

// A plain spectrum of an absorption edge at e0 eV, points of 2 eV from 8800 eV.
QByteArray plainSpectrum(double e0, int points)
{
    QByteArray t = "# E mu\n";
    for (int i = 0; i < points; ++i) {
        const double e = 8800 + 2 * i;
        t += QByteArray::number(e) + ' ' + QByteArray::number(stepMu(e, e0), 'g', 9) + '\n';
    }
    return t;
}

// The same edge as a 9809 angle scan.
QByteArray scanSpectrum(double e0, int points)
{
    QByteArray t = "9809 KEK\nMono : D= " + QByteArray::number(kSpacing, 'g', 9) + " A\n Offset 0 0 1 1\n";
    for (int i = 0; i < points; ++i) {
        const double e = 8800 + 2 * i;
        const QByteArray theta = QByteArray::number(braggAngle(e), 'f', 6);
        t += QByteArray::number(i) + ' ' + theta + ' ' + theta + " 100000 " +
             QByteArray::number(100000 * std::exp(-stepMu(e, e0)), 'f', 3) + '\n';
    }
    return t;
}

QByteArray energyList(int first, int count)
{
    QByteArray t = "# angles\n";
    for (int i = 0; i < count; ++i)
        t += QByteArray::number(braggAngle(8800 + 5 * (first + i)), 'f', 6) + '\n';
    return t;
}

QByteArray badPixels(int count)
{
    QByteArray t = "# Size 64 64\n";
    for (int i = 0; i < count; ++i)
        t += QByteArray::number(i % 64) + ' ' + QByteArray::number(i / 64) + '\n';
    return t;
}

QByteArray energyMap(double angle)
{
    const auto label = [](const char *name) { return QByteArray(name).leftJustified(24) + ": "; };
    QByteArray t = "###Quillomark::QMRK\n" + label("Std Edge Energy [eV]") + "9000\n" +
                   label("Spacing [nm]") + "3.13553\n" + label("Width [pix]") + "16\n" +
                   label("Height [pix]") + "8\n" + "##-----------------\n";
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x)
            t += QByteArray::number(angle * (x + 1), 'g', 6) + ' ';
        t += '\n';
    }
    return t;
}

QByteArray numberedLines(const char *pattern, int count)
{
    QByteArray t;
    for (int i = 0; i < count; ++i)
        t += QByteArray(pattern).replace("%1", QByteArray::number(i)) + '\n';
    return t;
}

QVector<uint32_t> samples(int scale)
{
    return fixtures::wide(fixtures::ramp(4, 3, scale));
}

// A 4 x 3 TIFF of a ramp, whole.
fixtures::Tiff goodTiff()
{
    fixtures::Tiff t;
    t.width = 4;
    t.height = 3;
    t.samples16(fixtures::ramp(4, 3));
    return t;
}

QString mapState(const Analyzed2DRes &m)
{
    return QStringLiteral("%1x%2 %3 %4")
        .arg(m.cond.width)
        .arg(m.cond.height)
        .arg(m.valueAt(m.data.get(), 0, 0))
        .arg(m.valueAt(m.data.get(), 15, 7));
}

Cfg &testCfg()
{
    static Cfg cfg;
    return cfg;
}

ErrPoints &testErrPoints()
{
    static ErrPoints list;
    return list;
}

const std::vector<FailingRead> &failingReads()
{
    const auto loadStd = [](Body &b, const QString &p) { line(b, "calib_load_std", p); };
    const auto stdState = [](Body &b) {
        return QStringLiteral("%1 %2").arg(b.stdSpectrum.points.size()).arg(b.stdSpectrum.midx);
    };
    const auto loadImages = [](Body &b, const QString &p) {
        const QString first = QDir::current().absoluteFilePath("first");
        line(b, p == first ? "load_I1_files new" : "load_I1_files add", p);
    };
    const auto images = [](Body &b) {
        QStringList names;
        for (const auto &d : b.i1Datas)
            names << d->fileName;
        return names.join(' ');
    };
    const auto cfgState = [](Body &) {
        Cfg &c = testCfg();
        return QStringList{c.valueOf("alpha", "-"), c.valueOf("beta", "-"), c.valueOf("key7", "-"),
                           c.valueOf("gamma", "-"), c.valueOf("delta", "-")}
            .join(' ');
    };
    const QByteArray longComment = "ExposureTime=2,Note=" + QByteArray(60, 'n') + ",BytesPerPixel=2";
    QStringList values;
    for (int i = 0; i < 12; ++i)
        values << QString::number(i * 0.25);
    static const std::vector<FailingRead> all = {
        {"calibration standard",
         plainSpectrum(8979, 201),
         plainSpectrum(9000, 201),
         {},
         {0, 1500, -3},
         loadStd,
         stdState},
        {"calibration standard, 9809",
         scanSpectrum(8979, 201),
         scanSpectrum(9000, 201),
         {},
         {0, 1500, -3},
         loadStd,
         stdState},
        {"background spectrum",
         plainSpectrum(8979, 150),
         plainSpectrum(8979, 201),
         {},
         {0, 1500, -3},
         [](Body &b, const QString &p) { b.selectedBG(p); },
         [](Body &b) { return QString::number(b.bgSpectrum.points.size()); }},
        {"I1 energy list",
         energyList(0, 40),
         energyList(3, 100),
         {},
         {0, 500, -3},
         [](Body &b, const QString &p) { line(b, "eng_by_ref_i1", p); },
         [](Body &b) {
             QStringList e;
             for (double v : b.ui->SelectI1Files->eofSetup->refEnergies)
                 e << QString::number(v);
             return e.join(' ');
         }},
        {"bad-pixel list",
         badPixels(10),
         badPixels(300),
         {},
         {0, 1000, -3},
         [](Body &, const QString &p) { testErrPoints().load(p, false); },
         [](Body &) {
             const ErrPoints &e = testErrPoints();
             return QStringLiteral("%1 %2 %3").arg(e.points.size()).arg(e.use).arg(e.fileName);
         }},
        {"energy map",
         energyMap(0.001),
         energyMap(0.002),
         {},
         {0, 100, 600, -3},
         [](Body &b, const QString &p) { line(b, "calib_load_map", p); },
         [](Body &b) { return mapState(b.eShiftMap) + ' ' + QString::number(b.calibCond.width); }},
        {"batch file",
         "rem first\n",
         numberedLines("rem line %1", 200) + "save_spectra \"fin\"\n",
         {},
         {0, 1000, -3},
         [](Body &b, const QString &p) { b.batchCtrl->load(p); },
         [](Body &b) { return b.batchCtrl->ui->BatchCmds->toPlainText(); }},
        {"configuration",
         "alpha 1\nbeta 2\n",
         "alpha 10\n" + numberedLines("key%1 %1", 200) + "gamma 3\n",
         {},
         {0, 1000, -3},
         [](Body &, const QString &p) { testCfg().readFile(p, qmk::thisBuild()); },
         cfgState,
         [] { testCfg() = Cfg(); }},
        {"configuration, included file",
         "alpha 1\nbeta 2\n",
         "alpha 10\nINCLUDE inc\ndelta 4\n",
         numberedLines("key%1 %1", 200) + "gamma 3\n",
         {0, 1000, -3},
         [](Body &, const QString &p) { testCfg().readFile(p, qmk::thisBuild()); },
         cfgState,
         [] { testCfg() = Cfg(); }},
        {"IMG image",
         fixtures::img(4, 3, "", samples(1)),
         fixtures::img(4, 3, longComment, samples(2)),
         {},
         {0, 64 + 30, -3},
         loadImages,
         images},
        {"VKDN image",
         fixtures::vkdn(0, 4, 0, 3, values),
         fixtures::vkdn(0, 4, 0, 3, values),
         {},
         {0, 40, -3},
         loadImages,
         images},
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
        const int errors = qmk::errorLineCount();
        QVERIFY(readerNamed(reader)->read(b, path));
        // One refusal, one line: the reader's, with the name and the reason.
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        const QStringList said = log.lines().filter("\"" + path + "\"").filter("not a regular file");
        QVERIFY2(said.size() == 1, qPrintable(log.lines().join('\n')));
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
            const int errors = qmk::errorLineCount();
            const bool answered = readerNamed(reader)->read(b, path);
            setTextFileCap(kMaxTextFileBytes);
            QVERIFY(answered);
            // The reader's caller names the file and the cap, in one line.
            const bool refused = cap < text.size();
            const QStringList said =
                log.lines().filter(path).filter("longer than " + QString::number(cap) + " bytes");
            QVERIFY2(said.size() == (refused ? 1 : 0), qPrintable(log.lines().join('\n')));
            if (refused)
                QCOMPARE(qmk::errorLineCount() - errors, 1);
        }
    }

    // A read error part way through a file is no end of it: the whole file is refused with a line that
    // names it and the reason, and nothing of it is used. What the reader held before stays, as after a
    // file that cannot be opened (only a bad-pixel list is then emptied).
    void readErrorRefusesTheWholeFile_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<qint64>("offset");
        for (size_t r = 0; r < failingReads().size(); ++r) {
            for (qint64 offset : failingReads()[r].offsets)
                QTest::addRow("%s, at %lld", failingReads()[r].name, offset) << int(r) << offset;
        }
    }
    void readErrorRefusesTheWholeFile()
    {
        QFETCH(int, row);
        QFETCH(qint64, offset);
        const FailingRead &r = failingReads()[size_t(row)];
        const QDir here = QDir::current();
        const QString first = here.absoluteFilePath("first");
        const QString second = here.absoluteFilePath("second");
        const QString faulty = r.faulty.isEmpty() ? second : here.absoluteFilePath("inc");
        QVERIFY(fixtures::writeFile(first, r.first));
        QVERIFY(fixtures::writeFile(second, r.second));
        if (!r.faulty.isEmpty())
            QVERIFY(fixtures::writeFile(faulty, r.faulty));
        const qint64 size = QFileInfo(faulty).size();
        const qint64 at = offset < 0 ? size + offset : offset;
        QVERIFY(at >= 0 && at < size);
        BodyRig rig;
        Body &b = rig.body();
        const auto readFirst = [&] {
            r.reset();
            r.read(b, first);
        };

        // Read whole, the second file changes the state; without it, the state is the first's.
        readFirst();
        const QString firstState = r.state(b);
        r.read(b, second);
        QVERIFY(r.state(b) != firstState);
        readFirst();
        QVERIFY(QFile::rename(faulty, faulty + ".away"));
        r.read(b, second);
        const QString unreadable = r.state(b);
        QVERIFY(QFile::rename(faulty + ".away", faulty));

        readFirst();
        QCOMPARE(r.state(b), firstState);
        qmk::test::DebugCapture log;
        const int errors = qmk::errorLineCount();
        setReadFault(faulty, at);
        r.read(b, second);
        setReadFault(QString(), -1);
        QCOMPARE(r.state(b), unreadable);
        // One line names the file (an included one as the INCLUDE line gives it) and the reason.
        const QString shown = r.faulty.isEmpty() ? second : QStringLiteral("inc");
        QVERIFY2(log.lines().filter("\"" + shown + "\"").filter("Input/output error").size() == 1,
                 qPrintable(log.lines().join('\n')));
        // An image's load also says where its energy comes from, and its lines are the image readers'.
        if (!QByteArray(r.name).endsWith(" image"))
            QCOMPARE(qmk::errorLineCount() - errors, 1);
    }

    // The system sees a name only up to a NUL, and would read the file named by the part before it: such a
    // name is refused, and the reader keeps what it has, as after a file that cannot be opened. Each reader
    // names the file and the reason (the batch window's open line is not this one's).
    void nameHoldingANulIsRefused_data()
    {
        QTest::addColumn<int>("row");
        for (size_t r = 0; r < failingReads().size(); ++r) {
            if (failingReads()[r].faulty.isEmpty())
                QTest::newRow(failingReads()[r].name) << int(r);
        }
    }
    void nameHoldingANulIsRefused()
    {
        QFETCH(int, row);
        const FailingRead &r = failingReads()[size_t(row)];
        const QString first = QDir::current().absoluteFilePath("first");
        const QString second = QDir::current().absoluteFilePath("second");
        QVERIFY(fixtures::writeFile(first, r.first));
        BodyRig rig;
        Body &b = rig.body();
        // What the reader holds after the first file and then another name.
        const auto stateAfter = [&](const QString &then) {
            r.reset();
            r.read(b, first);
            r.read(b, then);
            return r.state(b);
        };
        const QString unreadable = stateAfter(second);
        QVERIFY(fixtures::writeFile(second, r.second));
        qmk::test::DebugCapture log;
        QCOMPARE(stateAfter(second + QChar(0) + QStringLiteral("junk")), unreadable);
        if (QLatin1String(r.name) != QLatin1String("batch file")) {
            const QStringList said = log.lines().filter("holds a NUL character");
            QVERIFY2(!said.filter(second + "\\u0000junk\"").isEmpty(), qPrintable(log.lines().join('\n')));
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

    // A damaged image is refused whole with a line that names it and the reason: the stack goes on without
    // it, the images after it keep their file numbers, and a stack it is added to stays as it was.
    void damagedImageLeavesTheStackAsItWas_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("said");
        fixtures::Tiff offsetZero = goodTiff();
        offsetZero.stripOffsets = {0};
        QTest::newRow("TIFF strip at offset 0")
            << offsetZero.bytes() << "Can't read \"bad\" strip 0 has no data in the file";
        fixtures::Tiff shortArrays = goodTiff();
        shortArrays.rowsPerStrip = 1;
        shortArrays.stripOffsets = {8};
        shortArrays.stripByteCounts = {8};
        QTest::newRow("TIFF strip arrays of one entry for three strips")
            << shortArrays.bytes() << "Can't read \"bad\" strip 1 has no data in the file";
        fixtures::Tiff palette = goodTiff();
        palette.photometric = 3;
        QTest::newRow("16-bit palette TIFF") << palette.bytes() << "Unsupported TIFF layout";
        QStringList values;
        for (int i = 0; i < 7; ++i)
            values << "0.5";
        QTest::newRow("VKDN cut short")
            << fixtures::vkdn(0, 4, 0, 3, values) << "Can't read \"bad\" holds 7 of 4 x 3 values";
        QTest::newRow("IMG of 3 bytes a pixel")
            << fixtures::img(4, 3, "BytesPerPixel=3", samples(1))
            << "Can't read \"bad\" its BytesPerPixel=3 is neither 2 nor 4";
    }
    void damagedImageLeavesTheStackAsItWas()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, said);
        QVERIFY(fixtures::writeFile("good.tif", goodTiff().bytes()));
        QVERIFY(fixtures::writeFile("good2.tif", goodTiff().bytes()));
        QVERIFY(fixtures::writeFile("bad", bytes));
        BodyRig rig;
        Body &b = rig.body();
        const auto stack = [&b] {
            QStringList names;
            for (const TiffData *d : b.i1Datas)
                names << QStringLiteral("%1 %2").arg(d->fileName).arg(d->energy);
            return names;
        };
        qmk::test::DebugCapture log;
        qmk::resetErrorLines();
        QVERIFY(runLine(b, "load_I1_files new good.tif bad good2.tif"));
        QCOMPARE(stack(), (QStringList{"good.tif 0", "good2.tif 2"}));
        // Once: the loader's look at a header before the read says nothing.
        QVERIFY2(log.lines().filter(said).size() == 1, qPrintable(log.lines().join('\n')));
        QVERIFY(qmk::errorLineCount() > 0);
        QVERIFY(runLine(b, "load_I1_files add bad"));
        QCOMPARE(stack(), (QStringList{"good.tif 0", "good2.tif 2"}));
    }

    // An energy list that gives no energies is refused with a line: the list in use stays, and the images
    // loaded next get its energies, not 8000 + their numbers.
    void energyListWithoutEnergiesKeepsTheListInUse()
    {
        QVERIFY(fixtures::writeFile("ref.dat", energyList(0, 3)));
        QVERIFY(fixtures::writeFile("empty.txt", QByteArray()));
        QVERIFY(fixtures::writeFile("f0.tif", goodTiff().bytes()));
        QVERIFY(fixtures::writeFile("f1.tif", goodTiff().bytes()));
        BodyRig rig;
        Body &b = rig.body();
        QVERIFY(runLine(b, "eng_by_ref_i1 ref.dat"));
        const QVector<double> list = b.ui->SelectI1Files->eofSetup->refEnergies;
        QCOMPARE(list.size(), 3);
        qmk::test::DebugCapture log;
        QVERIFY(runLine(b, "eng_by_ref_i1 empty.txt"));
        QVERIFY(log.contains("Can't open ref file \"empty.txt\" \"holds no energies\""));
        QCOMPARE(b.ui->SelectI1Files->eofSetup->refEnergies, list);
        QVERIFY(runLine(b, "load_I1_files new f0.tif f1.tif"));
        QCOMPARE(b.i1Datas.size(), 2);
        QCOMPARE(b.i1Datas[0]->energy, list[0]);
        QCOMPARE(b.i1Datas[1]->energy, list[1]);
        QVERIFY(log.lines().filter("fall back").isEmpty());
    }

    // Energies that fall back to file numbers are said once for each load, naming the stack.
    void energyFallbackIsSaidOncePerLoad()
    {
        QVERIFY(fixtures::writeFile("f0.tif", goodTiff().bytes()));
        QVERIFY(fixtures::writeFile("f1.tif", goodTiff().bytes()));
        BodyRig rig;
        Body &b = rig.body();
        qmk::test::DebugCapture log;
        QVERIFY(runLine(b, "load_I1_files new f0.tif f1.tif"));
        QVERIFY(runLine(b, "load_I0_files new f0.tif f1.tif"));
        QVERIFY(runLine(b, "load_I1_files add f0.tif f1.tif"));
        const QString why =
            " (no match of the file-name pattern (\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d), first for file 0";
        QCOMPARE(log.lines().filter("fall back"),
                 (QStringList{"Energies of the I1 stack fall back to the file number" + why,
                              "Energies of the I0 stack fall back to the file number" + why,
                              "Energies of the I1 stack fall back to the file number" + why}));
        QCOMPARE(b.i1Datas.size(), 4);
        QCOMPARE(b.i1Datas[1]->energy, 1.0);
    }

    // File names whose bytes are not UTF-8 (Latin-1, as files copied from older Windows shares carry) load
    // like any other: a pattern load takes them in name order, their energies from their names.
    void namesThatAreNotUtf8Load_data()
    {
        QTest::addColumn<bool>("withPlain");
        QTest::newRow("beside a plain name") << true;
        QTest::newRow("alone") << false;
    }
    void namesThatAreNotUtf8Load()
    {
        QFETCH(bool, withPlain);
        QVERIFY(QDir().mkpath("lat"));
        const QByteArray tiff = goodTiff().bytes();
        QVERIFY(fixtures::writeFileNamedInBytes("lat/M\xfcller_I1_8910_00eV.tif", tiff));
        QVERIFY(fixtures::writeFileNamedInBytes("lat/M\xfcller_I1_8900_00eV.tif", tiff));
        if (withPlain)
            QVERIFY(fixtures::writeFileNamedInBytes("lat/plain_I1_8920_00eV.tif", tiff));
        BodyRig rig;
        Body &b = rig.body();
        QVERIFY(runLine(b, "set_i1_energy_pattern \\d\\d\\d\\d_\\d\\deV"));
        qmk::test::DebugCapture log;
        const int errors = qmk::errorLineCount();
        QVERIFY(runLine(b, "load_I1_files_of_pattern NEW lat/ *.tif"));
        QCOMPARE(qmk::errorLineCount(), errors);
        QVector<double> energies;
        for (const TiffData *d : b.i1Datas)
            energies << d->energy;
        const QVector<double> expected =
            withPlain ? QVector<double>{8900, 8910, 8920} : QVector<double>{8900, 8910};
        QCOMPARE(energies, expected);
        QCOMPARE(QFile::encodeName(b.i1Datas[0]->fileName), QByteArray("lat/M\xfcller_I1_8900_00eV.tif"));
    }

    // Where the locale's codec cannot give such names back (the toolkit's own, without the program's), the
    // files are named in one line, their bytes escaped; "no file matches" is not said of them.
    void namesThatCannotBeOpenedAreNamedOnce()
    {
        QVERIFY(QDir().mkpath("lat"));
        const QByteArray tiff = goodTiff().bytes();
        QVERIFY(fixtures::writeFileNamedInBytes("lat/M\xfcller_I1_8900_00eV.tif", tiff));
        QVERIFY(fixtures::writeFileNamedInBytes("lat/M\xfcller_I1_8910_00eV.tif", tiff));
        QVERIFY(fixtures::writeFileNamedInBytes("lat/M\xfcller_notes.txt", tiff));
        BodyRig rig;
        Body &b = rig.body();
        QTextCodec::setCodecForLocale(nullptr);
        qmk::test::DebugCapture log;
        const int errors = qmk::errorLineCount();
        const bool answered = runLine(b, "load_I1_files_of_pattern NEW lat/ *.tif");
        qmk::installFileNameCodec();
        QVERIFY(answered);
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(
            log.lines().filter("lat/"),
            QStringList{"Files not loaded from \"lat/\": their names cannot be opened as the system holds "
                        "them: \"M\\xFCller_I1_8900_00eV.tif\", \"M\\xFCller_I1_8910_00eV.tif\""});
        QVERIFY(b.i1Datas.isEmpty());
    }

#if QMK_HAS_BAD_PIXEL_MASKS
    // The configured bad-pixel list serves the default list and both data-file rows, and is read once for
    // them all as the window is built: each fault of it is said and counted once.
    void configuredBadPixelListIsReadOnce_data()
    {
        QTest::addColumn<QByteArray>("text"); // the list's file; none: it is not there
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("points");
        QTest::newRow("a line that is no point")
            << QByteArray("# Size 4 4\n1 1\nx y\n") << "line 3 is not two whole numbers, dropped" << 1;
        QTest::newRow("missing") << QByteArray() << "Can't Open \"bad.txt\"" << 0;
    }
    void configuredBadPixelListIsReadOnce()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, said);
        QFETCH(int, points);
        if (!text.isEmpty())
            QVERIFY(fixtures::writeFile("bad.txt", text));
        qmk::test::DebugCapture log;
        const int errors = qmk::errorLineCount();
        BodyRig rig("ErrPoints bad.txt\n");
        Body &b = rig.body();
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(log.lines().filter(said).size(), 1);
        QCOMPARE(DefaultErrPoints.points.size(), points);
        for (SelectDataFiles *row : {b.ui->SelectI1Files, b.ui->SelectI0Files})
            QCOMPARE(row->additionalSetup.errPoints.points.size(), points);
        DefaultErrPoints = ErrPoints();
    }
#endif

#if QMK_HAS_EXPOSURE_TIMES
    // An exposure time assumed for files that record none the reader could use is a note while nothing uses
    // it, and an error once the dark image is scaled by it: at the dark image's load (its own, or a stack's
    // shown in its row) and at a load beside a dark image.
    void exposureAssumedIsAnErrorWhereTheDarkScalingUsesIt()
    {
        QStringList stack;
        for (int i = 0; i < 6; ++i) {
            stack << QStringLiteral("s%1_0000.img").arg(8900 + i);
            QVERIFY(fixtures::writeFile(stack.last(), fixtures::img(2, 2, "ExposureTime=0", {1, 2, 3, 4})));
        }
        QVERIFY(fixtures::writeFile("dark.img", fixtures::img(2, 2, "ExposureTime=2 s", {1, 1, 1, 1})));
        QVERIFY(fixtures::writeFile("dark0.img", fixtures::img(2, 2, "ExposureTime=0", {1, 1, 1, 1})));
        BodyRig rig;
        Body &b = rig.body();
        qmk::test::DebugCapture log;
        int errors = qmk::errorLineCount();
        QVERIFY(runLine(b, "load_I1_files new " + stack.join(' ')));
        QCOMPARE(b.i1Datas.size(), 6);
        QCOMPARE(qmk::errorLineCount() - errors, 0);
        QCOMPARE(log.lines().filter("Exposure time not read").size(), 1);

        errors = qmk::errorLineCount();
        b.selectedDark("dark.img");
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(log.lines().filter("The dark image is scaled by the I1 stack's exposure time 100 ms").size(),
                 1);

        errors = qmk::errorLineCount();
        QVERIFY(runLine(b, "load_I0_files new " + stack.join(' ')));
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(log.lines().filter("The dark image is scaled by the I0 stack's exposure time 100 ms").size(),
                 1);

        // Its own time assumed, and both stacks'.
        errors = qmk::errorLineCount();
        b.selectedDark("dark0.img");
        QCOMPARE(qmk::errorLineCount() - errors, 3);
        QVERIFY(log.contains("Exposure time not read, 100 ms assumed \"dark0.img\" its ExposureTime=0 is no "
                             "positive time"));
    }
#endif
};

QMK_TEST_MAIN(TestBodyFileReads)
#include "tst_bodyfilereads.moc"

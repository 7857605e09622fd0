#include "tests/support/testsupport.h"

#include "analysis/analyzer2.h"
#include "tests/mainwindow/bodyrig.h"

#include "ui_Analyzer2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>
#include <limits>

namespace {

// An I1 image of width x height from row-major values.
void addImage(Body &b, int width, int height, const QVector<double> &values, bool asFloat = false)
{
    std::unique_ptr<TiffData> image = qmk::test::makeImage(
        width, height, [&](int x, int y) { return values.at(y * width + x); }, 0, 100, asFloat);
    QVERIFY(image);
    b.i1Datas.append(image.release());
}

#if QMK_HAS_DARK_CHECK
// The earlier builds write a histogram per image and, of the point files, the points alone.
bool earlyFiles()
{
    return qmk::thisBuild().hasPerImageDarkHistograms();
}

// The expected "dark-allDarkPoints.dat" of a first image of width x height: the size line (not in the
// earlier builds), then the points.
QStringList pointsFile(int width, int height, const QStringList &points)
{
    if (earlyFiles())
        return points;
    return QStringList{QString("# Size %1\t%2").arg(width).arg(height)} + points;
}

void setFields(Body &b, const QString &th, const QString &max, const QString &bins)
{
    b.analyzer2->ui->DarkTh->setText(th);
    b.analyzer2->ui->HistgMax->setText(max);
    b.analyzer2->ui->HistgBins->setText(bins);
}

void runCheck(Body &b)
{
    b.analyzer2->ui->DarkCheck->click();
}

// The lines of a file without their line ends; {"<none>"} when there is no such file.
QStringList linesOf(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {"<none>"};
    QStringList lines;
    QTextStream in(&f);
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

// Puts the program's default bad-pixel list back as it starts when the test ends.
struct DefaultListGuard {
    ~DefaultListGuard() { DefaultErrPoints = ErrPoints(); }
};
#endif

} // namespace

class TestBodyDarkCheck : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // The second panel's "Collect Q Info" through the main window, with I1 images loaded: no file is
    // written, no line said and no image or map touched. The builds without a dark check have no other
    // button on the panel.
    void collectQInfoChangesNothing()
    {
        BodyRig rig;
        Body &b = rig.body();
        addImage(b, 2, 1, {50000, 0});
        QStringList panelButtons;
        for (const QPushButton *button : b.analyzer2->findChildren<QPushButton *>())
            panelButtons << button->objectName();
        QCOMPARE(panelButtons.contains("DarkCheck"), qmk::thisBuild().hasDarkCheck());
        QVERIFY(panelButtons.contains("CollectQInfo"));
        QCOMPARE(panelButtons.size(), qmk::thisBuild().hasDarkCheck() ? 2 : 1);
        const QStringList before = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        qmk::test::DebugCapture cap;
        b.analyzer2->findChild<QPushButton *>("CollectQInfo")->click();
        QCoreApplication::processEvents();
        QCOMPARE(cap.lines(), QStringList());
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(b.i1Datas.size(), 1);
        QCOMPARE(b.i1Datas[0]->pixelAt(0, 0), 50000.0);
        QVERIFY(!b.eShiftMap.pictureMade());
    }

#if QMK_HAS_DARK_CHECK
    // The histogram of all pixels over 0..HistgMax: HistgBins intervals and a last count for values at
    // or above the maximum; values below 0 count in the first, NaN in none.
    void histogram_data()
    {
        QTest::addColumn<QVector<double>>("pixels"); // one row of an image
        QTest::addColumn<bool>("asFloat");
        QTest::addColumn<int>("xShift");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("bins");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("counts"); // bin:count of the counts that are not 0

        const QString defaults = "# min, max = (0, 60000)  bins = 100";
        QTest::newRow("0, max/2, max and above")
            << QVector<double>{0, 30000, 60000, 65535} << false << 0 << "60000"
            << "100" << defaults << "0:1 50:1 100:2";
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("negative, NaN, infinities")
            << QVector<double>{-5, nan, inf, -inf, 59999} << true << 0 << "60000"
            << "100" << defaults << "0:2 99:1 100:1";
        QTest::newRow("one interval") << QVector<double>{0, 29999, 30000, 60000} << false << 0 << "60000"
                                      << "1"
                                      << "# min, max = (0, 60000)  bins = 1"
                                      << "0:3 1:1";
        QTest::newRow("a million intervals") << QVector<double>{0, 60000} << false << 0 << "60000"
                                             << "1000000"
                                             << "# min, max = (0, 60000)  bins = 1000000"
                                             << "0:1 1000000:1";
        QTest::newRow("small maximum") << QVector<double>{0.25, 1} << true << 0 << "0.5"
                                       << "4"
                                       << "# min, max = (0, 0.5)  bins = 4"
                                       << "2:1 4:1";
        // Pixels read through the shift: the first column's source lies outside and reads 0.
        QTest::newRow("shifted image") << QVector<double>{60000, 60000, 60000} << false << 1 << "60000"
                                       << "100" << defaults << "0:1 100:2";
    }
    void histogram()
    {
        QFETCH(QVector<double>, pixels);
        QFETCH(bool, asFloat);
        QFETCH(int, xShift);
        QFETCH(QString, max);
        QFETCH(QString, bins);
        QFETCH(QString, header);
        QFETCH(QString, counts);
        BodyRig rig;
        Body &b = rig.body();
        addImage(b, pixels.size(), 1, pixels, asFloat);
        if (asFloat) { // as stored, NaN included (the image factory stores 0 for it)
            for (int i = 0; i < pixels.size(); ++i)
                static_cast<float *>(b.i1Datas[0]->rows[0])[i] = float(pixels[i]);
        }
        b.i1Datas[0]->xShift = xShift;
        setFields(b, "70000", max, bins);
        runCheck(b);

        const QStringList lines = linesOf("dark-hg-all.dat");
        QCOMPARE(lines.value(0), header);
        QCOMPARE(lines.size(), bins.toInt() + 2);
        QMap<int, int> expected;
        for (const QString &pair : counts.split(' '))
            expected[pair.section(':', 0, 0).toInt()] = pair.section(':', 1, 1).toInt();
        for (int i = 0; i <= bins.toInt(); ++i)
            QCOMPARE(lines[i + 1], QString("%1\t%2").arg(i).arg(expected.value(i)));
    }

    // Fields that give no histogram refuse the whole check: nothing is written, a line says why.
    void refusedFields_data()
    {
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("bins");
        QTest::newRow("0 bins") << "60000"
                                << "0";
        QTest::newRow("-1 bins") << "60000"
                                 << "-1";
        QTest::newRow("1000001 bins") << "60000"
                                      << "1000001";
        QTest::newRow("bins not a number") << "60000"
                                           << "ten";
        QTest::newRow("maximum 0") << "0"
                                   << "100";
        QTest::newRow("maximum -5") << "-5"
                                    << "100";
        QTest::newRow("maximum not a number") << "abc"
                                              << "100";
        QTest::newRow("maximum inf") << "inf"
                                     << "100";
        QTest::newRow("maximum nan") << "nan"
                                     << "100";
    }
    void refusedFields()
    {
        QFETCH(QString, max);
        QFETCH(QString, bins);
        BodyRig rig;
        Body &b = rig.body();
        addImage(b, 2, 1, {50000, 50000});
        setFields(b, "20000", max, bins);
        qmk::test::DebugCapture cap;
        runCheck(b);
        QVERIFY(cap.contains("Dark check refused"));
        QCOMPARE(QDir().entryList(QDir::Files), QStringList());
    }

    // Dark points: above the threshold (strictly) in the first image, kept while they stay above it in
    // every further image, their values summed; compared both ways with the default bad-pixel list,
    // whose use flag does not matter.
    void darkPointsAcrossImages()
    {
        BodyRig rig;
        Body &b = rig.body();
        // 3 x 2 images: A at (0, 0) falls below in the third image, B at (2, 0) stays above, (1, 1) sits
        // at the threshold in the first image.
        addImage(b, 3, 2, {200, 0, 150, 0, 100, 0});
        addImage(b, 3, 2, {300, 0, 160, 0, 500, 0});
        addImage(b, 3, 2, {50, 0, 170, 0, 500, 0});
        DefaultListGuard guard;
        DefaultErrPoints.points = {QPoint(5, 5), QPoint(0, 0), QPoint(7, 1)};
        DefaultErrPoints.use = false;
        setFields(b, "100", "60000", "100");
        runCheck(b);

        QCOMPARE(linesOf("dark-allDarkPoints.dat"), pointsFile(3, 2, {"2\t0\t480"}));
        QCOMPARE(linesOf("dark-hg-all.dat").size(), 102);
        if (earlyFiles()) { // nothing is compared with a list, no count is kept
            QCOMPARE(QDir().entryList(QDir::Files),
                     QStringList({"dark-allDarkPoints.dat", "dark-hg-0000.dat", "dark-hg-0001.dat",
                                  "dark-hg-0002.dat", "dark-hg-all.dat"}));
            return;
        }
        QCOMPARE(linesOf("dark-allDarkPointNums.dat"), QStringList({"0\t2", "1\t2", "2\t1"}));
        QCOMPARE(linesOf("dark-allDarkPoints-onlyInPs1.dat"), QStringList({"2\t0"}));
        QCOMPARE(linesOf("dark-allDarkPoints-onlyInErrPs.dat"), QStringList({"5\t5", "0\t0", "7\t1"}));
    }

    // One image: one count line. Without the configuration's list (the panel's switch stays enabled and
    // checked) every dark point is only in the check's list.
    void singleImageWithoutList()
    {
        BodyRig rig;
        Body &b = rig.body();
#if QMK_HAS_BAD_PIXEL_MASKS
        QVERIFY(b.analyzer2->ui->UseErrPMask->isEnabled());
        QVERIFY(b.analyzer2->ui->UseErrPMask->isChecked());
#endif
        addImage(b, 2, 2, {0, 25000.5, 30000, 0}, true);
        setFields(b, "20000", "60000", "100");
        runCheck(b);
        QCOMPARE(linesOf("dark-allDarkPoints.dat"), pointsFile(2, 2, {"1\t0\t25000.5", "0\t1\t30000"}));
        if (earlyFiles())
            return;
        QCOMPARE(linesOf("dark-allDarkPointNums.dat"), QStringList({"0\t2"}));
        QCOMPARE(linesOf("dark-allDarkPoints-onlyInPs1.dat"), QStringList({"1\t0", "0\t1"}));
        QCOMPARE(linesOf("dark-allDarkPoints-onlyInErrPs.dat"), QStringList());
    }

    // No point survives: only the histograms are written, and in the earlier builds an empty points file.
    // No image: nothing.
    void nothingToList_data()
    {
        QTest::addColumn<QString>("th");
        QTest::addColumn<int>("images");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("threshold above every pixel")
            << "60000" << 2
            << (earlyFiles() ? QStringList({"dark-allDarkPoints.dat", "dark-hg-0000.dat", "dark-hg-0001.dat",
                                            "dark-hg-all.dat"})
                             : QStringList({"dark-hg-all.dat"}));
        QTest::newRow("no I1 image") << "0" << 0 << QStringList();
    }
    void nothingToList()
    {
        QFETCH(QString, th);
        QFETCH(int, images);
        QFETCH(QStringList, files);
        BodyRig rig;
        Body &b = rig.body();
        for (int i = 0; i < images; ++i)
            addImage(b, 2, 1, {100, 60000});
        setFields(b, th, "60000", "100");
        runCheck(b);
        QCOMPARE(QDir().entryList(QDir::Files), files);
        if (files.contains("dark-allDarkPoints.dat"))
            QCOMPARE(QFileInfo("dark-allDarkPoints.dat").size(), 0);
    }

    // A later, smaller image reads 0 where it has no pixel: its dark points there drop out unless the
    // threshold is below 0. Pixels are read through the image's shift.
    void laterImagesAndShifts_data()
    {
        QTest::addColumn<QString>("th");
        QTest::addColumn<QStringList>("points");
        QTest::newRow("threshold 100") << "100" << pointsFile(4, 1, {"2\t0\t1000"});
        QTest::newRow("threshold -1")
            << "-1" << pointsFile(4, 1, {"0\t0\t500", "1\t0\t500", "2\t0\t1000", "3\t0\t500"});
    }
    void laterImagesAndShifts()
    {
        QFETCH(QString, th);
        QFETCH(QStringList, points);
        BodyRig rig;
        Body &b = rig.body();
        addImage(b, 4, 1, {500, 500, 500, 500});
        addImage(b, 2, 1, {0, 500});
        b.i1Datas[1]->xShift = 1; // reads 0 (shifted out), 0, 500, 0 (beyond the image)
        setFields(b, th, "60000", "100");
        runCheck(b);
        QCOMPARE(linesOf("dark-allDarkPoints.dat"), points);
    }

    // A file that cannot be created is named on the debug stream; the other files are written.
    void unwritableFileIsReported()
    {
        BodyRig rig;
        Body &b = rig.body();
        addImage(b, 2, 1, {50000, 0});
        QVERIFY(QDir().mkdir("dark-hg-all.dat"));
        setFields(b, "20000", "60000", "100");
        qmk::test::DebugCapture cap;
        runCheck(b);
        QVERIFY(cap.contains("Can't open \"dark-hg-all.dat\" \"Is a directory\""));
        QCOMPARE(linesOf("dark-allDarkPoints.dat"), pointsFile(2, 1, {"0\t0\t50000"}));
    }

    // Every file the check writes, each over an earlier one, on a disk that takes only part of it: the
    // earlier file stays whole and is named. A 128 x 128 image dark everywhere, 10,000 histogram bins
    // and a list of its own make every file some 100 kB or more; only the counts file stays small.
    void fullDiskKeepsTheOldFiles()
    {
        BodyRig rig;
        Body &b = rig.body();
        QVector<double> values(128 * 128);
        for (int i = 0; i < values.size(); ++i)
            values[i] = 30000 + i;
        for (int i = 0; i < 2; ++i)
            addImage(b, 128, 128, values);
        DefaultListGuard guard;
        for (int i = 0; i < 10000; ++i)
            DefaultErrPoints.points << QPoint(200 + i % 100, i / 100);
        setFields(b, "20000", "60000", "10000");
        const QStringList files =
            earlyFiles()
                ? QStringList{"dark-hg-0000.dat", "dark-hg-0001.dat", "dark-hg-all.dat",
                              "dark-allDarkPoints.dat"}
                : QStringList{"dark-hg-all.dat", "dark-allDarkPoints.dat", "dark-allDarkPointNums.dat",
                              "dark-allDarkPoints-onlyInPs1.dat", "dark-allDarkPoints-onlyInErrPs.dat"};
        for (const QString &name : files) {
            QFile old(name);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray("the earlier file\n").repeated(4000));
        }
        QMap<QString, qint64> sizes;
        const QStringList failures = qmk::test::failuresUnderFileSizeLimits([&] { runCheck(b); }, &sizes);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QStringList sorted = files;
        sorted.sort();
        QCOMPARE(sizes.keys(), sorted);
        for (const QString &name : files)
            QVERIFY2(sizes[name] > 65536 || name == "dark-allDarkPointNums.dat", qPrintable(name));
    }

    // The earlier builds write each image's histogram, in list order, then the one of all images, then
    // the points: with every file a folder, the lines that name them come in the order of writing.
    void perImageHistogramsInOrder()
    {
        if (!earlyFiles())
            QSKIP("this build writes the histogram of all images only");
        BodyRig rig;
        Body &b = rig.body();
        const QStringList order = {"dark-hg-0000.dat", "dark-hg-0001.dat", "dark-hg-0002.dat",
                                   "dark-hg-all.dat", "dark-allDarkPoints.dat"};
        for (int i = 0; i < 3; ++i)
            addImage(b, 2, 1, {0, 50000});
        for (const QString &name : order)
            QVERIFY(QDir().mkdir(name));
        setFields(b, "20000", "60000", "100");
        qmk::test::DebugCapture cap;
        runCheck(b);
        QStringList named;
        for (const QString &line : cap.lines()) {
            for (const QString &name : order) {
                if (line.contains("Can't open") && line.contains(name))
                    named << name;
            }
        }
        QCOMPARE(named, order);
    }

    // The histogram of all images counts every pixel of every image, bin by bin; the earlier builds also
    // write each image's own, in the layout of "dark-hg-all.dat" with an index of at least four digits.
    void histogramOfAllImages()
    {
        BodyRig rig;
        Body &b = rig.body();
        addImage(b, 4, 1, {0, 100, 200, 59999});
        addImage(b, 4, 1, {600, 600, 60000, 70000});
        addImage(b, 4, 1, {0, 0, 0, 150});
        setFields(b, "20000", "60000", "100");
        runCheck(b);
        const QStringList all = linesOf("dark-hg-all.dat");
        QCOMPARE(all.size(), 102);
        const QVector<QMap<int, int>> counts = {{{0, 3}, {99, 1}}, {{1, 2}, {100, 2}}, {{0, 4}}};
        QVector<int> sums(101, 0);
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i <= 100; ++i)
                sums[i] += counts[j].value(i);
            if (!earlyFiles())
                continue;
            const QStringList own = linesOf(QString("dark-hg-000%1.dat").arg(j));
            QCOMPARE(own.size(), 102);
            QCOMPARE(own[0], all[0]);
            for (int i = 0; i <= 100; ++i)
                QCOMPARE(own[i + 1], QString("%1\t%2").arg(i).arg(counts[j].value(i)));
        }
        for (int i = 0; i <= 100; ++i)
            QCOMPARE(all[i + 1], QString("%1\t%2").arg(i).arg(sums[i]));
    }

    // An image shifted by (3, 0) is read three columns to the left: its histogram and its dark points
    // take the source pixel (x - 3, y), 0 where that lies outside.
    void shiftedImage()
    {
        BodyRig rig;
        Body &b = rig.body();
        addImage(b, 4, 1, {60000, 0, 0, 0});
        b.i1Datas[0]->xShift = 3;
        setFields(b, "100", "60000", "100");
        runCheck(b);
        QCOMPARE(linesOf("dark-allDarkPoints.dat"), pointsFile(4, 1, {"3\t0\t60000"}));
        const QStringList hg = linesOf(earlyFiles() ? "dark-hg-0000.dat" : "dark-hg-all.dat");
        QCOMPARE(hg.value(1), QString("0\t3"));
        QCOMPARE(hg.value(101), QString("100\t1"));
    }

#if QMK_HAS_BAD_PIXEL_MASKS
    // The panel's switch sets the default list's use flag, which the image readers consult.
    void maskSwitch()
    {
        BodyRig rig;
        Body &b = rig.body();
        DefaultListGuard guard;
        DefaultErrPoints.use = true;
        b.analyzer2->ui->UseErrPMask->setChecked(false);
        QVERIFY(!DefaultErrPoints.use);
        b.analyzer2->ui->UseErrPMask->setChecked(true);
        QVERIFY(DefaultErrPoints.use);
    }
#endif
#endif
};

QMK_TEST_MAIN(TestBodyDarkCheck)
#include "tst_bodydarkcheck.moc"

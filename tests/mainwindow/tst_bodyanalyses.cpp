#include "tests/support/testsupport.h"

#include "analysis/analyzer.h"
#include "core/diagnostics.h"
#include "analysis/sumupctrl.h"
#include "tests/mainwindow/bodyrig.h"
#include "tests/mainwindow/edgestack.h"
#include "tests/mainwindow/outoforder.h"

#include "ui_Analyzer.h"
#include "ui_Body.h"

#include <QFile>
#include <QImage>

#include <cmath>
#include <functional>

Q_DECLARE_METATYPE(SumUpRange)

// The residual absorption, sum-up and Fourier analyses over the area of the image view.

namespace {

void setBins(Body &b, int hw, int hh)
{
    b.ui->HWidth->setText(QString::number(hw));
    b.ui->VWidth->setText(QString::number(hh));
}

void select(Body &b, const QRectF &area)
{
    b.ui->dispA->selectedArea = area;
    b.ui->dispA->selectionValid = true;
}

QStringList resLines(const qmk::test::DebugCapture &cap)
{
    QStringList res;
    for (const QString &l : cap.lines())
        if (l.startsWith(QLatin1String("Res ")))
            res << l;
    return res;
}

// A Fourier result line as the diagnostic stream writes it (six significant digits).
QString resLine(int p, double sgg, double shh, double sgh)
{
    QStringList items{QStringLiteral("Res"), QString::number(p)};
    for (double v : {sgg, shh, sgh, sgh / std::sqrt(std::abs(sgg * shh))})
        items << QString::number(v, 'g', 6);
    return items.join(QLatin1Char(' '));
}

// Edge jump of the bin whose block holds pixel (x, y) in the residual-absorption stack below.
double jumpAt(int x, int y)
{
    return 1 + 0.5 * (x / 3) + 0.25 * y;
}

// Absorption of that stack at energy index i: parallel straight base lines, 0.2 + 1e-4 (E - 9000) and
// that line plus the jump.
double raMu(int i, int x, int y)
{
    return 0.2 + 1e-4 * (edgeEnergies()[i] - 9000) + edgeFraction(i) * jumpAt(x, y);
}

} // namespace

class TestBodyAnalyses : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    // Bins of 3 x 1 over the rows of the area in a 6 x 4 image: rows 0 to 2, row 3 outside every block,
    // or the whole image. A bin's absorption is its mean, so each bin holds the spectrum raMu of its jump.
    // m is the lowest rest of the bins, so a bin's ratio does not depend on how much of the image the area
    // covers; pixels outside every block (rest and jump 0) get (0 - m) / (0 - m) = 1. Float pixels: values
    // within 1e-6.
    void residualAbsorption_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::addColumn<double>("f");
        QTest::addColumn<int>("areaRows");
        // Rests 0.21 - k are all negative.
        QTest::newRow("factor 1: m < 0") << "1.0" << 1.0 << 3;
        // The rest is the pre-edge line alone, 0.21 in every bin: every bin's ratio is 0, whatever the area.
        QTest::newRow("factor 0: rest is pre(E)") << "0" << 0.0 << 3;
        QTest::newRow("factor 0 over the whole image") << "0" << 0.0 << 4;
        QTest::newRow("factor no number reads 0") << "x" << 0.0 << 3;
    }
    void residualAbsorption()
    {
        QFETCH(QString, factor);
        QFETCH(double, f);
        QFETCH(int, areaRows);
        BodyRig rig;
        Body &b = rig.body();
        loadI1(b, 6, 4, edgeEnergies(), raMu);
        absorptionIsBinMean(b);
        setBins(b, 1, 0);
        select(b, QRectF(0, 0, 6, areaRows));
        Analyzer &a = *b.analyzer;
        a.ui->RAFactor->setText(factor);
        a.ui->RAAtEV->setText("9100");
        a.selectAnalysisMode(1);
        a.ui->ShowDMuT->setChecked(true);
        b.ui->ShowResAnalysis->setChecked(true);

        qmk::test::DebugCapture cap;
        b.startRA2DAnalysis();
        QCOMPARE(b.raMap1, &a.dmutMap);
        QCOMPARE(b.raMap2, &a.restMap);
        QCOMPARE(b.raMap3, &a.ratiMap);
        QCOMPARE(b.raEnergy, 9100.0);
        QCOMPARE(b.raFactor, f);
        // One line per row of bins, holding its centre y.
        QCOMPARE(cap.lines().mid(0, areaRows), QStringList({"0", "1", "2", "3"}).mid(0, areaRows));

        const double pre = 0.2 + 1e-4 * 100;
        double m = 1e300;
        for (int y = 0; y < areaRows; ++y)
            for (int x = 0; x < 6; ++x)
                m = std::min(m, pre - f * jumpAt(x, y));
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                const bool inBin = y < areaRows;
                const double jump = inBin ? jumpAt(x, y) : 0;
                const double rest = inBin ? pre - f * jump : 0;
                const QByteArray at = QByteArray::number(x) + "," + QByteArray::number(y);
                QVERIFY2(std::abs(a.dmutMap.valueAt(a.dmutMap.data.get(), x, y) - jump) < 1e-6, at);
                QVERIFY2(std::abs(a.restMap.valueAt(a.restMap.data.get(), x, y) - rest) < 1e-6, at);
                // Pixels no bin covers hold no ratio, but 0 as in every map.
                const double ratio = a.ratiMap.valueAt(a.ratiMap.data.get(), x, y);
                QVERIFY2(std::abs(ratio - (inBin ? (rest - m) / (jump + rest - m) : 0.0)) < 1e-6, at);
                if (f == 0)
                    QVERIFY2(std::abs(ratio) < 1e-6, at);
            }
        }
        // The range of the ratio is that of the bins: no 1 of pixels that were never measured in it.
        QVERIFY(a.ratiMap.max < 1);
        for (const Analyzed2DRes *map : {&a.dmutMap, &a.restMap, &a.ratiMap}) {
            QCOMPARE(map->no(), -1);
            QVERIFY(map->pictureMade());
            QCOMPARE(map->holding(), Analyzed2DRes::Holding::Results);
        }
        // The view shows the panel's chosen map, with its new picture.
        QCOMPARE(b.ui->dispA->res.data(), static_cast<OverlayMap *>(&a.dmutMap));
    }

    void residualAbsorptionWithoutImages()
    {
        BodyRig rig;
        Body &b = rig.body();
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        b.startRA2DAnalysis();
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QVERIFY(cap.contains("Residual absorption analysis not started: no I1 image is loaded"));
        QVERIFY(!b.raMap1 && !b.raMap2 && !b.raMap3);
        QVERIFY(!b.analyzer->dmutMap.data);
        b.generateRAResImage();
    }

    // Three images of 6 x 4 pixels, image i holding 2^i everywhere; bins of 3 x 1 pixels, so a bin adds
    // 3 x 2^i for every time image i is counted.
    void sumUp_data()
    {
        QTest::addColumn<QVector<SumUpRange>>("ranges");
        QTest::addColumn<double>("bin");
        QTest::newRow("no range") << QVector<SumUpRange>{} << 0.0;
        QTest::newRow("0-2") << QVector<SumUpRange>{{0, 2}} << 9.0;
        QTest::newRow("1-9 beyond the stack") << QVector<SumUpRange>{{1, 9}} << 18.0;
        QTest::newRow("from not below to") << QVector<SumUpRange>{{2, 0}, {1, 1}} << 0.0;
        QTest::newRow("overlapping count twice") << QVector<SumUpRange>{{0, 2}, {1, 3}} << 27.0;
        QTest::newRow("negative from") << QVector<SumUpRange>{{-3, 1}} << 3.0;
        QTest::newRow("far beyond int ranges") << QVector<SumUpRange>{{-2147483647, 2147483647}} << 21.0;
    }
    void sumUp()
    {
        QFETCH(QVector<SumUpRange>, ranges);
        QFETCH(double, bin);
        BodyRig rig;
        Body &b = rig.body();
        loadI1(b, 6, 4, {9000, 9010, 9020}, [](int i, int, int) { return double(1 << i); });
        setBins(b, 1, 0);
        b.analyzer->ui->SumUpC->ranges = ranges;

        qmk::test::DebugCapture cap;
        b.doSumUp();
        const Analyzed2DRes &map = b.analyzer->sumUpMap;
        QCOMPARE(map.cond.width, 6);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                QCOMPARE(map.valueAt(map.data.get(), x, y), bin);
        // Row lines: the centre y and the range so far.
        QCOMPARE(cap.lines().first(), QString("0 1e+300 -1e+300"));
        QCOMPARE(cap.lines().at(1), QStringLiteral("1 %1 %1").arg(bin));
        QVERIFY(map.pictureMade());
        QCOMPARE(map.holding(), Analyzed2DRes::Holding::Results);
        QCOMPARE(QImage("sumUpImg.png").size(), QSize(6, 4));
    }

    void sumUpWithoutImages()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.analyzer->ui->SumUpC->ranges = {{0, 5}};
        qmk::test::DebugCapture cap;
        b.doSumUp();
        QCOMPARE(b.analyzer->sumUpMap.cond.width, 0);
        QVERIFY(!b.analyzer->sumUpMap.data);
        QVERIFY(!QFile::exists("sumUpImg.png"));
        QVERIFY(cap.contains(QStringLiteral("Can't save \"%1/sumUpImg.png\"").arg(tempPath())));
    }

    // One image: h of each bin is the absolute value of its only sum, so every sum is the sum of g^2.
    void fourierOneImage()
    {
        BodyRig rig;
        Body &b = rig.body();
        loadI1(b, 5, 3, {9000}, [](int, int x, int y) { return 1.5 + x - 2 * y; });
        setBins(b, 0, 0);
        double s = 0;
        double sgh = 0;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                const double g = 1.5 + x - 2 * y;
                s += g * g;
                sgh += g * std::abs(g);
            }
        }
        qmk::test::DebugCapture cap;
        b.execFourierA();
        QVERIFY(cap.lines().first().startsWith("2da FA 1: "));
        QCOMPARE(resLines(cap), QStringList{resLine(0, s, s, sgh)});
    }

    // A stack of 5 images over a selection in bins of 3 x 1: every line equals the formula that runs one
    // pass over the bins per component, with the series and its transform made again for each; the line
    // of component 0 holds the squared sums of the series themselves.
    void fourierMatchesOnePassPerComponent()
    {
        BodyRig rig;
        Body &b = rig.body();
        const int n = 5;
        loadI1(b, 7, 5, {9000, 9010, 9020, 9030, 9040},
               [](int i, int x, int y) { return 100 + 37 * std::sin(1.3 * i + 0.7 * x * x + 2.1 * y); });
        setBins(b, 1, 0);
        select(b, QRectF(1, 1, 5.5, 3));

        QStringList expected;
        for (int p = 0; p < n; ++p) {
            AnalyzeCond c;
            QVERIFY(b.setupAnalyzeCond(c));
            double sgg = 0, shh = 0, sgh = 0;
            do {
                const double g = b.i1Datas[0]->sumAround(c.cx, c.cy, c.halfWidth, c.halfHeight);
                b.fftBuffers.setSize(n);
                b.fftBuffers.forward(b.rawSpectrumAtBand(c.cx, c.cy, c.halfWidth, c.halfHeight));
                const double h = b.fftBuffers.magnitude()[p];
                sgg += g * g;
                shh += h * h;
                sgh += g * h;
            } while (c.next());
            expected << resLine(p, sgg, shh, sgh);
        }
        AnalyzeCond c;
        QVERIFY(b.setupAnalyzeCond(c));
        double sgg = 0, shh = 0, sgh = 0;
        do {
            const double g = b.i1Datas[0]->sumAround(c.cx, c.cy, c.halfWidth, c.halfHeight);
            double sum = 0;
            for (const TiffData *image : b.i1Datas)
                sum += image->sumAround(c.cx, c.cy, c.halfWidth, c.halfHeight);
            sgg += g * g;
            shh += sum * sum;
            sgh += g * std::abs(sum);
        } while (c.next());

        qmk::test::DebugCapture cap;
        b.execFourierA();
        QCOMPARE(resLines(cap), expected);
        QCOMPARE(resLines(cap).first(), resLine(0, sgg, shh, sgh));
    }

    // Over stacks loaded out of energy order, the residual absorption maps, the sum-up map (its ranges
    // count the images in rising energy) and the Fourier lines (the series in rising energy, against its
    // first image) are those of the rising load, to the last bit.
    void analysesDoNotDependOnTheLoadOrder_data() { outoforder::addOrderRows(); }
    void analysesDoNotDependOnTheLoadOrder()
    {
        QFETCH(QVector<int>, order);
        QFETCH(bool, pair);
        const auto run = [pair](const QVector<int> &loadOrder) {
            BodyRig rig;
            Body &b = rig.body();
            outoforder::load(b, loadOrder, pair);
            b.analyzer->ui->RAAtEV->setText("9010");
            b.startRA2DAnalysis();
            QList<QByteArray> got;
            for (const Analyzed2DRes *m : {b.raMap1, b.raMap2, b.raMap3})
                got << outoforder::mapBytes(*m);
            b.analyzer->ui->SumUpC->ranges = {{0, 10}, {45, 48}};
            b.doSumUp();
            got << outoforder::mapBytes(b.analyzer->sumUpMap);
            qmk::test::DebugCapture cap;
            b.execFourierA();
            got << resLines(cap).join('\n').toUtf8();
            return got;
        };
        const QList<QByteArray> loaded = run(order);
        const QList<QByteArray> rising = run(outoforder::rising());
        QCOMPARE(rising.size(), 5);
        QCOMPARE(loaded.size(), rising.size());
        for (int j = 0; j < rising.size(); ++j) {
            QVERIFY(!rising[j].isEmpty());
            QVERIFY2(loaded[j] == rising[j], qPrintable(QStringLiteral("result %1").arg(j)));
        }
    }

    void fourierWithoutImages()
    {
        BodyRig rig;
        qmk::test::DebugCapture cap;
        rig.body().execFourierA();
        QVERIFY(cap.lines().isEmpty());
    }
};

QMK_TEST_MAIN(TestBodyAnalyses)
#include "tst_bodyanalyses.moc"

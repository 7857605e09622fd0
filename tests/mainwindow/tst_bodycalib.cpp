#include "tests/mainwindow/bodyrig.h"
#include "tests/mainwindow/outoforder.h"
#include "tests/support/testsupport.h"

#include "analysis/analyzer.h"
#include "batch/batchctrl.h"
#include "core/diagnostics.h"
#include "core/memory.h"
#include "mainwindow/calibctrl.h"

#include "ui_BatchCtrl.h"
#include "ui_Body.h"
#include "ui_CalibCtrl.h"
#include "ui_XafsFileSelect.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <functional>

// Energy calibration: a run over the area bin by bin (in the 2023-10-05 build all bins in one call), its
// methods, statistics, stop and refusals.

namespace {

constexpr double kEdge = 9000; // the standard's edge centre, eV

// Absorption of a sample whose edge lies shift eV above the standard's: a smooth step of 1 over 12 eV on a
// straight base line, the same on both sides, so that both base lines are exact outside the step.
double mu(double e, double shift)
{
    const double t = std::clamp((e - kEdge - shift + 6) / 12, 0.0, 1.0);
    return 0.2 + 1e-4 * (e - kEdge) + t * t * (3 - 2 * t);
}

// A standard on a 0.5 eV grid wider than the stack's, chosen on the panel from the file name.
void chooseStandard(
    Body &b, const std::function<double(double)> &muOf = [](double e) { return mu(e, 0); },
    const QString &name = QStringLiteral("std.dat"))
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&f);
    out.setRealNumberPrecision(17);
    for (double e = 8850; e <= 9150; e += 0.5)
        out << e << " " << muOf(e) << "\n";
    f.close();
    b.calibCtrl->newFile(name);
    QVERIFY(b.stdSpectrum.midx > 0);
}

// An I1 stack of width x height pixels at 8950 to 9050 eV whose pixel (x, y) is the sample shifted by
// shift(x, y). Without I0 the incident intensity of a one-pixel bin is 1, so the pixel exp(-mu) gives mu.
// The view shows the whole image and bins are single pixels.
void fillStack(Body &b, int width, int height, const std::function<double(int, int)> &shift)
{
    for (double e = 8950; e <= 9050; e += 1) {
        std::unique_ptr<TiffData> image = qmk::test::makeImage(
            width, height, [&](int x, int y) { return std::exp(-mu(e, shift(x, y))); }, e, 100, true);
        QVERIFY(image);
        b.i1Datas.append(image.release());
    }
    b.imgWidth = width;
    b.imgHeight = height;
    b.ui->UseI0->setChecked(false);
    b.ui->dispA->viewW = QRectF(0, 0, width, height);
    b.ui->dispA->selectionValid = false;
    b.ui->HWidth->setText(QStringLiteral("0"));
    b.ui->VWidth->setText(QStringLiteral("0"));
}

// A 6 x 3 stack whose shifts above the standard rise from 3 eV along x, with the standard chosen.
void sixByThreeStack(Body &b)
{
    fillStack(b, 6, 3, [](int x, int) { return 3.0 + 0.1 * x; });
    chooseStandard(b);
}

void selectArea(Body &b, const QRectF &area)
{
    b.ui->dispA->selectedArea = area;
    b.ui->dispA->selectionValid = true;
}

void chooseInnerP(Body &b, bool innerP)
{
    (innerP ? b.calibCtrl->ui->CalibTypeInnerP : b.calibCtrl->ui->CalibTypeDMidX)->setChecked(true);
}

// Starts a run as the panel's button does and drives the event loop until the run's end.
bool runCalibration(Body &b)
{
    QSignalSpy ended(&b, &Body::calibrationEnded);
    b.calibCtrl->ui->ExecCalib->click();
    return QTest::qWaitFor([&ended] { return ended.count() > 0; }, 60000);
}

// A build whose run steps bin by bin through the event loop; the other walks every bin in one call.
bool stepped()
{
    return qmk::thisBuild().hasSteppedCalibration();
}

// Whether a stepped run is in progress; a run in one call is never seen running.
bool running(const Body &b)
{
#if QMK_HAS_STEPPED_CALIBRATION
    return b.inCalibration;
#else
    Q_UNUSED(b);
    return false;
#endif
}

// The rows' percentages a run shows: the stepped run ends on 100.
QVector<double> shownProgress(QVector<double> rowStarts)
{
    if (stepped())
        rowStarts.append(100);
    return rowStarts;
}

double mapAt(const Body &b, int x, int y)
{
    return b.eShiftMap.valueAt(b.eShiftMap.data.get(), x, y);
}

// The edge difference of the bin at (x, y): where both passes of the inner-product method are centred.
double edgeDifference(Body &b, int x, int y)
{
    const XafsSpectrum s(b.spectrumAtBand(x, y, 0, 0), QStringLiteral("t"), 1, 0, b.getSuggestElm());
    return s.midx - b.stdSpectrum.midx;
}

// A spectrum made by hand for the search alone: points and double-normalised pre-base curve both f, on
// from..to in steps, with its edge at midx.
XafsSpectrum curve(double from, double to, double step, double midx, const std::function<double(double)> &f)
{
    XafsSpectrum s;
    for (double e = from; e <= to + 1e-9; e += step) {
        s.addPoint(e, f(e));
        s.dNormPreBaseCurve.addPoint(e, f(e));
    }
    s.midx = midx;
    return s;
}

double bump(double e, double at)
{
    return std::exp(-(e - at) * (e - at) / 2);
}

bool skipWithoutInnerP(bool innerP)
{
    return innerP && !qmk::thisBuild().hasInnerProductCalibration();
}

} // namespace

class TestBodyCalib : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void shiftsOfAShiftedStack_data()
    {
        QTest::addColumn<bool>("innerP");
        QTest::addColumn<double>("tolerance");
        // The edge difference takes the energies of points: within a grid step of 1 eV.
        QTest::newRow("edge difference") << false << 1.0;
        QTest::newRow("inner product") << true << 0.1;
    }

    // Bins that are the standard shifted by known amounts: the map holds the shifts, the statistics are
    // those of the map's bins, the progress follows the rows.
    void shiftsOfAShiftedStack()
    {
        QFETCH(bool, innerP);
        QFETCH(double, tolerance);
        if (skipWithoutInnerP(innerP))
            QSKIP("this build has no inner-product calibration");
        const double base[] = {-3.0, -0.6, 0.0, 0.45, 2.2};
        const auto shift = [&base](int x, int y) { return base[x] + 0.3 * y; };
        BodyRig rig;
        Body &b = rig.body();
        fillStack(b, 5, 2, shift);
        chooseStandard(b);
        chooseInnerP(b, innerP);
        QSignalSpy progress(&b, &Body::calibProgress);
        QSignalSpy ended(&b, &Body::calibrationEnded);
        qmk::test::DebugCapture cap;

        QVERIFY(runCalibration(b));
        QVERIFY(!running(b));
        QCOMPARE(b.calibCount, 10);
        QVector<double> values;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 5; ++x) {
                const double v = mapAt(b, x, y);
                if (innerP)
                    QVERIFY2(std::abs(shift(x, y) - edgeDifference(b, x, y)) <= 1.0, "the search's window");
                QVERIFY2(
                    std::abs(v - shift(x, y)) <= tolerance,
                    qPrintable(QStringLiteral("(%1, %2): %3 for %4").arg(x).arg(y).arg(v).arg(shift(x, y))));
                values.append(v);
            }
        }
        double mean = 0;
        for (double v : values)
            mean += v / values.size();
        double squares = 0;
        for (double v : values)
            squares += (v - mean) * (v - mean);
        const Ui_CalibCtrl &panel = *b.calibCtrl->ui;
        const auto text = [](double v) { return QString::number(v, 'g', 6); };
        QCOMPARE(panel.DEMin->text(), text(*std::min_element(values.begin(), values.end())));
        QCOMPARE(panel.DEMax->text(), text(*std::max_element(values.begin(), values.end())));
        QCOMPARE(panel.DEAvr->text().toDouble(), text(mean).toDouble());
        QVERIFY(std::abs(panel.DESigma->text().toDouble() - std::sqrt(squares / values.size())) < 1e-5);

        QVector<double> shown;
        for (const QList<QVariant> &p : progress)
            shown.append(p.at(0).toDouble());
        QCOMPARE(shown, shownProgress({0, 50}));
        QCOMPARE(panel.Progress->text(), QString(stepped() ? "100.0" : " 50.0"));
        QVERIFY(b.eShiftMap.img());
        QVERIFY(cap.contains("Start Calibration"));
        QVERIFY(cap.contains("End Calibration   "));
        QCOMPARE(ended.count(), 1);

        // Every later spectrum of a bin is corrected by the map.
        b.cursorX = 4;
        b.cursorY = 1;
        b.showXafsSpectrum();
        QCOMPARE(b.ui->EShiftOnTbl->text(), QString::asprintf("%5.2f", mapAt(b, 4, 1)));
    }

    // One bin: its dE is the minimum, maximum and mean, the deviation is 0, and the progress shows the
    // first row's start, then (stepped) the end.
    void oneBin()
    {
        BodyRig rig;
        Body &b = rig.body();
        fillStack(b, 5, 5, [](int, int) { return 1.5; });
        chooseStandard(b);
        selectArea(b, QRectF(2, 3, 1, 1));
        QStringList shown;
        connect(&b, &Body::calibProgress, &b, [&] { shown.append(b.calibCtrl->ui->Progress->text()); });

        QVERIFY(runCalibration(b));
        QCOMPARE(b.calibCount, 1);
        QCOMPARE(shown, stepped() ? QStringList({"  0.0", "100.0"}) : QStringList({"  0.0"}));
        const Ui_CalibCtrl &panel = *b.calibCtrl->ui;
        QVERIFY(panel.DEMin->text() != QString("0"));
        QCOMPARE(panel.DEMax->text(), panel.DEMin->text());
        QCOMPARE(panel.DEAvr->text(), panel.DEMin->text());
        QCOMPARE(panel.DESigma->text(), QString("0"));
        QCOMPARE(QString::number(mapAt(b, 2, 3), 'g', 6), panel.DEMin->text());
    }

    // Over stacks loaded out of energy order the energy-shift map is that of the rising load, to the last
    // bit.
    void mapDoesNotDependOnTheLoadOrder_data() { outoforder::addOrderRows(); }
    void mapDoesNotDependOnTheLoadOrder()
    {
        QFETCH(QVector<int>, order);
        QFETCH(bool, pair);
        const auto run = [pair](const QVector<int> &loadOrder) {
            BodyRig rig;
            Body &b = rig.body();
            outoforder::load(b, loadOrder, pair);
            chooseStandard(b);
            return runCalibration(b) ? outoforder::mapBytes(b.eShiftMap) : QByteArray();
        };
        const QByteArray loaded = run(order);
        const QByteArray rising = run(outoforder::rising());
        QCOMPARE(rising.size(), int(sizeof(double)) * outoforder::kW * outoforder::kH);
        QVERIFY(loaded == rising);
    }

    void equalToTheStandard_data()
    {
        QTest::addColumn<bool>("innerP");
        QTest::newRow("edge difference") << false;
        QTest::newRow("inner product") << true;
    }

    // A bin spectrum that is the standard itself has no shift by either method.
    void equalToTheStandard()
    {
        QFETCH(bool, innerP);
        if (skipWithoutInnerP(innerP))
            QSKIP("this build has no inner-product calibration");
        BodyRig rig;
        Body &b = rig.body();
        fillStack(b, 1, 1, [](int, int) { return 0.7; });
        b.stdSpectrum =
            XafsSpectrum(b.spectrumAtBand(0, 0, 0, 0), QStringLiteral("std"), 1, 0, b.getSuggestElm());
        chooseInnerP(b, innerP);
        QVERIFY(runCalibration(b));
        QVERIFY(std::abs(mapAt(b, 0, 0)) < 1e-9);
    }

    void search_data()
    {
        QTest::addColumn<XafsSpectrum>("s");
        QTest::addColumn<XafsSpectrum>("standard");
        QTest::addColumn<double>("expected");
        const auto at = [](double c) { return [c](double e) { return bump(e, c); }; };
        // Both edges at 50: the coarse pass finds the bump 4 eV away and no fine offset around 0 comes near.
        QTest::newRow("coarse best at +4 wins")
            << curve(0, 100, 1, 50, at(54)) << curve(0, 100, 0.05, 50, at(50)) << 4.0;
        QTest::newRow("fine pass finds 0.3")
            << curve(0, 100, 1, 50, at(50.3)) << curve(0, 100, 0.05, 50, at(50)) << 0.3;
        QTest::newRow("edge difference 2, fine -0.7")
            << curve(0, 100, 1, 52, at(51.3)) << curve(0, 100, 0.05, 50, at(50)) << 1.3;
        // No point of s falls in the standard's range: every product is 0 and the first offset stays.
        QTest::newRow("no overlap: d0 - 10")
            << curve(100, 200, 1, 150, at(150)) << curve(1000, 1100, 1, 140, at(1050)) << 0.0;
    }

    // Without the inner-product method the search is the edge difference.
    void search()
    {
        QFETCH(XafsSpectrum, s);
        QFETCH(XafsSpectrum, standard);
        QFETCH(double, expected);
        if (skipWithoutInnerP(true))
            expected = s.midx - standard.midx;
        BodyRig rig;
        const double dE = rig.body().findBestMatchDE(s, standard);
        QVERIFY2(std::abs(dE - expected) < 1e-6, qPrintable(QString::number(dE, 'g', 17)));
    }

#if QMK_HAS_INNER_PRODUCT_CALIBRATION
    void innerProduct()
    {
        BodyRig rig;
        Body &b = rig.body();
        const XafsSpectrum standard = curve(0, 100, 0.05, 50, [](double e) { return bump(e, 50); });
        // The same shape, moved by dE, gives 1; outside the standard's range nothing counts.
        QVERIFY(std::abs(b.shiftedNormalizedInnerP(curve(0, 100, 1, 50, [](double e) { return bump(e, 53); }),
                                                   3, standard) -
                         1) < 1e-6);
        QCOMPARE(b.shiftedNormalizedInnerP(curve(200, 300, 1, 50, [](double e) { return bump(e, 53); }), 3,
                                           standard),
                 0.0);
        // A curve of zeros has no norm: 0, not a division by zero.
        QCOMPARE(b.shiftedNormalizedInnerP(curve(0, 100, 1, 50, [](double) { return 0.0; }), 0, standard),
                 0.0);
    }

    void innerProductAsThePlainSearch_data()
    {
        QTest::addColumn<XafsSpectrum>("s");
        QTest::addColumn<XafsSpectrum>("standard");
        const auto wave = [](double e) { return std::sin(0.37 * e) + 0.01 * e; };
        const XafsSpectrum ascending = curve(0, 100, 0.7, 50, wave);
        XafsSpectrum descending;
        for (double e = 100; e >= 0; e -= 0.7) {
            descending.addPoint(e, wave(e));
            descending.dNormPreBaseCurve.addPoint(e, wave(e));
        }
        XafsSpectrum shifted = ascending;
        shifted.dNormPreBaseCurve.useShift = true;
        shifted.dNormPreBaseCurve.shift = 1.25;
        QTest::newRow("ascending sample and standard") << curve(5, 95, 1, 50, wave) << ascending;
        // Shifted energies that fall on the standard's own points.
        QTest::newRow("on the standard's points")
            << curve(5, 95, 1, 50, wave) << curve(0, 100, 0.5, 50, wave);
        // A stack loaded from the highest energy down.
        QTest::newRow("descending sample") << descending << ascending;
        QTest::newRow("descending standard") << curve(5, 95, 1, 50, wave) << descending;
        QTest::newRow("standard curve with its own shift") << curve(5, 95, 1, 50, wave) << shifted;
    }

    // Whatever order the points come in, the products are those of Spectrum::valueAt, to the last bit.
    void innerProductAsThePlainSearch()
    {
        QFETCH(XafsSpectrum, s);
        QFETCH(XafsSpectrum, standard);
        BodyRig rig;
        const Spectrum &e = standard.dNormPreBaseCurve;
        QVector<double> shifts{-3, 0, 2};
        for (double dE = -12; dE <= 12; dE += 0.37)
            shifts.append(dE);
        for (double dE : shifts) {
            double bb = 0, ee = 0, eb = 0;
            for (int i = 0; i < s.points.size(); ++i) {
                const double x = s.points[i].x() - dE;
                if (x < standard.minX || x > standard.maxX)
                    continue;
                const double bi = s.dNormPreBaseCurve.points[i].y();
                const double ei = e.valueAt(x + (e.useShift ? e.shift : 0));
                bb += bi * bi;
                ee += ei * ei;
                eb += ei * bi;
            }
            QCOMPARE(rig.body().shiftedNormalizedInnerP(s, dE, standard), eb / std::sqrt(bb * ee));
        }
    }
#endif

    // The second press stops the run after the bin in hand: the bins done keep their values, the map gets
    // no image, the statistics keep their texts and the progress the last row begun.
    void secondPressStops()
    {
        if (!stepped())
            QSKIP("a run of this build ends within the call that starts it");
        BodyRig rig;
        Body &b = rig.body();
        sixByThreeStack(b);
        QSignalSpy ended(&b, &Body::calibrationEnded);
        qmk::test::DebugCapture cap;
        // The press comes when the second row begins.
        const QMetaObject::Connection press = connect(&b, &Body::calibProgress, &b, [&b](double p) {
            if (p > 0 && running(b))
                b.calibCtrl->ui->ExecCalib->click();
        });
        b.calibCtrl->ui->ExecCalib->click();
        QVERIFY(QTest::qWaitFor([&ended] { return ended.count() > 0; }, 60000));
        QTest::qWait(50);

        QVERIFY(!running(b));
        QCOMPARE(ended.count(), 1);
        QCOMPARE(b.calibCount, 7);
        for (int x = 0; x < 6; ++x)
            QVERIFY(mapAt(b, x, 0) > 2);
        QVERIFY(mapAt(b, 0, 1) > 2);
        QCOMPARE(mapAt(b, 1, 1), 0.0);
        QCOMPARE(mapAt(b, 5, 2), 0.0);
        QVERIFY(!b.eShiftMap.img());
        const Ui_CalibCtrl &panel = *b.calibCtrl->ui;
        for (const QLineEdit *field : {panel.DEMin, panel.DEMax, panel.DEAvr, panel.DESigma})
            QCOMPARE(field->text(), QString("0"));
        QCOMPARE(panel.Progress->text(), QString(" 33.3"));
        QVERIFY(!cap.contains("End Calibration"));

        // A new run discards the partial map and ends normally.
        disconnect(press);
        QVERIFY(runCalibration(b));
        QCOMPARE(b.calibCount, 18);
        QVERIFY(mapAt(b, 5, 2) > 2);
        QCOMPARE(ended.count(), 2);
    }

    void stackClearedUnderARun_data()
    {
        QTest::addColumn<bool>("midRun");
        QTest::addColumn<bool>("reload");
        QTest::newRow("cleared before the run") << false << false;
        QTest::newRow("replaced before the run") << false << true;
        QTest::newRow("cleared during the run") << true << false;
        QTest::newRow("replaced during the run") << true << true;
    }

    // A run whose I1 stack is emptied or replaced after its start ends at the next bin with its line: the
    // bins done on the old stack keep their values and no other bin gets one (an emptied stack keeps its
    // old size, so its bins would each get the standard's edge negated).
    void stackClearedUnderARun()
    {
        QFETCH(bool, midRun);
        QFETCH(bool, reload);
        if (midRun && !stepped())
            QSKIP("a run of this build ends within the call that starts it");
        BodyRig rig;
        Body &b = rig.body();
        sixByThreeStack(b);
        QSignalSpy ended(&b, &Body::calibrationEnded);
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        const auto clear = [&b, reload] {
            b.clearI1Files();
            if (reload)
                fillStack(b, 6, 3, [](int, int) { return -5.0; });
        };
        // During the run: when the second row begins; else between the start and the run's first turn.
        connect(&b, &Body::calibProgress, &b, [&](double p) {
            if (midRun && p > 0 && running(b) && b.calibCount == 6)
                clear();
        });
        b.execCalibration();
        QVERIFY(ended.isEmpty());
        if (!midRun)
            clear();
        QVERIFY(QTest::qWaitFor([&ended] { return ended.count() > 0; }, 60000));
        QTest::qWait(20);

        QCOMPARE(ended.count(), 1);
        QVERIFY(!running(b));
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(cap.lines().filter("Calibration stopped before the end of its area").size(), 1);
        QVERIFY(cap.contains("the I1 stack is empty or was replaced since the run started"));
        QVERIFY(!cap.contains("End Calibration"));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 6; ++x) {
                if (midRun && y == 0)
                    QVERIFY2(mapAt(b, x, y) > 2, qPrintable(QString("%1 %2").arg(x).arg(y)));
                else
                    QCOMPARE(mapAt(b, x, y), 0.0);
            }
        }
        const Ui_CalibCtrl &panel = *b.calibCtrl->ui;
        for (const QLineEdit *field : {panel.DEMin, panel.DEMax, panel.DEAvr})
            QCOMPARE(field->text(), QString("0"));
    }

    void wholeRunInOneCall_data()
    {
        QTest::addColumn<bool>("innerP");
        QTest::newRow("edge difference") << false;
        QTest::newRow("inner product asked") << true;
    }

    // The start and one turn of the event loop run every bin: a "progress" line at each row start, the
    // inner-product method answered by the edge difference with its error line once for the run, the
    // statistics, the map's image and the end in the same call; the progress stays on the last row begun.
    void wholeRunInOneCall()
    {
        QFETCH(bool, innerP);
        if (stepped())
            QSKIP("this build steps through the bins");
        BodyRig rig;
        Body &b = rig.body();
        fillStack(b, 4, 3, [](int x, int y) { return 0.7 * x - 0.4 * y; });
        chooseStandard(b);
        chooseInnerP(b, innerP);
        QSignalSpy ended(&b, &Body::calibrationEnded);
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();

        b.execCalibration();
        QCOMPARE(ended.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(b.calibCount, 12);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                QCOMPARE(mapAt(b, x, y), edgeDifference(b, x, y));
        const QStringList lines = cap.lines();
        QCOMPARE(lines.filter(QRegularExpression("^progress ")),
                 QStringList({"progress 0", "progress 33.3333", "progress 66.6667"}));
        QCOMPARE(lines.count("CalibCtrl:: CTYPE_INNERP is not impremented.  Using CTYPE_DMIDX insted."),
                 innerP ? 1 : 0);
        QCOMPARE(qmk::errorLineCount() - errors, innerP ? 1 : 0);
        QCOMPARE(b.calibCtrl->ui->Progress->text(), QString(" 66.7"));
        QVERIFY(b.eShiftMap.img());
        QVERIFY(b.calibCtrl->ui->DESigma->text().toDouble() > 0);
        QVERIFY(cap.contains("End Calibration   "));
    }

    // Two presses handled before either run: two complete runs, each from the area's start with a fresh
    // map and statistics; the second one's remain.
    void twoStartsTwoWholeRuns()
    {
        if (stepped())
            QSKIP("in this build the second press stops the run");
        BodyRig rig;
        Body &b = rig.body();
        fillStack(b, 5, 2, [](int x, int) { return 1.0 + 0.5 * x; });
        chooseStandard(b);
        QSignalSpy ended(&b, &Body::calibrationEnded);
        qmk::test::DebugCapture cap;
        b.calibCtrl->ui->ExecCalib->click();
        b.calibCtrl->ui->ExecCalib->click();
        QVERIFY(QTest::qWaitFor([&ended] { return ended.count() == 2; }, 60000));

        QCOMPARE(b.calibCount, 10);
        double mean = 0;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 5; ++x) {
                QCOMPARE(mapAt(b, x, y), edgeDifference(b, x, y));
                mean += mapAt(b, x, y) / 10;
            }
        }
        QCOMPARE(b.calibCtrl->ui->DEAvr->text(), QString::number(mean, 'g', 6));
        const QStringList lines = cap.lines();
        QCOMPARE(lines.filter(QRegularExpression("^progress ")),
                 QStringList({"progress 0", "progress 50", "progress 0", "progress 50"}));
        QCOMPARE(lines.filter("End Calibration").size(), 2);
        QTest::qWait(20);
        QCOMPARE(ended.count(), 2);
    }

    // A script's "calib_exec" is done when its run has ended: the next line saves the whole map.
    void scriptSavesTheWholeMap()
    {
        BodyRig rig;
        Body &b = rig.body();
        fillStack(b, 6, 4, [](int x, int y) { return 0.3 * x + 0.2 * y; });
        chooseStandard(b);
        b.batchCtrl->ui->BatchCmds->setPlainText("calib_exec\ncalib_save_map run.emp\nset_band_w 7\n");
        b.batchCtrl->execCmdsSlot();
        QVERIFY(QTest::qWaitFor([&b] { return b.ui->HWidth->text() == "7"; }, 60000));
        QCOMPARE(b.calibCount, 24);

        b.saveEMap(QStringLiteral("after.emp"));
        // The files differ only in the time they were written.
        const auto content = [](const QString &name) {
            return qmk::test::textLines(name).filter(QRegularExpression("^(?!Record Date)"));
        };
        QVERIFY(QFile::exists("run.emp"));
        QCOMPARE(content("run.emp"), content("after.emp"));
    }

    void unfinishedRunsAreNotSaved_data()
    {
        QTest::addColumn<QString>("end");  // how the run ends
        QTest::addColumn<int>("runLines"); // the error lines of the run
        QTest::addColumn<QString>("why");  // the save's reason, empty when the map is saved
        QTest::newRow("whole area") << "whole" << 0 << "";
        QTest::newRow("area outside the image") << "outside" << 1 << "its calibration gave no bin a shift";
        QTest::newRow("second press") << "press" << 1 << "its calibration was stopped before the end";
        QTest::newRow("stack cleared") << "cleared" << 1 << "its calibration was stopped before the end";
        QTest::newRow("memory short for a bin")
            << "memory" << 1 << "its calibration was stopped before the end";
        QTest::newRow("still running") << "running" << 0 << "its calibration is still running";
    }

    // A map file holds a calibration's shifts only when the run walked its whole area: a run over no bin,
    // or one that ended early (with one line of its own), leaves a map that no save writes, and the save
    // says why in one line that names the map.
    void unfinishedRunsAreNotSaved()
    {
        QFETCH(QString, end);
        QFETCH(int, runLines);
        QFETCH(QString, why);
        if ((end == "press" || end == "running") && !stepped())
            QSKIP("a run of this build ends within the call that starts it");
        BodyRig rig;
        Body &b = rig.body();
        sixByThreeStack(b);
        if (end == "outside")
            selectArea(b, QRectF(10, 10, 5, 5));
        // The second row begins.
        connect(&b, &Body::calibProgress, &b, [&](double p) {
            if (!(p > 0 && p < 100 && b.calibCount == 6))
                return;
            if (end == "press")
                b.calibCtrl->ui->ExecCalib->click();
            else if (end == "cleared")
                b.clearI1Files();
            else if (end == "memory")
                qmk::failLargeAllocationForTests(1);
        });
        QSignalSpy ended(&b, &Body::calibrationEnded);
        qmk::test::DebugCapture cap;
        int errors = qmk::errorLineCount();
        if (end == "running")
            b.execCalibration();
        else
            QVERIFY(runCalibration(b));
        QVERIFY2(qmk::errorLineCount() - errors == runLines, qPrintable(cap.lines().join('\n')));

        cap.clear();
        errors = qmk::errorLineCount();
        b.saveEMap(QStringLiteral("m.emp"));
        QCOMPARE(QFile::exists("m.emp"), why.isEmpty());
        QCOMPARE(qmk::errorLineCount() - errors, why.isEmpty() ? 0 : 1);
        if (!why.isEmpty()) {
            const QStringList said = cap.lines().filter("Energy map not written: ");
            QCOMPARE(said.size(), 1);
            QVERIFY2(said.first().contains("the energy-shift map holds no results (" + why),
                     qPrintable(said.first()));
            QVERIFY(said.first().contains(QDir::current().absoluteFilePath("m.emp")));
        }
        if (end == "running")
            QVERIFY(QTest::qWaitFor([&ended] { return ended.count() > 0; }, 60000));
    }

    // A map file names the standard, its edge and the crystal of its map's own calibration, whatever the
    // panel shows when it is saved; a standard chosen during the run does not enter its bins either.
    void mapFileNamesTheRunsStandard()
    {
        BodyRig rig;
        Body &b = rig.body();
        sixByThreeStack(b);
        b.calibCtrl->loadStd(QStringLiteral("std.dat"));
        const double edge = b.stdSpectrum.midx;
        const auto other = [&b] {
            chooseStandard(
                b, [](double e) { return mu(e, -19); }, QStringLiteral("other.dat"));
            b.calibCtrl->loadStd(QStringLiteral("other.dat"));
            b.calibCtrl->ui->SelCrystal->setCurrentIndex(3);
        };
        bool changed = false;
        connect(&b, &Body::calibProgress, &b, [&](double p) {
            if (p > 0 && p < 100 && !changed) {
                changed = true;
                other();
            }
        });
        QVERIFY(runCalibration(b));
        QVERIFY(changed);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                QVERIFY2(std::abs(mapAt(b, x, y) - (3 + 0.1 * x)) < 1,
                         qPrintable(QString::number(mapAt(b, x, y))));
        other();
        QVERIFY(std::abs(b.stdSpectrum.midx - edge + 19) < 1);

        b.saveEMap(QStringLiteral("run.emp"));
        const QStringList lines = qmk::test::textLines(QStringLiteral("run.emp"));
        QVERIFY(lines.contains("Std Edge Energy [eV]    : " + QString::number(edge, 'g', 6)));
        QVERIFY(lines.contains("Spacing [nm]            : 3.13553"));
        QVERIFY(lines.contains("Std File Name           : std.dat"));
    }

    // A standard that cannot be read leaves the one in use: the map comes from it, and the panel and a map
    // file saved then name it.
    void unreadableStandardLeavesTheOneInUse()
    {
        BodyRig rig;
        Body &b = rig.body();
        fillStack(b, 2, 1, [](int, int) { return 3.0; });
        chooseStandard(b);
        b.calibCtrl->loadStd(QStringLiteral("std.dat"));
        const double edge = b.stdSpectrum.midx;
        // A file that is not there, and one whose values fall back by 100 eV.
        QFile damaged(QStringLiteral("damaged.dat"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("8950 0.2\n9000 0.7\n8900 0.2\n9050 1.2\n");
        damaged.close();
        for (const char *bad : {"missing.dat", "damaged.dat"})
            b.calibCtrl->loadStd(QString::fromLatin1(bad));
        QCOMPARE(b.stdSpectrum.midx, edge);
        QCOMPARE(b.calibCtrl->ui->SelectStd->ui->Selected->text(), QString("std.dat"));
        QVERIFY(runCalibration(b));
        QVERIFY(std::fabs(mapAt(b, 1, 0) - 3) < 1);
        b.saveEMap(QStringLiteral("m.emp"));
        QVERIFY(qmk::test::textLines("m.emp").contains("Std File Name           : std.dat"));
    }

    // A map file loaded before a run names its own edge; the run's map is saved about the run's standard.
    void runAfterALoadedMapSavesAboutItsStandard()
    {
        BodyRig rig;
        Body &b = rig.body();
        fillStack(b, 2, 1, [](int, int) { return 3.0; });
        chooseStandard(b);
        b.calibCtrl->loadStd(QStringLiteral("std.dat"));
        QFile f(QStringLiteral("loaded.emp"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "###QMRK\nStd Edge Energy [eV]    : 9500\nSpacing [nm]            : 1.63748\n"
            "Width [pix]             : 2\nHeight [pix]            : 1\nStd File Name           : old.dat\n"
            "##-----------------\n0.1 0.1\n");
        f.close();
        b.loadEMap(QStringLiteral("loaded.emp"));
        QVERIFY(b.eShiftMap.data);
        QVERIFY(runCalibration(b));
        b.saveEMap(QStringLiteral("run.emp"));
        const QStringList lines = qmk::test::textLines(QStringLiteral("run.emp"));
        QVERIFY(lines.contains("Std Edge Energy [eV]    : " + QString::number(b.stdSpectrum.midx, 'g', 6)));
        QVERIFY(lines.contains("Spacing [nm]            : 3.13553"));
        QVERIFY(lines.contains("Std File Name           : std.dat"));
    }

    void refusedStart_data()
    {
        QTest::addColumn<bool>("images");
        QTest::addColumn<int>("standard"); // 0 none, 1 points without a positive edge, 2 a good one
        QTest::addColumn<QString>("why");
        QTest::newRow("no I1 image") << false << 2 << "no I1 image is loaded";
        QTest::newRow("no standard") << true << 0 << "the standard spectrum has no points";
        QTest::newRow("standard without a positive edge") << true << 1 << "no positive edge energy";
    }

    // Nothing starts: the map and the progress stay, a waiting script line is done at once, and one error
    // line says why.
    void refusedStart()
    {
        QFETCH(bool, images);
        QFETCH(int, standard);
        QFETCH(QString, why);
        BodyRig rig;
        Body &b = rig.body();
        if (images)
            fillStack(b, 3, 3, [](int, int) { return 1.0; });
        if (standard == 2)
            chooseStandard(b);
        if (standard == 1) {
            Spectrum below;
            for (int i = 0; i < 20; ++i)
                below.addPoint(-100 + i, i < 10 ? 0.1 : 1.1);
            b.stdSpectrum = XafsSpectrum(below, QStringLiteral("std"), 1, 0, SuggestElm());
            QVERIFY(b.stdSpectrum.midx <= 0);
        }
        b.eShiftMap.setCond(AnalyzeCond(3, 3, 0, 0, 0, 0, 3, 3, -1, -1));
        b.eShiftMap.setData(1, 1, 0, 0, 7.0);
        QSignalSpy ended(&b, &Body::calibrationEnded);
        QSignalSpy step(&b, &Body::doCalibNextPoint);
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();

        b.execCalibration();
        QCOMPARE(ended.count(), 1);
        QVERIFY(!running(b));
        QTest::qWait(20);
        QCOMPARE(step.count(), 0);
        QCOMPARE(mapAt(b, 1, 1), 7.0);
        QCOMPARE(b.calibCtrl->ui->Progress->text(), QString("0"));
        QVERIFY(!cap.contains("Start Calibration"));
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(cap.lines().filter("Calibration not started: ").size(), 1);
        QVERIFY(cap.lines().filter("Calibration not started: ").first().contains(why));
    }

    void walks_data()
    {
        QTest::addColumn<QRectF>("area"); // the selection; empty: the view window, the whole image
        QTest::addColumn<QString>("hw");
        QTest::addColumn<QString>("hh");
        QTest::addColumn<int>("bins");
        QTest::addColumn<int>("pixels"); // pixels of the map that hold a shift
        QTest::addColumn<QVector<double>>("progress");
        const QVector<double> threeRows = shownProgress({0, 100 / 3.0, 200 / 3.0});
        // clang-format off
        QTest::newRow("every pixel a bin") << QRectF() << "0"
                                           << "0" << 15 << 15 << threeRows;
        // clang-format on
        // Bins of 3 x 3 at (1, 1) and (4, 1), the second one's block clipped; the first row begins at its
        // centre, a third of the way down.
        // clang-format off
        QTest::newRow("negative half sizes by magnitude") << QRectF() << "-1"
                                                          << "-1" << 2 << 15 << shownProgress({100 / 3.0});
        QTest::newRow("area beyond the image clipped") << QRectF(-5, -5, 100, 100) << "0"
                                                       << "0" << 15 << 15 << threeRows;
        QTest::newRow("area of no height") << QRectF(0, 1, 5, 0) << "0"
                                           << "0" << 5 << 5 << shownProgress({0});
        // clang-format on
        // The bins' centres lie below the image: they have no spectrum and store nothing, and the row they
        // begin counts as the last.
        // clang-format off
        QTest::newRow("centres outside the image") << QRectF(0, 2, 5, 1) << "0"
                                                   << "3" << 0 << 0 << shownProgress({100});
        // clang-format on
    }

    // Every walk ends: half sizes by magnitude, the area clipped to the image, no division by a height of 0.
    void walks()
    {
        QFETCH(QRectF, area);
        QFETCH(QString, hw);
        QFETCH(QString, hh);
        QFETCH(int, bins);
        QFETCH(int, pixels);
        QFETCH(QVector<double>, progress);
        BodyRig rig;
        Body &b = rig.body();
        fillStack(b, 5, 3, [](int, int) { return 2.0; });
        chooseStandard(b);
        if (!area.isNull())
            selectArea(b, area);
        b.ui->HWidth->setText(hw);
        b.ui->VWidth->setText(hh);
        QVector<double> seen;
        connect(&b, &Body::calibProgress, &b, [&seen](double p) { seen.append(p); });

        QVERIFY(runCalibration(b));
        QCOMPARE(b.calibCount, bins);
        QCOMPARE(seen.size(), progress.size());
        for (int i = 0; i < seen.size(); ++i)
            QVERIFY2(std::abs(seen[i] - progress[i]) < 1e-9, qPrintable(QString::number(seen[i])));
        int shifted = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                shifted += mapAt(b, x, y) != 0;
        QCOMPARE(shifted, pixels);
        for (const QLineEdit *field :
             {b.calibCtrl->ui->DEMin, b.calibCtrl->ui->DEAvr, b.calibCtrl->ui->DESigma})
            QVERIFY(std::isfinite(field->text().toDouble()));
    }

    // While a run goes on, its map is neither cleared nor replaced by a file, and no file replaces the
    // geometry it walks.
    void mapKeptWhileRunning()
    {
        if (!stepped())
            QSKIP("no event is handled during a run of this build");
        BodyRig rig;
        Body &b = rig.body();
        fillStack(b, 4, 3, [](int, int) { return 2.0; });
        chooseStandard(b);
        QFile f(QStringLiteral("other.emp"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("###QMRK\nStd Edge Energy [eV]    : 9000\nSpacing [nm]            : 3.13553\n"
                "Width [pix]             : 4\nHeight [pix]            : 3\n##-----------------\n");
        f.close();
        qmk::test::DebugCapture cap;
        bool tried = false;
        connect(&b, &Body::calibProgress, &b, [&](double p) {
            if (p <= 0 || tried)
                return;
            tried = true;
            b.clearShiftMap();
            b.loadEMap(QStringLiteral("other.emp"));
            EMPHeader h{};
            b.loadMap(QStringLiteral("other.emp"), b.analyzer->eShiftMap1, h);
            QVERIFY(!h.valid);
        });

        QVERIFY(runCalibration(b));
        QVERIFY(tried);
        QVERIFY(cap.contains("not cleared while a calibration runs"));
        QVERIFY(cap.contains("No energy map is loaded while a calibration runs"));
        QVERIFY(!cap.contains("Start Reading EMP file"));
        QCOMPARE(b.calibCount, 12);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                QVERIFY(mapAt(b, x, y) > 1);
        QVERIFY(!b.analyzer->eShiftMap1.data);

        // Once the run has ended the map clears; the view is not repainted and the statistics stay.
        const QString avr = b.calibCtrl->ui->DEAvr->text();
        b.calibCtrl->ui->ClearMap->click();
        QVERIFY(!b.eShiftMap.data);
        QCOMPARE(b.eShiftMap.cond.width, 0);
        QCOMPARE(b.calibCtrl->ui->DEAvr->text(), avr);
    }

    // Smoothing, like clearing, waits for the run: pressed during it, it is refused with its line, and the
    // finished map's range is the run's own.
    void smoothingRefusedWhileRunning()
    {
        if (!stepped())
            QSKIP("no event is handled during a run of this build");
        BodyRig rig;
        Body &b = rig.body();
        sixByThreeStack(b);
        bool pressed = false;
        connect(&b, &Body::calibProgress, &b, [&](double p) {
            if (p > 0 && p < 100 && !pressed) {
                pressed = true;
                b.ui->NormalizeEShift->click();
            }
        });
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        QVERIFY(runCalibration(b));
        QVERIFY(pressed);
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QVERIFY(cap.contains("The energy-shift map is not smoothed while a calibration runs"));
        QVERIFY(!cap.contains("Start Normalize E Shift"));
        QCOMPARE(QString::number(b.eShiftMap.min, 'g', 6), b.calibCtrl->ui->DEMin->text());
        QCOMPARE(QString::number(b.eShiftMap.max, 'g', 6), b.calibCtrl->ui->DEMax->text());
    }

    // Choosing a standard on the panel gives the window and the spectrum view their copies.
    void standardTakenOver()
    {
        BodyRig rig;
        Body &b = rig.body();
        chooseStandard(b);
        QCOMPARE(b.stdSpectrum.points.size(), b.calibCtrl->stdXafs()->points.size());
        QCOMPARE(b.stdSpectrum.midx, b.calibCtrl->stdXafs()->midx);
        QCOMPARE(b.spectrumView->standard.midx, b.stdSpectrum.midx);
        // A later renormalisation on the panel is not taken over before the next choice of file.
        const double kept = b.stdSpectrum.pre.slope;
        b.calibCtrl->stdBGToggled(true);
        QCOMPARE(b.stdSpectrum.pre.slope, kept);
    }

    // Smoothing replaces a glitch by the mean of its neighbours; a map without values stays without image.
    void smoothing()
    {
        BodyRig rig;
        Body &b = rig.body();
        qmk::test::DebugCapture cap;
        b.normalizeEShift();
        QVERIFY(!b.eShiftMap.img());

        b.eShiftMap.setCond(AnalyzeCond(5, 5, 0, 0, 0, 0, 5, 5, -1, -1));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                b.eShiftMap.setData(x, y, 0, 0, x == 2 && y == 2 ? 100.0 : 1.0);
        b.ui->NormalizeEShift->click();
        QCOMPARE(mapAt(b, 2, 2), 1.0);
        QCOMPARE(b.eShiftMap.max, 1.0);
        QVERIFY(b.eShiftMap.img());
        QVERIFY(cap.contains("Start Normalize E Shift"));
        QVERIFY(cap.contains("End Normalize E Shift  "));
    }
};

QMK_TEST_MAIN(TestBodyCalib)
#include "tst_bodycalib.moc"

#include "tests/analysis/synthspectra.h"
#include "tests/support/testsupport.h"

#include "analysis/analyzeproc.h"
#include "analysis/analyzer.h"
#include "analysis/elemctrl.h"
#include "analysis/fitcore.h"
#include "analysis/fitrequests.h"
#include "analysis/lcfreference.h"
#include "builds/thisbuild.h"
#include "core/diagnostics.h"
#include "core/fieldvalue.h"
#include "core/memory.h"
#include "images/selectdatafiles.h"
#include "tests/mainwindow/bodyrig.h"
#include "tests/mainwindow/outoforder.h"

#include "mainwindow/calibctrl.h"

#include "ui_Analyzer.h"
#include "ui_Body.h"
#include "ui_CalibCtrl.h"
#include "ui_ElemCtrl.h"
#include "ui_LCFReference.h"
#include "ui_SelectDataFiles.h"
#include "ui_XafsFileSelect.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Stacks of 12 x 8 pixels, 101 images from 8900 to 9100 eV.
constexpr int kW = 12;
constexpr int kH = 8;
constexpr int kImages = 101;

double energyOf(int i)
{
    return 8900 + 2.0 * i;
}

// The fraction of reference A mixed into the spectrum at pixel (x, y).
using Mixing = std::function<double(int x, int y)>;

// mu of the mixture w A + (1 - w) B.
double mixtureMu(double w, double e)
{
    return w * synth::kA.mu(e) + (1 - w) * synth::kB.mu(e);
}

// The I1 stack of mixtures: with UseI0 off and every pixel of a bin alike, a bin's mu is -ln(pixel). A
// sign of -1 turns every spectrum over, so that its edge jump is negative.
void loadMixtures(Body &b, const Mixing &w, int width = kW, int height = kH, double sign = 1)
{
    for (int i = 0; i < kImages; ++i) {
        const double e = energyOf(i);
        b.i1Datas.append(qmk::test::makeImage(
                             width, height,
                             [&](int x, int y) { return std::exp(-sign * mixtureMu(w(x, y), e)); }, e, 100,
                             true)
                             .release());
    }
    b.imgWidth = width;
    b.imgHeight = height;
    b.ui->UseI0->setChecked(false);
}

void selectArea(Body &b, const QRectF &area)
{
    b.ui->dispA->selectedArea = area;
    b.ui->dispA->selectionValid = true;
}

void setHalfSizes(Body &b, const QString &hw, const QString &hh)
{
    b.ui->HWidth->setText(hw);
    b.ui->VWidth->setText(hh);
}

void loadRefs(Body &b)
{
    b.analyzer->setLCFStd(0, true, 0, synth::writeRefFile("refA.dat", synth::kA), "0");
    b.analyzer->setLCFStd(1, true, 0, synth::writeRefFile("refB.dat", synth::kB), "0");
}

// The window ready for an LCF scan: the mixtures loaded, references A and B in rows 0 and 1, the area
// selected and bins of half size `half` both ways.
void prepareLcf(Body &b, const Mixing &w, const QRectF &area = QRectF(0, 0, kW, kH),
                const QString &half = "0")
{
    loadMixtures(b, w);
    loadRefs(b);
    selectArea(b, area);
    setHalfSizes(b, half, half);
}

// The coefficient map of reference row j and the value at a pixel.
const Analyzed2DRes *coefMap(Body &b, int j)
{
    return b.analyzer->lcfrs[j]->maps[1];
}

double at(const Analyzed2DRes *m, int x, int y)
{
    return m->valueAt(m->data.get(), x, y);
}

// Every bin centre the scan's cursor visits.
QVector<QPoint> binCentres(Body &b)
{
    QVector<QPoint> c;
    AnalyzeCond ac;
    if (!b.setupAnalyzeCond(ac))
        return c;
    do
        c.append(QPoint(ac.cx, ac.cy));
    while (ac.next());
    return c;
}

bool waitForEnd(QSignalSpy &ended, int count = 1)
{
    return QTest::qWaitFor([&] { return ended.count() >= count; }, 60000);
}

// The end report of a scan, and the batch answers: none, for a scan no script line started (the
// executor answers the lines it runs, and only those).
struct EndSpies {
    explicit EndSpies(Body &b) : ended(&b, &Body::scanEnded), batch(&b, &Body::finishBatchExec) {}
    QSignalSpy ended;
    QSignalSpy batch;
};

int linesWith(const qmk::test::DebugCapture &cap, const QString &text)
{
    int n = 0;
    for (const QString &l : cap.lines())
        n += l.contains(text) ? 1 : 0;
    return n;
}

// The memory the program may hold, as a test sets it for its while (negative: the system's).
struct MemoryBound {
    explicit MemoryBound(qint64 bytes) { qmk::setMemoryBoundForTests(bytes); }
    ~MemoryBound() { qmk::setMemoryBoundForTests(-1); }
};

// The element scan's line per recorded bin: "a" alone.
int aLines(const qmk::test::DebugCapture &cap)
{
    return int(cap.lines().count(QStringLiteral("a")));
}

} // namespace

class TestBodyScans : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // The coefficient maps come back to the fractions mixed into each bin, for one-pixel bins, 3 x 3 bins
    // and an area whose last blocks overhang its end.
    void lcfMapsHoldTheMixedFractions_data()
    {
        QTest::addColumn<QString>("half");
        QTest::addColumn<QRectF>("area");
        QTest::newRow("one-pixel bins") << "0" << QRectF(0, 0, kW, kH);
        QTest::newRow("3 x 3 bins") << "1" << QRectF(0, 0, 9, 6);
        QTest::newRow("blocks overhang the area") << "1" << QRectF(0, 0, 8, 5);
        QTest::newRow("negative half sizes count by magnitude") << "-1" << QRectF(0, 0, 9, 6);
    }
    void lcfMapsHoldTheMixedFractions()
    {
        QFETCH(QString, half);
        QFETCH(QRectF, area);
        BodyRig rig;
        Body &b = rig.body();
        const int bin = 2 * std::abs(half.toInt()) + 1;
        // One fraction per bin of the grid, so every pixel of a bin holds the same spectrum.
        const Mixing w = [bin](int x, int y) { return 0.05 + 0.08 * (x / bin) + 0.1 * (y / bin); };
        prepareLcf(b, w, area, half);
        EndSpies spies(b);
        qmk::test::DebugCapture cap;

        b.startLCF2DAnalysis();
        QVERIFY(b.analyzing2D);
        QCOMPARE(b.analyzer->ui->Progress->text(), QString(" 0.00"));
        QVERIFY(waitForEnd(spies.ended));
        QTest::qWait(50);
        QCOMPARE(spies.ended.count(), 1);
        QCOMPARE(spies.batch.count(), 0);
        QVERIFY(!b.analyzing2D);
        QCOMPARE(b.analyzer->ui->Progress->text(), QString("100.00"));
        QVERIFY(!b.analyzer->contAccess);

        // The debug lines in their order.
        QStringList order;
        for (const QString &l : cap.lines())
            for (const char *t : {"2da 1:", "2da 2:", "2da 3:"})
                if (l.contains(t))
                    order << t;
        QCOMPARE(order, QStringList({"2da 1:", "2da 2:", "2da 3:"}));

        const int hw = std::abs(half.toInt());
        QVector<bool> covered(kW * kH, false);
        for (const QPoint &c : binCentres(b)) {
            const double f = synth::fractionA(w(c.x(), c.y()));
            for (int y = c.y() - hw; y <= c.y() + hw; ++y)
                for (int x = c.x() - hw; x <= c.x() + hw; ++x) {
                    if (x < 0 || x >= kW || y < 0 || y >= kH)
                        continue;
                    covered[y * kW + x] = true;
                    QVERIFY2(std::fabs(at(coefMap(b, 0), x, y) - f) < 2e-3,
                             qPrintable(QString("%1,%2").arg(x).arg(y)));
                    QVERIFY(std::fabs(at(coefMap(b, 1), x, y) - (1 - f)) < 2e-3);
                    // The amount is the coefficient times the bin's edge jump.
                    const double jump =
                        w(c.x(), c.y()) * synth::kA.jump + (1 - w(c.x(), c.y())) * synth::kB.jump;
                    QVERIFY(std::fabs(at(b.analyzer->lcfrs[0]->maps[0], x, y) - f * jump) < 5e-3);
                    QVERIFY(std::isfinite(at(&b.analyzer->zansaMap, x, y)));
                }
        }
        // Pixels outside every block stay 0; rows 2 and 3 (no file) are never written.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (!covered[y * kW + x])
                    QCOMPARE(at(coefMap(b, 0), x, y), 0.0);
                QCOMPARE(at(coefMap(b, 2), x, y), 0.0);
            }
        QCOMPARE(b.lcfMaps.size(), 8);
        QCOMPARE(b.lcfMaps[5], b.analyzer->lcfrs[1]->maps[1]);
        QCOMPARE(b.lcfMaps[5]->no(), 5);
        QCOMPARE(b.analyzer->zansaMap.no(), 8);
        QVERIFY(coefMap(b, 0)->pictureMade()); // the images were generated
        QCOMPARE(coefMap(b, 0)->holding(), Analyzed2DRes::Holding::Results);
    }

    // A row's spectra, built image by image, are the single bins' spectra to the last bit, with dark
    // image, dark areas, the I0 stack and bins reaching over the image's edges.
    void rowSpectraEqualTheBinsSpectra_data()
    {
        QTest::addColumn<bool>("fluorescence");
        QTest::addColumn<int>("hw");
        QTest::addColumn<int>("hh");
        QTest::newRow("absorption, 5 x 3 bins") << false << 2 << 1;
        QTest::newRow("fluorescence, one pixel") << true << 0 << 0;
        QTest::newRow("absorption, 7 x 7 bins") << false << -3 << 3;
    }
    void rowSpectraEqualTheBinsSpectra()
    {
        QFETCH(bool, fluorescence);
        QFETCH(int, hw);
        QFETCH(int, hh);
        BodyRig rig;
        Body &b = rig.body();
        for (int i = 0; i < 9; ++i) {
            b.i1Datas.append(
                qmk::test::makeImage(
                    kW, kH, [i](int x, int y) { return 1000 + 37 * x + 11 * y + 3 * i; }, 9000 + 5 * i)
                    .release());
            b.i0Datas.append(qmk::test::makeImage(
                                 kW, kH, [i](int x, int y) { return 3000 + 5 * x - 7 * y + i; }, 8998 + 6 * i)
                                 .release());
        }
        b.imgWidth = kW;
        b.imgHeight = kH;
        b.darkData = qmk::test::makeImage(kW, kH, [](int x, int y) { return 20 + x + y; }).release();
#if QMK_HAS_EXPOSURE_TIMES
        b.ui->DarkExpTime->setText("40");
#endif
        b.ui->UseI0->setChecked(true);
        b.ui->FluoType->setChecked(fluorescence);
        b.i1DarkAreaSet = true;
        b.i1DarkArea = QRectF(0, 0, 2, 2);
        b.i0DarkAreaSet = true;
        b.i0DarkArea = QRectF(10, 6, 1, 1);

        // Each bin of the row against its own spectrum, bit for bit.
        auto checkRow = [&](const QVector<int> &xs, int y, int threads) {
            BinSpectra row;
            b.spectraAlongRow(xs, y, hw, hh, row, threads);
            QCOMPARE(row.bins(), xs.size());
            for (int k = 0; k < xs.size(); ++k) {
                const Spectrum one = b.spectrumAtBand(xs[k], y, hw, hh);
                const Spectrum fromRow = row.spectrum(k);
                QCOMPARE(fromRow.points.size(), one.points.size());
                QCOMPARE(row.hasPoints[k], !one.points.isEmpty());
                QVERIFY(std::memcmp(fromRow.points.constData(), one.points.constData(),
                                    sizeof(QPointF) * size_t(one.points.size())) == 0);
            }
        };
        for (int y : {-1, 0, 3, kH - 1}) {
            checkRow({-2, 0, 1, 5, 11, 12}, y, 1);
            if (QTest::currentTestFailed())
                return;
        }
        // A long row, its images shared among threads (more threads than images, too).
        QVector<int> many;
        for (int k = 0; k < 70; ++k)
            many.append(k % (kW + 4) - 2);
        for (int threads : {4, 64})
            checkRow(many, 3, threads);
    }

    // Every value of every map of a scan is, to the last bit, what the path of a single bin gives: the
    // bin's spectrum summed image by image, normalised in a spectrum of its own with all its curves, and
    // fitted by an engine of its own that searches the references point by point. On a noisy stack,
    // with bins of one pixel and of 3 x 3, a dark image and dark areas, an energy-shift map, MLCF,
    // Victoreen base lines and a suggested edge.
    void scanMapsEqualSingleBins_data()
    {
        QTest::addColumn<int>("half");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("shiftMap");
        QTest::addColumn<bool>("mlcf");
        QTest::addColumn<bool>("victoreen");
        QTest::newRow("one-pixel bins") << 0 << false << false << false << false;
        QTest::newRow("3 x 3 bins, dark image and areas") << 1 << true << false << false << false;
        QTest::newRow("energy-shift map") << 0 << false << true << false << false;
        QTest::newRow("MLCF") << 0 << false << false << true << false;
        QTest::newRow("Victoreen lines, edge suggested") << 0 << false << true << false << true;
    }
    void scanMapsEqualSingleBins()
    {
        QFETCH(int, half);
        QFETCH(bool, dark);
        QFETCH(bool, shiftMap);
        QFETCH(bool, mlcf);
        QFETCH(bool, victoreen);
        constexpr int w = 14, h = 9, images = 60;
        BodyRig rig;
        Body &b = rig.body();
        quint64 seed = 7;
        const auto noise = [&seed] {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            return double(seed >> 40) / double(1ULL << 24) - 0.5;
        };
        for (int i = 0; i < images; ++i) {
            const double e = 8940 + 2.5 * i;
            const auto i1 = [&](int x, int y) {
                const double f = 0.1 + 0.8 * (x + w * y) / (w * h);
                return 30000 * std::exp(-mixtureMu(f, e)) * (1 + 0.05 * noise());
            };
            b.i1Datas.append(qmk::test::makeImage(w, h, i1, e).release());
            b.i0Datas.append(qmk::test::makeImage(
                                 w, h, [&](int, int) { return 30000 * (1 + 0.02 * noise()); }, e + 0.7)
                                 .release());
        }
        b.imgWidth = w;
        b.imgHeight = h;
        b.ui->UseI0->setChecked(true);
        loadRefs(b);
        b.analyzer->setLCFStd(2, true, 0.3, synth::writeRefFile("refC.dat", {9005, 1.0, 0.3, 5e-5}), "0");
        selectArea(b, QRectF(0, 0, w, h));
        setHalfSizes(b, QString::number(half), QString::number(half));
        if (dark) {
            b.darkData = qmk::test::makeImage(w, h, [](int x, int y) { return 100 + x + y % 3; }).release();
#if QMK_BUILD_DATE > 20231010
            b.ui->DarkExpTime->setText("50");
#endif
            b.i1DarkAreaSet = true;
            b.i1DarkArea = QRectF(0, 0, 3, 2);
            b.i0DarkAreaSet = true;
            b.i0DarkArea = QRectF(10, 6, 2, 2);
        }
        if (shiftMap) {
            b.eShiftMap.setCond(AnalyzeCond(w, h, 0, 0, 0, 0, w, h, -1, -1));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    b.eShiftMap.setData(x, y, 0, 0, 0.1 * (x % 7) - 0.05 * y);
        }
        b.analyzer->ui->MLCF->setChecked(mlcf);
        b.calibCtrl->ui->TargetBGVictreen->setChecked(victoreen);
        b.ui->UseSuggestElm->setChecked(victoreen);
        b.ui->SuggestingEeV->setText("9001");

        EndSpies spies(b);
        b.startLCF2DAnalysis();
        QVERIFY(waitForEnd(spies.ended));

        // The references as the scan took them, without their grids: every look-up searches.
        QVector<qmk::LcfRefSnapshot> refs = LCFReference::snapshots(b.analyzer->lcfrs);
        QCOMPARE(refs.size(), 4);
        for (qmk::LcfRefSnapshot &r : refs) {
            if (!r.curves)
                continue;
            auto searched = QSharedPointer<qmk::LcfRefCurves>::create(*r.curves);
            searched->preGrid = searched->postGrid = qmk::CurveGrid();
            r.curves = searched;
        }
        const qmk::LcfMethod method =
            mlcf ? qmk::LcfMethod::Mlcf
                 : (qmk::thisBuild().hasLcfMethodChoice() ? qmk::LcfMethod::Lcf : qmk::LcfMethod::LcfOld);
        const SuggestElm sElm = b.getSuggestElm();
        const QVector<Analyzed2DRes *> maps = b.lcfMaps;
        const int n = maps.size() / 2;
        int fitted = 0;
        for (const QPoint &c : binCentres(b)) {
            const double dE = b.eShiftMap.valueAt(b.eShiftMap.data.get(), c.x(), c.y());
            const XafsSpectrum xs(b.spectrumAtBand(c.x(), c.y(), half, half), "Body-AaP", victoreen ? 0 : 1,
                                  dE, sElm);
            qmk::LcfEngine engine;
            qmk::LcfSampleArrays sample;
            qmk::LcfOutcome out;
            lcfSampleOf(xs, sample);
            engine.run(method, sample, refs, fieldNumber(b.analyzer->ui->LCFRange1->text()),
                       fieldNumber(b.analyzer->ui->LCFRange2->text()), out);
            const auto same = [&](const Analyzed2DRes *m, double v) {
                const double got = at(m, c.x(), c.y());
                return std::memcmp(&got, &v, sizeof v) == 0;
            };
            for (int k = 0; k < out.rows.size(); ++k) {
                const int j = out.rows[k];
                QVERIFY2(same(maps[j], out.amounts[k]) && same(maps[j + n], out.coefs[k]),
                         qPrintable(QString("bin %1,%2 row %3").arg(c.x()).arg(c.y()).arg(j)));
            }
            QVERIFY2(same(&b.analyzer->zansaMap, out.z),
                     qPrintable(QString("bin %1,%2").arg(c.x()).arg(c.y())));
            QVERIFY(!out.rows.isEmpty());
            fitted += std::isfinite(out.z) ? 1 : 0;
        }
        QVERIFY(fitted > binCentres(b).size() / 2);
    }

    // Stacks loaded out of energy order (falling, as a scan numbered from its high end; the first ten
    // images moved to the end; two images at one energy) give the maps of the same images loaded in rising
    // order to the last bit, and those hold the fractions mixed into the bins.
    void mapsDoNotDependOnTheLoadOrder_data()
    {
        outoforder::addOrderRows();
    }
    void mapsDoNotDependOnTheLoadOrder()
    {
        QFETCH(QVector<int>, order);
        QFETCH(bool, pair);
        // The values of every map of an LCF scan of the stacks loaded in the order; the pixels whose
        // coefficient is not the mixed fraction go to wrong.
        QStringList wrong;
        const auto scan = [pair, &wrong](const QVector<int> &loadOrder) {
            BodyRig rig;
            Body &b = rig.body();
            outoforder::load(b, loadOrder, pair);
            loadRefs(b);
            EndSpies spies(b);
            b.startLCF2DAnalysis();
            QList<QByteArray> maps;
            if (!waitForEnd(spies.ended))
                return maps;
            for (const Analyzed2DRes *m : b.lcfMaps)
                maps << outoforder::mapBytes(*m);
            maps << outoforder::mapBytes(b.analyzer->zansaMap);
            for (int y = 0; y < outoforder::kH; ++y)
                for (int x = 0; x < outoforder::kDarkX; ++x) {
                    const double f = synth::fractionA(outoforder::mixedFraction(x, y));
                    if (!(std::fabs(at(coefMap(b, 0), x, y) - f) < 0.02))
                        wrong << QStringLiteral("%1,%2: %3 for %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(at(coefMap(b, 0), x, y))
                                     .arg(f);
                }
            return maps;
        };
        const QList<QByteArray> loaded = scan(order);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        const QList<QByteArray> rising = scan(outoforder::rising());
        QCOMPARE(rising.size(), 9);
        QCOMPARE(loaded.size(), rising.size());
        for (int j = 0; j < rising.size(); ++j)
            QVERIFY2(loaded[j] == rising[j], qPrintable(QStringLiteral("map %1").arg(j)));
    }

    // Part of the area, or all of it, beyond a bin: the first bin is analysed and the scan ends; a bin
    // whose centre lies outside the image records nothing and does not hold the scan up.
    void smallAreasEnd_data()
    {
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<QString>("half");
        QTest::addColumn<int>("recorded"); // bins written
        QTest::newRow("area narrower than a bin") << QRectF(3, 2, 1, 1) << "1" << 1;
        QTest::newRow("bin centre beyond the right edge") << QRectF(11, 0, 1, 8) << "2" << 0;
        QTest::newRow("bin centre beyond the image, negative half size") << QRectF(11, 7, 1, 1) << "-2" << 0;
    }
    void smallAreasEnd()
    {
        QFETCH(QRectF, area);
        QFETCH(QString, half);
        QFETCH(int, recorded);
        BodyRig rig;
        Body &b = rig.body();
        prepareLcf(
            b, [](int, int) { return 0.5; }, area, half);
        EndSpies spies(b);
        b.startLCF2DAnalysis();
        QVERIFY(waitForEnd(spies.ended));
        QTest::qWait(50);
        QCOMPARE(spies.batch.count(), 0);
        int written = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                written += at(coefMap(b, 0), x, y) != 0 ? 1 : 0;
        // A 3 x 3 block around (4, 3) lies inside the image.
        QCOMPARE(written, recorded * 9);
        QCOMPARE(b.analyzer->ui->Progress->text(), QString("100.00"));
    }

    // Without a selection the scan covers the part of the image the view shows, not the whole image.
    void noSelectionScansTheViewWindow()
    {
        BodyRig rig;
        Body &b = rig.body();
        prepareLcf(b, [](int x, int) { return 0.1 * (x % 5); });
        b.ui->dispA->selectionValid = false;
        b.ui->dispA->viewW = QRectF(2, 1, 4, 3);
        EndSpies spies(b);
        b.startLCF2DAnalysis();
        QVERIFY(waitForEnd(spies.ended));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
                // Column 5 mixes in no A: its fraction 0 would not tell a written pixel.
                if (inside && x != 5)
                    QVERIFY(std::fabs(at(coefMap(b, 0), x, y) - synth::fractionA(0.1 * (x % 5))) < 2e-3);
                if (!inside)
                    QCOMPARE(at(&b.analyzer->zansaMap, x, y), 0.0);
            }
    }

    // The progress label: 0.00 at the start, then the centre of each new row, 100.00 at the end.
    void progressFollowsTheRows()
    {
        BodyRig rig;
        Body &b = rig.body();
        prepareLcf(b, [](int, int) { return 0.4; });
        QStringList seen;
        // Connected after the main window's slot: sees the label as each completion leaves it.
        QObject::connect(b.analyzer, &Analyzer::finished, &b,
                         [&] { seen << b.analyzer->ui->Progress->text(); });
        EndSpies spies(b);
        b.startLCF2DAnalysis();
        seen << b.analyzer->ui->Progress->text();
        QVERIFY(waitForEnd(spies.ended));
        QStringList expected{" 0.00"};
        for (int y = 1; y < kH; ++y)
            expected << QString::asprintf("%5.2f", 100.0 * y / kH);
        expected << "100.00";
        QCOMPARE(seen, expected);
    }

    // The worker has the next row before the main window records the one just done, so it never idles
    // while this thread writes maps and builds spectra; every row still goes out once.
    // Row buffers go back and forth between the window and the worker many times over: each row's values
    // reach the maps whole, however the rows' hand-overs fall, and the window reuses a few buffers.
    void rowBuffersHandedBackAndForth()
    {
        constexpr int w = 5, h = 40;
        BodyRig rig;
        Body &b = rig.body();
        const Mixing mix = [](int x, int y) { return 0.05 + 0.9 * ((x * 7 + y * 11) % 17) / 16.0; };
        loadMixtures(b, mix, w, h);
        loadRefs(b);
        selectArea(b, QRectF(0, 0, w, h));
        setHalfSizes(b, "0", "0");
        for (int run = 0; run < 3; ++run) {
            EndSpies spies(b);
            b.startLCF2DAnalysis();
            QVERIFY(waitForEnd(spies.ended));
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x)
                    QVERIFY2(std::fabs(at(coefMap(b, 0), x, y) - synth::fractionA(mix(x, y))) < 2e-3,
                             qPrintable(QString("run %1 bin %2,%3").arg(run).arg(x).arg(y)));
            }
            QVERIFY2(b.scanState.rowSpectra.size() <= 4,
                     qPrintable(QString::number(b.scanState.rowSpectra.size())));
        }
    }

    void theNextRowIsSentAhead()
    {
        BodyRig rig;
        Body &b = rig.body();
        prepareLcf(b, [](int, int) { return 0.4; });
        // For each row handed to the worker: whether the row before it is in the map yet.
        QVector<bool> previousRecorded;
        QObject::connect(b.analyzer, &Analyzer::analyzeScanRow0, &b, [&](const ScanRowRequest &) {
            const int row = previousRecorded.size();
            previousRecorded << (row > 0 && at(coefMap(b, 0), 0, row - 1) != 0);
        });
        EndSpies spies(b);
        b.startLCF2DAnalysis();
        QVERIFY(waitForEnd(spies.ended));
        QCOMPARE(previousRecorded, QVector<bool>(kH, false));
        QVERIFY(std::fabs(at(coefMap(b, 0), 0, kH - 1) - synth::fractionA(0.4)) < 2e-3);
    }

    // Reference rows: one with Use but no file, one with Use and an unreadable file between two good
    // rows: each coefficient lands in the maps of its own row and the others stay 0.
    void coefficientsLandInTheirOwnRows()
    {
        BodyRig rig;
        Body &b = rig.body();
        const Mixing w = [](int x, int) { return 0.2 + 0.05 * x; };
        loadMixtures(b, w);
        b.analyzer->setLCFStd(0, true, 0, synth::writeRefFile("refA.dat", synth::kA), "0");
        b.analyzer->setLCFStd(1, true, 0, "no such file.dat", "0");
        b.analyzer->setLCFStd(2, true, 0, synth::writeRefFile("refB.dat", synth::kB), "0");
        b.analyzer->lcfrs[3]->ui->XFS->setUse(true); // Use, never a file
        selectArea(b, QRectF(0, 0, kW, kH));
        setHalfSizes(b, "0", "0");
        EndSpies spies(b);
        b.startLCF2DAnalysis();
        QVERIFY(waitForEnd(spies.ended));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double f = synth::fractionA(w(x, y));
                QVERIFY(std::fabs(at(coefMap(b, 0), x, y) - f) < 2e-3);
                QVERIFY(std::fabs(at(coefMap(b, 2), x, y) - (1 - f)) < 2e-3);
                QCOMPARE(at(coefMap(b, 1), x, y), 0.0);
                QCOMPARE(at(coefMap(b, 3), x, y), 0.0);
                QCOMPARE(at(b.analyzer->lcfrs[1]->maps[0], x, y), 0.0);
            }
    }

    // Bins whose spectra have a negative edge jump: the builds with one LCF method fit them as any other,
    // so every bin gets a fit quality and the "LCF Ref 2" maps hold the fitted fractions, the ones the
    // cursor's own fit of the bin shows (the amounts, coefficient x max(0, jump), are 0). The current LCF
    // fits none of them: fractions 0, no fit quality.
    void binsWithoutEdgeJump()
    {
        BodyRig rig;
        Body &b = rig.body();
        loadMixtures(
            b, [](int x, int y) { return 0.1 + 0.06 * x + 0.02 * y; }, kW, kH, -1);
        loadRefs(b);
        selectArea(b, QRectF(0, 0, kW, kH));
        setHalfSizes(b, "0", "0");
        EndSpies spies(b);
        b.startLCF2DAnalysis();
        QVERIFY(waitForEnd(spies.ended));
        QTest::qWait(50);
        QCOMPARE(coefMap(b, 0)->name, QString("LCF Ref 2"));
        const bool oneMethod = !qmk::thisBuild().hasLcfMethodChoice();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const QByteArray where = QString("%1,%2").arg(x).arg(y).toLatin1();
                QVERIFY2(std::isfinite(at(&b.analyzer->zansaMap, x, y)) == oneMethod, where.constData());
                QVERIFY2((at(coefMap(b, 0), x, y) > 0.1) == oneMethod, where.constData());
                QCOMPARE(at(b.analyzer->lcfrs[0]->maps[0], x, y), 0.0);
                QCOMPARE(at(b.analyzer->lcfrs[1]->maps[0], x, y), 0.0);
            }
        QSignalSpy fitted(b.analyzer, &Analyzer::finished);
        for (const QPoint &p : {QPoint(0, 0), QPoint(7, 3), QPoint(11, 7)}) {
            const int answered = fitted.count() + 1;
            b.cursorX = p.x();
            b.cursorY = p.y();
            b.showXafsSpectrum();
            QVERIFY(QTest::qWaitFor([&] { return fitted.count() == answered; }, 60000));
            for (int j : {0, 1})
                QCOMPARE(b.analyzer->lcfrs[j]->fraction, at(coefMap(b, j), p.x(), p.y()));
        }
    }

    // Every used reference that cannot enter the fit is named once per scan, with its row, its file, the
    // scan row where it was first seen and why; the scan runs to its end, and its bins in the reference's
    // maps hold no value: a row that entered at no bin is no result. A row's energies moved 5000 eV away
    // leave no point in the fit window (and then no fit is made with the other either); a copy of row 0
    // makes the equations singular.
    void aReferenceThatCannotEnterIsNamedOnce_data()
    {
        QTest::addColumn<double>("firstDE");
        QTest::addColumn<QString>("secondFile");
        QTest::addColumn<double>("secondDE");
        QTest::addColumn<QStringList>("reasons"); // of rows 0 and 1, empty where the row enters
        const QString own = "no point of the spectrum lies in the fit window within its energy range";
        const QString together = "no point of the spectrum lies in the fit window within the energy ranges "
                                 "of the references in use together";
        QTest::newRow("both enter") << 0.0 << "refB.dat" << 0.0 << QStringList{"", ""};
        QTest::newRow("row 1 outside the window")
            << 0.0 << "refB.dat" << 5000.0 << QStringList{together, own};
        QTest::newRow("both outside the window") << 5000.0 << "refB.dat" << 5000.0 << QStringList{own, own};
        QTest::newRow("a copy of row 0")
            << 0.0 << "refA.dat" << 0.0 << QStringList{"", "the fit's equations are singular with it"};
    }
    void aReferenceThatCannotEnterIsNamedOnce()
    {
        QFETCH(double, firstDE);
        QFETCH(QString, secondFile);
        QFETCH(double, secondDE);
        QFETCH(QStringList, reasons);
        BodyRig rig;
        Body &b = rig.body();
        loadMixtures(b, [](int x, int) { return 0.2 + 0.05 * x; });
        synth::writeRefFile("refA.dat", synth::kA);
        synth::writeRefFile("refB.dat", synth::kB);
        b.analyzer->setLCFStd(0, true, firstDE, "refA.dat", "0");
        b.analyzer->setLCFStd(1, true, secondDE, secondFile, "0");
        selectArea(b, QRectF(0, 0, kW, 3));
        setHalfSizes(b, "0", "0");
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        for (int scan = 0; scan < 2; ++scan) {
            EndSpies spies(b);
            b.startLCF2DAnalysis();
            QVERIFY(waitForEnd(spies.ended));
        }
        QStringList said;
        for (const QString &l : cap.lines())
            if (l.contains("cannot enter the fit"))
                said << l;
        QStringList expected;
        const QString files[2] = {"refA.dat", secondFile};
        for (int row : {0, 1})
            if (!reasons[row].isEmpty())
                expected << QStringLiteral("LCF scan, row y = 0: reference row %1 (%2) cannot enter the fit, "
                                           "first at x = 0: %3")
                                .arg(row)
                                .arg(files[row], reasons[row]);
        // Once in each scan.
        QCOMPARE(said.size(), 2 * expected.size());
        QCOMPARE(qmk::errorLineCount() - errors, said.size());
        for (int i = 0; i < said.size(); ++i)
            QVERIFY2(said[i].startsWith(expected[i % expected.size()]), qPrintable(said[i]));
        // Each row's maps: every bin holds a value, or none does.
        const qint64 bins = qint64(kW) * 3;
        for (int row : {0, 1}) {
            for (const Analyzed2DRes *m : b.analyzer->lcfrs[row]->maps) {
                const bool entered = reasons[row].isEmpty();
                QCOMPARE(m->noValueBins(), entered ? 0 : bins);
                QCOMPARE(m->holding(),
                         entered ? Analyzed2DRes::Holding::Results : Analyzed2DRes::Holding::NoValue);
                QCOMPARE(std::isnan(at(m, 5, 1)), !entered);
            }
        }
        // No fit made, no fit quality.
        const bool fitted = reasons[0].isEmpty() || reasons[1].isEmpty();
        QCOMPARE(b.analyzer->zansaMap.holding(),
                 fitted ? Analyzed2DRes::Holding::Results : Analyzed2DRes::Holding::NoValue);
    }

    // What the scan fits against is fixed at its start: a row added, a Use box cleared, completions of
    // other requests and mouse moves during the scan change nothing, and the mouse sends no request.
    void aRunningScanKeepsToItself()
    {
        BodyRig rig;
        Body &b = rig.body();
        const Mixing w = [](int x, int y) { return 0.1 + 0.06 * x + 0.02 * y; };
        prepareLcf(b, w);
        // A mouse fit in flight when the scan starts.
        b.cursorX = 3;
        b.cursorY = 3;
        b.showXafsSpectrum();
        EndSpies spies(b);
        QSignalSpy singles(b.analyzer, &Analyzer::analyzeSpectrum0);
        int rows = 0;
        QObject::connect(b.analyzer, &Analyzer::finished, &b, [&] {
            if (++rows != 2)
                return;
            b.analyzer->addNewRef();
            b.analyzer->lcfrs[1]->ui->XFS->setUse(false);
            b.analyzer->lcfrs[1]->use = false;
            b.showXafsSpectrum();
            // Completions of no request of the scan.
            emit b.analyzer->finished();
            emit b.analyzer->analyzeElemsFinished();
        });
        b.startLCF2DAnalysis();
        QVERIFY(waitForEnd(spies.ended));
        QTest::qWait(50);
        QCOMPARE(singles.count(), 0);
        QCOMPARE(spies.batch.count(), 0);
        QCOMPARE(b.lcfMaps.size(), 8);
        QCOMPARE(b.analyzer->ui->Progress->text(), QString("100.00"));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double f = synth::fractionA(w(x, y));
                QVERIFY(std::fabs(at(coefMap(b, 0), x, y) - f) < 2e-3);
                QVERIFY(std::fabs(at(coefMap(b, 1), x, y) - (1 - f)) < 2e-3);
            }
    }

    // A stop, and the start button during a scan (of either kind), end it at once; the completion of the
    // row still with the worker records nothing. Each start, stop or refusal is reported exactly once.
    void stopsAndTheLateCompletion_data()
    {
        QTest::addColumn<int>("running"); // 0 LCF, 1 element scan
        QTest::addColumn<int>("stopBy");  // 0 stop2DAnalysis, 1 LCF start, 2 element start
        QTest::addColumn<bool>("line4");  // "2da 4:" written
        QTest::newRow("LCF, stop") << 0 << 0 << true;
        QTest::newRow("LCF, LCF start") << 0 << 1 << true;
        QTest::newRow("LCF, element start") << 0 << 2 << false;
        QTest::newRow("elements, LCF start") << 1 << 1 << true;
        QTest::newRow("elements, element start") << 1 << 2 << false;
    }
    void stopsAndTheLateCompletion()
    {
        QFETCH(int, running);
        QFETCH(int, stopBy);
        QFETCH(bool, line4);
        BodyRig rig;
        Body &b = rig.body();
        prepareLcf(b, [](int, int) { return 0.5; });
        b.analyzer->setTargetElements("Cu");
        b.analyzer->selectAnalysisMode(running == 0 ? 0 : 2);
        EndSpies spies(b);
        QSignalSpy lcfDone(b.analyzer, &Analyzer::finished);
        QSignalSpy elemsDone(b.analyzer, &Analyzer::analyzeElemsFinished);
        qmk::test::DebugCapture cap;
        if (running == 0)
            b.startLCF2DAnalysis();
        else
            b.startElems2DAnalysis();
        QVERIFY(b.analyzing2D);
        QCOMPARE(spies.batch.count(), 0);
        if (stopBy == 0)
            b.stop2DAnalysis();
        else if (stopBy == 1)
            b.startLCF2DAnalysis();
        else
            b.startElems2DAnalysis();
        QVERIFY(!b.analyzing2D);
        QVERIFY(!b.analyzer->contAccess);
        QCOMPARE(spies.ended.count(), 1);
        QCOMPARE(spies.batch.count(), 0);
        QCOMPARE(linesWith(cap, "2da 4:"), line4 ? 1 : 0);
        // The row with the worker completes and is dropped.
        QSignalSpy &done = running == 0 ? lcfDone : elemsDone;
        QVERIFY(QTest::qWaitFor([&] { return done.count() >= 1; }, 30000));
        QTest::qWait(50);
        const Analyzed2DRes *m = running == 0 ? coefMap(b, 0) : b.analyzer->elems[0]->map(0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                QCOMPARE(at(m, x, y), 0.0);
        QVERIFY(!m->pictureMade()); // no image generated since the reset
        QCOMPARE(m->holding(), Analyzed2DRes::Holding::ScanStopped);
        QCOMPARE(aLines(cap), 0);
        QCOMPARE(spies.batch.count(), 0);
        const QLabel *progress = running == 0 ? b.analyzer->ui->Progress : b.analyzer->ui->ElemsProgress;
        QCOMPARE(progress->text(), QString(" 0.00"));
    }

    // A scan that finds no memory for a row stops on the row that said so, in one line: its maps are not
    // taken for results, even those shown while it ran, the rows it sent ahead are not fitted, and a scan
    // with the memory back runs through. The shortage comes where nothing else allocates: the room for the
    // fits while the worker holds the first row until the scan has sent its rows ahead; a row's spectra
    // once the first row is done (the worker has its room by then), with the maps shown at each new row.
    void aScanThatFindsNoMemoryStops_data()
    {
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QString>("line");
        QTest::newRow("the fits' room") << true << "Out of memory for scan fits 101 ";
        QTest::newRow("a row's spectra, maps shown") << false << "Out of memory for bin spectra 12 101 ";
    }
    void aScanThatFindsNoMemoryStops()
    {
        QFETCH(bool, fits);
        QFETCH(QString, line);
        BodyRig rig;
        Body &b = rig.body();
        prepareLcf(b, [](int, int) { return 0.5; });
        b.analyzer->ui->DispOnTime->setChecked(!fits);
        EndSpies spies(b);
        QSemaphore hold;
        QVERIFY(QMetaObject::invokeMethod(
            b.analyzer->worker, [&hold] { hold.acquire(); }, Qt::QueuedConnection));
        std::atomic<bool> firstRow{true};
        if (!fits)
            connect(
                b.analyzer->worker, &AnalyzeProc::rowAnalyzed, b.analyzer->worker,
                [&firstRow](const ScanRowResult &) {
                    if (firstRow.exchange(false))
                        qmk::failLargeAllocationForTests(1);
                },
                Qt::DirectConnection);
        qmk::test::DebugCapture cap;
        b.startLCF2DAnalysis();
        QVERIFY(b.analyzing2D);
        if (fits)
            qmk::failLargeAllocationForTests(1);
        hold.release();
        QVERIFY(waitForEnd(spies.ended));
        qmk::failLargeAllocationForTests(0);
        QVERIFY(!b.analyzing2D);
        QVERIFY(!b.analyzer->contAccess);
        // Every row still with the worker is answered, and nothing more is said.
        QVERIFY(QMetaObject::invokeMethod(
            b.analyzer->worker, [] {}, Qt::BlockingQueuedConnection));
        QCoreApplication::sendPostedEvents();
        const QStringList said = cap.lines().filter("memory");
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(line), qPrintable(said[0]));
        if (fits)
            QVERIFY2(said[0].contains("\"row y = 0\""), qPrintable(said[0]));
        QCOMPARE(linesWith(cap, "not analysed"), 0);
        QCOMPARE(linesWith(cap, "2da 3:"), 0);
        QCOMPARE(spies.ended.count(), 1);
        if (fits)
            QCOMPARE(b.analyzer->ui->Progress->text(), QString(" 0.00"));
        for (const Analyzed2DRes *m : b.lcfMaps + QVector<Analyzed2DRes *>{&b.analyzer->zansaMap})
            QVERIFY(m && m->holding() == Analyzed2DRes::Holding::ScanStopped);

        b.startLCF2DAnalysis();
        QVERIFY(waitForEnd(spies.ended, 2));
        QCOMPARE(coefMap(b, 0)->holding(), Analyzed2DRes::Holding::Results);
        QVERIFY(std::fabs(at(coefMap(b, 0), 5, 5) - synth::fractionA(0.5)) < 2e-3);
        QCOMPARE(cap.lines().filter("memory").size(), 1);
    }

    // Refusals, each reported done once and changing nothing: no image, a mode in which the panel would
    // send nothing, nothing to analyse, maps larger than half of the memory.
    void refusedScans_data()
    {
        QTest::addColumn<int>("kind"); // 0 LCF, 1 elements
        QTest::addColumn<int>("why"); // 0 no image, 1 mode, 2 memory, 3 the program's memory bound, 4 no rows
        QTest::addColumn<QString>("line");
        QTest::newRow("LCF, no image") << 0 << 0 << "LCF scan not started: no I1 image is loaded";
        QTest::newRow("elements, no image") << 1 << 0 << "Element scan not started: no I1 image is loaded";
        QTest::newRow("LCF, residual absorption mode") << 0 << 1 << "LCF scan not started: the analysis mode";
        QTest::newRow("elements, LCF mode") << 1 << 1 << "Element scan not started: the analysis mode";
        QTest::newRow("LCF, maps beyond memory") << 0 << 2 << "LCF scan not started: its 9 maps of";
        QTest::newRow("elements, maps beyond memory") << 1 << 2 << "Element scan not started: its 9 maps of";
        // A limit of the program's own (a cgroup's, an address-space limit) below the machine's memory.
        QTest::newRow("LCF, maps beyond the memory the program may hold")
            << 0 << 3
            << "LCF scan not started: its 9 maps of 12 x 8 pixels need 13,824 bytes, more than half of the "
               "memory (20,000 bytes)";
        QTest::newRow("LCF, no reference row in use")
            << 0 << 4
            << "LCF scan not started: no reference row is in use (its Use box checked, with a reference "
               "spectrum loaded)";
        QTest::newRow("elements, no element row")
            << 1 << 4
            << "Element scan not started: there are no element rows (Target Element Names \"Qq\" names no "
               "element)";
    }
    void refusedScans()
    {
        QFETCH(int, kind);
        QFETCH(int, why);
        QFETCH(QString, line);
        BodyRig rig;
        Body &b = rig.body();
        {
            const qmk::test::DebugCapture quiet;
            b.analyzer->setTargetElements(why == 4 ? "Qq" : "Cu");
        }
        if (why != 4)
            b.analyzer->setLCFStd(0, true, 0, synth::writeRefFile("refA.dat", synth::kA), "0");
        const MemoryBound bound(why == 3 ? 20000 : -1);
        if (why == 1) {
            loadMixtures(b, [](int, int) { return 0.5; });
            b.analyzer->selectAnalysisMode(kind == 0 ? 1 : 0);
        } else if (why == 2) {
            // An image record of a size no machine holds maps for (never read: only its size counts).
            auto *huge = new TiffData;
            huge->width = 1 << 20;
            huge->height = 1 << 20;
            b.i1Datas.append(huge);
            b.analyzer->selectAnalysisMode(kind == 0 ? 0 : 2);
        } else if (why == 3 || why == 4) {
            loadMixtures(b, [](int, int) { return 0.5; });
            b.analyzer->selectAnalysisMode(kind == 0 ? 0 : 2);
        }
        Analyzed2DRes *kept = kind == 0                     ? b.analyzer->lcfrs[0]->maps[1]
                              : b.analyzer->elems.isEmpty() ? &b.analyzer->elemsCorMap
                                                            : b.analyzer->elems[0]->map(0);
        kept->setCond(AnalyzeCond(3, 2, 0, 0, 0, 0, 3, 2, -1, -1));
        kept->setData(1, 1, 0, 0, 7);
        EndSpies spies(b);
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        if (kind == 0)
            b.startLCF2DAnalysis();
        else
            b.startElems2DAnalysis();
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(spies.ended.count(), 1);
        QCOMPARE(spies.batch.count(), 0);
        QVERIFY(!b.analyzing2D);
        QVERIFY(!b.analyzer->contAccess);
        QCOMPARE(kept->cond.width, 3);
        QCOMPARE(at(kept, 1, 1), 7.0);
        // One line, an error of the run.
        QCOMPARE(cap.lines().filter(" scan not started: ").size(), 1);
        QVERIFY2(cap.lines().filter(line).size() == 1, qPrintable(cap.lines().join('\n')));
        QCOMPARE(linesWith(cap, "2da"), 0);
        QTest::qWait(50);
        QCOMPARE(spies.batch.count(), 0);
    }

    // The element scan: each element row's seven maps and the two correlation maps, a line "a" per bin.
    void elementMapsHoldTheJumps()
    {
        BodyRig rig;
        Body &b = rig.body();
        const Mixing w = [](int x, int y) { return 0.1 * (x % 6) + 0.05 * y; };
        loadMixtures(b, w);
        b.analyzer->setTargetElements("Cu Zn");
        // Cu's edge where the mixtures have theirs; Zn's where nothing rises.
        b.analyzer->elems[0]->ui->Eng->setText("9001");
        b.analyzer->elems[1]->ui->Eng->setText("8940");
        for (ElemCtrl *e : b.analyzer->elems)
            e->ui->PrePostDE->setText("20");
        b.analyzer->selectAnalysisMode(2);
        b.analyzer->ui->CorTh->setText("0.5");
        emit b.analyzer->ui->CorTh->editingFinished();
        selectArea(b, QRectF(0, 0, kW, kH));
        setHalfSizes(b, "0", "0");
        EndSpies spies(b);
        qmk::test::DebugCapture cap;
        b.startElems2DAnalysis();
        QCOMPARE(b.analyzer->ui->ElemsProgress->text(), QString(" 0.00"));
        QVERIFY(waitForEnd(spies.ended));
        QTest::qWait(50);
        QCOMPARE(spies.batch.count(), 0);
        QCOMPARE(b.analyzer->ui->ElemsProgress->text(), QString("100.00"));
        QCOMPARE(linesWith(cap, "2da"), 0);
        QCOMPARE(aLines(cap), kW * kH);

        QCOMPARE(b.elemsMaps.size(), 16);
        QCOMPARE(b.elemsMaps[1], b.analyzer->elems[1]->map(0));
        QCOMPARE(b.elemsMaps[2], b.analyzer->elems[0]->map(1));
        QCOMPARE(b.elemsMaps[14], &b.analyzer->elemsCorMap);
        QCOMPARE(b.elemsMaps[14]->no(), 14);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double jump = mixtureMu(w(x, y), 9021) - mixtureMu(w(x, y), 8981);
                QVERIFY(std::fabs(at(b.analyzer->elems[0]->map(0), x, y) - jump) < 1e-4);
                QVERIFY(std::fabs(at(b.analyzer->elems[0]->map(2), x, y) - mixtureMu(w(x, y), 9021)) < 1e-4);
                // Cu is the main target: its relative jump is 1, which correlates fully with the standard
                // ratios of 1 when Cu alone is in use.
                QCOMPARE(at(b.analyzer->elems[0]->map(1), x, y), 1.0);
            }
        // Both rows in use (the default): the Zn row's relative jump lowers the correlation below 1.
        const double c = at(&b.analyzer->elemsCorMap, 4, 4);
        QVERIFY(c > 0 && c < 1);
        QCOMPARE(at(&b.analyzer->elemsCorThMap, 4, 4), c >= 0.5 ? c : 0.0);
        // The rows show the last bin's values.
        QVERIFY(std::fabs(b.analyzer->elems[0]->dmut - at(b.analyzer->elems[0]->map(0), kW - 1, kH - 1)) <
                1e-9);
    }

    // The processed copy is shown and saved only while it is that of the values: a deglitch pressed while a
    // scan fills the map ends with the next bins written, a new scan shows and saves its own values, and
    // Show Processed with nothing processed leaves the values on show, said in one line.
    void processedValuesNeverOutliveTheirCopy()
    {
        BodyRig rig;
        Body &b = rig.body();
        prepareLcf(b, [](int x, int) { return 0.2 + 0.05 * x; });
        b.analyzer->selectRefRow(0);
        b.analyzer->selectImageType(0);
        b.ui->ShowResAnalysis->setChecked(true);
        Analyzed2DRes *m = b.analyzer->selectedMap();
        // Grey level of the last pixel, which the last row writes: as the values give it.
        const auto savedAsTheValues = [m] {
            const std::unique_ptr<quint16[]> grey(m->tiffDataForSave(false, 0, 0, false));
            const double v = at(m, kW - 1, kH - 1);
            return grey && !m->showProc && v > m->min &&
                   grey[kW * kH - 1] == quint16((v - m->min) / (m->max - m->min) * 65535);
        };
        bool pressed = false;
        QObject::connect(b.analyzer, &Analyzer::finished, &b, [&] {
            if (!pressed && b.analyzing2D) {
                pressed = true;
                b.deglitch();
                QVERIFY(m->showProc);
            }
        });
        EndSpies spies(b);
        b.startLCF2DAnalysis();
        QVERIFY(waitForEnd(spies.ended));
        QVERIFY(pressed);
        QVERIFY(savedAsTheValues());

        b.deglitch(); // a processed copy of the whole map, then the next scan
        QVERIFY(m->showProc);
        b.startLCF2DAnalysis();
        QVERIFY(waitForEnd(spies.ended, 2));
        QVERIFY(savedAsTheValues());

        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        const QImage shown = m->img()->copy();
        b.ui->ShowProcImg->setChecked(true);
        QVERIFY(!m->showProc);
        QCOMPARE(*m->img(), shown);
        QCOMPARE(cap.lines(), QStringList{"Show Processed: the Ratio map of reference row 0 has no processed "
                                          "values (de Glitch makes them)"});
        QCOMPARE(qmk::errorLineCount() - errors, 1);
    }

    // A picture refused for memory while the scan runs is not tried again by the redraws that follow (one
    // line), but the end of the scan asks for it again: the finished map has its picture.
    void aPictureRefusedDuringTheScanIsMadeAtItsEnd()
    {
        BodyRig rig;
        Body &b = rig.body();
        prepareLcf(b, [](int, int) { return 0.3; });
        b.analyzer->selectRefRow(0);
        b.analyzer->selectImageType(0);
        b.ui->ShowResAnalysis->setChecked(true);
        Analyzed2DRes *shown = b.analyzer->selectedMap();
        bool refused = false;
        QObject::connect(b.analyzer, &Analyzer::finished, &b, [&] {
            if (refused || !b.analyzing2D)
                return;
            refused = true;
            shown->markChanged(); // a redraw of values that changed
            qmk::failLargeAllocationForTests(1);
            shown->genImg();
            qmk::failLargeAllocationForTests(0);
            QVERIFY(!shown->img());
        });
        qmk::test::DebugCapture cap;
        EndSpies spies(b);
        b.startLCF2DAnalysis();
        QVERIFY(waitForEnd(spies.ended));
        QVERIFY(refused);
        QCOMPARE(cap.lines().filter("Out of memory").size(), 1);
        QVERIFY(shown->img());
        QCOMPARE(shown->holding(), Analyzed2DRes::Holding::Results);
    }

    // The map on show fills as the scan goes: it is redrawn after a row, not only at the end.
    void theMapOnShowIsRedrawn()
    {
        BodyRig rig;
        Body &b = rig.body();
        prepareLcf(b, [](int, int) { return 0.3; });
        b.analyzer->selectRefRow(0);
        b.analyzer->selectImageType(0); // the coefficient map
        b.ui->ShowResAnalysis->setChecked(true);
        Analyzed2DRes *shown = b.analyzer->selectedMap();
        QCOMPARE(shown, coefMap(b, 0));
        bool drawnAfterFirstRow = false;
        int rows = 0;
        QObject::connect(b.analyzer, &Analyzer::finished, &b, [&] {
            if (++rows == 1)
                drawnAfterFirstRow = shown->pictureMade() && b.ui->dispA->res == shown;
        });
        EndSpies spies(b);
        b.startLCF2DAnalysis();
        QVERIFY(!shown->pictureMade());
        QVERIFY(waitForEnd(spies.ended));
        QVERIFY(drawnAfterFirstRow);
    }
};

QMK_TEST_MAIN(TestBodyScans)
#include "tst_bodyscans.moc"

#include "tests/support/testsupport.h"

#include "analysis/analyzer.h"
#include "analysis/lcfreference.h"
#include "builds/thisbuild.h"
#include "core/diagnostics.h"
#include "core/numbers.h"
#include "display/crosssview.h"
#include "images/selectdatafiles.h"
#include "mainwindow/darklevels.h"
#include "tests/analysis/synthspectra.h"
#include "tests/mainwindow/bodyrig.h"
#include "tests/mainwindow/edgestack.h"
#include "tests/mainwindow/outoforder.h"
#include "tests/support/failingnew.h"

#include "ui_Analyzer.h"
#include "ui_Body.h"
#include "ui_LCFReference.h"
#include "ui_SelectDataFiles.h"

#include <QFile>
#include <QSignalSpy>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>

namespace {

// Images of 100 x 100 pixels, the I1 and I0 stacks' energies 9000 + 10 i.
constexpr int kSide = 100;

// Appends count images to the stack, pixel (x, y) of image i from pixel(i, x, y).
void addImages(QVector<TiffData *> &stack, int count, const std::function<double(int, int, int)> &pixel,
               bool asFloat = false)
{
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TiffData> image = qmk::test::makeImage(
            kSide, kSide, [&](int x, int y) { return pixel(i, x, y); }, 9000 + 10 * i, 100, asFloat);
        QVERIFY(image);
        stack.append(image.release());
    }
}

TiffData *constantImage(double v, bool asFloat = true)
{
    return qmk::test::makeImage(
               kSide, kSide, [v](int, int) { return v; }, 0, 100, asFloat)
        .release();
}

// The I1 stack as the end of loading leaves it: the size known, the panel listing the images with the
// first selected.
void loadedI1(Body &b, int count, const std::function<double(int, int, int)> &pixel)
{
    addImages(b.i1Datas, count, pixel);
    b.imgWidth = kSide;
    b.imgHeight = kSide;
    for (int i = 0; i < count; ++i)
        b.ui->SelectI1Files->ui->Selected->addItem(QString::number(i));
    b.ui->SelectI1Files->ui->Selected->setCurrentIndex(0);
}

// The mouse over image point (x, y), as the view reports it: the cursor placed, the bin's spectrum built,
// the profiles and read-outs refreshed.
void moveMouseTo(Body &b, int x, int y)
{
    b.ui->dispA->hasRealMousePos = true;
    b.ui->dispA->realMousePos = QPointF(x, y);
    b.cursorX = x;
    b.cursorY = y;
    b.showXafsSpectrum();
    b.onMouseMovedInDispA();
}

QVector<double> yOf(const Spectrum &s)
{
    QVector<double> ys;
    for (const QPointF &p : s.points)
        ys.append(p.y());
    return ys;
}

bool closeTo(const QVector<double> &a, const QVector<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (!(std::abs(a[i] - b[i]) <= 1e-12 * std::max(1.0, std::abs(b[i]))))
            return false;
    return true;
}

QByteArray describe(const QVector<double> &v)
{
    QStringList items;
    for (double d : v)
        items << QString::number(d, 'g', 17);
    return items.join(", ").toUtf8();
}

// The exposure fields the dark image is scaled with; the builds without exposure times have none.
void setExposures([[maybe_unused]] Body &b, [[maybe_unused]] const QString &dark,
                  [[maybe_unused]] const QString &i1, [[maybe_unused]] const QString &i0)
{
#if QMK_HAS_EXPOSURE_TIMES
    b.ui->DarkExpTime->setText(dark);
    b.ui->SelectI1Files->ui->ExpTime->setText(i1);
    b.ui->SelectI0Files->ui->ExpTime->setText(i0);
#endif
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

int countLines(const qmk::test::DebugCapture &cap, const QString &text)
{
    int n = 0;
    for (const QString &l : cap.lines())
        n += l.contains(text) ? 1 : 0;
    return n;
}

} // namespace

// One bin's setting: the stacks, dark terms and form fields a spectrum is built from.
struct BinCase {
    int images = 1;
    bool ramp = false; // I1 pixel x + 1 in place of i1
    double i1 = 1000;
    double i0 = -1; // pixel of an I0 stack of as many images; below 0: no I0 stack
    bool useI0 = false;
    bool fluo = false;
    double dark = -1; // pixel of a dark image; below 0: none
    QString darkExp = "50";
    QString i1Exp = "100";
    QString i0Exp = "100";
    double i1Level = -1; // dark-area level of every I1 image; below 0: no dark area
    int totalI0 = -1;    // points of the total-I0 spectrum's I0 curve (100 + i); below 0: no total I0
    int hw = 0;
    int hh = 0;
    int x = 50;
    int y = 30;
};
Q_DECLARE_METATYPE(BinCase)

// A row of bins built at once against each point summed the plain way: its I1 image's box sum, the I0
// stack's box sums interpolated in energy between the two images around the I1 image's energy, the dark
// image's sum scaled to each stack's exposure and the dark-area levels taken off, compared to the bit.
// The actions that build the spectra of many bins, and the cursor's moves.
enum class SpectraAction { CursorMoves, LcfScan, Calibration, SaveSpectra, ResidualAbsorption };
Q_DECLARE_METATYPE(SpectraAction)

struct RowCase {
    int hw = 0;
    int hh = 0;
    int i1Type = 1; // pixel type of the I1 images: 1 16-bit, 2 32-bit, 3 float
    int i0Type = 1; // and of the I0 images
    QVector<double> i0Energies{9000, 9005, 9010, 9015, 9020, 9025}; // the I1 images' are 9000 + 5 i
    bool useI0 = true;
    bool fluo = false;
    bool dark = false;   // a dark image
    bool levels = false; // dark-area levels of both stacks, the I0 ones shorter than the stack
    bool totalI0 = false;
    bool shifted = false; // images shifted by their alignment
};
Q_DECLARE_METATYPE(RowCase)

namespace {

constexpr int kRowW = 13;
constexpr int kRowH = 7;
constexpr int kRowImages = 6;

// An image of the type whose samples spread over its range (zeros among them); float images also hold
// a -0, an infinity and a NaN.
TiffData *rowImage(int type, double energy, quint64 seed)
{
    auto *image = new TiffData;
    const double top = type == 1 ? 65535 : type == 2 ? 4e9 : 1e6;
    image->fill(kRowW, kRowH, type, [&seed, top](int, int) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const quint64 r = seed >> 40;
        return r % 5 == 0 ? 0.0 : double(r % 4096) / 4095 * top;
    });
    image->energy = energy;
    if (type == 3) {
        auto *row = static_cast<float *>(image->rows[2]);
        row[3] = -0.0f;
        row[4] = std::numeric_limits<float>::infinity();
        row[5] = std::numeric_limits<float>::quiet_NaN();
    }
    return image;
}

// The case's I1 and I0 stacks, their samples from seed on.
void loadRowStacks(Body &b, const RowCase &c, quint64 &seed)
{
    for (int i = 0; i < kRowImages; ++i)
        b.i1Datas.append(rowImage(c.i1Type, 9000 + 5 * i, seed++));
    for (double e : c.i0Energies)
        b.i0Datas.append(rowImage(c.i0Type, e, seed++));
    b.imgWidth = kRowW;
    b.imgHeight = kRowH;
}

// Point i of the bin at (x, y) summed the plain way, the dark image's sum scaled from 40 ms to the I1
// stack's 100 ms and the I0 stack's 80 ms where the build has exposure times.
double plainMu(Body &b, const RowCase &c, int i, int x, int y)
{
    const int hw = c.hw, hh = c.hh;
    const double n = double(2 * std::abs(hw) + 1) * double(2 * std::abs(hh) + 1);
    const double dark = b.darkData ? b.darkData->sumAround(x, y, hw, hh) : 0.0;
    const bool scaled = qmk::thisBuild().hasExposureTimes();
    const double dark1 = scaled ? dark / 40 * 100 : dark;
    const double dark0 = scaled ? dark / 40 * 80 : dark;
    const TiffData *i1 = b.i1Datas[i];
    const double level1 = n * (c.levels && i < b.i1DarkLevels.size() ? b.i1DarkLevels[i] : 0.0);
    const double v1 = i1->sumAround(x, y, hw, hh) - (dark1 + level1);
    double v0 = n;
    if (c.totalI0) {
        v0 = b.totalI0ofI1.i0Curve.points[i].y();
    } else if (c.useI0) {
        // The I0 images around the energy: the first above it and the one before (the first two below
        // the stack, the last two above it), each energy's last image standing for it.
        QVector<TiffData *> s;
        for (int k = 0; k < b.i0Datas.size(); ++k)
            if (k + 1 == b.i0Datas.size() || b.i0Datas[k + 1]->energy != b.i0Datas[k]->energy)
                s.append(b.i0Datas[k]);
        double sum = 1;
        if (s.size() == 1) {
            sum = s[0]->sumAround(x, y, hw, hh);
        } else if (s.size() > 1) {
            int k = 1;
            while (k < s.size() - 1 && i1->energy >= s[k]->energy)
                ++k;
            sum = linearInterpolate(i1->energy, s[k - 1]->energy, s[k - 1]->sumAround(x, y, hw, hh),
                                    s[k]->energy, s[k]->sumAround(x, y, hw, hh));
        }
        const double level0 = n * (c.levels && i < b.i0DarkLevels.size() ? b.i0DarkLevels[i] : 0.0);
        v0 = sum - (dark0 + level0);
    }
    if (c.fluo)
        return v1 / v0;
    return v0 * v1 > 0 ? std::log(v0 / v1) : 1.0;
}

} // namespace

class TestBodySpectrum : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // The spectrum of the bin under the mouse, with its profiles and position read-out, for the cases of
    // the dark terms, incident intensities and bin shapes.
    void binUnderTheMouse_data()
    {
        QTest::addColumn<BinCase>("c");
        QTest::addColumn<QVector<double>>("mu");
        QTest::addColumn<QString>("note"); // a debug line the spectrum writes

        // The builds without exposure times take the dark image off unscaled.
        const bool exposures = qmk::thisBuild().hasExposureTimes();
        BinCase c;
        QTest::newRow("ln(1/1000)") << c << QVector<double>{-6.907755278982137} << QString();
        c.fluo = true;
        QTest::newRow("fluorescence") << c << QVector<double>{1000} << QString();

        // I0 is 1.0 less the dark term: dark 0.25 / 50 ms x 100 ms = 0.5 off both (unscaled 0.25).
        c = BinCase();
        c.useI0 = true;
        c.fluo = true;
        c.dark = 0.25;
        QTest::newRow("empty I0 stack")
            << c << QVector<double>{exposures ? 999.5 / 0.5 : 999.75 / 0.75} << QString();

        // Dark bin sum 200 at 50 ms: 400 off I1 at 100 ms, 100 off I0 at 25 ms (unscaled 200 off both).
        c = BinCase();
        c.i0 = 500;
        c.useI0 = true;
        c.dark = 200;
        c.i0Exp = "25";
        QTest::newRow("dark 200 off I1 and I0")
            << c << QVector<double>{exposures ? std::log(400.0 / 600.0) : std::log(300.0 / 800.0)}
            << QString();

        c = BinCase();
        c.i1 = 100;
        c.fluo = true;
        c.i1Level = 2.5;
        c.hw = 1;
        c.hh = 1;
        QTest::newRow("dark-area level 2.5 x 9") << c << QVector<double>{(900 - 22.5) / 9} << QString();

        // A total-I0 curve shorter than the stack is not used: the normal I0 (here n = 1) serves.
        c = BinCase();
        c.images = 7;
        c.totalI0 = 5;
        QTest::newRow("total I0 of 5 points, 7 images")
            << c << QVector<double>(7, std::log(1.0 / 1000))
            << "Total I0 not used: its I0 curve has 5 points for 7 "
               "I1 images";
        c.totalI0 = 0;
        QTest::newRow("total I0 from plain text") << c << QVector<double>(7, std::log(1.0 / 1000))
                                                  << "Total I0 not used: its I0 curve has 0 points";
        c.totalI0 = 7;
        c.useI0 = true;
        c.i0 = 5; // replaced by the total I0, as is n
        QVector<double> total;
        for (int i = 0; i < 7; ++i)
            total << std::log((100.0 + i) / 1000);
        QTest::newRow("total I0 of 7 points, 7 images") << c << total << QString();

        // Columns 8..12 of pixels x + 1: 55 over n = 5.
        c = BinCase();
        c.ramp = true;
        c.fluo = true;
        c.hw = -2;
        c.x = 10;
        QTest::newRow("HWidth -2 covers 5 columns") << c << QVector<double>{11} << QString();

        c = BinCase();
        c.y = 30;
        QTest::newRow("column profile abscissa, cursor on row 30")
            << c << QVector<double>{-6.907755278982137} << QString();
        c.x = -1;
        QTest::newRow("cursor at column -1") << c << QVector<double>() << QString();
        c.x = 50;
        c.y = kSide;
        QTest::newRow("cursor below the image") << c << QVector<double>() << QString();
    }
    void binUnderTheMouse()
    {
        QFETCH(BinCase, c);
        QFETCH(QVector<double>, mu);
        QFETCH(QString, note);
        BodyRig rig;
        Body &b = rig.body();
        loadedI1(b, c.images, [&c](int, int x, int) { return c.ramp ? x + 1 : c.i1; });
        if (c.i0 >= 0)
            addImages(b.i0Datas, c.images, [&c](int, int, int) { return c.i0; });
        if (c.dark >= 0)
            b.darkData = constantImage(c.dark);
        if (c.i1Level >= 0) {
            b.i1DarkAreaSet = true;
            b.i1DarkLevels = QVector<double>(c.images, c.i1Level);
        }
        if (c.totalI0 >= 0) {
            b.totalI0ofI1.addPoint(9000, 1);
            for (int i = 0; i < c.totalI0; ++i)
                b.totalI0ofI1.i0Curve.addPoint(9000 + 10 * i, 100 + i);
        }
        b.ui->UseI0->setChecked(c.useI0);
        b.ui->FluoType->setChecked(c.fluo);
        setExposures(b, c.darkExp, c.i1Exp, c.i0Exp);
        b.ui->HWidth->setText(QString::number(c.hw));
        b.ui->VWidth->setText(QString::number(c.hh));

        qmk::test::DebugCapture cap;
        moveMouseTo(b, c.x, c.y);

        const QVector<double> shown = yOf(b.spectrumView->target);
        QVERIFY2(closeTo(shown, mu), describe(shown));
        QVERIFY(closeTo(yOf(b.analyzer->spectrum), mu)); // its one analysis was requested
        if (!note.isEmpty())
            QCOMPARE(countLines(cap, note), 1);
        QCOMPARE(countLines(cap, "Total I0 not used"), note.startsWith("Total I0") ? 1 : 0);
        QCOMPARE(b.ui->Position->text(), QString::asprintf("(% 4d, % 4d)", c.x, c.y));

        // Row profile: abscissa 0..99; column profile: 100 down to 1 (0 to 99 in the earlier builds), the
        // marker at the cursor row's.
        const bool rowInside = c.y >= 0 && c.y < kSide;
        const bool columnInside = c.x >= 0 && c.x < kSide;
        const Spectrum &h = b.ui->HCross->profile;
        const Spectrum &v = b.ui->VCross->profile;
        QCOMPARE(h.points.size(), rowInside ? kSide : 0);
        QCOMPARE(v.points.size(), columnInside ? kSide : 0);
        if (rowInside) {
            QCOMPARE(h.points.first().x(), 0.0);
            QCOMPARE(h.points.last().x(), double(kSide - 1));
        }
        const bool upward = qmk::thisBuild().hasUpwardColumnProfiles();
        if (columnInside) {
            QCOMPARE(v.points.first().x(), upward ? double(kSide) : 0.0);
            QCOMPARE(v.points.last().x(), upward ? 1.0 : double(kSide - 1));
        }
        QCOMPARE(b.ui->HCross->markerPos, c.x);
        QCOMPARE(b.ui->VCross->markerPos, upward ? kSide - c.y : c.y);
    }

    // Profile points sum 3 pixels across and 2 |VWidth| + 1 (row) or 2 |HWidth| + 1 (column) along; an I1
    // profile is absorption against the I0 stack (in the earlier builds ln(I0 / s) whatever FluoType
    // says), an I0 profile the plain sum. The dark image, UseI0 and the total I0 play no part.
    void profileValues_data()
    {
        QTest::addColumn<bool>("i1Shown");
        QTest::addColumn<bool>("fluo");
        QTest::addColumn<double>("row");    // row profile at x = 50 (3 x 3 pixels)
        QTest::addColumn<double>("column"); // column profile at y = 50 (3 x 5 pixels)
        QTest::newRow("I1, absorption") << true << false << std::log(0.25) << std::log(0.25);
        const bool fluoProfiles = qmk::thisBuild().hasFluorescenceProfiles();
        QTest::newRow("I1, fluorescence")
            << true << true << (fluoProfiles ? 4.0 : std::log(0.25)) << (fluoProfiles ? 4.0 : std::log(0.25));
        QTest::newRow("I0") << false << false << 9 * 250.0 << 15 * 250.0;
        QTest::newRow("I0, fluorescence") << false << true << 9 * 250.0 << 15 * 250.0;
    }
    void profileValues()
    {
        QFETCH(bool, i1Shown);
        QFETCH(bool, fluo);
        QFETCH(double, row);
        QFETCH(double, column);
        BodyRig rig;
        Body &b = rig.body();
        loadedI1(b, 2, [](int, int, int) { return 1000; });
        addImages(b.i0Datas, 2, [](int, int, int) { return 250; });
        b.ui->SelectI0Files->ui->Selected->addItem("0");
        b.darkData = constantImage(100);
        b.ui->UseI0->setChecked(false);
        b.totalI0ofI1.addPoint(9000, 1);
        b.ui->FluoType->setChecked(fluo);
        (i1Shown ? b.ui->ShowData : b.ui->ShowI0)->setChecked(true);
        b.ui->HWidth->setText("2");
        b.ui->VWidth->setText("-1");

        moveMouseTo(b, 50, 50);
        QCOMPARE(b.ui->HCross->profile.points[50].y(), row);
        QCOMPARE(b.ui->VCross->profile.points[50].y(), column); // row 50's point, whichever way it runs
    }

    // While a scan runs the mouse updates the views and labels but sends nothing to the analysis panel.
    void scanRunningSendsNoAnalysis()
    {
        BodyRig rig;
        Body &b = rig.body();
        loadedI1(b, 3, [](int i, int, int) { return 1000 + i; });
        b.analyzing2D = true;
        moveMouseTo(b, 5, 6);
        QCOMPARE(b.spectrumView->target.points.size(), 3);
        QCOMPARE(b.spectrumView->target.name, QString("body-show"));
        QCOMPARE(b.ui->Position->text(), QString("(   5,    6)"));
        QVERIFY(b.analyzer->spectrum.points.isEmpty());

        b.analyzing2D = false;
        moveMouseTo(b, 5, 6);
        QCOMPARE(b.analyzer->spectrum.points.size(), 3);
    }

    // I0 dark levels are taken at the I1 image's index: I1 images past the I0 stack's levels count 0, said
    // as one error for the cursor until the text changes, and once for a save of every bin's spectrum
    // over many rows, not for each of its spectra.
    void missingI0DarkLevelsCountZero()
    {
        BodyRig rig;
        Body &b = rig.body();
        loadedI1(b, 4, [](int, int, int) { return 100; });
        addImages(b.i0Datas, 2, [](int, int, int) { return 50; });
        b.i0DarkAreaSet = true;
        b.i0DarkLevels = {1, 2};
        b.ui->UseI0->setChecked(true);
        b.ui->FluoType->setChecked(true);
        const QString line = "I0 dark area: no level for I1 images 2 to 3, counted as 0";

        qmk::test::DebugCapture cap;
        qmk::resetErrorLines();
        // I0 of images 2 and 3 is extrapolated from the two I0 images of equal sums: 50.
        QVERIFY(
            closeTo(yOf(b.spectrumAtBand(10, 10, 0, 0)), {100.0 / 49, 100.0 / 48, 100.0 / 50, 100.0 / 50}));
        b.spectrumAtBand(10, 10, 0, 0);
        QCOMPARE(countLines(cap, line), 1);
        QCOMPARE(qmk::errorLineCount(), 1);

        // Bins of 21 x 21 pixels: rows of several spectra, bins centred 21 pixels apart.
        cap.clear();
        qmk::resetErrorLines();
        b.ui->HWidth->setText("10");
        b.ui->VWidth->setText("10");
        b.saveEachRawXafsSpectrum("each.dat");
        QFile each("each.dat");
        QVERIFY(each.open(QIODevice::ReadOnly));
        const QByteArray spectra = each.readAll();
        QVERIFY(spectra.contains("\n31 10 ") && spectra.contains("\n10 31 "));
        QCOMPARE(countLines(cap, line), 1);
        QCOMPARE(qmk::errorLineCount(), 1);

        // Without the I0 stack in use the levels are not read, and nothing is said.
        cap.clear();
        b.ui->UseI0->setChecked(false);
        b.spectrumAtBand(10, 10, 0, 0);
        QCOMPARE(countLines(cap, "I0 dark area"), 0);
    }

    // The dark image's bin sum (here 200) comes off every I1 and I0 bin sum: scaled from the dark exposure to
    // each stack's where the build has exposure times, and unscaled, with a debug line, when the dark time
    // is no positive number (scaling by it would make every point NaN or infinite). The builds without
    // exposure times take it off as it is, whatever the exposures.
    void darkImageExposures_data()
    {
        QTest::addColumn<QString>("darkExp");
        QTest::addColumn<QString>("i1Exp");
        QTest::addColumn<QString>("i0Exp");
        QTest::addColumn<double>("d1"); // off every I1 bin sum in the builds with exposure times
        QTest::addColumn<double>("d0"); // off every I0 bin sum
        QTest::addColumn<bool>("said");
        QTest::newRow("50 ms, I1 100 ms, I0 25 ms") << "50"
                                                    << "100"
                                                    << "25" << 400.0 << 100.0 << false;
        QTest::newRow("all 100 ms") << "100"
                                    << "100"
                                    << "100" << 200.0 << 200.0 << false;
        QTest::newRow("I0 at 200 ms") << "50"
                                      << "50"
                                      << "200" << 200.0 << 800.0 << false;
        for (const char *t : {"0", "-50", "", "abc", "inf", "nan", "1e999"})
            QTest::newRow(t) << t << "100"
                             << "25" << 200.0 << 200.0 << true;
    }
    void darkImageExposures()
    {
        QFETCH(QString, darkExp);
        QFETCH(QString, i1Exp);
        QFETCH(QString, i0Exp);
        QFETCH(double, d1);
        QFETCH(double, d0);
        QFETCH(bool, said);
        if (!qmk::thisBuild().hasExposureTimes()) {
            d1 = d0 = 200;
            said = false;
        }
        BodyRig rig;
        Body &b = rig.body();
        // Bins of 5 x 5 pixels: I1 sums 2500, 3000 and 3500, I0 sums 7500, the dark image's sum 200.
        loadedI1(b, 3, [](int i, int, int) { return 100 + 20 * i; });
        addImages(b.i0Datas, 3, [](int, int, int) { return 300; });
        b.darkData = constantImage(8);
        b.ui->UseI0->setChecked(true);
        b.ui->FluoType->setChecked(true);
        setExposures(b, darkExp, i1Exp, i0Exp);

        qmk::test::DebugCapture cap;
        const QVector<double> mu = yOf(b.spectrumAtBand(50, 50, 2, 2));
        const QVector<double> expected{(2500 - d1) / (7500 - d0), (3000 - d1) / (7500 - d0),
                                       (3500 - d1) / (7500 - d0)};
        QVERIFY2(closeTo(mu, expected), describe(mu));
        QCOMPARE(countLines(cap, "is no positive number: the dark image is subtracted unscaled"),
                 said ? 1 : 0);
    }

    // The raw spectrum is the I1 bin sums themselves: no dark image, dark area or I0 enters it.
    void rawSpectrumSubtractsNothing()
    {
        BodyRig rig;
        Body &b = rig.body();
        loadedI1(b, 2, [](int i, int x, int) { return 10 * i + x; });
        addImages(b.i0Datas, 2, [](int, int, int) { return 7; });
        b.darkData = constantImage(3);
        b.i1DarkAreaSet = true;
        b.i1DarkLevels = {1, 1};
        b.ui->UseI0->setChecked(true);
        // Columns 9..11 of rows 19..21: 3 rows of (9 + 10 + 11) + 30 i.
        QCOMPARE(yOf(b.rawSpectrumAtBand(10, 20, 1, -1)), (QVector<double>{90, 180}));
        QVERIFY(b.rawSpectrumAtBand(kSide, 20, 1, 1).points.isEmpty());
    }

    // A bin's spectrum and raw sums take the images in rising energy, whatever order they arrived in: to
    // the last bit those of the rising load, with the dark-area levels of each image's own stack position;
    // and an I1 image's profile against the I0 stack is that image's in the rising load.
    void spectraTakeTheImagesInEnergyOrder_data() { outoforder::addOrderRows(); }
    void spectraTakeTheImagesInEnergyOrder()
    {
        QFETCH(QVector<int>, order);
        QFETCH(bool, pair);
        const auto bytesOf = [](const Spectrum &s) {
            return QByteArray(reinterpret_cast<const char *>(s.points.constData()),
                              int(sizeof(QPointF) * size_t(s.points.size())));
        };
        // The spectra of a few bins, their raw sums, and the row profile of the rising stack's image 30.
        const auto spectra = [&](const QVector<int> &loadOrder) {
            BodyRig rig;
            Body &b = rig.body();
            outoforder::load(b, loadOrder, pair);
            QList<QByteArray> got;
            for (const QPoint &at : {QPoint(0, 0), QPoint(3, 2), QPoint(5, 3)}) {
                const Spectrum s = b.spectrumAtBand(at.x(), at.y(), 0, 0);
                got << bytesOf(s) << bytesOf(b.rawSpectrumAtBand(at.x(), at.y(), 1, 0));
                // Ascending, so that every look-up of the spectrum finds its points.
                for (int i = 1; i < s.points.size(); ++i)
                    if (!(s.points[i].x() >= s.points[i - 1].x()))
                        got << QByteArray("energies fall at ") + QByteArray::number(i);
            }
            for (int i = 0; i < loadOrder.size(); ++i)
                b.ui->SelectI1Files->ui->Selected->addItem(QString::number(i));
            b.ui->SelectI1Files->ui->Selected->setCurrentIndex(int(loadOrder.indexOf(30)));
            got << bytesOf(b.rowProfile(2, 1, 1, true));
            return got;
        };
        const QList<QByteArray> loaded = spectra(order);
        const QList<QByteArray> rising = spectra(outoforder::rising());
        QCOMPARE(rising.size(), 7);
        QCOMPARE(loaded.size(), rising.size());
        for (int j = 0; j < rising.size(); ++j)
            QVERIFY2(loaded[j] == rising[j], qPrintable(QStringLiteral("list %1").arg(j)));
    }

    // The order follows the stack: an image that arrives after a spectrum was built takes its place by its
    // energy in the next one, and a stack cleared and loaded again with other energies (its images perhaps
    // where the old ones were) is ordered anew. Fluorescence without I0: a point's value is its pixel.
    void theOrderFollowsTheStack()
    {
        BodyRig rig;
        Body &b = rig.body();
        const auto add = [&b](double e, double v) {
            b.i1Datas.append(qmk::test::makeImage(
                                 2, 2, [v](int, int) { return v; }, e)
                                 .release());
        };
        b.imgWidth = 2;
        b.imgHeight = 2;
        b.ui->UseI0->setChecked(false);
        b.ui->FluoType->setChecked(true);
        const auto points = [&b] { return b.spectrumAtBand(1, 1, 0, 0).points; };
        add(9020, 3);
        add(9010, 2);
        QCOMPARE(points(), (QVector<QPointF>{{9010, 2}, {9020, 3}}));
        add(9000, 1);
        QCOMPARE(points(), (QVector<QPointF>{{9000, 1}, {9010, 2}, {9020, 3}}));
        deleteTiffDataList(b.i1Datas);
        add(9020, 6);
        add(9000, 4);
        add(9030, 5);
        QCOMPARE(points(), (QVector<QPointF>{{9000, 4}, {9020, 6}, {9030, 5}}));
    }

    // I1 images at one energy keep their stack order in the spectrum, and each is divided by the last I0
    // image of its energy in stack order, whether that energy lies inside the I0 stack's, at its top or
    // at its bottom, and whatever the order of the I0 stack; an energy between two takes the last image
    // of each. Constant images of the values given, I0 in use.
    void imagesAtOneEnergy_data()
    {
        QTest::addColumn<QVector<double>>("i1Energies");
        QTest::addColumn<QVector<double>>("i1Values");
        QTest::addColumn<QVector<double>>("i0Energies");
        QTest::addColumn<QVector<double>>("i0Values");
        QTest::addColumn<QVector<double>>("mu"); // in rising energy
        const QVector<double> i0s{1000, 2000, 3000, 4000};
        QTest::newRow("inside") << QVector<double>{9010, 9010} << QVector<double>{1000, 1000}
                                << QVector<double>{9000, 9010, 9010, 9020} << i0s
                                << QVector<double>{std::log(3.0), std::log(3.0)};
        QTest::newRow("at the top") << QVector<double>{9010, 9010} << QVector<double>{1000, 1000}
                                    << QVector<double>{9000, 9010, 9010} << i0s.mid(0, 3)
                                    << QVector<double>{std::log(3.0), std::log(3.0)};
        QTest::newRow("at the bottom")
            << QVector<double>{9000} << QVector<double>{1000} << QVector<double>{9000, 9000, 9010}
            << i0s.mid(0, 3) << QVector<double>{std::log(2.0)};
        QTest::newRow("between, after a pair") << QVector<double>{9005, 9015} << QVector<double>{1000, 1000}
                                               << QVector<double>{9000, 9010, 9010, 9020} << i0s
                                               << QVector<double>{std::log(2.0), std::log(3.5)};
        QTest::newRow("I0 stack out of order")
            << QVector<double>{9010} << QVector<double>{1000} << QVector<double>{9010, 9020, 9000, 9010}
            << QVector<double>{3000, 4000, 1000, 2000} << QVector<double>{std::log(2.0)};
        QTest::newRow("I1 pair out of order")
            << QVector<double>{9010, 9000, 9010} << QVector<double>{500, 1000, 250}
            << QVector<double>{9000, 9010} << i0s.mid(0, 2)
            << QVector<double>{0, std::log(4.0), std::log(8.0)};
    }
    void imagesAtOneEnergy()
    {
        QFETCH(QVector<double>, i1Energies);
        QFETCH(QVector<double>, i1Values);
        QFETCH(QVector<double>, i0Energies);
        QFETCH(QVector<double>, i0Values);
        QFETCH(QVector<double>, mu);
        BodyRig rig;
        Body &b = rig.body();
        const auto add = [](QVector<TiffData *> &stack, const QVector<double> &energies,
                            const QVector<double> &values) {
            for (int i = 0; i < energies.size(); ++i)
                stack.append(qmk::test::makeImage(
                                 4, 4, [v = values[i]](int, int) { return v; }, energies[i])
                                 .release());
        };
        add(b.i1Datas, i1Energies, i1Values);
        add(b.i0Datas, i0Energies, i0Values);
        b.imgWidth = 4;
        b.imgHeight = 4;
        b.ui->UseI0->setChecked(true);
        QVector<double> energies = i1Energies;
        std::sort(energies.begin(), energies.end());

        const Spectrum s = b.spectrumAtBand(1, 1, 0, 0);
        QCOMPARE(s.points.size(), mu.size());
        for (int i = 0; i < mu.size(); ++i) {
            QCOMPARE(s.points[i].x(), energies[i]);
            QCOMPARE(s.points[i].y(), mu[i]);
        }
    }

    // The spectrum window marks the shown image's energy; the energy-shift map gives the bin its dE.
    void markerAndEnergyShift()
    {
        BodyRig rig;
        Body &b = rig.body();
        loadedI1(b, 3, [](int, int, int) { return 1000; });
        b.eShiftMap.setCond(AnalyzeCond(40, 40, 0, 0, 0, 0, 40, 40, 1, 1));
        b.eShiftMap.setData(20, 10, 0, 0, 1.5);

        b.ui->SelectI1Files->ui->Selected->setCurrentIndex(2);
        moveMouseTo(b, 20, 10);
        QCOMPARE(b.spectrumView->markerEnergy, 9020.0);
        QCOMPARE(b.ui->EShiftOnTbl->text(), QString(" 1.50"));
        QCOMPARE(b.spectrumView->target.dE, 1.5);

        b.ui->SelectI1Files->ui->Selected->setCurrentIndex(-1);
        moveMouseTo(b, 50, 10); // beyond the map
        QCOMPARE(b.spectrumView->markerEnergy, -1.0);
        QCOMPARE(b.ui->EShiftOnTbl->text(), QString(" 0.00"));
    }

    // The value under the mouse: the shown image's pixel through its shift, or the selected map's value
    // (processed when it shows processed values); the dark image's pixel beside it.
    void readOuts()
    {
        BodyRig rig;
        Body &b = rig.body();
        loadedI1(b, 1, [](int, int x, int) { return 1000 + x; });
        b.i1Datas[0]->xShift = 3;
        b.darkData = constantImage(123456.5);

        moveMouseTo(b, 20, 5);
        QCOMPARE(b.ui->Value->text(), QString("1,017"));
        QCOMPARE(b.ui->DarkValue->text(), QString("123,457"));

        // Maps shown, none selected: the text stays. Then the fit-quality map of the LCF mode.
        Analyzer *a = b.analyzer;
        b.ui->ShowResAnalysis->setChecked(true);
        a->ui->SelMLCFA->setChecked(true);
        QVERIFY(!a->selectedMap());
        moveMouseTo(b, 20, 5);
        QCOMPARE(b.ui->Value->text(), QString("1,017"));
        a->ui->ShowZ->setChecked(true);
        QCOMPARE(a->selectedMap(), &a->zansaMap);
        moveMouseTo(b, 20, 5);
        QCOMPARE(b.ui->Value->text(), QString("0")); // no values yet
        a->zansaMap.setCond(AnalyzeCond(kSide, kSide, 0, 0, 0, 0, kSide, kSide, 1, 1));
        a->zansaMap.setData(20, 5, 0, 0, 1234.5);
        moveMouseTo(b, 20, 5);
        QCOMPARE(b.ui->Value->text(), QString("1.2e+03"));
        a->zansaMap.proc[5 * kSide + 20] = 0.25;
        a->zansaMap.showProc = true;
        moveMouseTo(b, 20, 5);
        QCOMPARE(b.ui->Value->text(), QString("0.25"));
    }

    // A scan point's spectrum goes to the analysis panel with the map's dE, without touching its view.
    void analyzeAtPointSendsTheScanBin()
    {
        BodyRig rig;
        Body &b = rig.body();
        loadedI1(b, 2, [](int, int, int) { return 1000; });
        b.eShiftMap.setCond(AnalyzeCond(kSide, kSide, 0, 0, 0, 0, kSide, kSide, 1, 1));
        b.eShiftMap.setData(7, 8, 0, 0, -2.0);
        b.ui->UseI0->setChecked(false);
        b.ui->FluoType->setChecked(true);
        XafsSpectrum sent;
        QObject::connect(b.analyzer, &Analyzer::analyzeSpectrum0,
                         [&sent](const LcfRequest &r) { sent = r.s; });
        AnalyzeCond ac(kSide, kSide, 1, 2, 0, 0, kSide, kSide, 1, 1);
        ac.cx = 7;
        ac.cy = 8;
        b.analyzeAtPoint(ac);
        QCOMPARE(sent.name, QString("Body-AaP"));
        QCOMPARE(sent.dE, -2.0);
        QVERIFY2(closeTo(yOf(sent), {1000, 1000}), describe(yOf(sent)));
        QVERIFY(b.analyzer->spectrum.points.isEmpty());
    }

    // The level extension the dark areas use: only images beyond the list get a level, each its mean over
    // the rectangle (both ends included) less the dark image's.
    void darkLevelsOnlyExtend()
    {
        QVector<TiffData *> stack;
        addImages(stack, 3, [](int i, int x, int y) { return 100 * (i + 1) + x + y; });
        std::unique_ptr<TiffData> dark(constantImage(10));
        QVector<double> levels{-1};
        // Pixels x 2..3, y 4..5: mean of x + y is 7.
        extendDarkLevels(levels, stack, QRectF(2.7, 4.2, 1.6, 1.9), dark.get());
        QCOMPARE(levels, (QVector<double>{-1, 207 - 10, 307 - 10}));
        extendDarkLevels(levels, stack, QRectF(0, 0, 0, 0), nullptr);
        QCOMPARE(levels.size(), 3);
        deleteTiffDataList(stack);
    }

    // A row's spectra to the bit as each point summed the plain way gives them, for bins of one pixel and
    // larger, I0 images at the I1 images' energies, between, outside and of equal energies, one I0 image
    // or none, the dark image and dark-area levels, the total I0, fluorescence, shifted images, 16-bit,
    // 32-bit and float samples; bins outside the image are empty; rows built on one thread and on several.
    void rowSpectraEqualPlainSums_data()
    {
        QTest::addColumn<RowCase>("c");
        RowCase c;
        QTest::newRow("one pixel, I0 at the I1 energies") << c;
        c.i0Energies = {8998, 9003.5, 9009, 9014.5, 9020.5, 9026};
        QTest::newRow("one pixel, I0 between") << c;
        c.i0Energies = {9100, 9110, 9120};
        QTest::newRow("one pixel, I0 above the I1 energies") << c;
        c.i0Energies = {8000, 8100, 8101};
        QTest::newRow("one pixel, I0 below the I1 energies") << c;
        c.i0Energies = {9012};
        QTest::newRow("one pixel, one I0 image") << c;
        c.i0Energies = {9000, 9005, 9005, 9010, 9025, 9025};
        QTest::newRow("one pixel, I0 pairs of one energy") << c;
        c.i0Energies = {};
        QTest::newRow("one pixel, empty I0 stack") << c;
        c = RowCase();
        c.useI0 = false;
        QTest::newRow("one pixel, I0 not used") << c;
        c = RowCase();
        c.fluo = true;
        QTest::newRow("one pixel, fluorescence") << c;
        c = RowCase();
        c.dark = true;
        c.levels = true;
        QTest::newRow("one pixel, dark image and levels") << c;
        c.hw = 1;
        c.hh = 2;
        QTest::newRow("3 x 5 bins, dark image and levels") << c;
        c = RowCase();
        c.hw = -2;
        c.i0Energies = {8998, 9003.5, 9009, 9014.5, 9020.5, 9026};
        QTest::newRow("5 x 1 bins, I0 between") << c;
        c = RowCase();
        c.hh = 1;
        QTest::newRow("1 x 3 bins, I0 at the I1 energies") << c;
        c = RowCase();
        c.totalI0 = true;
        QTest::newRow("one pixel, total I0") << c;
        c = RowCase();
        c.shifted = true;
        QTest::newRow("one pixel, shifted images") << c;
        c.hw = 1;
        c.hh = 1;
        QTest::newRow("3 x 3 bins, shifted images") << c;
        for (const auto &[i1Type, i0Type, name] :
             {std::tuple{2, 2, "32-bit"}, std::tuple{3, 3, "float"}, std::tuple{1, 3, "16-bit I1, float I0"},
              std::tuple{3, 1, "float I1, 16-bit I0"}, std::tuple{1, 2, "16-bit I1, 32-bit I0"}}) {
            c = RowCase();
            c.i1Type = i1Type;
            c.i0Type = i0Type;
            c.dark = true;
            QTest::newRow(qPrintable(QStringLiteral("one pixel, %1").arg(QLatin1String(name)))) << c;
            c.hw = 1;
            c.hh = 1;
            c.fluo = true;
            QTest::newRow(qPrintable(QStringLiteral("3 x 3 bins, %1, fluorescence").arg(QLatin1String(name))))
                << c;
        }
    }
    void rowSpectraEqualPlainSums()
    {
        QFETCH(RowCase, c);
        BodyRig rig;
        Body &b = rig.body();
        quint64 seed = 1;
        loadRowStacks(b, c, seed);
        if (c.shifted) {
            b.i1Datas[1]->xShift = 2;
            b.i1Datas[2]->yShift = -1;
            b.i0Datas[0]->xShift = -3;
            b.i0Datas[4]->yShift = 2;
        }
        if (c.dark) {
            b.darkData = rowImage(1, 0, seed++);
            setExposures(b, "40", "100", "80");
        }
        if (c.levels) {
            b.i1DarkAreaSet = true;
            b.i1DarkArea = QRectF(0, 0, 2, 2);
            b.i1DarkLevels = {2.5, -1.25, 7, 0.1, 3, 1e3};
            b.i0DarkAreaSet = true;
            b.i0DarkArea = QRectF(10, 5, 1, 1);
            b.i0DarkLevels = {0.75, 12, -3};
        }
        if (c.totalI0) {
            b.totalI0ofI1.addPoint(9000, 1);
            for (int i = 0; i < kRowImages; ++i)
                b.totalI0ofI1.i0Curve.addPoint(9000 + 5 * i, 100 + 3.5 * i);
        }
        b.ui->UseI0->setChecked(c.useI0);
        b.ui->FluoType->setChecked(c.fluo);

        const QVector<int> xs{-3, -1, 0, 1, 5, 6, 11, 12, 13, 20, 4};
        BinSpectra row; // one list for every row, as a scan reuses them
        for (int y : {-1, 0, 2, 3, kRowH - 1, kRowH}) {
            for (int threads : {1, 4}) {
                b.spectraAlongRow(xs, y, c.hw, c.hh, row, threads);
                QCOMPARE(row.bins(), xs.size());
                for (int k = 0; k < xs.size(); ++k) {
                    const bool inside = xs[k] >= 0 && xs[k] < kRowW && y >= 0 && y < kRowH;
                    QCOMPARE(row.hasPoints[k], inside);
                    if (!inside)
                        continue;
                    const Spectrum one = b.spectrumAtBand(xs[k], y, c.hw, c.hh);
                    QCOMPARE(one.points.size(), kRowImages);
                    for (int i = 0; i < kRowImages; ++i) {
                        const double expected = plainMu(b, c, i, xs[k], y);
                        const double got = row.mu[k * kRowImages + i];
                        const double alone = one.points[i].y();
                        QVERIFY2(std::memcmp(&got, &expected, sizeof got) == 0 &&
                                     std::memcmp(&alone, &expected, sizeof got) == 0,
                                 qPrintable(QStringLiteral("bin %1, %2, image %3: %4 and alone %5, not %6")
                                                .arg(xs[k])
                                                .arg(y)
                                                .arg(i)
                                                .arg(got, 0, 'g', 17)
                                                .arg(alone, 0, 'g', 17)
                                                .arg(expected, 0, 'g', 17)));
                    }
                }
            }
        }
    }

    // The lines the spectra say about their settings (a dark exposure time that is no positive number, in
    // the builds that scale the dark image by it, and a total-I0 curve shorter than the stack) are said
    // once per action, each a counted error: once for each run of a scan of many rows, a calibration or a
    // save of many bins, an analysis over an area; for the cursor once while the setting stays, and again
    // when it changes, back included.
    void settingLinesOncePerAction_data()
    {
        QTest::addColumn<SpectraAction>("action");
        QTest::newRow("cursor moves") << SpectraAction::CursorMoves;
        QTest::newRow("LCF scan") << SpectraAction::LcfScan;
        QTest::newRow("calibration") << SpectraAction::Calibration;
        QTest::newRow("save of every spectrum") << SpectraAction::SaveSpectra;
        QTest::newRow("residual absorption") << SpectraAction::ResidualAbsorption;
    }
    void settingLinesOncePerAction()
    {
        QFETCH(SpectraAction, action);
        BodyRig rig;
        Body &b = rig.body();
        constexpr int w = 6, h = 4;
        loadI1(b, w, h, edgeEnergies(), [](int i, int x, int y) {
            return std::exp(-(1 + edgeFraction(i) * (1 + 0.05 * x + 0.1 * y)));
        });
        b.ui->UseI0->setChecked(false);
        b.ui->HWidth->setText("0");
        b.ui->VWidth->setText("0");
        b.ui->dispA->selectedArea = QRectF(0, 0, w, h);
        b.ui->dispA->selectionValid = true;
        b.darkData = qmk::test::makeImage(
                         w, h, [](int, int) { return 1e-4; }, 0, 100, true)
                         .release();
        const bool exposures = qmk::thisBuild().hasExposureTimes();
        b.totalI0ofI1.addPoint(9000, 1);
        const auto setting = [&](const QString &darkExp, int totalPoints) {
            setExposures(b, darkExp, "100", "100");
            b.totalI0ofI1.i0Curve = Spectrum();
            for (int i = 0; i < totalPoints; ++i)
                b.totalI0ofI1.i0Curve.addPoint(8900 + 20 * i, 1);
        };
        setting("0", 5);
        if (action == SpectraAction::LcfScan) {
            b.analyzer->setLCFStd(0, true, 0, synth::writeRefFile("refA.dat", synth::kA), "0");
            b.analyzer->setLCFStd(1, true, 0, synth::writeRefFile("refB.dat", synth::kB), "0");
        } else if (action == SpectraAction::Calibration) {
            b.stdSpectrum =
                XafsSpectrum(b.spectrumAtBand(0, 0, 0, 0), QStringLiteral("std"), 1, 0, b.getSuggestElm());
        }
        const auto run = [&] {
            switch (action) {
            case SpectraAction::CursorMoves:
                for (int x = 0; x < 3; ++x)
                    moveMouseTo(b, x, 1);
                return true;
            case SpectraAction::LcfScan: {
                QSignalSpy ended(&b, &Body::scanEnded);
                b.startLCF2DAnalysis();
                return QTest::qWaitFor([&] { return ended.count() == 1; }, 60000);
            }
            case SpectraAction::Calibration: {
                QSignalSpy ended(&b, &Body::calibrationEnded);
                b.execCalibration();
                return QTest::qWaitFor([&] { return ended.count() == 1; }, 60000);
            }
            case SpectraAction::SaveSpectra:
                b.saveEachNormalizedXafsSpectrum("s.dat");
                return true;
            case SpectraAction::ResidualAbsorption:
                b.startRA2DAnalysis();
                return true;
            }
            return false;
        };
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        // Each line of the setting, said times times, and nothing else counted.
        const auto saidTimes = [&](int times) {
            const int dark = countLines(cap, "Dark exposure time \"");
            const int total = countLines(cap, "Total I0 not used: its I0 curve has ");
            return dark == (exposures ? times : 0) && total == times &&
                   qmk::errorLineCount() - errorsBefore == dark + total;
        };
        QVERIFY(run());
        QVERIFY2(saidTimes(1), qPrintable(cap.lines().join('\n')));
        if (action != SpectraAction::CursorMoves) {
            QVERIFY(run());
            QVERIFY2(saidTimes(2), qPrintable(cap.lines().join('\n')));
            return;
        }
        setting("-1", 6);
        QVERIFY(run());
        QVERIFY2(saidTimes(2), qPrintable(cap.lines().join('\n')));
        setting("0", 5);
        QVERIFY(run());
        QVERIFY2(saidTimes(3), qPrintable(cap.lines().join('\n')));
    }

    // A row too large for its spectra is said once per action too, and left empty.
    void aRowTooLargeIsSaidOncePerAction()
    {
        BodyRig rig;
        Body &b = rig.body();
        // 1025 images of one pixel: 2^27 / 1025 + 1 bins are over the most a row may hold.
        for (int i = 0; i < 1025; ++i)
            b.i1Datas.append(qmk::test::makeImage(
                                 1, 1, [](int, int) { return 7; }, 9000 + i)
                                 .release());
        b.imgWidth = b.imgHeight = 1;
        const QVector<int> xs((1 << 27) / 1025 + 1, 0);
        const QString line = QStringLiteral("A row of %1 bins over 1025 images is too large").arg(xs.size());
        qmk::test::DebugCapture cap;
        const int errorsBefore = qmk::errorLineCount();
        BinSpectra row;
        for (int action = 0; action < 2; ++action) {
            b.spectraLines.restart();
            for (int y = 0; y < 3; ++y) {
                QVERIFY(b.spectraAlongRow(xs, 0, 0, 0, row));
                QCOMPARE(row.bins(), xs.size());
                QVERIFY(!row.hasPoints.contains(true));
            }
            QCOMPARE(countLines(cap, line), action + 1);
        }
        QCOMPARE(qmk::errorLineCount() - errorsBefore, 2);
    }

    // A row's spectra take their memory in the one large allocation of the row, and only where the lists
    // kept from a row before hold less. Whichever allocation of the window's thread finds no memory, one
    // after the other (the row's lists, the dark image's sums, each image's terms), no exception leaves
    // the row: it is refused with the one counted line that says so and holds no bin, or it is built
    // whole. A row like the one before takes no memory at all.
    void rowSpectraWhateverAllocationFails_data()
    {
        QTest::addColumn<RowCase>("c");
        RowCase c;
        c.dark = true;
        QTest::newRow("one pixel, dark image") << c;
        c.hw = 1;
        c.hh = 1;
        c.i1Type = 3;
        QTest::newRow("3 x 3 bins of float images, dark image") << c;
    }
    void rowSpectraWhateverAllocationFails()
    {
        QFETCH(RowCase, c);
        BodyRig rig;
        Body &b = rig.body();
        quint64 seed = 1;
        loadRowStacks(b, c, seed);
        b.darkData = rowImage(1, 0, seed++);
        setExposures(b, "40", "100", "80");
        // Levels for every image, so that no level is measured or missing here.
        c.levels = true;
        b.i1DarkAreaSet = b.i0DarkAreaSet = true;
        b.i1DarkLevels = {2.5, -1.25, 7, 0.1, 3, 1e3};
        b.i0DarkLevels = {0.75, 12, -3, 1, 2, 4};
        b.ui->UseI0->setChecked(true);

        const QVector<int> xs{-3, 0, 1, 5, 6, 11, 12, 13, 4};
        const auto builtWhole = [&](const BinSpectra &row, int y) {
            if (row.bins() != xs.size() || row.energies.size() != kRowImages)
                return false;
            for (int k = 0; k < xs.size(); ++k) {
                if (row.hasPoints[k] != (xs[k] >= 0 && xs[k] < kRowW))
                    return false;
                for (int i = 0; row.hasPoints[k] && i < kRowImages; ++i)
                    if (!sameBits(row.mu[k * kRowImages + i], plainMu(b, c, i, xs[k], y)))
                        return false;
            }
            return true;
        };
        BinSpectra row;
        bool reached = false;
        for (int nth = 1; !reached; ++nth) {
            const QByteArray at = "allocation " + QByteArray::number(nth);
            b.spectraWork = SpectraWork();
            row = BinSpectra();
            qmk::test::DebugCapture cap;
            const int errorsBefore = qmk::errorLineCount();
            qmk::test::failAllocationsInThisThread(nth);
            const bool got = b.spectraAlongRow(xs, 3, c.hw, c.hh, row);
            reached = qmk::test::allocationFailuresPending();
            qmk::test::failAllocationsInThisThread(0);
            QVERIFY2(got == reached, at.constData());
            QVERIFY2(qmk::errorLineCount() - errorsBefore == (got ? 0 : 1), at.constData());
            if (got) {
                QVERIFY2(builtWhole(row, 3), at.constData());
                continue;
            }
            QCOMPARE(cap.lines().size(), 1);
            QVERIFY2(cap.lines()[0].startsWith("Out of memory for bin spectra 9 6 "),
                     qPrintable(cap.lines()[0]));
            QCOMPARE(row.bins(), 0);
        }
        qmk::test::failAllocationsInThisThread(1);
        const bool got = b.spectraAlongRow(xs, 4, c.hw, c.hh, row);
        const bool allocated = !qmk::test::allocationFailuresPending();
        qmk::test::failAllocationsInThisThread(0);
        QVERIFY(got && !allocated);
        QVERIFY(builtWhole(row, 4));
    }
};

QMK_TEST_MAIN(TestBodySpectrum)
#include "tst_bodyspectrum.moc"

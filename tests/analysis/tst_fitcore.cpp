#include "analysis/fitcore.h"

#include "tests/analysis/synthspectra.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

using namespace qmk;

namespace {

using namespace synth;

// Curves of a reference whose raw energies are the true ones plus `axisShift`, normalised with the shift
// `normShift` in force (curve energies = raw - normShift).
QSharedPointer<const LcfRefCurves> curvesOf(const Ref &r, double step = 1, double axisShift = 0,
                                            double normShift = 0)
{
    auto c = QSharedPointer<LcfRefCurves>::create();
    for (double e = 8900; e <= 9100 + 1e-9; e += step) {
        const double raw = e + axisShift;
        c->preX.push_back(raw - normShift);
        c->preBase.push_back(stepAt(e, r.e0));
        c->postX.push_back(raw - normShift);
        c->postBase.push_back(stepAt(e, r.e0) - 1);
        c->minX = std::min(c->minX, raw);
        c->maxX = std::max(c->maxX, raw);
    }
    c->normShift = normShift;
    return c;
}

LcfRefSnapshot snap(int row, bool used, QSharedPointer<const LcfRefCurves> c, double shift = 0)
{
    LcfRefSnapshot s;
    s.row = row;
    s.used = used;
    s.curves = c;
    s.shift = shift;
    return s;
}

// The mixture w A + (1 - w) B on a 1 eV grid, stored on a raw axis moved by `axis` eV.
LcfSampleArrays mixture(double w, double axis = 0, double shift = 0, double dE = 0)
{
    LcfSampleArrays s;
    const double jump = w * kA.jump + (1 - w) * kB.jump;
    for (double e = 8920; e <= 9080; e += 1) {
        const double raw = e + axis;
        s.x.push_back(raw);
        s.y.push_back(w * kA.mu(e) + (1 - w) * kB.mu(e));
        s.normX.push_back(raw - shift);
        s.normY.push_back((w * kA.jump * stepAt(e, kA.e0) + (1 - w) * kB.jump * stepAt(e, kB.e0)) / jump);
    }
    s.shift = shift;
    s.dE = dE;
    s.jump = jump;
    return s;
}

QVector<LcfRefSnapshot> twoRefs(double step = 1)
{
    return {snap(0, true, curvesOf(kA, step)), snap(1, true, curvesOf(kB, step))};
}

// Fit quality of an exact fit: every inner point of the normalised sample is matched, except that points
// whose normalised value is exactly 0 count 1 each.
double exactZ(const LcfSampleArrays &s)
{
    int zeros = 0;
    const int m = int(s.normY.size());
    for (int j = 1; j + 1 < m; ++j)
        zeros += s.normY[size_t(j)] == 0 ? 1 : 0;
    return double(zeros) / (m - 2) / double(s.x.size());
}

ElemRowSettings elemRow(int no, double e0, double roiStart, double roiEnd, double dE = 20, double th = 0.1,
                        bool noNeg = true)
{
    ElemRowSettings r;
    r.row = no;
    r.e0 = e0;
    r.dE = dE;
    r.roiStart = roiStart;
    r.roiEnd = roiEnd;
    r.thDMut = th;
    r.noNeg = noNeg;
    return r;
}

} // namespace

// Fits of many generated requests, every bit of every outcome folded into one digest per kind of
// request. The digests were recorded from the fit before its fast paths (fixed-size solves, the cached
// points and MLCF values, the walk along the fit curve), then again when a sample without a jump came to owe
// every reference an amount of exactly +0: any change of a result's bits changes them.
// Inputs come from integer arithmetic on a fixed random stream only, so they are the same everywhere.
namespace {

enum class BitCase {
    ScanBins,            // the scan's shape: sorted energies on the references' grid, bins sharing energies
    ShiftAndDE,          // sample shift, correction dE, reference shifts and normalisation shifts
    UnsortedEnergies,    // shuffled and repeated sample energies, the normalised axis apart from the raw one
    OutsideReferences,   // references of different ranges, narrow windows, samples beyond them
    OddEnergies,         // NaN and infinite energies, shifts and windows
    IrregularReferences, // references off a grid: uneven, unsorted, repeated energies, zeros in the values
    Singular,            // references equal, proportional or zero
    Orders,              // one to eight references, some unused or without curves
};

struct Digest {
    std::uint64_t h = 14695981039346656037ull;
    void add(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }
    void add(double v)
    {
        std::uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        add(u);
    }
    void add(const LcfOutcome &o)
    {
        add(std::uint64_t(o.rows.size()));
        for (int r : o.rows)
            add(std::uint64_t(std::int64_t(r)));
        for (const QVector<double> *v : {&o.coefs, &o.amounts}) {
            add(std::uint64_t(v->size()));
            for (double d : *v)
                add(d);
        }
        add(std::uint64_t(o.hasCurve) | std::uint64_t(o.nanQuery) << 1 | std::uint64_t(o.excluded) << 2);
        add(std::uint64_t(std::int64_t(o.excludedRow)));
        add(o.z);
        for (const std::vector<double> *v : {&o.curveX, &o.curveY}) {
            add(std::uint64_t(v->size()));
            for (double d : *v)
                add(d);
        }
    }
};

class BitCases {
public:
    explicit BitCases(BitCase kind) : m_kind(kind), m_rng(std::uint64_t(kind) + 1) {}

    // One group: references and sample energies, then several bins on them (so that the engine's cache
    // holds), each fitted by every method in a random order, the digest taking every outcome.
    void runGroup(LcfEngine &engine, LcfOutcome &out, Digest &digest)
    {
        const QVector<LcfRefSnapshot> refs = references();
        LcfSampleArrays s = sampleAxis();
        double sE0 = 0, eE0 = 30000;
        window(sE0, eE0);
        const int bins = 1 + below(4);
        for (int b = 0; b < bins; ++b) {
            sampleValues(s);
            for (int m = 0; m < 3; ++m) {
                const LcfMethod method = LcfMethod(below(3));
                engine.run(method, s, refs, sE0, eE0, out);
                digest.add(out);
            }
        }
    }

private:
    int below(int n) { return int(m_rng() % std::uint64_t(n)); }
    bool chance(int inEight) { return below(8) < inEight; }
    double unit() { return double(m_rng() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    double quarters(int range) { return 0.25 * (below(2 * range + 1) - range); }
    double specialEnergy()
    {
        const double inf = std::numeric_limits<double>::infinity();
        const double odd[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -0.0};
        return odd[below(5)];
    }

    // A reference's curve values: smooth steps with noise, exact zeros and plateaus of ties.
    double curveValue(int k, int p)
    {
        if (chance(1))
            return 0.0;
        if (m_kind == BitCase::IrregularReferences && chance(1))
            return 1.0;
        const double t = double(p - 100 - 7 * k) / 40;
        const double s = t <= 0 ? 0 : (t >= 1 ? 1 : t * t * (3 - 2 * t));
        return s + 0.05 * (unit() - 0.5);
    }

    QSharedPointer<const LcfRefCurves> curves(int k, double normShift, const LcfRefCurves *copyOf)
    {
        auto c = QSharedPointer<LcfRefCurves>::create();
        if (copyOf) {
            *c = *copyOf;
            const double f = double(below(5) - 2) * 0.5; // proportional (0 gives zeros)
            for (double &v : c->preBase)
                v *= f;
            for (double &v : c->postBase)
                v *= f;
            return c;
        }
        int points = 601;
        double start = 8850, step = 0.5;
        if (m_kind == BitCase::OutsideReferences) {
            points = 200 + below(400);
            start = 8850 + 2 * below(100);
        } else if (m_kind == BitCase::IrregularReferences || m_kind == BitCase::Orders) {
            points = 2 + below(300);
            step = 0.5 + below(3);
        }
        double e = start;
        for (int p = 0; p < points; ++p) {
            c->preX.push_back(e - normShift);
            c->postX.push_back(e - normShift);
            c->preBase.push_back(curveValue(k, p));
            c->postBase.push_back(c->preBase.back() - 1 + 0.01 * k);
            if (m_kind == BitCase::IrregularReferences && chance(2))
                e += chance(2) ? 0.0 : 0.125 * (1 + below(16)); // repeated or uneven
            else
                e += step;
        }
        if (m_kind == BitCase::IrregularReferences && chance(3)) {
            for (int swaps = 1 + below(4); swaps > 0; --swaps) { // unsorted
                const size_t a = size_t(below(points)), b = size_t(below(points));
                std::swap(c->preX[a], c->preX[b]);
                std::swap(c->postX[b], c->postX[a]);
            }
        }
        for (double x : c->preX) {
            c->minX = std::min(c->minX, x + normShift);
            c->maxX = std::max(c->maxX, x + normShift);
        }
        if (m_kind == BitCase::OutsideReferences && chance(2))
            c->maxX -= 10 * below(10);
        c->preGrid = CurveGrid::of(c->preX);
        c->postGrid = CurveGrid::of(c->postX);
        c->normShift = normShift;
        return c;
    }

    QVector<LcfRefSnapshot> references()
    {
        int count = 2;
        if (m_kind == BitCase::Orders)
            count = 1 + below(8);
        else if (m_kind == BitCase::Singular || m_kind == BitCase::OutsideReferences)
            count = 2 + below(3);
        QVector<LcfRefSnapshot> refs;
        for (int k = 0; k < count; ++k) {
            LcfRefSnapshot r;
            r.row = k;
            r.used = m_kind != BitCase::Orders || chance(6);
            const bool shifted = m_kind == BitCase::ShiftAndDE || m_kind == BitCase::OddEnergies;
            r.shift = shifted && chance(5) ? quarters(20) + (chance(4) ? 0.0 : 0.1 * unit()) : 0.0;
            double normShift = shifted && chance(4) ? quarters(8) : 0.0;
            if (m_kind == BitCase::OddEnergies && chance(1))
                r.shift = specialEnergy();
            const LcfRefCurves *copyOf =
                m_kind == BitCase::Singular && k > 0 && chance(5) ? refs[below(k)].curves.data() : nullptr;
            if (m_kind == BitCase::Orders && chance(1))
                r.curves.reset();
            else
                r.curves = curves(k, normShift, copyOf);
            refs.append(r);
        }
        return refs;
    }

    LcfSampleArrays sampleAxis()
    {
        LcfSampleArrays s;
        int points = 100;
        if (m_kind != BitCase::ScanBins)
            points = chance(1) ? below(4) : 2 + below(150);
        for (int i = 0; i < points; ++i) {
            double e = 8900 + 2 * i;
            if (m_kind == BitCase::OutsideReferences)
                e = 8700 + 4 * i;
            else if (m_kind != BitCase::ScanBins && chance(2))
                e = 8860 + 0.25 * below(1100);
            s.x.push_back(e);
        }
        if (m_kind == BitCase::UnsortedEnergies) {
            for (size_t i = 1; i < s.x.size(); ++i) {
                if (chance(2))
                    s.x[i] = s.x[size_t(below(int(i)))]; // repeated
                else if (chance(3))
                    std::swap(s.x[i], s.x[size_t(below(int(i)))]);
            }
        }
        if (m_kind == BitCase::OddEnergies) {
            for (double &e : s.x) {
                if (chance(1))
                    e = specialEnergy();
            }
        }
        const bool shifted = m_kind == BitCase::ShiftAndDE || m_kind == BitCase::OddEnergies ||
                             m_kind == BitCase::UnsortedEnergies;
        s.shift = shifted && chance(5) ? quarters(12) + (chance(4) ? 0.0 : 0.01 * unit()) : 0.0;
        s.dE = shifted && chance(5) ? quarters(12) + (chance(4) ? 0.0 : 0.01 * unit()) : 0.0;
        if (m_kind == BitCase::OddEnergies && chance(1))
            (chance(4) ? s.shift : s.dE) = specialEnergy();
        for (double e : s.x)
            s.normX.push_back(e - s.shift);
        if (m_kind == BitCase::UnsortedEnergies && chance(3)) {
            // The normalised axis its own: reversed, or shorter than the raw one.
            if (chance(4))
                std::reverse(s.normX.begin(), s.normX.end());
            else if (!s.normX.empty())
                s.normX.resize(size_t(below(int(s.normX.size()))));
        }
        return s;
    }

    // A bin's values on the sample's energies.
    void sampleValues(LcfSampleArrays &s)
    {
        // Now and then the same raw axis and correction with the correction split otherwise between
        // shift and dE, or normalised energies moved: the references' values stay as looked up, the
        // points the fit quality compares change.
        if ((m_kind == BitCase::ShiftAndDE || m_kind == BitCase::UnsortedEnergies) && chance(3)) {
            if (chance(3))
                std::swap(s.shift, s.dE);
            else if (chance(4) && !s.normX.empty())
                s.normX[size_t(below(int(s.normX.size())))] += 0.5;
            else
                for (double &e : s.normX)
                    e += 0.25 * (below(3) - 1);
        }
        const double f = unit();
        s.y.clear();
        s.normY.clear();
        for (size_t i = 0; i < s.x.size(); ++i) {
            const double t = double(int(i) - 40) / 20;
            const double step = t <= 0 ? 0 : (t >= 1 ? 1 : t * t * (3 - 2 * t));
            s.y.push_back(0.3 - 1e-4 * double(i) + 0.8 * (f * step + 0.01 * unit()));
        }
        size_t normCount = s.normX.size();
        if (m_kind == BitCase::UnsortedEnergies && chance(1))
            normCount = normCount / 2; // fewer values than raw points
        for (size_t i = 0; i < normCount; ++i)
            s.normY.push_back(chance(1) ? 0.0 : (s.y[std::min(i, s.y.size() - 1)] - 0.3) / 0.8);
        if (normCount < s.normX.size())
            s.normX.resize(normCount);
        s.jump = chance(7) ? 0.8 : (chance(4) ? 0.0 : -0.1);
    }

    void window(double &sE0, double &eE0)
    {
        if ((m_kind == BitCase::OutsideReferences && chance(4)) || chance(1)) {
            sE0 = 8850 + 2 * below(200);
            eE0 = sE0 + 4 * below(100);
        }
        if (m_kind == BitCase::OddEnergies && chance(1))
            (chance(4) ? sE0 : eE0) = specialEnergy();
    }

    BitCase m_kind;
    std::mt19937_64 m_rng;
};

} // namespace

class TestFitCore : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void lookupMatchesLinearRule_data();
    void lookupMatchesLinearRule();
    void recoversMixture_data();
    void recoversMixture();
    void energyCorrectionsApplyOnce_data();
    void energyCorrectionsApplyOnce();
    void interpolatesOtherGrid();
    void toleratesNoise();
    void degenerateRequests_data();
    void degenerateRequests();
    void windowFollowsReferences();
    void referencesThatCannotEnter_data();
    void referencesThatCannotEnter();
    void mlcfFractionsAreShares_data();
    void mlcfFractionsAreShares();
    void resultsMatchRecordedDigests_data();
    void resultsMatchRecordedDigests();
    void elementCases_data();
    void elementCases();
    void elementTwoEdges();
};

void TestFitCore::lookupMatchesLinearRule_data()
{
    QTest::addColumn<QVector<double>>("x");
    QTest::addColumn<QVector<double>>("y");
    QTest::addColumn<double>("q");
    QTest::addColumn<double>("expected");
    QTest::newRow("empty") << QVector<double>{} << QVector<double>{} << 3.0 << 0.0;
    QTest::newRow("one point") << QVector<double>{5} << QVector<double>{2} << -100.0 << 2.0;
    QTest::newRow("below") << QVector<double>{1, 2} << QVector<double>{1, 3} << 0.0 << -1.0;
    QTest::newRow("inside") << QVector<double>{1, 2} << QVector<double>{1, 3} << 1.5 << 2.0;
    QTest::newRow("above") << QVector<double>{1, 2} << QVector<double>{1, 3} << 4.0 << 7.0;
    QTest::newRow("same x") << QVector<double>{1, 1} << QVector<double>{1, 3} << 1.0 << 2.0;
    QTest::newRow("search") << QVector<double>{0, 1, 2, 3, 4} << QVector<double>{0, 10, 20, 40, 80} << 2.5
                            << 30.0;
}

void TestFitCore::lookupMatchesLinearRule()
{
    QFETCH(QVector<double>, x);
    QFETCH(QVector<double>, y);
    QFETCH(double, q);
    QFETCH(double, expected);
    QCOMPARE(arrayValueAt(x.constData(), y.constData(), x.size(), q), expected);
}

void TestFitCore::recoversMixture_data()
{
    QTest::addColumn<LcfMethod>("method");
    QTest::addColumn<double>("w");
    for (double w : {0.0, 0.3, 0.7, 1.0}) {
        QTest::addRow("LCF w=%g", w) << LcfMethod::Lcf << w;
        QTest::addRow("old LCF w=%g", w) << LcfMethod::LcfOld << w;
        QTest::addRow("MLCF w=%g", w) << LcfMethod::Mlcf << w;
    }
}

void TestFitCore::recoversMixture()
{
    QFETCH(LcfMethod, method);
    QFETCH(double, w);
    LcfEngine engine;
    LcfOutcome out;
    const LcfSampleArrays s = mixture(w);
    engine.run(method, s, twoRefs(), 0, 30000, out);

    QCOMPARE(out.rows, (QVector<int>{0, 1}));
    QCOMPARE(out.coefs.size(), 2);
    const double cA = fractionA(w);
    QVERIFY2(std::fabs(out.coefs[0] - cA) < 1e-9, qPrintable(QString::number(out.coefs[0], 'g', 15)));
    QVERIFY(std::fabs(out.coefs[1] - (1 - cA)) < 1e-9);
    QVERIFY(std::fabs(out.coefs[0] + out.coefs[1] - 1) < 1e-9);
    QVERIFY(std::fabs(out.amounts[0] - w * kA.jump) < 1e-9);
    QVERIFY(std::fabs(out.amounts[1] - (1 - w) * kB.jump) < 1e-9);
    QVERIFY(out.hasCurve);
    QCOMPARE(out.curveX.size(), s.x.size());
    QVERIFY(std::fabs(out.z - exactZ(s)) < 1e-15);
}

void TestFitCore::energyCorrectionsApplyOnce_data()
{
    QTest::addColumn<double>("sampleAxis");  // the sample's raw axis is the true one plus this
    QTest::addColumn<double>("sampleShift"); // its shift
    QTest::addColumn<double>("sampleDE");    // its energy correction
    QTest::addColumn<double>("refAxis");     // reference A's raw axis is the true one plus this
    QTest::addColumn<double>("normShift");   // A's curves were built with this shift in force
    QTest::newRow("sample dE") << 3.0 << 0.0 << 3.0 << 0.0 << 0.0;
    QTest::newRow("sample shift") << 4.0 << 4.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("shift and dE") << 6.0 << 4.0 << 2.0 << 0.0 << 0.0;
    QTest::newRow("DeltaE set after loading") << 0.0 << 0.0 << 0.0 << 5.0 << 0.0;
    QTest::newRow("DeltaE set before loading") << 0.0 << 0.0 << 0.0 << 5.0 << 5.0;
    QTest::newRow("both moved") << 3.0 << 0.0 << 3.0 << -7.0 << -7.0;
}

void TestFitCore::energyCorrectionsApplyOnce()
{
    QFETCH(double, sampleAxis);
    QFETCH(double, sampleShift);
    QFETCH(double, sampleDE);
    QFETCH(double, refAxis);
    QFETCH(double, normShift);
    const double w = 0.3;
    const QVector<LcfRefSnapshot> refs{snap(0, true, curvesOf(kA, 1, refAxis, normShift), refAxis),
                                       snap(1, true, curvesOf(kB))};
    for (LcfMethod m : {LcfMethod::Lcf, LcfMethod::Mlcf}) {
        LcfEngine engine;
        LcfOutcome out;
        const LcfSampleArrays s = mixture(w, sampleAxis, sampleShift, sampleDE);
        engine.run(m, s, refs, 0, 30000, out);
        QVERIFY2(std::fabs(out.coefs[0] - fractionA(w)) < 1e-9,
                 qPrintable(QString::number(out.coefs[0], 'g', 15)));
        QVERIFY(std::fabs(out.amounts[1] - (1 - w) * kB.jump) < 1e-9);
        // The fit quality compares sample and curve at the same corrected energies.
        QVERIFY2(std::fabs(out.z - exactZ(s)) < 1e-15, qPrintable(QString::number(out.z)));
    }
}

void TestFitCore::interpolatesOtherGrid()
{
    LcfEngine engine;
    LcfOutcome out;
    for (LcfMethod m : {LcfMethod::Lcf, LcfMethod::Mlcf}) {
        engine.run(m, mixture(0.7), twoRefs(0.2), 0, 30000, out);
        QVERIFY2(std::fabs(out.coefs[0] - fractionA(0.7)) < 2e-3, qPrintable(QString::number(out.coefs[0])));
        QVERIFY(std::fabs(out.amounts[0] - 0.7 * kA.jump) < 3e-3);
    }
}

void TestFitCore::toleratesNoise()
{
    std::mt19937 gen(12345);
    std::normal_distribution<double> noise(0, 0.01);
    LcfSampleArrays s = mixture(0.3);
    for (size_t i = 0; i < s.y.size(); ++i) {
        const double n = noise(gen);
        s.y[i] += n * s.jump;
        s.normY[i] += n;
    }
    LcfEngine engine;
    LcfOutcome out;
    for (LcfMethod m : {LcfMethod::Lcf, LcfMethod::Mlcf}) {
        engine.run(m, s, twoRefs(), 0, 30000, out);
        QVERIFY(std::fabs(out.coefs[0] - fractionA(0.3)) < 0.02);
        QVERIFY(std::isfinite(out.z) && out.z > 0);
    }
}

void TestFitCore::degenerateRequests_data()
{
    QTest::addColumn<LcfMethod>("method");
    QTest::addColumn<int>("sampleKind"); // 0 mixture, 1 empty, 2 no edge jump, 3 a jump of exactly 0
    QTest::addColumn<int>("usedMask");   // bit k: row k of four is used
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QVector<int>>("rows");
    QTest::addColumn<bool>("hasCurve");
    QTest::addColumn<bool>("fitted"); // coefficients fitted (z a number)

    const QVector<int> all4{0, 1, 2, 3};
    QTest::newRow("no jump LCF") << LcfMethod::Lcf << 2 << 0b0011 << 4 << all4 << false << false;
    QTest::newRow("no jump old LCF") << LcfMethod::LcfOld << 2 << 0b0011 << 4 << QVector<int>{0, 1} << true
                                     << true;
    // A jump of exactly 0 leaves the normalised curve without values where its lines meet.
    QTest::newRow("zero jump old LCF")
        << LcfMethod::LcfOld << 3 << 0b0011 << 4 << QVector<int>{0, 1} << true << false;
    QTest::newRow("no jump MLCF") << LcfMethod::Mlcf << 2 << 0b0011 << 4 << QVector<int>{0, 1} << true
                                  << true;
    QTest::newRow("empty sample LCF") << LcfMethod::Lcf << 1 << 0b0011 << 4 << all4 << false << false;
    QTest::newRow("empty sample MLCF") << LcfMethod::Mlcf << 1 << 0b0011 << 4 << all4 << false << false;
    QTest::newRow("one row") << LcfMethod::Lcf << 0 << 0b0001 << 1 << QVector<int>{0} << false << false;
    QTest::newRow("no used row") << LcfMethod::Lcf << 0 << 0 << 4 << QVector<int>{} << true << false;
    QTest::newRow("no used row MLCF") << LcfMethod::Mlcf << 0 << 0 << 4 << QVector<int>{} << true << false;
    QTest::newRow("rows 1 and 3") << LcfMethod::Lcf << 0 << 0b1010 << 4 << QVector<int>{1, 3} << true << true;
}

void TestFitCore::degenerateRequests()
{
    QFETCH(LcfMethod, method);
    QFETCH(int, sampleKind);
    QFETCH(int, usedMask);
    QFETCH(int, rowCount);
    QFETCH(QVector<int>, rows);
    QFETCH(bool, hasCurve);
    QFETCH(bool, fitted);

    LcfSampleArrays s = mixture(0.3);
    if (sampleKind == 1)
        s = LcfSampleArrays();
    if (sampleKind == 2)
        s.jump = -0.1;
    if (sampleKind == 3) {
        s.jump = 0;
        s.normY[s.normY.size() / 2] = std::numeric_limits<double>::quiet_NaN();
    }
    QVector<LcfRefSnapshot> refs;
    for (int r = 0; r < rowCount; ++r)
        refs.append(snap(r, usedMask & (1 << r), curvesOf(r % 2 ? kA : kB)));

    LcfEngine engine;
    LcfOutcome out;
    out.z = 123; // a previous result must not survive
    engine.run(method, s, refs, 0, 30000, out);
    QCOMPARE(out.rows, rows);
    QCOMPARE(out.coefs.size(), rows.size());
    QCOMPARE(out.amounts.size(), rows.size());
    QCOMPARE(out.hasCurve, hasCurve);
    QCOMPARE(std::isnan(out.z), !fitted);
    if (!fitted && sampleKind != 3) {
        for (double c : out.coefs)
            QCOMPARE(c, 0.0);
        for (double y : out.curveY)
            QCOMPARE(y, 0.0);
    }
    for (double a : out.amounts)
        QVERIFY(std::isfinite(a));
    if (sampleKind >= 2 && method == LcfMethod::LcfOld) {
        QVERIFY(out.coefs[0] != 0);
        QCOMPARE(out.amounts, (QVector<double>{0, 0}));
    }
}

void TestFitCore::windowFollowsReferences()
{
    // Reference A's points end at 9050 raw and it is shifted by 10: nothing beyond 9040 is fitted or drawn.
    auto c = QSharedPointer<LcfRefCurves>::create(*curvesOf(kA));
    c->maxX = 9050;
    const QVector<LcfRefSnapshot> refs{snap(0, true, c, 10), snap(1, true, curvesOf(kB))};
    LcfEngine engine;
    LcfOutcome out;
    engine.run(LcfMethod::Lcf, mixture(0.5), refs, 8950, 30000, out);
    QCOMPARE(out.curveX.back(), 9040.0);
    QCOMPARE(out.curveX.front(), 8920.0); // the curve's range is the references' common range only
    // A sample outside the window entirely: nothing is fitted.
    engine.run(LcfMethod::Lcf, mixture(0.5), refs, 20000, 30000, out);
    QVERIFY(std::isnan(out.z));
    QCOMPARE(out.coefs, (QVector<double>{0, 0}));
    // A sample of two points is fitted, but its fit quality compares inner points only: with none to
    // compare it is not a number, never a perfect 0.
    LcfSampleArrays two = mixture(0.5);
    for (auto *v : {&two.x, &two.y, &two.normX, &two.normY})
        *v = {(*v)[80], (*v)[81]};
    engine.run(LcfMethod::Lcf, two, twoRefs(), 0, 30000, out);
    QVERIFY(std::fabs(out.coefs[0] - fractionA(0.5)) < 1e-6);
    QVERIFY(std::isnan(out.z));
}

// A used reference that cannot take part is named with its reason; the numbers are left as the method
// gives them. Rows: A in 0, then the second reference as the row says, and an unused zero curve in row 2.
void TestFitCore::referencesThatCannotEnter_data()
{
    QTest::addColumn<LcfMethod>("method");
    QTest::addColumn<QString>("second");
    QTest::addColumn<double>("sE0");
    QTest::addColumn<int>("excluded"); // LcfExclusion
    QTest::addColumn<int>("row");
    QTest::addColumn<QVector<int>>("entries"); // LcfExclusion of rows 0 and 1
    const int none = int(LcfExclusion::None);
    const int noPoints = int(LcfExclusion::NoPoints);
    const int singular = int(LcfExclusion::Singular);
    using E = LcfExclusion;
    // clang-format off
    QTest::newRow("both take part") << LcfMethod::Lcf << "B" << 0.0 << none << -1
                                    << QVector<int>{int(E::None), int(E::None)};
    QTest::newRow("B beyond the sample") << LcfMethod::Lcf << "B far" << 0.0 << noPoints << 1
                                         << QVector<int>{int(E::NoFit), int(E::NoPoints)};
    QTest::newRow("B beyond the sample, MLCF") << LcfMethod::Mlcf << "B far" << 0.0 << noPoints << 1
                                               << QVector<int>{int(E::NoFit), int(E::NoPoints)};
    QTest::newRow("the window misses the sample") << LcfMethod::Lcf << "B" << 20000.0 << none << -1
                                                  << QVector<int>{int(E::NoPoints), int(E::NoPoints)};
    QTest::newRow("B all zeros") << LcfMethod::Lcf << "zeros" << 0.0 << singular << 1
                                 << QVector<int>{int(E::None), int(E::Singular)};
    QTest::newRow("B all zeros, MLCF") << LcfMethod::Mlcf << "zeros" << 0.0 << singular << 1
                                       << QVector<int>{int(E::None), int(E::Singular)};
    QTest::newRow("B a copy of A") << LcfMethod::LcfOld << "A" << 0.0 << singular << 1
                                   << QVector<int>{int(E::None), int(E::Singular)};
    // clang-format on
}

void TestFitCore::referencesThatCannotEnter()
{
    QFETCH(LcfMethod, method);
    QFETCH(QString, second);
    QFETCH(double, sE0);
    QFETCH(int, excluded);
    QFETCH(int, row);
    QFETCH(QVector<int>, entries);
    auto zeros = QSharedPointer<LcfRefCurves>::create(*curvesOf(kB));
    std::fill(zeros->preBase.begin(), zeros->preBase.end(), 0.0);
    std::fill(zeros->postBase.begin(), zeros->postBase.end(), 0.0);
    QSharedPointer<const LcfRefCurves> b = curvesOf(kB);
    if (second == "B far")
        b = curvesOf(kB, 1, 20000);
    else if (second == "zeros")
        b = zeros;
    else if (second == "A")
        b = curvesOf(kA);
    const QVector<LcfRefSnapshot> refs{snap(0, true, curvesOf(kA)), snap(1, true, b), snap(2, false, zeros)};

    LcfEngine engine;
    LcfOutcome out;
    engine.run(method, mixture(0.3), refs, sE0, 30000, out);
    QCOMPARE(int(out.excluded), excluded);
    QCOMPARE(out.excludedRow, row);
    QCOMPARE(out.rows, (QVector<int>{0, 1}));
    QVector<int> got;
    for (LcfExclusion e : out.exclusions)
        got << int(e);
    QCOMPARE(got, entries);
    // A later fit that works is not marked by the earlier one.
    engine.run(method, mixture(0.3), twoRefs(), 0, 30000, out);
    QCOMPARE(out.excluded, LcfExclusion::None);
    QCOMPARE(out.excludedRow, -1);
    QCOMPARE(out.exclusions, (QVector<LcfExclusion>{LcfExclusion::None, LcfExclusion::None}));
}

void TestFitCore::mlcfFractionsAreShares_data()
{
    QTest::addColumn<double>("wA");
    QTest::addColumn<double>("wB");
    QTest::addColumn<QVector<double>>("fractions");
    QTest::newRow("one negative") << 0.6 << -0.2 << QVector<double>{1, 0};
    QTest::newRow("all negative") << -0.5 << -0.2 << QVector<double>{0, 0};
    QTest::newRow("both positive") << 0.2 << 0.6
                                   << QVector<double>{0.2 * kA.jump / (0.2 * kA.jump + 0.6 * kB.jump),
                                                      0.6 * kB.jump / (0.2 * kA.jump + 0.6 * kB.jump)};
}

void TestFitCore::mlcfFractionsAreShares()
{
    QFETCH(double, wA);
    QFETCH(double, wB);
    QFETCH(QVector<double>, fractions);
    LcfSampleArrays s;
    for (double e = 8920; e <= 9080; e += 1) {
        s.x.push_back(e);
        s.y.push_back(wA * kA.mu(e) + wB * kB.mu(e));
    }
    LcfEngine engine;
    LcfOutcome out;
    engine.run(LcfMethod::Mlcf, s, twoRefs(), 0, 30000, out);
    QCOMPARE(out.coefs.size(), 2);
    for (int k = 0; k < 2; ++k) {
        QVERIFY2(std::fabs(out.coefs[k] - fractions[k]) < 1e-9, qPrintable(QString::number(out.coefs[k])));
        const double amount = (k == 0 ? wA * kA.jump : wB * kB.jump);
        QVERIFY(std::fabs(out.amounts[k] - std::max(0.0, amount)) < 1e-9);
    }
}

void TestFitCore::elementCases_data()
{
    QTest::addColumn<QVector<double>>("x");
    QTest::addColumn<QVector<double>>("y");
    QTest::addColumn<double>("shift");
    QTest::addColumn<ElemRowSettings>("row");
    QTest::addColumn<QVector<double>>("expected"); // jump, dMut0, mu+, mu-, edge shift, ROI, NROI

    const QVector<double> x{0, 1, 2, 3, 4};
    const QVector<double> y{0, 0, 1, 1, 1};
    auto row = [](double e0, double dE, double rs, double re, double th, bool noNeg) {
        return elemRow(0, e0, rs, re, dE, th, noNeg);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("measured") << x << y << 0.0 << row(2, 2, 2, 4, 0.1, true)
                              << QVector<double>{1, 1, 1, 0, -0.5, 1, 1};
    QTest::newRow("shifted axis") << QVector<double>{10, 11, 12, 13, 14} << y << 10.0
                                  << row(2, 2, 2, 4, 0.1, true) << QVector<double>{1, 1, 1, 0, -0.5, 1, 1};
    QTest::newRow("jump at threshold")
        << x << y << 0.0 << row(2, 2, 2, 4, 1.0, true) << QVector<double>{1, 0.5, 0.5, 0.5, 7, -1, -3};
    QTest::newRow("ROI reversed") << x << y << 0.0 << row(2, 2, 4, 2, 0.1, true)
                                  << QVector<double>{1, 1, 1, 0, -0.5, 0, 0};
    QTest::newRow("negative ROI kept")
        << x << QVector<double>{1, 2, 3, 3, 3} << 0.0 << row(2, 1, 0, 2, 0.1, false)
        << QVector<double>{1, 1, 3, 2, -0.5, -0.5, -0.5};
    QTest::newRow("negative ROI replaced")
        << x << QVector<double>{2, 2, 1, 3, 3} << 0.0 << row(2, 2, 0, 3, 0.1, true)
        << QVector<double>{1, 1, 3, 2, 0.5, -1, -3};
    QTest::newRow("one point") << QVector<double>{5} << QVector<double>{2} << 0.0
                               << row(5, 2, 0, 10, -1, true) << QVector<double>{0, 0, 2, 2, 0, 0, nan};
    QTest::newRow("no point") << QVector<double>{} << QVector<double>{} << 0.0 << row(5, 2, 0, 10, -1, false)
                              << QVector<double>{0, 0, 0, 0, 0, 0, nan};
}

void TestFitCore::elementCases()
{
    QFETCH(QVector<double>, x);
    QFETCH(QVector<double>, y);
    QFETCH(double, shift);
    QFETCH(ElemRowSettings, row);
    QFETCH(QVector<double>, expected);
    ElemBackground bg;
    bg.dMut = 0.5;
    bg.dE = 7;
    bg.nroi = -3;
    ElemsOutcome out;
    analyzeElements(x.constData(), y.constData(), x.size(), shift, {row}, 0, bg, out);
    const QVector<double> got{out.jumps[0],     out.dMut0[0], out.mutPlus[0], out.mutMinus[0],
                              out.edgeShift[0], out.roi[0],   out.nroi[0]};
    for (int i = 0; i < expected.size(); ++i) {
        if (std::isnan(expected[i]))
            QVERIFY(std::isnan(got[i]));
        else
            QVERIFY2(std::fabs(got[i] - expected[i]) < 1e-12,
                     qPrintable(QString("entry %1: %2").arg(i).arg(got[i])));
    }
    QCOMPARE(out.rows, QVector<int>{0});
    // The only row is its own main target: relative jump 1 unless its jump is 0.
    QCOMPARE(out.dMutN[0], out.dMut0[0] == 0 ? 0.0 : 1.0);
}

void TestFitCore::elementTwoEdges()
{
    // Straight background with two edge steps of known height, 0.8 at 7118 eV and 0.3 at 8985 eV.
    QVector<double> x, y;
    for (double e = 6900; e <= 9200; e += 0.5) {
        x.append(e);
        y.append(0.4 + 2e-5 * (e - 6900) + (e > 7118 ? 0.8 : 0.0) + (e > 8985 ? 0.3 : 0.0));
    }
    const QVector<ElemRowSettings> rows{elemRow(0, 7118, 7140, 7160), elemRow(1, 8985, 9000, 9010),
                                        elemRow(2, 6000, 0, 1)};
    ElemsOutcome out;
    analyzeElements(x.constData(), y.constData(), x.size(), 0, rows, 1, ElemBackground(), out);

    QCOMPARE(out.rows, (QVector<int>{0, 1, 2}));
    const double slope = 2e-5 * 40; // background rise over 2 dE
    QVERIFY(std::fabs(out.dMut0[0] - (0.8 + slope)) < 1e-12);
    QVERIFY(std::fabs(out.dMut0[1] - (0.3 + slope)) < 1e-12);
    QVERIFY(std::fabs(out.dMutN[0] - (0.8 + slope) / (0.3 + slope)) < 1e-12);
    QVERIFY(std::fabs(out.dMutN[1] - 1) < 1e-12);
    // The edge lies between 7118 and 7118.5: its middle is 0.25 eV above E0.
    QVERIFY(std::fabs(out.edgeShift[0] - 0.25) < 1e-12);
    // ROI: mean of mu - mu(E0 - dE) over 7140 .. 7159.5.
    const double muMinus = 0.4 + 2e-5 * (7098 - 6900);
    double sum = 0;
    int cnt = 0;
    for (double e = 7140; e < 7160; e += 0.5, ++cnt)
        sum += 0.4 + 2e-5 * (e - 6900) + 0.8 - muMinus;
    QVERIFY(std::fabs(out.roi[0] - sum / cnt) < 1e-12);
    QVERIFY(std::fabs(out.nroi[0] - out.roi[0] / out.dMut0[0]) < 1e-12);
    // A row far from any edge: below its threshold, the background values.
    QCOMPARE(out.dMut0[2], 0.0);
    QCOMPARE(out.roi[2], -1.0);
    QCOMPARE(out.nroi[2], -1.0);
    QCOMPARE(out.jumps.size(), 3);

    // No main target: relative jumps are the jumps themselves; no rows: nothing at all.
    analyzeElements(x.constData(), y.constData(), x.size(), 0, rows, -1, ElemBackground(), out);
    QCOMPARE(out.dMutN, out.dMut0);
    analyzeElements(x.constData(), y.constData(), x.size(), 0, {}, 0, ElemBackground(), out);
    QVERIFY(out.jumps.isEmpty() && out.dMutN.isEmpty() && out.rows.isEmpty());
}

void TestFitCore::resultsMatchRecordedDigests_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint64>("digest");
    QTest::newRow("scan bins") << int(BitCase::ScanBins) << Q_UINT64_C(0x5f7930f04ab52a92);
    QTest::newRow("shift and dE") << int(BitCase::ShiftAndDE) << Q_UINT64_C(0x6caf11c64f24eb4f);
    QTest::newRow("unsorted, repeated energies")
        << int(BitCase::UnsortedEnergies) << Q_UINT64_C(0x023126393691f602);
    QTest::newRow("outside the references")
        << int(BitCase::OutsideReferences) << Q_UINT64_C(0xb766117e402fbcbc);
    QTest::newRow("NaN and infinite energies") << int(BitCase::OddEnergies) << Q_UINT64_C(0x9abcbc7bae3dda72);
    QTest::newRow("references off a grid")
        << int(BitCase::IrregularReferences) << Q_UINT64_C(0x8e8f2c62a70bf291);
    QTest::newRow("singular") << int(BitCase::Singular) << Q_UINT64_C(0x6c5b6abfb1408a9c);
    QTest::newRow("one to eight references") << int(BitCase::Orders) << Q_UINT64_C(0x17c5d709d776770a);
}

void TestFitCore::resultsMatchRecordedDigests()
{
    QFETCH(int, kind);
    QFETCH(quint64, digest);
    BitCases cases{BitCase(kind)};
    Digest d;
    std::unique_ptr<LcfEngine> engine;
    LcfOutcome out; // carried from fit to fit, as a worker's is
    for (int g = 0; g < 200; ++g) {
        if (g % 16 == 0) // now and then an engine whose cache starts empty
            engine = std::make_unique<LcfEngine>();
        cases.runGroup(*engine, out, d);
    }
    QCOMPARE(QString::number(d.h, 16), QString::number(digest, 16));
}

QMK_TEST_GUILESS_MAIN(TestFitCore)
#include "tst_fitcore.moc"

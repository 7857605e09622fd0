#include "mainwindow/body.h"

#include "analysis/analyzeproc.h"
#include "analysis/analyzer.h"
#include "analysis/fitrequests.h"
#include "analysis/workteam.h"
#include "builds/thisbuild.h"
#include "core/elements.h"
#include "core/fieldvalue.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/textline.h"
#include "images/selectdatafiles.h"
#include "mainwindow/calibctrl.h"

#include "ui_Body.h"
#include "ui_CalibCtrl.h"
#include "ui_SelectDataFiles.h"

#include <QPoint>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

// ThreadSanitizer does not model fences; where it runs, an acquire is also told to it by hand.
#if defined(__SANITIZE_THREAD__)
#define QMK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QMK_THREAD_SANITIZER 1
#endif
#endif
#ifdef QMK_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

// The spectrum of the bin under the cursor, its profiles and read-outs.

namespace {

// Absorption from a bin's I1 and I0 in two steps: q is I1 / I0 in fluorescence, 1 where ln(I0 / I1) has
// no real value, and otherwise I0 / I1, whose logarithm is still to be taken (true).
bool absorptionQuotient(double i1, double i0, bool fluorescence, double &q)
{
    if (fluorescence) {
        q = i1 / i0;
        return false;
    }
    if (i0 * i1 > 0) {
        q = i0 / i1;
        return true;
    }
    q = 1.0;
    return false;
}

// Absorption from a bin's I1 and I0: I1 / I0 in fluorescence, else ln(I0 / I1), and 1 where that
// logarithm has no real value.
double absorption(double i1, double i0, bool fluorescence)
{
    double q;
    return absorptionQuotient(i1, i0, fluorescence, q) ? std::log(q) : q;
}

// Most values the spectra of one row of bins may hold (1 GB).
constexpr qint64 kMaxRowValues = qint64(1) << 27;

// Bins of a row whose box sums a thread takes at a time, image by image.
constexpr int kBinsPerChunk = 64;

// How many bins ahead of its store a bin's value is made room for in the cache.
constexpr int kAhead = 48;

// Pixels of a bin with half sizes hw and hh, counted in 64 bits (|INT_MIN| has no int).
double binPixels(int hw, int hh)
{
    return double(2 * std::abs(qint64(hw)) + 1) * double(2 * std::abs(qint64(hh)) + 1);
}

// The index the shown stack's panel has selected: the I1 panel while ShowData is checked, else the I0 one.
int shownIndex(const Body &b)
{
    const SelectDataFiles *panel = b.ui->ShowData->isChecked() ? b.ui->SelectI1Files : b.ui->SelectI0Files;
    return panel->ui->Selected->currentIndex();
}

// Image idx of the stack, or null when the index names none.
TiffData *imageAt(const QVector<TiffData *> &stack, int idx)
{
    return idx >= 0 && idx < stack.size() ? stack[idx] : nullptr;
}

// The current image of the shown stack, or null.
TiffData *shownImage(const Body &b)
{
    return imageAt(b.ui->ShowData->isChecked() ? b.i1Datas : b.i0Datas, shownIndex(b));
}

// 1 fits the bins' base lines as straight lines, 0 in the Victoreen form (the calibration panel's choice).
int fitLinearOf(const Body &b)
{
    return b.calibCtrl->ui->TargetBGVictreen->isChecked() ? 0 : 1;
}

// The exposure times the dark image is scaled by, in ms: its own and the I1 and I0 stacks'. A dark time of
// 0 subtracts the dark image as it is.
struct DarkExposures {
    double dark = 0;
    double i1 = 0;
    double i0 = 0;
};

DarkExposures darkExposuresOf([[maybe_unused]] Body &b)
{
    // Where images carry no exposure time there is nothing to scale by.
    DarkExposures e;
#if QMK_HAS_EXPOSURE_TIMES
    e.dark = fieldNumber(b.ui->DarkExpTime->text());
    e.i1 = fieldNumber(b.ui->SelectI1Files->ui->ExpTime->text());
    e.i0 = fieldNumber(b.ui->SelectI0Files->ui->ExpTime->text());
    if (!(e.dark > 0)) {
        // Scaling by a zero or unreadable time would make every point NaN or infinite. Unscaled, the
        // subtraction takes the dark image's time to be the stacks': a time the program invents.
        b.spectraLines.sayOnce(
            SpectraLines::DarkExposure,
            QStringLiteral("Dark exposure time \"%1\" is no positive number: the dark image "
                           "is subtracted unscaled")
                .arg(b.ui->DarkExpTime->text()));
        e.dark = 0;
    }
#endif
    return e;
}

// A dark-area level of the list, 0 past its end.
double levelAt(const QVector<double> *levels, int i)
{
    return levels && i < levels->size() ? levels->at(i) : 0.0;
}

// The I0 images an I1 image's I0 sum is interpolated in: in rising energy, each energy's last image alone.
const QVector<TiffData *> &i0LookUp(const Body &b)
{
    b.i0Order.follow(b.i0Datas);
    return b.i0Order.lastOfEachEnergy();
}

// A profile of the shown image: point i at abscissa(i) is the bin sum around centre(i), as absorption
// against the I0 stack when the image is an I1 image (in the builds whose profiles follow the
// fluorescence mode, as the spectra do); empty when the shown index names no image.
template <class Centre, class Abscissa>
Spectrum binProfile(const Body &b, int count, int dx, int dy, bool isI1, Centre centre, Abscissa abscissa)
{
    Spectrum s;
    const TiffData *image = imageAt(isI1 ? b.i1Datas : b.i0Datas, shownIndex(b));
    if (!image || count <= 0)
        return s;
    const bool fluorescence = qmk::thisBuild().hasFluorescenceProfiles() && b.ui->FluoType->isChecked();
    const EnergyBracket i0At = isI1 ? energyBracket(i0LookUp(b), image->energy) : EnergyBracket();
    s.points.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QPoint c = centre(i);
        double v = image->sumAround(c.x(), c.y(), dx, dy);
        if (isI1)
            v = absorption(v, i0At.sumAround(c.x(), c.y(), dx, dy), fluorescence);
        s.addPoint(abscissa(i), v);
    }
    return s;
}

int clampedToInt(qint64 v)
{
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The spectra of a row of `bins` bins, bin k centred at centre(k) on image row y, into out (its centres
// shared from given when given); as Body::spectraAlongRow says.
template <class Centre>
bool buildRow(Body &b, int bins, Centre centre, const QVector<int> *given, int y, int hw, int hh,
              BinSpectra &out, int threads, const std::function<void()> &meanwhile)
{
    const int count = b.i1Datas.size();
    out.y = y;
    // A bin whose centre lies outside the images has an empty spectrum.
    const auto inImage = [&b, count, y](int x) {
        return count > 0 && x >= 0 && x < b.imgWidth && y >= 0 && y < b.imgHeight;
    };
    bool any = false;
    for (int k = 0; k < bins && !any; ++k)
        any = inImage(centre(k));
    if (any && qint64(bins) * count > kMaxRowValues) {
        b.spectraLines.sayOnce(SpectraLines::RowTooLarge,
                               QStringLiteral("A row of %1 bins over %2 images is too large: its spectra are "
                                              "left empty")
                                   .arg(bins)
                                   .arg(count));
        any = false;
    }
    const bool dark = any && b.darkData;
    const bool useI0 = b.ui->UseI0->isChecked();
    // A total-I0 curve shorter than the stack would give the last images I0 = 0.
    const bool totalAsked = any && !b.totalI0ofI1.points.isEmpty();
    const Spectrum *totalI0 =
        totalAsked && b.totalI0ofI1.i0Curve.points.size() >= count ? &b.totalI0ofI1.i0Curve : nullptr;
    // The I0 stack's images are read: no total-I0 curve stands in for them.
    const bool fromI0 = useI0 && !totalI0;

    // Every list the row needs, taken at once and grown only where the lists (kept between rows, or a
    // scan's row lists handed back by the worker) hold less. Without the memory no spectrum is built, and
    // the caller ends its step on the line that says so.
    SpectraWork &w = b.spectraWork;
    const QVector<double> *levels1 = nullptr;
    const QVector<double> *levels0 = nullptr;
    const QVector<TiffData *> *i0Images = nullptr;
    const auto takeRoom = [&] {
        if (given) {
            out.xs = *given;
        } else {
            out.xs.resize(bins);
            for (int k = 0; k < bins; ++k)
                out.xs[k] = centre(k);
        }
        out.hasPoints.resize(bins);
        out.dE.resize(bins);
        out.energies.resize(any ? count : 0);
        out.mu.resize(any ? bins * count : 0);
        if (!any)
            return true;
        if (dark) {
            w.dark1.resize(size_t(bins));
            w.dark0.resize(size_t(bins));
        }
        w.terms.resize(size_t(count));
        // The images in rising energy: the same files loaded in any order give the same spectra.
        b.i1Order.follow(b.i1Datas);
        if (fromI0)
            i0Images = &i0LookUp(b);
        // The levels are kept for the stack and extended as it grows.
        if (b.i1DarkAreaSet)
            levels1 = b.darkLevelsForSpectra(true, count);
        // The I0 levels are taken at the I1 image's stack position, so the I0 stack may have fewer.
        if (b.i0DarkAreaSet && fromI0)
            levels0 = b.darkLevelsForSpectra(false, count);
        return true;
    };
    const qmk::Shortage shortage{"bin spectra", bins, count, QString(),
                                 qint64(bins) * count * qint64(sizeof(double))};
    const bool got = qmk::allocateLarge(shortage, takeRoom);
    if (!got) {
        out = BinSpectra();
        out.y = y;
        if (meanwhile)
            meanwhile();
        return false;
    }
    // out.xs may be shared with the caller's list: it is only read.
    const int *centres = out.xs.constData();
    out.dE.fill(0.0, bins);
    for (int k = 0; k < bins; ++k)
        out.hasPoints[k] = any && inImage(centres[k]);
    if (!any) {
        if (meanwhile)
            meanwhile();
        return true;
    }
    const double n = binPixels(hw, hh);

    // The dark image's bin sums scaled to each stack's exposure.
    if (dark) {
        const DarkExposures e = darkExposuresOf(b);
        for (int k = 0; k < bins; ++k) {
            const double sum = out.hasPoints.at(k) ? b.darkData->sumAround(centres[k], y, hw, hh) : 0.0;
            w.dark1[size_t(k)] = e.dark > 0 ? sum / e.dark * e.i1 : sum;
            w.dark0[size_t(k)] = e.dark > 0 ? sum / e.dark * e.i0 : sum;
        }
    }
    if (totalAsked && !totalI0)
        b.spectraLines.sayOnce(
            SpectraLines::TotalI0,
            QStringLiteral("Total I0 not used: its I0 curve has %1 points for %2 I1 images")
                .arg(b.totalI0ofI1.i0Curve.points.size())
                .arg(count));
    const bool fluorescence = b.ui->FluoType->isChecked();

    // Point i is the image at stack position at[i]; its dark-area levels and total-I0 point are those of
    // that position.
    const int *at = b.i1Order.positions().constData();
    for (int i = 0; i < count; ++i)
        out.energies[i] = b.i1Datas[at[i]]->energy;
    // Bins outside the image hold zeros: all others are written. The lists of an earlier row of the scan
    // have the size already, so that they are not cleared over again for every row.
    for (int k = 0; k < bins; ++k)
        if (!out.hasPoints.at(k))
            std::fill_n(out.mu.begin() + qint64(k) * count, count, 0.0);

    // What every bin of an image shares, once for the row: its dark-area levels, its total-I0 point, the
    // I0 images its energy lies between and those of them read (none: not in the stack, or the upper one
    // where the lower one's sum is the value), and for bins of one pixel in 16-bit images the rows the
    // samples are read from (looked up for all images at once, so that their misses overlap).
    const bool onePixel = hw == 0 && hh == 0;
    for (int i = 0; i < count; ++i) {
        SpectraWork::ImageTerms &t = w.terms[size_t(i)];
        t = SpectraWork::ImageTerms();
        t.i1 = b.i1Datas[at[i]];
        t.level1 = n * levelAt(levels1, at[i]);
        t.level0 = n * levelAt(levels0, at[i]);
        t.total = totalI0 ? totalI0->points.at(at[i]).y() : 0.0;
        if (fromI0)
            t.i0At = energyBracket(*i0Images, t.i1->energy);
        t.lower = t.i0At.a;
        t.upper = t.i0At.aAlone ? nullptr : t.i0At.b;
        t.fromRows = onePixel && t.i1->pixelRow16(y, t.p1) && (!t.lower || t.lower->pixelRow16(y, t.pa)) &&
                     (!t.upper || t.upper->pixelRow16(y, t.pb));
    }

    const bool *inside = out.hasPoints.constData();
    const double *darks1 = dark ? w.dark1.data() : nullptr;
    const double *darks0 = dark ? w.dark0.data() : nullptr;
    double *mu = out.mu.data();
    // Image i's values of bins b0 to b1 - 1 from the I1 box sum sum1(b, x) and, where the I0 stack is
    // read, the I0 one sum0(b, x) of the bin b centred at x. A block's quotients come first and their
    // logarithms after, so that no value has to live across the logarithm's call.
    const auto write = [&](int i, int b0, int b1, const auto &sum1, const auto &sum0) {
        const SpectraWork::ImageTerms &t = w.terms[size_t(i)];
        // The row's terms as values of their own, which no store of the loop can be taken to change.
        const bool fl = fluorescence, byTotal = totalI0, withI0 = useI0;
        const double *d1 = darks1, *d0 = darks0;
        const double level1 = t.level1, level0 = t.level0, total = t.total, pixels = n;
        double q[kBinsPerChunk];
        bool logOf[kBinsPerChunk];
        for (int c0 = b0; c0 < b1; c0 += kBinsPerChunk) {
            const int c1 = std::min(b1, c0 + kBinsPerChunk);
            for (int b = c0; b < c1; ++b) {
                if (!inside[b])
                    continue;
                const int x = centres[b];
                const double v1 = sum1(b, x) - ((d1 ? d1[b] : 0.0) + level1);
                double v0 = pixels;
                if (byTotal)
                    v0 = total;
                else if (withI0)
                    v0 = sum0(b, x) - ((d0 ? d0[b] : 0.0) + level0);
                logOf[b - c0] = absorptionQuotient(v1, v0, fl, q[b - c0]);
            }
            for (int b = c0; b < c1; ++b) {
                const int k = b - c0;
                if (!inside[b])
                    continue;
                // Each bin's values lie apart from the next bin's: the line a store kAhead bins on will
                // need is asked for now, so that the stores do not wait for the lines one by one.
                if (b + kAhead < b1)
                    __builtin_prefetch(mu + qint64(b + kAhead) * count + i, 1);
                mu[qint64(b) * count + i] = logOf[k] ? std::log(q[k]) : q[k];
            }
        }
    };
    // The values of images i0 to i1 - 1 for every bin, image by image, so that each image's rows are read
    // along their length. Only reads the stacks and writes only these images' values.
    auto fill = [&, y, hw, hh](int i0, int i1) {
        // A block's box sums of the image and of its two I0 images.
        double s1[kBinsPerChunk] = {}, sa[kBinsPerChunk] = {}, sb[kBinsPerChunk] = {};
        for (int i = i0; i < i1; ++i) {
            const SpectraWork::ImageTerms &t = w.terms[size_t(i)];
            const EnergyBracket &i0At = t.i0At;
            if (t.fromRows) {
                // Bins of one pixel in 16-bit images: the samples straight from the rows.
                const TiffData::PixelRow16 &p1 = t.p1, &pa = t.pa, &pb = t.pb;
                const auto sum1 = [&p1](int, int x) { return p1.at(x); };
                if (t.lower && !t.upper)
                    write(i, 0, bins, sum1, [&pa](int, int x) { return pa.at(x); });
                else
                    write(i, 0, bins, sum1, [&](int, int x) { return i0At.interpolate(pa.at(x), pb.at(x)); });
                continue;
            }
            // 16-bit images give a block's sums at once (an empty block tells which do); others are summed
            // bin by bin.
            const auto sums = [&](const TiffData *image, int b0, int b1, double *to) {
                return !image || image->sumsAlongRow(centres, b0, b1, y, hw, hh, to);
            };
            if (sums(t.i1, 0, 0, s1) && sums(t.lower, 0, 0, sa) && sums(t.upper, 0, 0, sb)) {
                for (int b0 = 0; b0 < bins; b0 += kBinsPerChunk) {
                    const int b1 = std::min(bins, b0 + kBinsPerChunk);
                    sums(t.i1, b0, b1, s1);
                    sums(t.lower, b0, b1, sa);
                    sums(t.upper, b0, b1, sb);
                    write(
                        i, b0, b1, [&](int bin, int) { return s1[bin - b0]; },
                        [&](int bin, int) { return i0At.interpolate(sa[bin - b0], sb[bin - b0]); });
                }
                continue;
            }
            write(
                i, 0, bins, [&](int, int x) { return t.i1->sumAround(x, y, hw, hh); },
                [&](int, int x) { return i0At.sumAround(x, y, hw, hh); });
        }
    };
    // A row is shared among threads by its images, so that each thread reads whole rows of few images
    // (split by bins, every thread would read a piece of every image's row); this one waits for them, or
    // does its meanwhile work (which leaves the stacks alone), so nothing changes the stacks before the
    // row is built.
    const int imagesEach = std::max(1, (count + std::max(threads, 1) - 1) / std::max(threads, 1));
    WorkTeam::shared().forEachChunk(
        threads, count, imagesEach, [&fill](int, int i0, int i1) { fill(i0, i1); },
        WorkTeam::Precedence::First, meanwhile);
    return true;
}

} // namespace

bool Body::spectraAlongRow(const QVector<int> &xs, int y, int hw, int hh, BinSpectra &out, int threads,
                           const std::function<void()> &meanwhile)
{
    return buildRow(
        *this, xs.size(), [&xs](int k) { return xs[k]; }, &xs, y, hw, hh, out, threads, meanwhile);
}

Spectrum Body::spectrumAtBand(int x, int y, int hw, int hh, bool *built)
{
    BinSpectra &one = spectraWork.oneBin;
    const bool got = buildRow(
        *this, 1, [x](int) { return x; }, nullptr, y, hw, hh, one, 1, nullptr);
    if (built)
        *built = got;
    return one.spectrum(0);
}

Spectrum Body::rawSpectrumAtBand(int x, int y, int hw, int hh) const
{
    Spectrum s;
    if (x < 0 || x >= imgWidth || y < 0 || y >= imgHeight)
        return s;
    s.points.reserve(i1Datas.size());
    for (int i : i1InEnergyOrder()) {
        const TiffData *image = i1Datas[i];
        s.addPoint(image->energy, image->sumAround(x, y, hw, hh));
    }
    return s;
}

const QVector<int> &Body::i1InEnergyOrder() const
{
    i1Order.follow(i1Datas);
    return i1Order.positions();
}

Spectrum Body::rowProfile(int y, int dx, int dy, bool isI1) const
{
    if (y < 0 || y >= imgHeight)
        return Spectrum();
    return binProfile(
        *this, imgWidth, dx, dy, isI1, [y](int i) { return QPoint(i, y); }, [](int i) { return i; });
}

Spectrum Body::columnProfile(int x, int dx, int dy, bool isI1) const
{
    if (x < 0 || x >= imgWidth)
        return Spectrum();
    // The abscissa runs upward, the top row imgHeight and the bottom row 1; in the builds before that,
    // it is the row index.
    const bool upward = qmk::thisBuild().hasUpwardColumnProfiles();
    return binProfile(
        *this, imgHeight, dx, dy, isI1, [x](int i) { return QPoint(x, i); },
        [h = imgHeight, upward](int i) { return upward ? h - i : i; });
}

SuggestElm Body::getSuggestElm() const
{
    SuggestElm e;
    e.useElm = ui->UseSuggestElm->isChecked();
    e.z = symbolToZ(ui->SuggestingElm->text());
    e.edge = ui->SuggestingEdge->currentIndex();
    e.edgeEV = fieldNumber(ui->SuggestingEeV->text());
    e.dPreE = fieldNumber(ui->DPreE->text());
    e.dPostS = fieldNumber(ui->DPostS->text());
    e.jumpFactor = fieldNumber(ui->ThJumpSigma->text());
    return e;
}

void Body::analyzeAtPoint(AnalyzeCond &ac)
{
    const double dE = eShiftMap.valueAt(eShiftMap.data.get(), ac.cx, ac.cy);
    const SuggestElm sElm = getSuggestElm();
    XafsSpectrum xs(spectrumAtBand(ac.cx, ac.cy, ac.halfWidth, ac.halfHeight), QStringLiteral("Body-AaP"),
                    fitLinearOf(*this), dE, sElm);
    analyzer->analyzeSpectrum(xs, sElm);
}

namespace {

// A list that no request holds any more: only this thread can reach it, and writing it takes no memory
// where it is large enough. A list never given memory counts too.
template <class T> bool ownedHere(const QVector<T> &v)
{
    return v.isDetached() || v.capacity() == 0;
}

bool ownedHere(const BinSpectra &s)
{
    return ownedHere(s.xs) && ownedHere(s.energies) && ownedHere(s.mu) && ownedHere(s.hasPoints) &&
           ownedHere(s.dE);
}

// isDetached reads a list's count relaxed: it does not order the worker's last reads of the list, which
// come before its copy lets go (a release), before the writes that follow. The fence does, and the team's
// threads that write the values start after it. ThreadSanitizer, which does not model fences, is told the
// same acquire on each count word the worker's copy released.
void acquireFromWorker([[maybe_unused]] BinSpectra &s)
{
    std::atomic_thread_fence(std::memory_order_acquire);
#ifdef QMK_THREAD_SANITIZER
    // The block with the count is a vector's one member.
    static_assert(sizeof(QVector<double>) == sizeof(QArrayData *), "QVector holds only its block");
    const auto acquire = [](auto &v) { __tsan_acquire(&(*reinterpret_cast<QArrayData **>(&v))->ref); };
    acquire(s.xs);
    acquire(s.energies);
    acquire(s.mu);
    acquire(s.hasPoints);
    acquire(s.dE);
#endif
}

} // namespace

quint64 Body::analyzeRowAt(const AnalyzeCond &ac, const std::function<void()> &meanwhile)
{
    // The cursor's bins from its current one to the end of its row, a step apart.
    int bins = 0;
    AnalyzeCond walk = ac;
    do
        ++bins;
    while (walk.next() && !walk.newRow);
    const qint64 x0 = ac.cx;
    const qint64 step = std::max(ac.dx, 1);
    // The lists of a row no request holds any more take this row's (rows ahead and in flight hold theirs);
    // a row that finds none takes lists of its own, kept for later rows where the list of lists can grow.
    QVector<BinSpectra> &rows = scanState.rowSpectra;
    int list = 0;
    while (list < rows.size() && !ownedHere(rows[list]))
        ++list;
    BinSpectra own;
    if (list == rows.size()) {
        try {
            rows.append(BinSpectra());
        } catch (const std::bad_alloc &) {
        }
    }
    BinSpectra &spectra = list < rows.size() ? rows[list] : own;
    acquireFromWorker(spectra);
    // As many threads as the worker fits the row with. A row without the memory for its spectra ends the
    // scan with the line that says so.
    if (!buildRow(
            *this, bins, [x0, step](int k) { return int(x0 + k * step); }, nullptr, ac.cy, ac.halfWidth,
            ac.halfHeight, spectra, analyzer->worker->fitThreads(), meanwhile)) {
        scanState.outOfMemory = true;
        return 0;
    }
    for (int b = 0; b < bins; ++b)
        spectra.dE[b] = eShiftMap.valueAt(eShiftMap.data.get(), spectra.xs[b], ac.cy);
    // The request shares the lists: they come back to this thread when the worker lets its copy go.
    return analyzer->analyzeRow(spectra, fitLinearOf(*this), getSuggestElm());
}

void Body::showXafsSpectrum()
{
    const TiffData *shown = shownImage(*this);
    spectrumView->markerEnergy = shown ? shown->energy : -1.0;
    spectrumView->update();

    const double dE = eShiftMap.valueAt(eShiftMap.data.get(), cursorX, cursorY);
    const SuggestElm sElm = getSuggestElm();
    const int hw = fieldInt(ui->HWidth->text());
    const int hh = fieldInt(ui->VWidth->text());
    const XafsSpectrum xs(spectrumAtBand(cursorX, cursorY, hw, hh), QStringLiteral("body-show"),
                          fitLinearOf(*this), dE, sElm);
    const double shift = spectrumView->setXafsSpectrum(xs);
    // A running scan has its one request in flight; the cursor's spectrum must not join it.
    if (!analyzing2D)
        analyzer->analyzeAndShowSpectrum(xs, sElm);

    ui->Position->setText(QString::asprintf("(% 4d, % 4d)", cursorX, cursorY));
    ui->EShiftOnTbl->setText(QString::asprintf("%5.2f", dE));
    ui->EShiftFromStd->setText(QString::asprintf("%5.2f", shift));
    spectrumView->setSpectrum(rawSpectrumAtBand(cursorX, cursorY, hw, hh));
}

void Body::onMouseMovedInDispA()
{
    // The same image point the view reports with mouseMoved, which places the cursor.
    const QPointF at = ui->dispA->viewPoint(ui->dispA->viewW);
    const int ix = truncToInt(at.x());
    const int iy = truncToInt(at.y());
    const bool isI1 = ui->ShowData->isChecked();

    ui->HCross->profile = rowProfile(iy, 1, fieldInt(ui->VWidth->text()), isI1);
    ui->HCross->markerPos = ix;
    ui->VCross->profile = columnProfile(ix, 1, fieldInt(ui->HWidth->text()), isI1);
    // The abscissa of the cursor's row in the column profile.
    ui->VCross->markerPos =
        qmk::thisBuild().hasUpwardColumnProfiles() ? clampedToInt(qint64(imgHeight) - iy) : iy;
    ui->HCross->update();
    ui->VCross->update();

    if (!ui->ShowResAnalysis->isChecked()) {
        if (const TiffData *image = shownImage(*this))
            ui->Value->setText(withThousandsSep(QStringLiteral("%1").arg(image->pixelAt(ix, iy), 0, 'g', 4)));
    } else if (const Analyzed2DRes *map = analyzer->selectedMap()) {
        const double v = map->valueAt(map->showProc ? map->proc.get() : map->data.get(), ix, iy);
        ui->Value->setText(withThousandsSep(QStringLiteral("%1").arg(v, 0, 'g', 2)));
    }
    if (darkData)
        ui->DarkValue->setText(withThousandsSep(QString::number(darkData->pixelAt(ix, iy), 'g', 6)));
}

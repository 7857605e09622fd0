#include "mainwindow/body.h"

#include "analysis/analyzer2.h"
#include "core/cfg.h"
#include "core/checkedfile.h"
#include "core/diagnostics.h"
#include "core/fieldvalue.h"

#include "ui_Analyzer2.h"

#include <QDebug>
#include <QPoint>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

// The default bad-pixel mask (in the builds with bad-pixel lists) and the dark check over the loaded I1
// images (in the builds that have one).

#if QMK_HAS_DARK_CHECK
namespace {

// More intervals than this are a mistyped field, not a histogram anyone reads.
constexpr int kMaxHistogramBins = 1000000;

// A threshold that lets this many pixels through is no hot-pixel search (and its lists would not fit).
constexpr size_t kMaxDarkPoints = size_t(1) << 24;

struct DarkPoint {
    int x;
    int y;
    double sum;
};

// Calls f(x, y, v) for every pixel of the image as its shift places it, rows outer and columns inner: v is
// the stored sample (of type T), or T(0) where the shifted source lies outside the image or the image has
// no samples. One plain loop per stretch of a row.
template <typename T, class F> void forEachPixelAs(const TiffData &d, bool hasSamples, F &f)
{
    const int w = d.width;
    const int h = d.height;
    // Columns whose source column x - xShift lies inside the stored row.
    const int xa = int(std::clamp<qint64>(d.xShift, 0, w));
    const int xb = int(std::clamp<qint64>(qint64(d.xShift) + w, 0, w));
    for (int y = 0; y < h; ++y) {
        const qint64 r = qint64(y) - d.yShift;
        const bool inside = hasSamples && r >= 0 && r < h && r < d.rows.size();
        const T *row = inside ? static_cast<const T *>(d.rows[int(r)]) : nullptr;
        if (!row) {
            for (int x = 0; x < w; ++x)
                f(x, y, T(0));
            continue;
        }
        for (int x = 0; x < xa; ++x)
            f(x, y, T(0));
        for (int x = xa; x < xb; ++x)
            f(x, y, row[x - d.xShift]);
        for (int x = xb; x < w; ++x)
            f(x, y, T(0));
    }
}

template <class F> void forEachPixel(const TiffData &d, F f)
{
    switch (d.pixelType) {
    case 0:
    case 1:
        forEachPixelAs<uint16_t>(d, true, f);
        break;
    case 2:
        forEachPixelAs<uint32_t>(d, true, f);
        break;
    case 3:
        forEachPixelAs<float>(d, true, f);
        break;
    default:
        forEachPixelAs<uint16_t>(d, false, f);
        break;
    }
}

// The histogram file: its header line, then each bin's index and count.
void writeHistogram(const QString &name, double max, int bins, const std::vector<qint64> &counts)
{
    writeTextFile(name, "Can't open", [&](QTextStream &out) {
        out << QStringLiteral("# min, max = (%1, %2)  bins = %3\n")
                   .arg(0.0, 0, 'g', -1)
                   .arg(max, 0, 'g', -1)
                   .arg(bins);
        for (int i = 0; i <= bins; ++i)
            out << i << '\t' << counts[size_t(i)] << '\n';
    });
}

// Writes x, a tab and y of each point the index does not hold, in the points' order.
void writePointsNotIn(const QString &name, const QVector<QPoint> &points, const ErrPointIndex &index)
{
    writeTextFile(name, "Can't open", [&](QTextStream &out) {
        for (const QPoint &p : points)
            if (!index.contains(p.x(), p.y()))
                out << p.x() << '\t' << p.y() << '\n';
    });
}

} // namespace
#endif

#if QMK_HAS_BAD_PIXEL_MASKS
void Body::setupErrPoints()
{
    connect(analyzer2, &Analyzer2::useErrPMaskToggled, this, &Body::useErrPMaskToggled);
    // The key in any letter case; without it the default list stays empty and the panel as it is. The file
    // is read once for this list and the data-file rows.
    const ConfiguredErrPoints configured = configuredErrPoints();
    if (configured.configured) {
        // A list that could not be read is empty.
        DefaultErrPoints = configured.list;
        analyzer2->setUseErrPMaskEnabled(configured.loaded);
        if (configured.loaded)
            analyzer2->setErrPMaskFileName(DefaultErrPoints.fileName);
    }
    // The flag is what the switch shows, from the start: the TIFF readers correct a row's images with the
    // row's own list only while it is on, so a switch that looked on while the flag was off left every
    // row's list unused. Without a readable default list the flag corrects nothing of its own (the list
    // is empty) and only lets the rows' lists work.
    DefaultErrPoints.use = analyzer2->ui->UseErrPMask->isChecked();
}

void Body::useErrPMaskToggled(bool f)
{
    DefaultErrPoints.use = f;
}
#endif

#if QMK_HAS_DARK_CHECK
void Body::darkCheck()
{
    if (i1Datas.isEmpty())
        return;
    // A refused field stops the whole check, so no fresh file sits beside a stale one.
    if (darkHistogram())
        darkPoints();
}

bool Body::darkHistogram()
{
    const QString maxText = analyzer2->ui->HistgMax->text();
    const QString binsText = analyzer2->ui->HistgBins->text();
    const double max = fieldNumber(maxText);
    const int bins = fieldInt(binsText);
    if (!(max > 0)) {
        qCWarning(lcQmk).noquote() << QStringLiteral(
                                          "Dark check refused: the histogram maximum \"%1\" is no positive "
                                          "number")
                                          .arg(maxText);
        return false;
    }
    if (bins < 1 || bins > kMaxHistogramBins) {
        qCWarning(lcQmk).noquote() << QStringLiteral(
                                          "Dark check refused: the number of bins \"%1\" is not 1 to %2")
                                          .arg(binsText)
                                          .arg(kMaxHistogramBins);
        return false;
    }

    // Counts 0 .. bins; a value at or above max lands in the last, one below 0 in the first.
    const double last = bins;
    auto binOf = [max, last](double v) {
        const double b = (v - 0) / (max - 0) * last;
        return std::isnan(b) ? -1 : int(std::clamp(b, 0.0, last));
    };
    // Every 16-bit value's bin, by the same formula: one division per value instead of per pixel.
    std::vector<int> bin16(65536);
    for (int v = 0; v < 65536; ++v)
        bin16[v] = binOf(v);

    // The earlier builds write each image's own histogram as soon as it is counted, before the next image.
    const bool perImage = qmk::thisBuild().hasPerImageDarkHistograms();
    std::vector<qint64> counts(size_t(bins) + 1, 0);
    std::vector<qint64> imageCounts(perImage ? counts.size() : 0);
    for (int j = 0; j < i1Datas.size(); ++j) {
        // Only an image's own counts start again; the counts of all images go on.
        std::vector<qint64> &own = perImage ? imageCounts : counts;
        if (perImage)
            std::fill(own.begin(), own.end(), 0);
        forEachPixel(*i1Datas[j], [&](int, int, auto v) {
            if constexpr (std::is_same_v<decltype(v), uint16_t>) {
                ++own[size_t(bin16[v])];
            } else {
                const int b = binOf(double(v));
                if (b >= 0)
                    ++own[size_t(b)];
            }
        });
        if (perImage) {
            for (size_t i = 0; i < counts.size(); ++i)
                counts[i] += imageCounts[i];
            writeHistogram(QStringLiteral("dark-hg-%1.dat").arg(j, 4, 10, QChar('0')), max, bins,
                           imageCounts);
        }
    }
    writeHistogram(QStringLiteral("dark-hg-all.dat"), max, bins, counts);
    return true;
}

void Body::darkPoints()
{
    const double th = fieldNumber(analyzer2->ui->DarkTh->text());
    const TiffData &first = *i1Datas.first();

    std::vector<DarkPoint> points;
    bool tooMany = false;
    forEachPixel(first, [&](int x, int y, auto v) {
        if (double(v) > th) {
            if (points.size() < kMaxDarkPoints)
                points.push_back({x, y, double(v)});
            else
                tooMany = true;
        }
    });
    if (tooMany) {
        qCWarning(lcQmk).noquote() << QStringLiteral(
                                          "Dark check: more than %1 pixels above the threshold %2; no dark "
                                          "points written")
                                          .arg(kMaxDarkPoints)
                                          .arg(th);
        return;
    }
    const bool earlyFiles = qmk::thisBuild().hasPerImageDarkHistograms();
    QVector<qint64> left{qint64(points.size())};
    // Each further image keeps, in order, the points that stay above the threshold in it.
    for (int j = 1; j < i1Datas.size() && !points.empty(); ++j) {
        const TiffData &image = *i1Datas[j];
        size_t kept = 0;
        for (DarkPoint &p : points) {
            const double v = image.pixelAt(p.x, p.y);
            if (v > th) {
                p.sum += v;
                points[kept++] = p;
            }
        }
        points.resize(kept);
        left.append(qint64(kept));
    }
    // The earlier builds write the points file alone, without its size line, and empty when no point is
    // left; the current one writes nothing then.
    if (points.empty() && !earlyFiles)
        return;

    writeTextFile(QStringLiteral("dark-allDarkPoints.dat"), "Can't open", [&](QTextStream &out) {
        if (!earlyFiles)
            out << "# Size " << first.width << '\t' << first.height << '\n';
        for (const DarkPoint &p : points)
            out << p.x << '\t' << p.y << '\t' << p.sum << '\n';
    });
    if (earlyFiles)
        return;
    writeTextFile(QStringLiteral("dark-allDarkPointNums.dat"), "Can't open", [&](QTextStream &out) {
        for (int j = 0; j < left.size(); ++j)
            out << j << '\t' << left[j] << '\n';
    });

    // Both comparisons look points up in a sorted index, so they stay fast for long lists.
    const ErrPoints listed = DefaultErrPoints.snapshot();
    QVector<QPoint> darkXY;
    darkXY.reserve(int(points.size()));
    for (const DarkPoint &p : points)
        darkXY.append(QPoint(p.x, p.y));
    writePointsNotIn(QStringLiteral("dark-allDarkPoints-onlyInPs1.dat"), darkXY,
                     ErrPointIndex(listed.points));
    writePointsNotIn(QStringLiteral("dark-allDarkPoints-onlyInErrPs.dat"), listed.points,
                     ErrPointIndex(darkXY));
}
#endif

#include "images/tiffdata.h"

#include "core/colorcuts.h"
#include "core/diagnostics.h"
#include "core/imagebuffers.h"
#include "core/memory.h"

#include <QDebug>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace {

// A double reduced to an int without undefined behaviour: NaN gives 0, huge values saturate well
// inside the int range so later +1 or subtraction cannot overflow.
int saturatedInt(double v)
{
    if (std::isnan(v))
        return 0;
    constexpr double lim = std::numeric_limits<int>::max() / 4;
    return static_cast<int>(std::clamp(v, -lim, lim));
}

// Sum of the samples of rows r0..r1 and columns c0..c1 (stored coordinates, already clipped).
template <typename T> double boxSum(const QVector<void *> &rows, int r0, int r1, int c0, int c1)
{
    double sum = 0;
    for (int r = r0; r <= r1; ++r) {
        const T *row = static_cast<const T *>(rows[r]);
        double rowSum = 0;
        for (int c = c0; c <= c1; ++c)
            rowSum += row[c];
        sum += rowSum;
    }
    return sum;
}

// Range of one row in the sample type itself, written so the compiler vectorises it.
template <typename T> void rowRange(const T *row, int width, T &lo, T &hi)
{
    T l = lo;
    T h = hi;
    for (int c = 0; c < width; ++c) {
        const T v = row[c];
        l = v < l ? v : l;
        h = v > h ? v : h;
    }
    lo = l;
    hi = h;
}

// 16-bit samples offset into the signed range: plain SSE2 has signed 16-bit min and max but no
// unsigned ones, and this is the hot path of every TIFF read.
template <> void rowRange<uint16_t>(const uint16_t *row, int width, uint16_t &lo, uint16_t &hi)
{
    int16_t l = int16_t(lo ^ 0x8000);
    int16_t h = int16_t(hi ^ 0x8000);
    for (int c = 0; c < width; ++c) {
        const int16_t v = int16_t(row[c] ^ 0x8000);
        l = v < l ? v : l;
        h = v > h ? v : h;
    }
    lo = uint16_t(l ^ 0x8000);
    hi = uint16_t(h ^ 0x8000);
}

// Range of rows r0..r1-1 folded into min and max.
template <typename T>
void widen(const QVector<void *> &rows, int r0, int r1, int width, double &min, double &max)
{
    if (r0 >= r1 || width <= 0)
        return;
    T lo = static_cast<const T *>(rows[r0])[0];
    T hi = lo;
    for (int r = r0; r < r1; ++r)
        rowRange(static_cast<const T *>(rows[r]), width, lo, hi);
    min = std::min(min, double(lo));
    max = std::max(max, double(hi));
}

} // namespace

TiffData::~TiffData()
{
    clear();
}

bool imageSizeInRange(qint64 width, qint64 height, qint64 minSide)
{
    return width >= minSide && height >= minSide && width <= TiffData::kMaxPixels &&
           height <= TiffData::kMaxRows && width * height <= TiffData::kMaxPixels;
}

bool TiffData::allocatePixels(int sampleBytes, const QString &name)
{
    clear();
    if (!imageSizeInRange(width, height, 0))
        return false;
    const size_t bytes = size_t(width) * size_t(height) * size_t(sampleBytes);
    const qint64 needed = qint64(bytes) + qint64(height) * qint64(sizeof(void *));
    const bool got = qmk::allocateLarge({"image", width, height, name, needed}, [&] {
        if (bytes > 0)
            m_pixels = zeroedArray<unsigned char>(bytes, false); // every reader writes every sample
        if (bytes > 0 && !m_pixels)
            return false;
        rows.resize(height);
        return true;
    });
    if (!got) {
        clear();
        return false;
    }
    auto *base = static_cast<unsigned char *>(m_pixels.get());
    for (int r = 0; r < height; ++r)
        rows[r] = base + size_t(r) * size_t(width) * size_t(sampleBytes);
    return true;
}

void TiffData::resetRange()
{
    min = 1.7976931348623157e308;
    max = 2.2250738585072014e-308;
}

void TiffData::widenRange(int r0, int r1)
{
    if (r1 < 0)
        r1 = rows.size();
    switch (pixelType) {
    case 0:
    case 1:
        widen<uint16_t>(rows, r0, r1, width, min, max);
        break;
    case 2:
        widen<uint32_t>(rows, r0, r1, width, min, max);
        break;
    case 3:
        widen<float>(rows, r0, r1, width, min, max);
        break;
    default:
        break;
    }
}

void TiffData::dropImage()
{
    delete image;
    image = nullptr;
    delete[] imageBytes;
    imageBytes = nullptr;
}

namespace {

template <typename T>
void fillRows(const QVector<void *> &rows, int width, const std::function<double(int, int)> &sampleAt)
{
    constexpr double lo = double(std::numeric_limits<T>::lowest());
    constexpr double hi = double(std::numeric_limits<T>::max());
    for (int r = 0; r < rows.size(); ++r) {
        T *row = static_cast<T *>(rows[r]);
        for (int c = 0; c < width; ++c) {
            const double v = sampleAt(c, r);
            if (std::isnan(v))
                row[c] = 0;
            else if (std::is_floating_point_v<T>)
                row[c] = T(std::clamp(v, lo, hi));
            else
                row[c] = T(std::llround(std::clamp(v, lo, hi)));
        }
    }
}

} // namespace

bool TiffData::fill(int w, int h, int type, const std::function<double(int, int)> &sampleAt)
{
    const int sampleBytes = type == 1 ? 2 : (type == 2 || type == 3) ? 4 : 0;
    bool ok = false;
    if (sampleBytes == 0) {
        qCWarning(lcQmk) << "No pixel type" << type << fileName;
    } else if (!imageSizeInRange(w, h)) {
        qCWarning(lcQmk) << "Image size out of range" << w << h << fileName;
    } else {
        width = w;
        height = h;
        ok = allocatePixels(sampleBytes, fileName);
    }
    if (!ok) {
        clear();
        width = 0;
        height = 0;
        pixelType = 4;
        return false;
    }
    pixelType = type;
    bytesPerPixel = qint16(sampleBytes);
    if (type == 1)
        fillRows<uint16_t>(rows, width, sampleAt);
    else if (type == 2)
        fillRows<uint32_t>(rows, width, sampleAt);
    else
        fillRows<float>(rows, width, sampleAt);
    resetRange();
    widenRange();
    return true;
}

void TiffData::clear()
{
    rows.clear();
    m_pixels.reset();
    dropImage();
}

double TiffData::sumOver(qint64 x0, qint64 x1, qint64 y0, qint64 y1) const
{
    if (pixelType >= 4)
        return 0;
    // Clip the box to the stored image once; pixels outside add 0.
    const qint64 c0 = std::max<qint64>(x0 - xShift, 0);
    const qint64 c1 = std::min<qint64>(x1 - xShift, qint64(width) - 1);
    const qint64 r0 = std::max<qint64>(y0 - yShift, 0);
    const qint64 r1 = std::min<qint64>(y1 - yShift, qint64(height) - 1);
    if (c0 > c1 || r0 > r1)
        return 0;
    switch (pixelType) {
    case 0:
    case 1:
        return boxSum<uint16_t>(rows, int(r0), int(r1), int(c0), int(c1));
    case 2:
        return boxSum<uint32_t>(rows, int(r0), int(r1), int(c0), int(c1));
    case 3:
        return boxSum<float>(rows, int(r0), int(r1), int(c0), int(c1));
    default:
        return 0;
    }
}

double TiffData::sumAround(int x, int y, int dx, int dy) const
{
    const qint64 adx = std::abs(qint64(dx));
    const qint64 ady = std::abs(qint64(dy));
    return sumOver(x - adx, x + adx, y - ady, y + ady);
}

bool TiffData::pixelRow16(int y, PixelRow16 &out) const
{
    if (pixelType != 0 && pixelType != 1)
        return false;
    const qint64 r = qint64(y) - yShift;
    const bool inside = r >= 0 && r < height;
    out.row = inside ? static_cast<const uint16_t *>(rows[int(r)]) : nullptr;
    out.xShift = xShift;
    out.width = inside ? width : 0;
    return true;
}

bool TiffData::sumsAlongRow(const int *xs, int b0, int b1, int y, int dx, int dy, double *out) const
{
    if (pixelType != 0 && pixelType != 1)
        return false;
    const qint64 adx = std::abs(qint64(dx));
    const qint64 ady = std::abs(qint64(dy));
    if (adx == 0 && ady == 0) {
        // Bins of one pixel: the sample itself.
        PixelRow16 row;
        pixelRow16(y, row);
        for (int b = b0; b < b1; ++b)
            out[b - b0] = row.at(xs[b]);
        return true;
    }
    const qint64 r0 = std::max<qint64>(y - ady - yShift, 0);
    const qint64 r1 = std::min<qint64>(y + ady - yShift, qint64(height) - 1);
    for (int b = b0; b < b1; ++b) {
        const qint64 c0 = std::max<qint64>(xs[b] - adx - xShift, 0);
        const qint64 c1 = std::min<qint64>(xs[b] + adx - xShift, qint64(width) - 1);
        // At most 2^16 per sample and 2^28 samples: the integer sum is exact, as the double one is.
        quint64 sum = 0;
        for (qint64 r = r0; r <= r1 && c0 <= c1; ++r) {
            const auto *row = static_cast<const uint16_t *>(rows[int(r)]);
            for (qint64 c = c0; c <= c1; ++c)
                sum += row[c];
        }
        out[b - b0] = double(sum);
    }
    return true;
}

double TiffData::rectMean(const QRectF &rect) const
{
    qint64 x0 = saturatedInt(rect.x());
    qint64 y0 = saturatedInt(rect.y());
    qint64 w = saturatedInt(rect.width());
    qint64 h = saturatedInt(rect.height());
    // A rectangle drawn up or to the left covers the same pixels as its normalised form.
    if (w < 0) {
        x0 += w;
        w = -w;
    }
    if (h < 0) {
        y0 += h;
        h = -h;
    }
    return sumOver(x0, x0 + w, y0, y0 + h) / ((double(w) + 1) * (double(h) + 1));
}

EnergyBracket energyBracket(const QVector<TiffData *> &images, double e)
{
    EnergyBracket br;
    br.e = e;
    const int n = images.size();
    if (n == 0)
        return br;
    if (n == 1) {
        br.a = images[0];
        return br;
    }
    int lo;
    if (e < images[0]->energy) {
        lo = 1;
    } else if (e >= images[n - 1]->energy) {
        lo = n - 1;
    } else {
        lo = 1;
        int hi = n - 1;
        while (lo < hi) {
            const int mid = (lo - 1 + hi) / 2;
            if (e >= images[mid]->energy)
                lo = mid + 1;
            else
                hi = mid;
        }
    }
    br.a = images[lo - 1];
    br.b = images[lo];
    br.sameEnergy = br.a->energy == br.b->energy;
    br.span = br.b->energy - br.a->energy;
    br.offset = e - br.a->energy;
    // (sb - sa) / span * offset + sa at a zero offset: sums of integer samples are finite, never -0 and
    // below 2^61 apart, so with |span| of at least 2^-900 the quotient is finite, its product with the
    // zero is a zero and adding sa gives sa.
    const auto integral = [](const TiffData *d) { return d->pixelType >= 0 && d->pixelType <= 2; };
    br.aAlone =
        !br.sameEnergy && br.offset == 0 && std::abs(br.span) >= 0x1p-900 && integral(br.a) && integral(br.b);
    return br;
}

double EnergyBracket::sumAround(int x, int y, int dx, int dy) const
{
    if (!a)
        return 1.0;
    return interpolate(a->sumAround(x, y, dx, dy), b && !aAlone ? b->sumAround(x, y, dx, dy) : 0.0);
}

double interpolatedSumAround(const QVector<TiffData *> &images, double e, int x, int y, int dx, int dy)
{
    return energyBracket(images, e).sumAround(x, y, dx, dy);
}

void deleteTiffDataList(QVector<TiffData *> &images)
{
    for (TiffData *d : images)
        delete d;
    images.clear();
}

template <typename Lookup>
double TiffData::neighbourMeanWith(int x, int y, bool excludeListed, const Lookup &isListed) const
{
    static constexpr int offsets[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                          {0, 1},   {1, -1}, {1, 0},  {1, 1}};
    double sum = 0;
    int count = 0;
    for (const auto &o : offsets) {
        const qint64 nx = qint64(x) + o[0];
        const qint64 ny = qint64(y) + o[1];
        if (nx < 0 || nx >= width || ny < 0 || ny >= height)
            continue;
        if (excludeListed && isListed(int(nx), int(ny)))
            continue;
        sum += pixelAt(int(nx), int(ny));
        ++count;
    }
    return count ? sum / count : 0;
}

double TiffData::neighbourMean(int x, int y) const
{
    const bool exclude = errPoints && errPoints->use;
    // The list holds detector coordinates: add the image's offsets back before looking a neighbour up.
    return neighbourMeanWith(x, y, exclude, [this](int nx, int ny) {
        return errPoints->isErrPoint(int(qint64(nx) + xOffset), int(qint64(ny) + yOffset));
    });
}

void TiffData::correctErrPoints(const ErrPoints &list, const ErrPointIndex &index, QVector<ReadLine> *notes)
{
    if (pixelType >= 4 || list.points.isEmpty())
        return;
    if (notes) {
        for (const QString &misfit : list.misfits(width, height, xOffset, yOffset))
            notes->append({QStringLiteral("Bad-pixel list does not fit the image"), misfit});
    }
    const bool exclude = list.use;
    const auto isListed = [&](int nx, int ny) {
        return index.contains(int(qint64(nx) + xOffset), int(qint64(ny) + yOffset));
    };
    for (const QPoint &p : list.points) {
        const qint64 x = qint64(p.x()) - xOffset;
        const qint64 y = qint64(p.y()) - yOffset;
        if (x < 0 || x >= width || y < 0 || y >= height)
            continue;
        const double v = neighbourMeanWith(int(x), int(y), exclude, isListed);
        void *row = rows[int(y)];
        switch (pixelType) {
        case 0:
        case 1:
            static_cast<uint16_t *>(row)[x] = uint16_t(qint64(std::clamp(v, 0.0, 4294967295.0)));
            break;
        case 2:
            static_cast<uint32_t *>(row)[x] = uint32_t(qint64(std::clamp(v, 0.0, 4294967295.0)));
            break;
        case 3:
            static_cast<float *>(row)[x] = float(v);
            break;
        default:
            break;
        }
    }
}

namespace {

// The display byte of every 16-bit sample, one table per thread, taken once through qmk::allocateLarge and
// filled again for each image: null, with the shortage said, when its memory could not be had.
unsigned char *sampleTable(const QString &imageName)
{
    static thread_local std::unique_ptr<unsigned char[]> table;
    if (!table)
        qmk::allocateLarge({"display image table", 65536, 1, imageName, 65536}, [] {
            table.reset(new unsigned char[65536]);
            return true;
        });
    return table.get();
}

} // namespace

// Builds the display image with pixelOf(t) giving the display byte of a normalised value t.
template <typename PixelOf> void TiffData::buildImage(const PixelOf &pixelOf)
{
    dropImage();
    if (width <= 0 || height <= 0)
        return;
    imageBytes = newImageBuffer(format, width, height, "display image", fileName);
    if (!imageBytes)
        return;
    const qint64 stride = rowBytes(format, width);
    const double range = max - min;
    const auto normalised = [&](double v) { return (v - min) / range; };

    if (pixelType == 0 || pixelType == 1) {
        // 16-bit samples: colour each possible value once, then every pixel is one table look-up.
        unsigned char *table = sampleTable(fileName);
        if (!table) {
            dropImage();
            return;
        }
        for (int s = 0; s < 65536; ++s)
            table[s] = pixelOf(normalised(s));
        // Columns j0..j1-1 show stored pixels; the strip the shift uncovers reads 0.
        const qint64 j0 = std::clamp<qint64>(xShift, 0, width);
        const qint64 j1 = std::clamp<qint64>(qint64(width) + xShift, 0, width);
        for (int i = 0; i < rows.size(); ++i) {
            unsigned char *out = imageBytes + i * stride;
            std::fill(out, out + width, table[0]);
            const qint64 r = qint64(i) - yShift;
            if (r < 0 || r >= height)
                continue;
            const auto *row = static_cast<const uint16_t *>(rows[int(r)]);
            for (qint64 j = j0; j < j1; ++j)
                out[j] = table[row[j - xShift]];
        }
    } else {
        for (int i = 0; i < rows.size(); ++i) {
            unsigned char *out = imageBytes + i * stride;
            for (int j = 0; j < width; ++j)
                out[j] = pixelOf(normalised(pixelAt(j, i)));
        }
    }
    image = newQImage(format, imageBytes, width, height);
}

void TiffData::makeImage(const ColorCuts &cuts)
{
    // The record's own display format decides the pixel size, whatever bar the cuts came from.
    ColorCuts c = cuts;
    c.format = format;
    buildImage([&c](double t) {
        unsigned char px[3] = {0, 0, 0};
        c.valueToPixel(t, px);
        return px[0];
    });
}

#include "analysis/analyzed2dres.h"

#include "analysis/workteam.h"

#include "core/checkedfile.h"
#include "core/cores.h"
#include "core/diagnostics.h"
#include "core/globals.h"
#include "core/imagebuffers.h"
#include "core/memory.h"
#include "core/textwriter.h"
#include "display/colorbar.h"

#include <QDebug>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The text of rows of a map file, in a buffer that grows and is reused from round to round; one to a
// cache line, as each is written by a thread of its own.
struct alignas(64) RowText {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t size = 0;

    // Where n more bytes can go.
    char *room(size_t n)
    {
        if (capacity - size < n) {
            const size_t grown = std::max(2 * capacity, size + n);
            std::unique_ptr<char[]> more(new char[grown]);
            std::copy_n(bytes.get(), size, more.get());
            bytes = std::move(more);
            capacity = grown;
        }
        return bytes.get() + size;
    }

    // Room for n bytes in all, empty.
    void reserve(size_t n)
    {
        size = 0;
        if (capacity >= n)
            return;
        bytes.reset();
        capacity = 0;
        bytes.reset(new char[n]);
        capacity = n;
    }
};

// Normalised position of v in [lo, hi]; non-finite values and an empty range give the lowest value.
double normalised(double v, double lo, double hi)
{
    const double span = hi - lo;
    if (!std::isfinite(v) || span == 0)
        return 0;
    const double t = (v - lo) / span;
    return std::isfinite(t) ? t : 0;
}

quint16 scaledTo16(double v, double lo, double hi)
{
    const double span = hi - lo;
    if (!std::isfinite(v) || span == 0)
        return 0;
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    const double s = (v - lo) / span * 65535;
    if (!(s > 0))
        return 0;
    return s >= 65535 ? 65535 : quint16(s);
}

// The program's bin walk over c (restart, visit, next), logging label and the row at each row start.
template <class Visit> void walkBins(AnalyzeCond &c, const char *label, Visit visit)
{
    c.restart();
    do {
        if (label && c.newRow)
            qCDebug(lcQmk) << label << c.cy;
        visit(c);
    } while (c.next());
}

// The cursor with its area clipped to the image, its bin half sizes by magnitude and positive steps; its
// position is kept. A cursor filled field by field (from a map file's header, say) could otherwise make
// every walk of the map run far beyond the image.
AnalyzeCond clippedToImage(const AnalyzeCond &c)
{
    AnalyzeCond k(c.width, c.height, c.halfWidth, c.halfHeight, c.x0, c.y0, double(c.x1) - c.x0,
                  double(c.y1) - c.y0, c.dx, c.dy);
    k.cx = c.cx;
    k.cy = c.cy;
    k.newRow = c.newRow;
    return k;
}

} // namespace

Analyzed2DRes::Analyzed2DRes(const QString &name) : OverlayMap(nullptr), name(name) {}

Analyzed2DRes::~Analyzed2DRes()
{
    freeBuffers();
}

void Analyzed2DRes::freeBuffers()
{
    image.reset();
    imageBuffer.reset();
    data.reset();
    proc.reset();
    version++;
    m_valueBins = 0;
    m_noValueBins = 0;
    dropProcessed();
    scan = Scan::None;
    pictureRefused = false;
}

void Analyzed2DRes::dropProcessed()
{
    m_processed = false;
    showProc = false;
}

void Analyzed2DRes::markChanged()
{
    version++;
    pictureRefused = false;
}

Analyzed2DRes::Holding Analyzed2DRes::holding() const
{
    switch (scan) {
    case Scan::Running:
        return Holding::ScanRunning;
    case Scan::Stopped:
        return Holding::ScanStopped;
    case Scan::Refused:
        return Holding::ScanRefused;
    case Scan::None:
        break;
    }
    if (!data)
        return Holding::Nothing;
    return m_valueBins > 0 ? Holding::Results : Holding::NoValue;
}

bool Analyzed2DRes::inImage(int x, int y) const
{
    return x >= 0 && x < cond.width && y >= 0 && y < cond.height;
}

double Analyzed2DRes::valueAt(const double *buffer, int x, int y) const
{
    if (!buffer || !inImage(x, y))
        return 0;
    return buffer[std::int64_t(y) * cond.width + x];
}

bool Analyzed2DRes::scannedX(std::int64_t x) const
{
    return x >= std::int64_t(cond.x0) + cond.halfWidth && x < cond.x1 && x >= 0 && x < cond.width;
}

bool Analyzed2DRes::scannedY(std::int64_t y) const
{
    return y >= std::int64_t(cond.y0) + cond.halfHeight && y < cond.y1 && y >= 0 && y < cond.height;
}

void Analyzed2DRes::clear()
{
    setCond(AnalyzeCond());
}

bool Analyzed2DRes::setCond(const AnalyzeCond &c)
{
    freeBuffers();
    cond = clippedToImage(c);
    procMin = 0;
    procMax = 1.0;
    min = 1e300;
    max = -1e300;
    const std::int64_t size = std::int64_t(c.width) * c.height;
    if (c.width <= 0 || c.height <= 0)
        return true;
    if (size > kMaxPixels) {
        qCWarning(lcQmk) << "Result map too large:" << name << c.width << "x" << c.height;
        cond = AnalyzeCond();
        return false;
    }
    if (!allocateValues(size_t(size), true, true)) {
        cond = AnalyzeCond();
        return false;
    }
    return true;
}

void Analyzed2DRes::markAll(const QVector<Analyzed2DRes *> &maps, Scan s)
{
    for (Analyzed2DRes *m : maps)
        if (m)
            m->markScan(s);
}

bool Analyzed2DRes::setUpAll(const QVector<Analyzed2DRes *> &maps, const AnalyzeCond &c)
{
    for (Analyzed2DRes *m : maps) {
        if (m && !m->setCond(c)) {
            for (Analyzed2DRes *n : maps)
                if (n)
                    n->clear();
            markAll(maps, Scan::Refused);
            return false;
        }
    }
    markAll(maps, Scan::Running);
    return true;
}

bool Analyzed2DRes::allocateValues(size_t size, bool withData, bool withProc)
{
    const auto bytes = std::int64_t(size * sizeof(double) * (int(withData) + int(withProc)));
    const bool got = qmk::allocateLarge({"map", cond.width, cond.height, name, bytes}, [&] {
        if (withData)
            data = zeroedArray<double>(size);
        if (withProc)
            proc = zeroedArray<double>(size);
        return (data || !withData) && (proc || !withProc);
    });
    if (!got)
        freeBuffers();
    return got;
}

void Analyzed2DRes::setData(int ix, int iy, int xw, int yw, double t)
{
    // Non-finite results are kept as values but never become the range.
    if (std::isfinite(t)) {
        if (t > max) {
            max = t;
            maxPosX = ix;
            maxPosY = iy;
        }
        if (t < min) {
            min = t;
            minPosX = ix;
            minPosY = iy;
        }
    }
    if (writeBin(ix, iy, xw, yw, t))
        m_valueBins++;
}

void Analyzed2DRes::setNoValue(int ix, int iy, int xw, int yw)
{
    if (writeBin(ix, iy, xw, yw, std::numeric_limits<double>::quiet_NaN()))
        m_noValueBins++;
}

bool Analyzed2DRes::writeBin(int ix, int iy, int xw, int yw, double t)
{
    if (!data)
        return false;
    AnalyzeCond bin = cond;
    bin.cx = ix;
    bin.cy = iy;
    bin.halfWidth = xw;
    bin.halfHeight = yw;
    bin.fillBand(data.get(), t);
    version++;
    // The processed copy is of values gone.
    if (m_processed)
        dropProcessed();
    return true;
}

void Analyzed2DRes::sourceRange(double &lo, double &hi) const
{
    lo = showProc ? procMin : min;
    hi = showProc ? procMax : max;
}

void Analyzed2DRes::displayRange(double &lo, double &hi) const
{
    tiffRange(fixedScale, fixMin, fixMax, lo, hi);
}

void Analyzed2DRes::tiffRange(bool fixedScale, double scaleMin, double scaleMax, double &lo, double &hi) const
{
    if (fixedScale) {
        lo = scaleMin;
        hi = scaleMax;
    } else {
        sourceRange(lo, hi);
    }
}

void Analyzed2DRes::genImg()
{
    genImg(MainColorBar ? MainColorBar->snapshot() : ColorCuts());
}

void Analyzed2DRes::genImgs(QVector<Analyzed2DRes *> maps, int threads)
{
    // Two threads must never draw one map.
    std::sort(maps.begin(), maps.end());
    maps.erase(std::unique(maps.begin(), maps.end()), maps.end());
    maps.removeAll(nullptr);
    const ColorCuts cuts = MainColorBar ? MainColorBar->snapshot() : ColorCuts();
    WorkTeam::shared().forEachChunk(threads, maps.size(), 1, [&maps, &cuts](int, int m0, int m1) {
        for (int m = m0; m < m1; ++m)
            maps[m]->genImg(cuts);
    });
}

void Analyzed2DRes::genImg(const ColorCuts &cuts)
{
    ImageKey key;
    key.version = version;
    key.proc = showProc;
    displayRange(key.lo, key.hi);
    key.cuts = cuts;
    // Pixels are written in the map's own format, whatever the bar's, so rows never overflow.
    key.cuts.format = imageFormat;
    if (key == imageKey && (image || pictureRefused || cond.width <= 0 || cond.height <= 0))
        return;

    image.reset();
    imageBuffer.reset();
    const double *src = showProc ? proc.get() : data.get();
    const int w = cond.width;
    const int h = cond.height;
    // A scan redraws its maps again and again, the colour bar's drag at every move: one line is enough.
    if (!pictureRefused) {
        imageBuffer.reset(newImageBuffer(imageFormat, w, h, "map picture", name));
        pictureRefused = !imageBuffer && w > 0 && h > 0;
    }
    if (imageBuffer && src) {
        const int stride = rowBytes(imageFormat, w);
        const double lo = key.lo;
        const double hi = key.hi;
        for (int y = 0; y < h; y++) {
            unsigned char *out = imageBuffer.get() + std::int64_t(y) * stride;
            const double *row = src + std::int64_t(y) * w;
            for (int x = 0; x < w; x++)
                out = key.cuts.valueToPixel(normalised(row[x], lo, hi), out);
        }
    }
    if (imageBuffer)
        image.reset(newQImage(imageFormat, imageBuffer.get(), w, h));
    imageKey = key;
}

quint16 *Analyzed2DRes::tiffDataForSave(bool fixedScale, double scaleMin, double scaleMax,
                                        bool asAnalyzed) const
{
    const double *src = showProc ? proc.get() : data.get();
    double lo = 0, hi = 0;
    tiffRange(fixedScale, scaleMin, scaleMax, lo, hi);
    if (!src)
        return nullptr;
    const std::int64_t size = std::int64_t(cond.width) * cond.height;
    quint16 *out = nullptr;
    if (!qmk::allocateLarge({"map save", cond.width, cond.height, name, size * 2}, [&] {
            // Saved as analysed, only the bins are written.
            out = asAnalyzed ? new quint16[size_t(size)]() : new quint16[size_t(size)];
            return true;
        }))
        return nullptr;
    if (!asAnalyzed) {
        // Every pixel on its own: the image is shared among the team in blocks, each written whole.
        constexpr int kBlock = 1 << 16;
        WorkTeam::shared().forEachChunk(
            qmk::availableCores(), int((size + kBlock - 1) / kBlock), 1, [&](int, int b0, int b1) {
                const std::int64_t end = std::min(size, std::int64_t(b1) * kBlock);
                for (std::int64_t i = std::int64_t(b0) * kBlock; i < end; i++)
                    out[i] = scaledTo16(src[i], lo, hi);
            });
        return out;
    }
    AnalyzeCond c = cond;
    std::int64_t n = 0;
    walkBins(c, nullptr, [&](const AnalyzeCond &b) {
        if (n < size)
            out[n++] = scaledTo16(valueAt(src, b.cx, b.cy), lo, hi);
    });
    return out;
}

void Analyzed2DRes::updateProcRange(double v)
{
    if (!std::isfinite(v))
        return;
    procMin = std::min(procMin, v);
    procMax = std::max(procMax, v);
}

template <class Accept>
bool Analyzed2DRes::neighbourMean(int x, int y, const int (*offsets)[2], int count, Accept accept,
                                  double &mean) const
{
    const int dx = std::max(cond.dx, 1);
    const int dy = std::max(cond.dy, 1);
    double sum = 0;
    int n = 0;
    for (int k = 0; k < count; k++) {
        const std::int64_t nx = std::int64_t(x) + std::int64_t(offsets[k][0]) * dx;
        const std::int64_t ny = std::int64_t(y) + std::int64_t(offsets[k][1]) * dy;
        if (!scannedX(nx) || !scannedY(ny))
            continue;
        const double v = data[ny * cond.width + nx];
        if (accept(v)) {
            sum += v;
            n++;
        }
    }
    if (n > 0)
        mean = sum / n;
    return n > 0;
}

bool Analyzed2DRes::deglitch()
{
    if (!data || !proc)
        return false;
    static const int pairX[][2] = {{-1, 0}, {1, 0}};
    static const int pairY[][2] = {{0, -1}, {0, 1}};
    static const int cross[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    const auto any = [](double) { return true; };
    AnalyzeCond c = cond;

    // First walk: the glitch measure of each bin against its scanned neighbours; a pair of neighbours
    // counts only when both were scanned.
    QVector<double> measure;
    const std::int64_t bins = std::int64_t(c.binsPerRow()) * c.binRows();
    if (!qmk::allocateLarge({"deglitch", cond.width, cond.height, name, bins * std::int64_t(sizeof(double))},
                            [&] {
                                measure.reserve(int(bins));
                                return true;
                            }))
        return false;
    double sum = 0;
    int count = 0;
    walkBins(c, "deglitch", [&](const AnalyzeCond &c) {
        double e = 0;
        if (inImage(c.cx, c.cy)) {
            const double centre = valueAt(data.get(), c.cx, c.cy);
            const std::int64_t dx = std::max(c.dx, 1), dy = std::max(c.dy, 1);
            double mx = 0, my = 0;
            const bool hasX =
                scannedX(c.cx - dx) && scannedX(c.cx + dx) && neighbourMean(c.cx, c.cy, pairX, 2, any, mx);
            const bool hasY =
                scannedY(c.cy - dy) && scannedY(c.cy + dy) && neighbourMean(c.cx, c.cy, pairY, 2, any, my);
            const double ex = std::abs(2 * centre - 2 * mx);
            const double ey = std::abs(2 * centre - 2 * my);
            e = hasX && hasY ? (ex + ey) / 2 : (hasX ? ex : (hasY ? ey : 0));
            if (std::isfinite(e)) {
                sum += e;
                count++;
            }
        }
        measure.append(e);
    });

    procMin = 1e300;
    procMax = -1e300;
    const double threshold = count > 0 ? sum / count * deglitchFactor : 0;
    const double r = deglitchRange;
    const double lo = min + r * (max - min);
    const double hi = max - r * (max - min);

    // Second walk: a glitching bin outside [lo, hi] takes the mean of its scanned neighbours.
    int bin = 0;
    walkBins(c, "deglitch 2", [&](const AnalyzeCond &c) {
        const double e = measure.value(bin++);
        if (!inImage(c.cx, c.cy))
            return;
        double value = valueAt(data.get(), c.cx, c.cy);
        if (e > threshold && (value < lo || value > hi))
            neighbourMean(c.cx, c.cy, cross, 4, any, value);
        updateProcRange(value);
        c.fillBand(proc.get(), value);
    });
    m_processed = true;
    version++;
    if (showProc)
        genImg();
    return true;
}

void Analyzed2DRes::deglitch2(double limit)
{
    if (!data || !proc)
        return;
    static const int ring[][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    AnalyzeCond c = cond;

    double sum = 0;
    int count = 0;
    walkBins(c, "deglitch2", [&](const AnalyzeCond &c) {
        const double value = valueAt(data.get(), c.cx, c.cy);
        if (inImage(c.cx, c.cy) && std::abs(value) < limit) {
            sum += value;
            count++;
        }
    });
    const double m = count > 0 ? sum / count : 0;
    const auto nearMean = [m, limit](double v) { return std::abs(v - m) < limit; };

    procMin = 1e300;
    procMax = -1e300;
    walkBins(c, "deglitch 2", [&](const AnalyzeCond &c) {
        if (!inImage(c.cx, c.cy))
            return;
        double value = valueAt(data.get(), c.cx, c.cy);
        if (std::abs(value - m) > limit && !neighbourMean(c.cx, c.cy, ring, 8, nearMean, value))
            value = 0;
        updateProcRange(value);
        c.fillBand(proc.get(), value);
    });
    m_processed = true;
    version++;
    if (showProc)
        genImg();
}

void Analyzed2DRes::setDeglitchConds(double f, double r)
{
    deglitchFactor = f;
    deglitchRange = r;
}

bool Analyzed2DRes::selectProcImg(bool f)
{
    // Without processed values the map keeps showing its values: a copy of zeros is no picture of them.
    if (f && !m_processed)
        return false;
    showProc = f;
    genImg();
    return true;
}

void Analyzed2DRes::copyProc2Data()
{
    if (!data || !proc)
        return;
    std::memcpy(data.get(), proc.get(), size_t(std::int64_t(cond.width) * cond.height) * sizeof(double));
    min = procMin;
    max = procMax;
    version++;
}

void Analyzed2DRes::setFixedScale(bool f)
{
    fixedScale = f;
    genImg();
}

void Analyzed2DRes::setScale(double min, double max)
{
    fixMin = min;
    fixMax = max;
    genImg();
}

void Analyzed2DRes::copyFrom(const Analyzed2DRes *src)
{
    if (!src || src == this)
        return;
    number = src->number;
    name = src->name;
    cond = src->cond;
    imageFormat = src->imageFormat;
    min = src->min;
    max = src->max;
    fixMin = src->fixMin;
    fixMax = src->fixMax;
    fixedScale = src->fixedScale;
    procMin = src->procMin;
    procMax = src->procMax;
    deglitchFactor = src->deglitchFactor;
    deglitchRange = src->deglitchRange;
    freeBuffers();
    imageKey = ImageKey();
    if (!src->data)
        return;
    const size_t size = size_t(std::max<std::int64_t>(std::int64_t(cond.width) * cond.height, 0));
    // A copy that cannot get its memory is no map, as one of that size that could not be set up.
    if (!allocateValues(size, true, bool(src->proc))) {
        cond = AnalyzeCond();
        return;
    }
    std::memcpy(data.get(), src->data.get(), size * sizeof(double));
    if (src->proc)
        std::memcpy(proc.get(), src->proc.get(), size * sizeof(double));
    m_valueBins = src->m_valueBins;
    m_noValueBins = src->m_noValueBins;
    m_processed = src->m_processed && proc;
    showProc = src->showProc && m_processed;
    // A copy taken while its scan runs is never finished by it.
    scan = src->scan == Scan::Running ? Scan::Stopped : src->scan;
    if (src->imageBuffer) {
        imageBuffer.reset(newImageBuffer(imageFormat, cond.width, cond.height, "map picture", name));
        pictureRefused = !imageBuffer;
        if (imageBuffer) {
            std::memcpy(imageBuffer.get(), src->imageBuffer.get(),
                        size_t(rowBytes(imageFormat, cond.width)) * size_t(cond.height));
            image.reset(newQImage(imageFormat, imageBuffer.get(), cond.width, cond.height));
        }
    }
    // The copied image matches the source's; a later genImg rebuilds it for the copy's own range.
    imageKey = src->imageKey;
    imageKey.version = version;
}

void Analyzed2DRes::takeValues(Analyzed2DRes &from)
{
    if (&from == this)
        return;
    freeBuffers();
    imageKey = ImageKey();
    cond = from.cond;
    data = std::move(from.data);
    proc = std::move(from.proc);
    min = from.min;
    max = from.max;
    minPosX = from.minPosX;
    minPosY = from.minPosY;
    maxPosX = from.maxPosX;
    maxPosY = from.maxPosY;
    procMin = from.procMin;
    procMax = from.procMax;
    m_valueBins = from.m_valueBins;
    m_noValueBins = from.m_noValueBins;
    m_processed = from.m_processed;
    showProc = from.showProc && m_processed;
    scan = from.scan;
    from.clear();
}

bool Analyzed2DRes::saveAsText(const QFileInfo &file, bool commaSeparated, bool asList) const
{
    if (!data) {
        qCWarning(lcQmk) << "No data in map" << name;
        return false;
    }
    CheckedFile f(file.filePath());
    if (!f.open("Can't open", QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // Millions of values: rows of the walk are formatted on the team, each into a buffer of its own, and
    // written in their order, a round of rows at a time. A value that is no finite number is written as
    // it is ("nan", "inf", "-inf"): a saved number is one the analysis produced.
    const char sep = commaSeparated ? ',' : ' ';
    // The most one bin adds to a row.
    const size_t binBytes = asList ? 3 * TextWriter::kMaxNumber + 4 : TextWriter::kMaxNumber + 1;
    // The row's end is kept in a local: threads that wrote to their buffers' records in one cache line
    // would wait for each other at every number.
    const auto formatRow = [&](AnalyzeCond c, RowText &text) {
        char *at = text.room(binBytes);
        char *end = text.bytes.get() + text.capacity;
        do {
            if (size_t(end - at) < binBytes) {
                text.size = size_t(at - text.bytes.get());
                at = text.room(binBytes);
                end = text.bytes.get() + text.capacity;
            }
            if (asList) {
                at = std::to_chars(at, at + TextWriter::kMaxNumber, c.cx).ptr;
                *at++ = sep;
                at = std::to_chars(at, at + TextWriter::kMaxNumber, c.cy).ptr;
                *at++ = sep;
                at = TextWriter::formatNumber(at, valueAt(data.get(), c.cx, c.cy));
                *at++ = '\n';
            } else {
                *at++ = c.newRow ? '\n' : sep;
                at = TextWriter::formatNumber(at, valueAt(data.get(), c.cx, c.cy));
            }
        } while (c.next() && !c.newRow);
        text.size = size_t(at - text.bytes.get());
    };
    // The cursor at the start of row r of the walk, made when it is needed: a list of them would take
    // more memory than the map itself for a map of one column.
    AnalyzeCond first = cond;
    first.restart();
    const size_t rowCount = size_t(cond.binRows());
    const auto rowStart = [&first](size_t r) {
        AnalyzeCond c = first;
        c.cy = int(std::min<std::int64_t>(first.cy + std::int64_t(r) * std::max(first.dy, 1),
                                          std::numeric_limits<int>::max()));
        return c;
    };
    // Rounds of about 4 MB of text, each formatted while the caller writes the round before. A round's
    // rows go in runs, each run into one buffer: a few large writes a round.
    const int threads = qmk::availableCores();
    const size_t rowBytes = size_t(std::max(cond.binsPerRow(), 1)) * (asList ? 24 : 12);
    const size_t perRound = std::max(size_t(8) * size_t(threads), (size_t(1) << 22) / rowBytes);
    const size_t runsPerRound = size_t(4) * size_t(threads);
    // Two rounds of buffers, kept from round to round: one formatted while the other is written.
    std::vector<RowText> texts[2];
    QIODevice &out = f.device();
    bool written = true;
    const auto writeRound = [&](const std::vector<RowText> &round) {
        for (const RowText &t : round) {
            if (!written)
                return;
            written = out.write(t.bytes.get(), qint64(t.size)) == qint64(t.size);
        }
    };
    size_t round = 0;
    for (size_t r0 = 0; r0 < rowCount && written; r0 += perRound, ++round) {
        const size_t n = std::min(rowCount - r0, perRound);
        const size_t runs = std::min(n, runsPerRound);
        std::vector<RowText> &now = texts[round % 2];
        std::vector<RowText> &before = texts[(round + 1) % 2];
        // Each run's buffer takes its rows whole before the team starts, so that no thread of the team has
        // to grow one: a save without the memory ends here, and the old file stays.
        const size_t rowMost = size_t(std::max(cond.binsPerRow(), 1) + 1) * binBytes;
        const auto reserve = [&] {
            now.resize(runs);
            for (size_t k = 0; k < runs; ++k)
                now[k].reserve((n * (k + 1) / runs - n * k / runs) * rowMost);
            return true;
        };
        if (!qmk::allocateLarge({"map text", cond.width, cond.height, name, std::int64_t(n * rowMost)},
                                reserve))
            return false;
        WorkTeam::shared().forEachChunk(
            threads, int(runs), 1,
            [&](int, int k0, int k1) {
                for (size_t k = size_t(k0); k < size_t(k1); ++k) {
                    now[k].size = 0;
                    for (size_t i = n * k / runs; i < n * (k + 1) / runs; ++i)
                        formatRow(rowStart(r0 + i), now[k]);
                }
            },
            WorkTeam::Precedence::Normal, [&] { writeRound(before); });
    }
    writeRound(texts[round % 2 == 0 ? 1 : 0]);
    if (!asList && written)
        out.write("\n", 1);
    // A write the device refused fails the commit too, which names the file and the reason.
    return f.commit() && written;
}

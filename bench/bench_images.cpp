// Reading detector images and the per-bin pixel sums taken from them.
#include "images/tiffdata.h"
#include "images/tiffwriter.h"

#include "core/colorcuts.h"
#include "core/palettes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <vector>

namespace {

constexpr int kSide = 2048;

// One 2048 x 2048 16-bit TIFF, written once per run; the reads then come from the page cache.
const QString &stackFile()
{
    static QTemporaryDir dir;
    static const QString name = [] {
        const QString n = dir.filePath("frame.tif");
        std::vector<uint16_t> data(size_t(kSide) * kSide);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint16_t((i * 2654435761u) >> 16);
        TiffWriter().write16(n, kSide, kSide, data.data());
        return n;
    }();
    return name;
}

// Every scanline of the stack file read by a bare libtiff loop into buffer.
void readScanlines(const QByteArray &name, std::vector<uint16_t> &buffer)
{
    TIFF *tif = TIFFOpen(name.constData(), "r");
    uint32_t h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    for (uint32_t r = 0; r < h; ++r)
        TIFFReadScanline(tif, buffer.data() + size_t(r) * kSide, r, 0);
    TIFFClose(tif);
    benchmark::DoNotOptimize(buffer.data());
}

// The same scanlines read by a bare libtiff loop into one buffer: the floor for TiffData::load.
void BM_BareLibtiffScanlines(benchmark::State &state)
{
    const QByteArray name = QFile::encodeName(stackFile());
    std::vector<uint16_t> buffer(size_t(kSide) * kSide);
    for (auto _ : state)
        readScanlines(name, buffer);
    state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 2);
}
BENCHMARK(BM_BareLibtiffScanlines)->Unit(benchmark::kMillisecond);

// The same with a new buffer per image, as a loader needs: its page faults are part of the floor.
void BM_BareLibtiffFreshBuffer(benchmark::State &state)
{
    const QByteArray name = QFile::encodeName(stackFile());
    for (auto _ : state) {
        std::vector<uint16_t> buffer(size_t(kSide) * kSide);
        readScanlines(name, buffer);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 2);
}
BENCHMARK(BM_BareLibtiffFreshBuffer)->Unit(benchmark::kMillisecond);

void BM_TiffDataLoad(benchmark::State &state)
{
    const QString name = stackFile();
    for (auto _ : state) {
        TiffData d;
        benchmark::DoNotOptimize(d.load(name, nullptr));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 2);
}
BENCHMARK(BM_TiffDataLoad)->Unit(benchmark::kMillisecond);

void BM_MakeImage(benchmark::State &state)
{
    initColorTables();
    TiffData d;
    d.load(stackFile(), nullptr);
    for (auto _ : state) {
        d.makeImage(ColorCuts());
        benchmark::DoNotOptimize(d.imageBytes);
    }
}
BENCHMARK(BM_MakeImage)->Unit(benchmark::kMillisecond);

// One bin of a 2-D scan: the box sum around a point, for bins of several half sizes.
void BM_SumAround(benchmark::State &state)
{
    TiffData d;
    d.load(stackFile(), nullptr);
    const int half = int(state.range(0));
    int x = 100;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.sumAround(x, 1000, half, half));
        x = x < kSide - 100 ? x + 7 : 100;
    }
    state.SetItemsProcessed(state.iterations() * (2 * half + 1) * (2 * half + 1));
}
BENCHMARK(BM_SumAround)->Arg(0)->Arg(2)->Arg(10)->Arg(50);

// A bin's I0 value interpolated in energy over a stack of 200 images (only two are summed).
void BM_InterpolatedSumAround(benchmark::State &state)
{
    // Small images keep the memory low while the search still spans 200 energies.
    static QVector<TiffData *> stack;
    if (stack.isEmpty()) {
        QTemporaryDir dir;
        std::vector<uint16_t> data(64 * 64, 5);
        const QString n = dir.filePath("small.tif");
        TiffWriter().write16(n, 64, 64, data.data());
        for (int k = 0; k < 200; ++k) {
            auto *d = new TiffData;
            d->load(n, nullptr);
            d->energy = 8900 + k;
            stack.append(d);
        }
    }
    double e = 8900.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(interpolatedSumAround(stack, e, 32, 32, 5, 5));
        e = e < 9098 ? e + 0.7 : 8900.5;
    }
}
BENCHMARK(BM_InterpolatedSumAround);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

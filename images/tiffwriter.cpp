#include "images/tiffwriter.h"

#include "core/checkedfile.h"
#include "core/diagnostics.h"
#include "core/memory.h"
#include "images/tiffdata.h"
#include "images/tifffilescope.h"

#include <QDebug>
#include <QFile>

#include <tiffio.h>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace {

bool sizeWritable(int width, int height, const QString &fileName)
{
    if (width < 0 || height < 0 || qint64(width) * height > TiffData::kMaxPixels) {
        qCWarning(lcQmk) << "Image size out of range" << width << height << fileName;
        return false;
    }
    return true;
}

// Where libtiff writes: the save target's file, or, for a device written in place, which can neither seek
// nor be read back, the whole TIFF in memory, handed to the device in one pass at the end. Every write to
// the target is checked by the target, which keeps the reason of a failure.
struct TiffOutput {
    explicit TiffOutput(SaveTarget &t) : target(t) {}
    SaveTarget &target;
    bool inMemory = false;
    std::vector<char> bytes;
    size_t at = 0;
};

TiffOutput &output(thandle_t h)
{
    return *static_cast<TiffOutput *>(h);
}

tmsize_t readProc(thandle_t h, void *buf, tmsize_t size)
{
    TiffOutput &o = output(h);
    if (!o.inMemory)
        return ::read(o.target.fd(), buf, size_t(size));
    const size_t n = o.at < o.bytes.size() ? std::min(size_t(size), o.bytes.size() - o.at) : 0;
    std::copy_n(o.bytes.data() + o.at, n, static_cast<char *>(buf));
    o.at += n;
    return tmsize_t(n);
}

tmsize_t writeProc(thandle_t h, void *buf, tmsize_t size)
{
    TiffOutput &o = output(h);
    if (!o.inMemory)
        return o.target.writeAll(static_cast<const char *>(buf), size) ? size : -1;
    // The room was taken in advance: growing past it would need memory nobody judged.
    if (size_t(size) > o.bytes.capacity() - std::min(o.at, o.bytes.capacity())) {
        o.target.fail(QStringLiteral("the image does not fit the memory taken for it"));
        return -1;
    }
    if (o.at + size_t(size) > o.bytes.size())
        o.bytes.resize(o.at + size_t(size));
    std::copy_n(static_cast<const char *>(buf), size_t(size), o.bytes.data() + o.at);
    o.at += size_t(size);
    return size;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    TiffOutput &o = output(h);
    if (!o.inMemory) {
        const off_t at = ::lseek(o.target.fd(), off_t(offset), whence);
        return at < 0 ? toff_t(-1) : toff_t(at);
    }
    const qint64 base = whence == SEEK_CUR ? qint64(o.at) : whence == SEEK_END ? qint64(o.bytes.size()) : 0;
    const qint64 at = base + qint64(offset);
    if (at < 0)
        return toff_t(-1);
    o.at = size_t(at);
    return toff_t(at);
}

int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t h)
{
    TiffOutput &o = output(h);
    if (o.inMemory)
        return toff_t(o.bytes.size());
    const qint64 size = o.target.size();
    return size < 0 ? 0 : toff_t(size);
}

int mapProc(thandle_t, void **, toff_t *)
{
    return 0;
}

void unmapProc(thandle_t, void *, toff_t) {}

// Uncompressed, one plane, top row first, RowsPerStrip the width as files written so far have it.
bool writeStrips(const QString &fileName, int width, int height, int samples, int bits, int photometric,
                 const void *data)
{
    if (!fileNameGiven(fileName) || !sizeWritable(width, height, fileName) ||
        (!data && qint64(width) * height > 0))
        return false;
    const TiffFileScope scope(fileName);
    // Written beside the old file, which the new one replaces only when it is whole: a full disk leaves the
    // old file as it was, and the part file goes on every path. A character device gets the whole file at
    // the end, in place.
    SaveTarget target;
    if (!target.open(fileName)) {
        qCWarning(lcQmk) << "Can't open" << fileName << target.reason();
        return false;
    }
    TiffOutput out(target);
    if (target.inPlace()) {
        // The samples, two LONGs per strip of width rows, and the header and tags.
        const qint64 strips = width > 0 ? (qint64(height) + width - 1) / width : 0;
        const qint64 bytes = qint64(width) * height * samples * (bits / 8) + strips * 8 + 4096;
        out.inMemory = true;
        if (!qmk::allocateLarge({"image save", width, height, fileName, bytes}, [&] {
                out.bytes.reserve(size_t(bytes));
                return true;
            }))
            return false;
    }
    TIFF *tif = TIFFClientOpen(QFile::encodeName(fileName).constData(), "w", &out, readProc, writeProc,
                               seekProc, closeProc, sizeProc, mapProc, unmapProc);
    const auto fail = [&] {
        if (tif)
            TIFFClose(tif);
        qCWarning(lcQmk) << "Can't write" << fileName
                         << (target.failed() ? target.reason()
                                             : QStringLiteral("the library refused the image"));
        return false;
    };
    if (!tif)
        return fail();

    if (!TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width)) ||
        !TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height)) ||
        !TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) ||
        !TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) ||
        !TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(width)) ||
        !TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) ||
        !TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) ||
        !TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) ||
        !TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT))
        return fail();

    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0)
        return fail();
    const auto *pos = static_cast<const unsigned char *>(data);
    uint32_t strip = 0;
    for (qint64 written = 0; written < height; written += rowsPerStrip, ++strip) {
        const uint32_t rows = uint32_t(std::min<qint64>(rowsPerStrip, height - written));
        const tmsize_t bytes = TIFFVStripSize(tif, rows);
        if (bytes <= 0 || TIFFWriteEncodedStrip(tif, strip, const_cast<unsigned char *>(pos), bytes) < 0)
            return fail();
        pos += bytes;
    }
    // The directory is written on flush; a failure there is a failed file too.
    if (!TIFFFlush(tif))
        return fail();
    TIFFClose(tif);
    tif = nullptr;
    if (out.inMemory)
        target.writeAll(out.bytes.data(), qint64(out.bytes.size()));
    return target.install() || fail();
}

} // namespace

bool TiffWriter::write16(const QString &fileName, int width, int height, const uint16_t *data)
{
    return writeStrips(fileName, width, height, 1, 16, PHOTOMETRIC_MINISBLACK, data);
}

bool TiffWriter::writeImage(const QString &fileName, const QImage &image)
{
    if (image.isNull())
        return false;
    // Packed rows: a QImage pads each line to four bytes.
    const qint64 rowBytes = qint64(image.width()) * 3;
    // A conversion without its memory gives a null image.
    QImage rgb;
    std::vector<uint8_t> packed;
    if (!qmk::allocateLarge(
            {"picture save", image.width(), image.height(), fileName, 2 * rowBytes * image.height()}, [&] {
                rgb = image.convertToFormat(QImage::Format_RGB888);
                packed.resize(size_t(rowBytes) * size_t(image.height()));
                return !rgb.isNull();
            }))
        return false;
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), rowBytes, packed.begin() + y * rowBytes);
    return writeStrips(fileName, rgb.width(), rgb.height(), 3, 8, PHOTOMETRIC_RGB, packed.data());
}

bool TiffWriter::writeConstant(const QString &fileName, int width, int height, uint16_t value)
{
    if (!sizeWritable(width, height, fileName))
        return false;
    std::vector<uint16_t> data;
    if (!qmk::allocateLarge({"image save", width, height, fileName, qint64(width) * height * 2}, [&] {
            data.assign(size_t(width) * size_t(height), value);
            return true;
        }))
        return false;
    return write16(fileName, width, height, data.data());
}

bool TiffWriter::writeFlat(const QString &fileName, int width, int height)
{
    return writeConstant(fileName, width, height, 1);
}

bool TiffWriter::writeDark(const QString &fileName, int width, int height)
{
    return writeConstant(fileName, width, height, 0);
}

#include "images/tiffwriter.h"

#include "images/tiffdata.h"

#include <QDebug>
#include <QFile>

#include <tiffio.h>

#include <algorithm>
#include <vector>

namespace {

bool sizeWritable(int width, int height, const QString &fileName)
{
    if (width < 0 || height < 0 || qint64(width) * height > TiffData::kMaxPixels) {
        qDebug() << "Image size out of range" << width << height << fileName;
        return false;
    }
    return true;
}

} // namespace

bool TiffWriter::write16(const QString &fileName, int width, int height, const uint16_t *data)
{
    if (!sizeWritable(width, height, fileName) || (!data && qint64(width) * height > 0))
        return false;
    TIFF *tif = TIFFOpen(QFile::encodeName(fileName).constData(), "w");
    if (!tif)
        return false;
    const auto fail = [&] {
        TIFFClose(tif);
        QFile::remove(fileName);
        return false;
    };

    // RowsPerStrip is the width, as files written so far have it.
    if (!TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width)) ||
        !TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height)) ||
        !TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) ||
        !TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) ||
        !TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(width)) ||
        !TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) || !TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) ||
        !TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) ||
        !TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT))
        return fail();

    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0)
        return fail();
    const auto *pos = reinterpret_cast<const unsigned char *>(data);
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
    return true;
}

bool TiffWriter::writeConstant(const QString &fileName, int width, int height, uint16_t value)
{
    if (!sizeWritable(width, height, fileName))
        return false;
    const std::vector<uint16_t> data(size_t(width) * size_t(height), value);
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

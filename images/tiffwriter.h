#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

// Writes uncompressed TIFF files: 16-bit greyscale (result maps, flat and dark frames) and 8-bit RGB
// (pictures such as colour bars, which the toolkit cannot write as TIFF without an extra plugin).
class TiffWriter {
public:
    TiffWriter() = default;
    ~TiffWriter() = default;

    // data: width x height samples, top row first. False when the file cannot be written; a failed
    // file is removed. A character device (such as /dev/null) is written in place, the file made in
    // memory first, as the device can neither seek nor be read back.
    bool write16(const QString &fileName, int width, int height, const uint16_t *data);
    // The picture as 8-bit RGB; false for a null image or as write16 gives it.
    bool writeImage(const QString &fileName, const QImage &image);
    // An image of one value in every pixel; false as write16 gives it.
    bool writeConstant(const QString &fileName, int width, int height, uint16_t value);
    bool writeFlat(const QString &fileName, int width, int height);
    bool writeDark(const QString &fileName, int width, int height);
};

#pragma once

#include <QString>

#include <cstdint>

// Writes 16-bit, single-sample, uncompressed greyscale TIFF files (result maps, flat and dark frames).
class TiffWriter {
public:
    TiffWriter() = default;
    ~TiffWriter() = default;

    // data: width x height samples, top row first. False when the file cannot be written; a failed
    // file is removed.
    bool write16(const QString &fileName, int width, int height, const uint16_t *data);
    // An image of one value in every pixel; false as write16 gives it.
    bool writeConstant(const QString &fileName, int width, int height, uint16_t value);
    bool writeFlat(const QString &fileName, int width, int height);
    bool writeDark(const QString &fileName, int width, int height);
};

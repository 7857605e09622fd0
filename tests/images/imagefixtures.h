#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Image files built in code: hand-made TIFF bytes (so layouts, byte orders, EXIF data and lying
// headers are all under the test's control), IMG files and VKDN text images.
namespace fixtures {

inline bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file whose name is the given bytes as the system holds them (Latin-1 ones, say, that are no UTF-8).
inline bool writeFileNamedInBytes(const QByteArray &name, const QByteArray &bytes)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Samples 0, 1, 2, ... row by row, scaled, so every pixel is distinct and the position shows in it.
inline QVector<uint16_t> ramp(int w, int h, int scale = 1)
{
    QVector<uint16_t> v(w * h);
    for (int i = 0; i < v.size(); ++i)
        v[i] = uint16_t(i * scale);
    return v;
}

struct Tiff {
    bool bigEndian = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 16;
    uint16_t samplesPerPixel = 1;
    uint16_t sampleFormat = 0; // 0: tag not written
    uint16_t compression = 1;
    uint16_t photometric = 1; // min-is-black
    QByteArray pixels;        // raw strip bytes in the file's byte order
    uint32_t exposureNum = 0; // EXIF ExposureTime numerator/denominator; no EXIF directory when both 0
    uint32_t exposureDen = 0;
    bool exifBeyondFile = false; // the EXIF directory pointer points past the file's end
    bool colorMap = false;       // a ColorMap of zeros, 3 x 2^bits entries
    bool directoryFirst = false; // the directories before the pixels rather than after them
    // Strips as the file lists them: rows per strip (0: one strip of every row) and, where given, the
    // offsets and byte counts as they stand (otherwise the strips follow one another from the pixels'
    // start). Arrays of more than one entry are written after the directories.
    uint32_t rowsPerStrip = 0;
    QVector<uint32_t> stripOffsets;
    QVector<uint32_t> stripByteCounts;

    // 16-bit samples in the file's byte order.
    Tiff &samples16(const QVector<uint16_t> &s)
    {
        pixels.resize(s.size() * 2);
        for (int i = 0; i < s.size(); ++i) {
            if (bigEndian)
                qToBigEndian<quint16>(s[i], pixels.data() + 2 * i);
            else
                qToLittleEndian<quint16>(s[i], pixels.data() + 2 * i);
        }
        return *this;
    }

    QByteArray bytes() const
    {
        QByteArray out;
        auto put16 = [&](uint16_t v) {
            char b[2];
            bigEndian ? qToBigEndian<quint16>(v, b) : qToLittleEndian<quint16>(v, b);
            out.append(b, 2);
        };
        auto put32 = [&](uint32_t v) {
            char b[4];
            bigEndian ? qToBigEndian<quint32>(v, b) : qToLittleEndian<quint32>(v, b);
            out.append(b, 4);
        };
        struct Entry {
            uint16_t tag, type;
            uint32_t value;
            uint32_t count = 1;
        };
        const bool exif = exposureNum || exposureDen;
        const uint32_t ifdSize =
            2 + 12 * uint32_t(9 + (sampleFormat ? 1 : 0) + (exif ? 1 : 0) + (colorMap ? 1 : 0)) + 4;
        const uint32_t colorMapEntries = colorMap ? 3u << bits : 0;
        const uint32_t exifSize = exif ? 2 + 12 + 4 + 8 : 0;
        const uint32_t rps = rowsPerStrip ? rowsPerStrip : (height ? height : 1);
        const uint32_t strips = height ? (height + rps - 1) / rps : 1;
        const auto arrayBytes = [](int entries) { return entries > 1 ? 4 * uint32_t(entries) : 0; };
        const uint32_t arraysSize =
            arrayBytes(stripOffsets.isEmpty() ? int(strips) : stripOffsets.size()) +
            arrayBytes(stripByteCounts.isEmpty() ? int(strips) : stripByteCounts.size());
        const uint32_t dataAt =
            directoryFirst ? 8 + ifdSize + exifSize + arraysSize + 2 * colorMapEntries : 8;
        uint32_t ifdAt = directoryFirst ? 8 : dataAt + uint32_t(pixels.size());
        ifdAt += ifdAt % 2;
        QVector<uint32_t> offsets = stripOffsets;
        QVector<uint32_t> counts = stripByteCounts;
        const uint32_t stripBytes = rowsPerStrip ? rps * width * 2 : uint32_t(pixels.size());
        for (uint32_t k = 0; k < strips; ++k) {
            if (stripOffsets.isEmpty())
                offsets.append(dataAt + k * stripBytes);
            if (stripByteCounts.isEmpty())
                counts.append(std::min(stripBytes, uint32_t(pixels.size()) -
                                                       std::min(uint32_t(pixels.size()), k * stripBytes)));
        }
        const uint32_t exifAt = ifdAt + ifdSize;
        const uint32_t rationalAt = exifAt + 2 + 12 + 4;
        // The strip arrays after everything else.
        const uint32_t arraysAt = exifAt + exifSize;
        const auto arrayEntry = [&](uint16_t tag, const QVector<uint32_t> &values, uint32_t at) {
            return values.size() == 1 ? Entry{tag, 4, values.first()}
                                      : Entry{tag, 4, at, uint32_t(values.size())};
        };
        std::vector<Entry> e = {{256, 4, width},
                                {257, 4, height},
                                {258, 3, bits},
                                {259, 3, compression},
                                {262, 3, photometric},
                                arrayEntry(273, offsets, arraysAt),
                                {277, 3, samplesPerPixel},
                                {278, 4, rps},
                                arrayEntry(279, counts, arraysAt + arrayBytes(offsets.size()))};
        if (colorMap)
            e.push_back({320, 3, arraysAt + arraysSize, colorMapEntries});
        if (sampleFormat)
            e.push_back({339, 3, sampleFormat});
        if (exif)
            e.push_back({34665, 4, exifBeyondFile ? 0x7ffff000u : exifAt});

        out.append(bigEndian ? "MM" : "II");
        put16(42);
        put32(ifdAt);
        if (!directoryFirst)
            out.append(pixels);
        while (uint32_t(out.size()) < ifdAt)
            out.append('\0');
        put16(uint16_t(e.size()));
        for (const Entry &x : e) {
            put16(x.tag);
            put16(x.type);
            put32(x.count);
            if (x.type == 3 && x.count == 1) { // a SHORT sits in the first two bytes of the value field
                put16(uint16_t(x.value));
                put16(0);
            } else {
                put32(x.value);
            }
        }
        put32(0);
        if (exif) {
            put16(1);
            put16(33434);
            put16(5); // RATIONAL
            put32(1);
            put32(rationalAt);
            put32(0);
            put32(exposureNum);
            put32(exposureDen);
        }
        for (const QVector<uint32_t> *values : {&offsets, &counts}) {
            if (values->size() > 1) {
                for (uint32_t v : *values)
                    put32(v);
            }
        }
        out.append(QByteArray(int(2 * colorMapEntries), '\0'));
        if (directoryFirst)
            out.append(pixels);
        return out;
    }
};

// IMG file: 64-byte header, the comment, then little-endian samples (2 or 4 bytes each).
inline QByteArray img(int w, int h, const QByteArray &comment, const QVector<uint32_t> &samples,
                      int bytesPerSample = 2, int xOffset = 0, int yOffset = 0)
{
    QByteArray out(64, '\0');
    out[0] = 'I';
    out[1] = 'M';
    qToLittleEndian<quint16>(quint16(comment.size()), out.data() + 2);
    qToLittleEndian<quint16>(quint16(w), out.data() + 4);
    qToLittleEndian<quint16>(quint16(h), out.data() + 6);
    qToLittleEndian<quint16>(quint16(xOffset), out.data() + 8);
    qToLittleEndian<quint16>(quint16(yOffset), out.data() + 10);
    out.append(comment);
    for (uint32_t s : samples) {
        char b[4];
        qToLittleEndian<quint32>(s, b);
        out.append(b, bytesPerSample);
    }
    return out;
}

inline QVector<uint32_t> wide(const QVector<uint16_t> &s)
{
    return QVector<uint32_t>(s.begin(), s.end());
}

// VKDN text image of the given ranges and data lines (one value per line, as third item).
inline QByteArray vkdn(int x0, int x1, int y0, int y1, const QStringList &values)
{
    QString t = QStringLiteral("#VKDN-CTImg version 1\n");
    t += QStringLiteral("# RANGE_X0 = %1\n# RANGE_X1 = %2\n# range_y0 = %3\n# RANGE_Y1 = %4\n")
             .arg(x0)
             .arg(x1)
             .arg(y0)
             .arg(y1);
    int i = 0;
    for (const QString &v : values) {
        t += QStringLiteral("%1 %2 %3\n").arg(i % 7).arg(i / 7).arg(v);
        ++i;
    }
    return t.toLatin1();
}

} // namespace fixtures

// The three image file readers of TiffData (TIFF, IMG, VKDN text), chosen by the first bytes of a file.
#include "images/tiffdata.h"

#include "core/diagnostics.h"
#include "core/filenames.h"
#include "core/memory.h"
#include "core/textfile.h"
#include "core/textline.h"
#include "images/tifffilescope.h"

#include <QDebug>
#include <QTextStream>
#include <QtEndian>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// The exposure time of an image whose file records none, in ms.
constexpr double kAssumedExposureMs = 100;

struct TiffCloser {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Exposure in seconds from the image's EXIF directory, or the fallback where the file records none. Where it
// records one that cannot be read (a directory libtiff cannot read, a time that is no finite positive number:
// it later divides the dark image), assumed says why the fallback stands in. movedDirectory tells whether
// the EXIF directory was made current.
double exifExposureSeconds(TIFF *tif, double fallback, bool &movedDirectory, QString &assumed)
{
    toff_t exifOffset = 0;
    movedDirectory = false;
    if (!TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset))
        return fallback;
    movedDirectory = true;
    if (!TIFFReadEXIFDirectory(tif, exifOffset)) {
        assumed = QStringLiteral("its EXIF directory could not be read");
        return fallback;
    }
    const TIFFField *field = TIFFFieldWithTag(tif, EXIFTAG_EXPOSURETIME);
    double seconds = 0;
    bool recorded = false;
    if (field && TIFFFieldSetGetSize(field) == 4) {
        float f = 0;
        recorded = TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &f);
        seconds = f;
    } else if (field) {
        recorded = TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &seconds);
    }
    if (!recorded)
        return fallback;
    if (std::isfinite(seconds) && seconds > 0)
        return seconds;
    assumed = QStringLiteral("its ExposureTime %1 s is no positive time").arg(seconds);
    return fallback;
}

// IMG "ExposureTime=" value: a number and an optional unit (none means seconds), in ms; the fallback, with
// assumed saying why, where it is no finite positive time.
double imgExposureMs(const QString &text, double fallbackMs, QString &assumed)
{
    const QStringList words = text.simplified().split(QLatin1Char(' '));
    const double x = words.value(0).toDouble();
    const QString unit = words.value(1);
    double ms = x;
    if (words.size() < 2 || unit == QLatin1String("s"))
        ms = x * 1000;
    else if (unit == QLatin1String("us"))
        ms = x * 0.001;
    if (std::isfinite(ms) && ms > 0)
        return ms;
    assumed = QStringLiteral("its ExposureTime=%1 is no positive time").arg(text);
    return fallbackMs;
}

// The PhotometricInterpretation the file's directory states, or libtiff's where it states none or cannot
// be read: libtiff takes a palette image without its colour map for a grey one, and its indices would be
// read as counts.
uint16_t statedPhotometric(TIFF *tif, uint16_t libtiffs)
{
    ReadFile &file = tiffFile(tif);
    const bool big = TIFFIsBigTIFF(tif);
    const int countBytes = big ? 8 : 2;
    const int entryBytes = big ? 20 : 12;
    const auto number = [&](const char *at, int bytes) {
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i) {
            const int b =
                TIFFIsByteSwapped(tif) == (QSysInfo::ByteOrder == QSysInfo::LittleEndian) ? i : bytes - 1 - i;
            v = (v << 8) | quint8(at[b]);
        }
        return v;
    };
    const uint64_t at = TIFFCurrentDirOffset(tif);
    if (at > uint64_t(std::numeric_limits<qint64>::max()) || !file.seek(qint64(at)))
        return libtiffs;
    char count[8];
    if (file.read(count, countBytes) != countBytes)
        return libtiffs;
    // Far more entries than any image directory holds, read a few at a time into the stack: no buffer the
    // file's numbers size.
    quint64 left = std::min<quint64>(number(count, countBytes), 4096);
    constexpr int kEntriesAtOnce = 32;
    char entries[kEntriesAtOnce * 20];
    while (left > 0) {
        const int n = int(std::min<quint64>(left, kEntriesAtOnce));
        const qint64 got = file.read(entries, qint64(n) * entryBytes);
        for (int i = 0; i + entryBytes <= got; i += entryBytes) {
            const char *entry = entries + i;
            if (number(entry, 2) == TIFFTAG_PHOTOMETRIC && number(entry + 2, 2) == TIFF_SHORT)
                return uint16_t(number(entry + (big ? 12 : 8), 2));
        }
        if (got != qint64(n) * entryBytes)
            break;
        left -= quint64(n);
    }
    return libtiffs;
}

// Why a strip of the image holds no pixels of the file, or nothing. libtiff reads a strip whose offset is 0
// or lies inside the file's header from the header's bytes, and pads strip arrays that hold fewer entries
// than the image has strips with offsets and byte counts of 0, with a warning only.
QString stripWithoutData(TIFF *tif)
{
    const uint64_t headerBytes = TIFFIsBigTIFF(tif) ? 16 : 8;
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    for (tstrip_t s = 0; s < strips; ++s) {
        if (TIFFGetStrileOffset(tif, s) < headerBytes || TIFFGetStrileByteCount(tif, s) == 0)
            return QStringLiteral("strip %1 has no data in the file").arg(s);
    }
    return QString();
}

// Strips that libtiff would copy from the file as they stand (uncompressed, in the machine's byte order,
// bits not reversed), read straight into the samples in runs of consecutive strips. libtiff cuts a single
// uncompressed strip into strips of about 8 kB, each read with a seek and a read of its own: a run costs one
// read for up to kRunBytes, whose rows are still in the cache when the range is widened over them. A strip
// whose bytes are not where and as long as a run needs them is left to libtiff, and so is the rest of a file
// once a run comes short, so that a faulty file fails as libtiff reports it.
class StripRuns {
public:
    static constexpr tmsize_t kRunBytes = tmsize_t(256) * 1024;

    StripRuns(TIFF *tif, tmsize_t rowBytes) : m_tif(tif), m_file(tiffFile(tif)), m_rowBytes(rowBytes)
    {
        uint16_t compression = COMPRESSION_NONE;
        uint16_t fillOrder = FILLORDER_MSB2LSB;
        uint32_t height = 0;
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        m_height = height;
        m_rowsPerStrip = std::min(rowsPerStrip, height);
        m_plain = compression == COMPRESSION_NONE && fillOrder == FILLORDER_MSB2LSB &&
                  !TIFFIsByteSwapped(tif) && !TIFFIsTiled(tif) && m_rowsPerStrip > 0 &&
                  TIFFVStripSize64(tif, m_rowsPerStrip) == uint64_t(m_rowsPerStrip) * uint64_t(rowBytes);
    }

    // Reads the run of strips from strip on into out (room bytes); its bytes, with next the strip after it,
    // or -1, next untouched, when libtiff is to read the strip.
    tmsize_t read(tstrip_t strip, unsigned char *out, tmsize_t room, tstrip_t &next)
    {
        if (!m_plain)
            return -1;
        const uint64_t start = TIFFGetStrileOffset(m_tif, strip);
        const tstrip_t strips = TIFFNumberOfStrips(m_tif);
        tmsize_t bytes = 0;
        tstrip_t s = strip;
        for (; s < strips && uint64_t(s) * m_rowsPerStrip < m_height; ++s) {
            const uint64_t rows = std::min<uint64_t>(m_rowsPerStrip, m_height - uint64_t(s) * m_rowsPerStrip);
            const tmsize_t size = tmsize_t(rows) * m_rowBytes;
            if (bytes + size > room || (bytes > 0 && bytes + size > kRunBytes) ||
                TIFFGetStrileOffset(m_tif, s) != start + uint64_t(bytes) ||
                TIFFGetStrileByteCount(m_tif, s) < uint64_t(size))
                break;
            bytes += size;
        }
        if (bytes == 0)
            return -1;
        // libtiff seeks before each of its reads, so the file's position is free to move here. A read error
        // stays with the file, and libtiff's read of the strip then fails with it.
        if (start > uint64_t(std::numeric_limits<qint64>::max()) || !m_file.seek(qint64(start)) ||
            m_file.read(reinterpret_cast<char *>(out), bytes) != bytes) {
            m_plain = false;
            return -1;
        }
        next = s;
        return bytes;
    }

private:
    TIFF *m_tif;
    ReadFile &m_file;
    tmsize_t m_rowBytes;
    uint64_t m_height = 0;
    uint32_t m_rowsPerStrip = 0;
    bool m_plain = false;
};

// The most bytes an IMG comment holds: its length is a 16-bit number.
constexpr int kMaxCommentBytes = 65535;

// Room for an IMG comment, one for each thread that reads them, taken once through qmk::allocateLarge:
// null, with the shortage said, when its memory could not be had.
char *commentBuffer(const QString &imageName)
{
    static thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        qmk::allocateLarge({"IMG comment", kMaxCommentBytes, 1, imageName, kMaxCommentBytes}, [] {
            buffer.reset(new char[kMaxCommentBytes]);
            return true;
        });
    return buffer.get();
}

// Why a file gave fewer bytes than its header needs: a read error is its own cause, else the shortage.
QString shortHeadReason(const ReadFile &file, int bytes)
{
    return file.error() == QFileDevice::ReadError
               ? file.errorString()
               : QStringLiteral("the file holds fewer than %1 bytes").arg(bytes);
}

// The note of a file read with its exposure time assumed.
ReadLine exposureAssumedLine(double ms, const QString &why)
{
    return {QStringLiteral("Exposure time not read, %1 ms assumed").arg(ms), why};
}

// A read that says what it found: the public readers of one file.
template <class Read> auto saidRead(const QString &name, const Read &read)
{
    ImageReadReport report;
    const auto result = read(report);
    report.say(name);
    return result;
}

// A read's refusal.
bool refuse(ImageReadReport &report, const QString &words, const QString &reason = QString())
{
    report.refusal = {words, reason};
    return false;
}

// A VKDN value: a finite decimal number, as the file writes it (a comma is no decimal point there).
bool vkdnValue(const QString &text, double &value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// A line of nothing but blanks and tabs (or nothing at all): no line of the image.
bool isBlank(const QString &line)
{
    return std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.isSpace(); });
}

} // namespace

ImageReadOptions ImageReadOptions::snapshot(const ErrPoints *errPs, qmk::Build build)
{
    ImageReadOptions o(build);
    o.badPixels = (errPs ? *errPs : DefaultErrPoints).snapshot();
    o.defaultListInUse = DefaultErrPoints.use;
    // Only a list in use with points corrects anything, and only in a build with bad-pixel lists: only
    // then is it looked up (a shortage of memory for a lookup nobody asked for would refuse nothing).
    if (build.hasBadPixelMasks() && o.badPixels.use && !o.badPixels.points.isEmpty())
        o.badPixelIndex = ErrPointIndex::of(o.badPixels);
    return o;
}

QString ReadLine::about(const QString &fileName) const
{
    QString line = words;
    if (!line.isEmpty())
        line += QLatin1Char(' ');
    line += QLatin1Char('"') + qmk::printableName(fileName) + QLatin1Char('"');
    if (!reason.isEmpty())
        line += QLatin1Char(' ') + reason;
    return line;
}

void ImageReadReport::say(const QString &fileName, bool exposureUsed) const
{
    if (!refusal.isEmpty()) {
        qmk::sayLine(QtWarningMsg, refusal.about(fileName));
        return;
    }
    if (!exposureAssumed.isEmpty())
        qmk::sayLine(exposureUsed ? QtWarningMsg : QtInfoMsg, exposureAssumed.about(fileName));
    for (const ReadLine &note : notes)
        qmk::sayLine(QtInfoMsg, note.about(fileName));
}

void LoadLines::add(bool error, const QString &fileName, const ReadLine &line)
{
    if (line.isEmpty())
        return;
    for (Entry &e : m_entries) {
        if (e.error == error && e.line == line) {
            ++e.more;
            return;
        }
    }
    m_entries.append({error, line, fileName, 0});
}

void LoadLines::addError(const QString &fileName, const ReadLine &line)
{
    add(true, fileName, line);
}

void LoadLines::addNote(const QString &fileName, const ReadLine &line)
{
    add(false, fileName, line);
}

void LoadLines::add(const QString &fileName, const ImageReadReport &report)
{
    addError(fileName, report.refusal);
    // What a file refused would have been read with is of no account.
    if (!report.refusal.isEmpty())
        return;
    addNote(fileName, report.exposureAssumed);
    for (const ReadLine &note : report.notes)
        addNote(fileName, note);
}

void LoadLines::say()
{
    for (const Entry &e : qAsConst(m_entries)) {
        QString line = e.line.about(e.firstFile);
        if (e.more > 0)
            line +=
                QStringLiteral(" (and %1 more file%2 of this load)").arg(e.more).arg(e.more == 1 ? "" : "s");
        qmk::sayLine(e.error ? QtWarningMsg : QtInfoMsg, line);
    }
    m_entries.clear();
}

bool TiffData::load(const QString &name, ErrPoints *errPs)
{
    return load(name, errPs, ImageReadOptions::snapshot(errPs ? errPs : errPoints, qmk::activeBuild()));
}

bool TiffData::load(const QString &name, ErrPoints *errPs, const ImageReadOptions &options)
{
    return saidRead(name, [&](ImageReadReport &report) { return load(name, errPs, options, report); });
}

bool TiffData::load(const QString &name, ErrPoints *errPs, const ImageReadOptions &options,
                    ImageReadReport &report)
{
    report = ImageReadReport();
    if (errPs && options.build.hasBadPixelMasks())
        errPoints = errPs;
    // A record read again must never pair old rows with a new header's size.
    clear();
    pixelType = 4;
    exposureAssumed = false;
    ReadFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(report, QStringLiteral("Can not open (1)"), file.errorString());
    const QByteArray head = file.read(15);
    if (head.size() < 15)
        return refuse(report, QStringLiteral("Error on reading file (1)"), shortHeadReason(file, 15));
    file.close();
    if (head.startsWith("II") || head.startsWith("MM"))
        return readTiff(name, options, report);
    if (head.startsWith("IM"))
        return readImg(name, options, report);
    // A text image may begin with the mark of UTF-8, as every other text the program reads.
    if (head.startsWith("#VKDN-CTImg") || head.startsWith("\xEF\xBB\xBF#VKDN-CTImg"))
        return readVkdn(name, report);
    return refuse(report, QStringLiteral("Not an image file (TIFF, IMG or VKDN)"));
}

bool TiffData::correctAsRead(const ImageReadOptions &options, ImageReadReport &report)
{
    const ErrPoints &list = options.badPixels;
    if (list.points.isEmpty())
        return true;
    // The index's shortage was said once, when the request began.
    if (!options.badPixelIndex) {
        clear();
        pixelType = 4;
        return false;
    }
    correctErrPoints(list, *options.badPixelIndex, &report.notes);
    return true;
}

bool TiffData::readTiff(const QString &name)
{
    return saidRead(name, [&](ImageReadReport &report) {
        return readTiff(name, ImageReadOptions::snapshot(errPoints, qmk::activeBuild()), report);
    });
}

bool TiffData::readTiff(const QString &name, const ImageReadOptions &options, ImageReadReport &report)
{
    report = ImageReadReport();
    exposureAssumed = false;
    // libtiff's messages about the file go into its one line.
    const TiffFileScope scope(name, TiffFileScope::Messages::Collected);
    const auto refused = [&](const QString &words, const QString &reason) {
        clear();
        pixelType = 4;
        return refuse(report, words, reason);
    };
    // Not mapped ("m"): libtiff then reads an uncompressed strip straight into the rows, the one copy the
    // pixels make on their way from the file into the record.
    QString reason;
    TiffHandle tif(openRegularTiff(name, "rm", nullptr, &reason));
    if (!tif)
        return refused(QStringLiteral("Can not open TIFF"), reason);

    // Only 16-bit single-sample grey strips are read; any other layout would overrun a row, and a palette's
    // or a colour's indices are no counts.
    uint32_t w = 0;
    uint32_t h = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    // libtiff assumes min-is-black for a grey file without the tag.
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    photometric = statedPhotometric(tif.get(), photometric);
    const QString layout = QStringLiteral("Unsupported TIFF layout (16-bit single-sample strips only)");
    if (bits != 16 || samples != 1 || TIFFIsTiled(tif.get()) ||
        (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID) ||
        (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE))
        return refused(layout, QStringLiteral("bits %1 samples %2 tiled %3 format %4 photometric %5")
                                   .arg(bits)
                                   .arg(samples)
                                   .arg(TIFFIsTiled(tif.get()) ? "true" : "false")
                                   .arg(sampleFormat)
                                   .arg(photometric));
    if (!imageSizeInRange(w, h, 0))
        return refused(QStringLiteral("Image size out of range"), QStringLiteral("%1 %2").arg(w).arg(h));
    // An uncompressed file must hold its pixels: one cut off, or whose strips hold nothing, is refused
    // before any allocation.
    const qint64 pixelBytes = qint64(w) * qint64(h) * 2;
    const qint64 fileBytes = tiffFile(tif.get()).size();
    if (compression == COMPRESSION_NONE && pixelBytes > fileBytes)
        return refused(QStringLiteral("TIFF file shorter than its pixels (cut off or without strips)"),
                       QStringLiteral("pixels of %1 x %2 take %3 bytes, the file has %4")
                           .arg(w)
                           .arg(h)
                           .arg(pixelBytes)
                           .arg(fileBytes));

    pixelType = 0;
    width = int(w);
    height = int(h);
    fileName = name;
    resetRange();

    if (options.build.hasExposureTimes()) {
        bool moved = false;
        QString assumed;
        exposureMs = 1000 * exifExposureSeconds(tif.get(), kAssumedExposureMs / 1000, moved, assumed);
        if (!assumed.isEmpty()) {
            exposureAssumed = true;
            report.exposureAssumed = exposureAssumedLine(exposureMs, assumed);
        }
        // Reading the EXIF directory made it current; the rows are in the image's own directory.
        if (moved && !TIFFSetDirectory(tif.get(), 0))
            return refused(
                QStringLiteral("Error on reading TIFF directory"),
                tiffFailure(tif.get(), QStringLiteral("its image directory could not be read again")));
    }

    scanLineBytes = int(TIFFScanlineSize64(tif.get()));
    if (qint64(scanLineBytes) != qint64(width) * 2)
        return refused(layout, QStringLiteral("scan line %1").arg(scanLineBytes));
    const QString noData = stripWithoutData(tif.get());
    if (!noData.isEmpty())
        return refused(QStringLiteral("Can't read"), noData);
    if (!allocatePixels(2, name)) {
        pixelType = 4;
        return false;
    }
    // The strips hold the rows in order: each is decoded into its place in the block of samples.
    unsigned char *block = m_pixels.get();
    const tmsize_t rowBytes = tmsize_t(width) * 2;
    const tmsize_t total = rowBytes * height;
    tmsize_t done = 0;
    const auto rowError = [&](const QString &why) {
        return refused(QStringLiteral("Error on reading TIFF row %1").arg(done / rowBytes), why);
    };
    StripRuns runs(tif.get(), rowBytes);
    const tstrip_t strips = TIFFNumberOfStrips(tif.get());
    for (tstrip_t strip = 0; strip < strips && done < total;) {
        tstrip_t next = strip + 1;
        // next stays strip + 1 where libtiff reads the strip.
        tmsize_t got = runs.read(strip, block + done, total - done, next);
        if (got < 0)
            got = TIFFReadEncodedStrip(tif.get(), strip, block + done, total - done);
        if (got < 0)
            return rowError(tiffFailure(tif.get(), QStringLiteral("libtiff could not read a strip")));
        if (got % rowBytes != 0)
            return rowError(QStringLiteral("a strip ends inside a row"));
        // While the strips' rows are still in the cache.
        widenRange(int(done / rowBytes), int((done + got) / rowBytes));
        done += got;
        strip = next;
    }
    tif.reset();
    if (done != total)
        return rowError(QStringLiteral("the strips hold fewer rows than the image"));
    // A file libtiff read with warnings (tags it does not know, say) is taken: they are noted.
    for (const QString &warning : scope.warnings())
        report.notes.append({QStringLiteral("libtiff warning"), warning});

    // The default list's switch decides for every TIFF image, and the list the image is read with must
    // be in use too: a row's box that is off leaves its images as read.
    if (options.build.hasBadPixelMasks() && options.defaultListInUse && options.badPixels.use)
        return correctAsRead(options, report);
    return true;
}

int TiffData::readImgHeader(const QString &name)
{
    return saidRead(name,
                    [&](ImageReadReport &report) { return readImgHeader(name, qmk::activeBuild(), report); });
}

int TiffData::readImgHeader(const QString &name, qmk::Build build, ImageReadReport &report)
{
    width = 0;
    height = 0;
    exposureAssumed = false;
    const auto refused = [&](const QString &words, const QString &reason) {
        refuse(report, words, reason);
        return 0;
    };
    ReadFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("Can not open"),
                       QStringLiteral("[ %1 ] %2").arg(int(file.error())).arg(file.errorString()));
    // The older header ends after the height; the current one also holds the detector offsets.
    const bool oldHeader = build.hasOldImgHeader();
    const QByteArray head = file.read(oldHeader ? 10 : 40);
    if (head.size() < (oldHeader ? 10 : 12))
        return refused(QStringLiteral("Error on reading (4)"), shortHeadReason(file, oldHeader ? 10 : 12));
    const auto u16 = [&head](int at) { return int(qFromLittleEndian<quint16>(head.constData() + at)); };
    const int commentLength = u16(2);
    const int w = u16(4);
    const int h = u16(6);
    xOffset = oldHeader ? 0 : u16(8);
    yOffset = oldHeader ? 0 : u16(10);

    // The comment is exactly its L bytes, whatever its line ends: read as text, each CR dropped would be
    // made up from the pixels after it. Its CRs are dropped here, so a CR LF ends a line as a LF does. It
    // is read into this thread's buffer for comments, taken once.
    char *buffer = commentBuffer(name);
    if (!buffer)
        return 0;
    const qint64 got = file.seek(64) ? file.read(buffer, commentLength) : 0;
    if (file.error() == QFileDevice::ReadError)
        return refused(QStringLiteral("Can't read"), file.errorString());
    file.close();
    const char *end = std::remove(buffer, buffer + std::max<qint64>(got, 0), '\r');
    const QByteArray comment = QByteArray::fromRawData(buffer, int(end - buffer));

    // A pixel size the file states and the reader does not know would read every pixel at the wrong place.
    const QString pixelBytes =
        headerValue(comment, QStringLiteral("BytesPerPixel="), ',', QStringLiteral("2")).trimmed();
    bool known = false;
    const int sampleBytes = pixelBytes.toInt(&known);
    if (!known || (sampleBytes != 2 && sampleBytes != 4))
        return refused(QStringLiteral("Can't read"),
                       QStringLiteral("its BytesPerPixel=%1 is neither 2 nor 4").arg(pixelBytes));
    bytesPerPixel = qint16(sampleBytes);
    if (build.hasExposureTimes()) {
        QString assumed;
        exposureMs =
            imgExposureMs(headerValue(comment, QStringLiteral("ExposureTime="), ',', QStringLiteral("0.1")),
                          kAssumedExposureMs, assumed);
        if (!assumed.isEmpty()) {
            exposureAssumed = true;
            report.exposureAssumed = exposureAssumedLine(exposureMs, assumed);
        }
    }
    width = w;
    height = h;
    return 64 + commentLength;
}

bool TiffData::readImg(const QString &name)
{
    return saidRead(name, [&](ImageReadReport &report) {
        return readImg(name, ImageReadOptions::snapshot(errPoints, qmk::activeBuild()), report);
    });
}

bool TiffData::readImg(const QString &name, const ImageReadOptions &options, ImageReadReport &report)
{
    report = ImageReadReport();
    const int dataPos = readImgHeader(name, options.build, report);
    if (dataPos <= 0)
        return false;
    fileName = name;
    resetRange();
    ReadFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(report, QStringLiteral("Can not open (2)"), file.errorString());
    const int sampleBytes = bytesPerPixel == 4 ? 4 : 2;
    const qint64 dataBytes = qint64(width) * height * sampleBytes;
    const auto shortFile = [&] {
        clear();
        pixelType = 4;
        // A read error is its own cause: the file's size is then not to blame.
        return refuse(
            report,
            sampleBytes == 4 ? QStringLiteral("Error on reading (2)")
                             : QStringLiteral("Error on reading (3)"),
            file.error() == QFileDevice::ReadError
                ? file.errorString()
                : QStringLiteral("invalid file size. expected (h,w) = %1 %2").arg(height).arg(width));
    };
    // A header that asks for more pixels than the file holds is refused before allocating them.
    if (file.size() - dataPos < dataBytes)
        return shortFile();
    // An image without pixels would become a stack's first image and shut out every real one.
    if (!imageSizeInRange(width, height))
        return refuse(report, QStringLiteral("Image size out of range"),
                      QStringLiteral("%1 %2").arg(width).arg(height));
    if (!file.seek(dataPos))
        return shortFile();
    if (!allocatePixels(sampleBytes, name)) {
        pixelType = 4;
        return false;
    }
    if (file.read(reinterpret_cast<char *>(m_pixels.get()), dataBytes) != dataBytes)
        return shortFile();
    // Real files may carry more after the pixels (the scaling tables a comment names), so bytes left over
    // are noted, not refused: they also show a comment length or size that does not fit the file.
    const qint64 left = file.size() - dataPos - dataBytes;
    if (left > 0)
        report.notes.append(
            {QStringLiteral("IMG file holds bytes after its pixels"), QStringLiteral("%1 bytes").arg(left)});
    file.close();

    pixelType = sampleBytes == 4 ? 2 : 1;
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
        for (void *p : rows) {
            if (sampleBytes == 4)
                qFromLittleEndian<quint32>(p, width, p);
            else
                qFromLittleEndian<quint16>(p, width, p);
        }
    }
    widenRange();
    if (options.build.hasBadPixelMasks() && options.badPixels.use)
        return correctAsRead(options, report);
    return true;
}

int TiffData::readVkdnHeader(const QString &name)
{
    return saidRead(name, [&](ImageReadReport &report) { return readVkdnHeader(name, report); });
}

int TiffData::readVkdnHeader(const QString &name, ImageReadReport &report)
{
    width = 0;
    height = 0;
    const auto refused = [&](const QString &words, const QString &reason) {
        refuse(report, words, reason);
        return -1;
    };
    ReadFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return refused(QStringLiteral("Can not open"),
                       QStringLiteral("[ %1 ] %2").arg(int(file.error())).arg(file.errorString()));
    qint64 x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    int headerLines = 0;
    QTextStream in(&file);
    TextLineReader reader(in);
    QString line;
    while (reader.readLine(line)) {
        // Blank lines are no lines of the image: they neither end the header nor hold a pixel.
        if (isBlank(line)) {
            ++headerLines;
            continue;
        }
        QString items[4];
        QString rest = line;
        for (QString &item : items)
            rest = takeItem(rest, item);
        if (!items[0].startsWith(QLatin1Char('#')))
            break;
        qCDebug(lcQmk) << "ksv" << items[1] << items[2] << items[3];
        const QString key = items[1].toUpper();
        // Truncated to an integer in double first: a huge or non-numeric value cannot overflow.
        const double v = items[3].toDouble();
        const qint64 value = std::isfinite(v) ? qint64(std::clamp(v, -1e15, 1e15)) : 0;
        if (key == QLatin1String("RANGE_X0"))
            x0 = value;
        else if (key == QLatin1String("RANGE_X1"))
            x1 = value;
        else if (key == QLatin1String("RANGE_Y0"))
            y0 = value;
        else if (key == QLatin1String("RANGE_Y1"))
            y1 = value;
        ++headerLines;
    }
    if (reader.refused())
        return refused(QStringLiteral("Can't read"), reader.reason());
    file.close();
    const qint64 w = x1 - x0;
    const qint64 h = y1 - y0;
    qCDebug(lcQmk) << "rrr" << x0 << x1 << y0 << y1 << w << h;
    if (!imageSizeInRange(w, h))
        return refused(QStringLiteral("Image size out of range"), QStringLiteral("%1 %2").arg(w).arg(h));
    width = int(w);
    height = int(h);
    pixelType = 3;
    return headerLines;
}

bool TiffData::readVkdn(const QString &name)
{
    return saidRead(name, [&](ImageReadReport &report) { return readVkdn(name, report); });
}

bool TiffData::readVkdn(const QString &name, ImageReadReport &report)
{
    report = ImageReadReport();
    exposureAssumed = false;
    const int headerLines = readVkdnHeader(name, report);
    // No samples to read until the rows are filled.
    pixelType = 4;
    if (headerLines < 0)
        return false;
    fileName = name;
    resetRange();
    ReadFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return refuse(report, QStringLiteral("Can not open (2)"), file.errorString());
    // One line per pixel: a file of fewer bytes than the header's pixels cannot hold them, so its values
    // are only counted, never given room.
    const qint64 wanted = qint64(width) * height;
    const bool canHold = wanted <= file.size();
    if (canHold && !allocatePixels(4, name))
        return false;
    auto *sample = canHold ? reinterpret_cast<float *>(m_pixels.get()) : nullptr;
    QTextStream in(&file);
    // The header's size, which the file's size bounds, bounds the lines read: an image may hold more text
    // than the file cap.
    TextLineReader reader(in, std::numeric_limits<qint64>::max());
    QString line;
    qint64 lineNo = 0;
    for (int i = 0; i < headerLines; ++i) {
        reader.readLine(line);
        ++lineNo;
    }
    // A value missing (a line without its third item, lines the file ends before) is no pixel of 0, and a
    // value that is no number no pixel at all.
    const auto refused = [&](const QString &reason) {
        clear();
        pixelType = 4;
        return refuse(report, QStringLiteral("Can't read"), reason);
    };
    qint64 values = 0;
    qint64 lineWithoutValue = 0;
    for (qint64 i = 0; i < wanted && reader.readLine(line);) {
        ++lineNo;
        if (isBlank(line))
            continue;
        QString item;
        QString rest = takeItem(line, item);
        rest = takeItem(rest, item);
        takeItem(rest, item);
        if (item.isEmpty()) {
            if (lineWithoutValue == 0)
                lineWithoutValue = lineNo;
            ++i;
            continue;
        }
        double v = 0;
        if (!vkdnValue(item, v)) {
            file.close();
            return refused(QStringLiteral("line %1: its value \"%2\" is not a number").arg(lineNo).arg(item));
        }
        ++values;
        // Negative values are stored as 0, as the format says; a huge one as the largest float.
        if (sample)
            sample[i] = v > 0 ? float(std::min<double>(v * 500, std::numeric_limits<float>::max())) : 0.0f;
        ++i;
    }
    const bool readRefused = reader.refused();
    file.close();
    if (readRefused)
        return refused(reader.reason());
    if (values < wanted)
        return refused(lineWithoutValue > 0
                           ? QStringLiteral("line %1 holds no value (%2 of %3 x %4 values)")
                                 .arg(lineWithoutValue)
                                 .arg(values)
                                 .arg(width)
                                 .arg(height)
                           : QStringLiteral("holds %1 of %2 x %3 values").arg(values).arg(width).arg(height));
    pixelType = 3;
    widenRange();
    return true;
}

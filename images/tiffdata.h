#pragma once

#include "builds/build.h"
#include "core/zeroedarray.h"
#include "images/errpoints.h"

#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>

struct ColorCuts;
class QImage;

// One line a read of an image file has to say, without the file's name, which its caller puts in: the
// reader's fixed words and the reason.
struct ReadLine {
    QString words;  // "Error on reading (3)", "Can not open (1)"
    QString reason; // "invalid file size. expected (h,w) = 64 64"

    bool isEmpty() const { return words.isEmpty() && reason.isEmpty(); }
    bool operator==(const ReadLine &o) const { return words == o.words && reason == o.reason; }
    // The line about one file: the words, the name (quoted, its bytes that are not UTF-8 escaped), the
    // reason.
    QString about(const QString &fileName) const;
};

// What one read of an image file found to say, handed to its caller, which says it once: why the file was
// refused, and notes on a file read as asked.
struct ImageReadReport {
    // Empty for a file that was read, and for one refused with its line said already (memory too short,
    // said where the memory was asked for).
    ReadLine refusal;
    // An exposure time the file records and the reader could not use, with the time assumed: a note where
    // nothing uses it, an error where something does.
    ReadLine exposureAssumed;
    QVector<ReadLine> notes;

    // Says the lines about the file: the refusal as an error, the notes as notes, the assumed exposure time
    // as an error when exposureUsed.
    void say(const QString &fileName, bool exposureUsed = false) const;
};

// The lines of one load of a stack's files, each said once however many files it concerns: the first file
// it concerns, in list order, is named, and how many more there are.
class LoadLines {
public:
    void add(const QString &fileName, const ImageReadReport &report);
    void addError(const QString &fileName, const ReadLine &line);
    void addNote(const QString &fileName, const ReadLine &line);
    // Says the lines in the order they first came, and forgets them.
    void say();

private:
    struct Entry {
        bool error = false;
        ReadLine line;
        QString firstFile;
        int more = 0;
    };
    void add(bool error, const QString &fileName, const ReadLine &line);
    QVector<Entry> m_entries;
};

// What a read needs besides the file: the build whose file layouts apply, and value copies of the
// bad-pixel lists taken once per load request, so a list reloaded in the GUI thread meanwhile cannot
// change an image half way.
struct ImageReadOptions {
    explicit ImageReadOptions(qmk::Build b) : build(b) {}

    qmk::Build build;
    ErrPoints badPixels;           // copy of the list handed with the request (or of the default list)
    bool defaultListInUse = false; // use flag of DefaultErrPoints when the request started
    // The copy's points looked up fast, made once for all images of the request; null when its memory
    // could not be had (said then), which refuses every image that is to be corrected.
    std::shared_ptr<const ErrPointIndex> badPixelIndex;

    // Copies of errPs (or of DefaultErrPoints when errPs is null) and of the default list's use flag.
    static ImageReadOptions snapshot(const ErrPoints *errPs, qmk::Build build);
};

// One detector image (I1, I0 or dark frame): its samples, size, value range, exposure time, energy,
// alignment shift and 8-bit display image. Samples live in one contiguous block; `rows` points into it.
class TiffData {
public:
    // Largest image any reader or the writer accepts (a 16384 x 16384 detector).
    static constexpr qint64 kMaxPixels = qint64(1) << 28;
    // Most rows any reader accepts: each row costs a pointer, so a thin image of many rows would
    // otherwise ask for gigabytes of row table with few pixels.
    static constexpr qint64 kMaxRows = qint64(1) << 20;

    int format = 24;
    QString fileName;
    qint16 bytesPerPixel = 2;
    int width = 0;
    int height = 0;
    int xOffset = 0;
    int yOffset = 0;
    ErrPoints *errPoints = &DefaultErrPoints;
    int scanLineBytes = 0;
    double min = 1.7976931348623157e308;
    double max = 2.2250738585072014e-308;
    QVector<void *> rows;
    double energy = 0;
    unsigned char *imageBytes = nullptr;
    QImage *image = nullptr;
    double exposureMs = 100;
    // The file records an exposure time the reader could not use: exposureMs is the time assumed.
    bool exposureAssumed = false;
    int xShift = 0;
    int yShift = 0;
    int pixelType = 4;

    TiffData() = default;
    ~TiffData();
    TiffData(const TiffData &) = delete;
    TiffData &operator=(const TiffData &) = delete;

    double pixelAt(int x, int y) const
    {
        const qint64 r = qint64(y) - yShift;
        const qint64 c = qint64(x) - xShift;
        if (r < 0 || r >= height || c < 0 || c >= width || pixelType >= 4)
            return 0;
        return sampleAt(int(r), int(c));
    }

    // Reads under the running program's build (qmk::activeBuild()): the GUI thread's read of a dark image.
    // Both forms say what the read found (ImageReadReport::say).
    bool load(const QString &fileName, ErrPoints *errPs);
    bool load(const QString &fileName, ErrPoints *errPs, const ImageReadOptions &options);
    // The same, saying nothing: what the read found goes to report, for the caller's one line.
    bool load(const QString &fileName, ErrPoints *errPs, const ImageReadOptions &options,
              ImageReadReport &report);

    // Rebuilds the display image with the given cuts (a copy of a colour bar's, so from any thread).
    void makeImage(const ColorCuts &cuts);
    // Deletes the display image and its bytes; it is built again when the image is next shown.
    void dropImage();
    // The values the display image spans from its first to its last palette entry (before the cuts).
    void displayRange(double &lo, double &hi) const
    {
        lo = min;
        hi = max;
    }
    double sumAround(int x, int y, int dx, int dy) const;
    // The one-pixel box sums sumAround(x, y, 0, 0) along display row y of a 16-bit image, read straight
    // from the stored row: at(x) is the sample through the shift, 0 outside the image.
    struct PixelRow16 {
        const uint16_t *row = nullptr;
        qint64 xShift = 0;
        qint64 width = 0; // 0 where the row lies outside the image
        double at(int x) const
        {
            const qint64 c = qint64(x) - xShift;
            return quint64(c) < quint64(width) ? double(row[c]) : 0.0;
        }
    };
    // Row y's samples for PixelRow16; false, with nothing written, for other samples.
    bool pixelRow16(int y, PixelRow16 &out) const;
    // The sums sumAround(xs[b], y, dx, dy) of bins b0 .. b1 - 1 of a row into out[b - b0], for 16-bit samples
    // (whose sums are exact in any order): the rows and the shift are clipped once for the whole row.
    // False, with nothing written, for other samples, whose sums the caller takes one by one.
    bool sumsAlongRow(const int *xs, int b0, int b1, int y, int dx, int dy, double *out) const;
    double rectMean(const QRectF &rect) const;
    void clear();
    // An image made in code: width x height samples of the pixel type (1 16-bit, 2 32-bit unsigned,
    // 3 float), sample (x, y) from sampleAt(x, y) clamped to the type's range (NaN gives 0), with its value
    // range. False, with an error line and no samples, for a size out of range or another type.
    bool fill(int width, int height, int pixelType, const std::function<double(int x, int y)> &sampleAt);

    // Bad-pixel correction with a request's copy of the list and the copy's index. Where the list does not
    // fit the image (its size, points outside it), notes, when given, gets a line that says so.
    void correctErrPoints(const ErrPoints &list, const ErrPointIndex &index,
                          QVector<ReadLine> *notes = nullptr);
    double neighbourMean(int x, int y) const;

    // Without options these follow the running program's build (qmk::activeBuild()) too, and say what
    // they found.
    bool readTiff(const QString &fileName);
    bool readImg(const QString &fileName);
    bool readVkdn(const QString &fileName);
    int readImgHeader(const QString &fileName);
    int readVkdnHeader(const QString &fileName);

    // The same readers under the rules of a given build, saying nothing: what they found goes to report.
    bool readTiff(const QString &fileName, const ImageReadOptions &options, ImageReadReport &report);
    bool readImg(const QString &fileName, const ImageReadOptions &options, ImageReadReport &report);
    bool readVkdn(const QString &fileName, ImageReadReport &report);
    int readImgHeader(const QString &fileName, qmk::Build build, ImageReadReport &report);
    int readVkdnHeader(const QString &fileName, ImageReadReport &report);

private:
    double sampleAt(int r, int c) const
    {
        switch (pixelType) {
        case 0:
        case 1:
            return static_cast<const uint16_t *>(rows[r])[c];
        case 2:
            return static_cast<const uint32_t *>(rows[r])[c];
        case 3:
            return static_cast<const float *>(rows[r])[c];
        default:
            return 0;
        }
    }

    // Allocates width x height samples of the given size and points `rows` at them; false when the size is
    // out of range (every caller has refused that already) or memory is short (said where it was asked for).
    bool allocatePixels(int sampleBytes, const QString &fileName);
    // The bad-pixel correction a read ends with, as the options say; false when the list's index could not
    // be made.
    bool correctAsRead(const ImageReadOptions &options, ImageReadReport &report);
    // Sum over columns x0..x1 and rows y0..y1 (both ends included) as pixelAt sees them.
    double sumOver(qint64 x0, qint64 x1, qint64 y0, qint64 y1) const;
    void resetRange();
    // Widens min and max over the stored rows r0..r1-1 (all rows by default).
    void widenRange(int r0 = 0, int r1 = -1);
    template <typename PixelOf> void buildImage(const PixelOf &pixelOf);
    template <typename Lookup>
    double neighbourMeanWith(int x, int y, bool excludeListed, const Lookup &isListed) const;

    // From the system in one block: an image of megabytes comes in huge pages where the system grants
    // them, so that filling it costs a few page faults rather than one per 4 kB.
    ZeroedArray<unsigned char> m_pixels;
};

Q_DECLARE_METATYPE(TiffData *)

// The two images of a stack (sorted by rising energy) that a box sum at energy e is interpolated
// between, found once for any number of boxes, with the differences of energies the interpolation takes.
struct EnergyBracket {
    const TiffData *a = nullptr; // none: the stack is empty
    const TiffData *b = nullptr; // none: a alone, for a stack of one
    double e = 0;
    bool sameEnergy = false; // a and b at one energy: the mean of their sums
    double span = 0;         // b's energy minus a's
    double offset = 0;       // e minus a's energy
    // e is a's energy and both images hold integer samples: the interpolation gives a's sum to the bit,
    // whatever b's, which is then not read.
    bool aAlone = false;

    // The box sum interpolated at e; 1 for an empty stack.
    double sumAround(int x, int y, int dx, int dy) const;
    // The value at e between a's box sum sa and b's sb, as linearInterpolate gives it.
    double interpolate(double sa, double sb) const
    {
        if (!a)
            return 1.0;
        if (!b || aAlone)
            return sa;
        return sameEnergy ? (sa + sb) * 0.5 : (sb - sa) / span * offset + sa;
    }
};
EnergyBracket energyBracket(const QVector<TiffData *> &images, double e);

// Box sum of a stack interpolated in energy at e (stack sorted by rising energy).
double interpolatedSumAround(const QVector<TiffData *> &images, double e, int x, int y, int dx, int dy);

// Deletes every record of the list and empties it.
void deleteTiffDataList(QVector<TiffData *> &images);

// A size computed from file data, in range for an image record: both sides at least minSide, the
// pixel count at most TiffData::kMaxPixels and the row count at most TiffData::kMaxRows.
bool imageSizeInRange(qint64 width, qint64 height, qint64 minSide = 1);

#pragma once

#include "analysis/analyzecond.h"
#include "core/colorcuts.h"
#include "core/zeroedarray.h"
#include "display/overlaymap.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

class QFileInfo;
class QImage;

// A named two-dimensional result map over the image, filled bin by bin during a scan: values, a
// processed (deglitched) copy, the display range and the colour image drawn through the main colour bar.
// Values are written through setData (or setNoValue); code that writes `data` directly calls markChanged
// so that the next genImg does not keep a picture it takes for current.
//
// Which maps hold results, one rule for every analysis and every save (holding()):
// - An analysis marks the maps it sets up with markScan(Scan::Running) and, once its walk has covered its
//   whole area, with markScan(Scan::None). A walk that ends early leaves them Stopped, a set-up that
//   failed Refused: such a map holds no results, whatever its buffers hold.
// - A bin's value goes in with setData. A bin whose value could not be computed from data that could be
//   fitted (a reference that could not enter its fit) goes in with setNoValue: it holds no value (nan in
//   text, grey 0 in TIFF and the lowest colour, as a pixel no bin covers), and is counted.
// - A map holds results when no unfinished walk holds it and at least one bin holds a value. Every save
//   asks holding() and writes nothing otherwise, with one line; a save of a map with bins of no value
//   says how many.
class Analyzed2DRes : public OverlayMap {
    Q_OBJECT
public:
    explicit Analyzed2DRes(const QString &name);
    ~Analyzed2DRes() override;

    // Largest map, in pixels, that setCond allocates.
    static constexpr std::int64_t kMaxPixels = std::int64_t(1) << 26;

    // False, with the map left empty and one line, for a size too large or without the memory for it.
    bool setCond(const AnalyzeCond &c);
    // A copy of src's settings and values, its picture too (none with a null src); a copy taken while
    // src's walk runs counts as stopped.
    void copyFrom(const Analyzed2DRes *src);
    // Takes from's values (its cursor, buffers and ranges) without a copy, leaving from empty; this map's
    // own settings (name, scale, deglitch conditions) stay. A map built aside so is put in place only once
    // it is whole, and the one it replaces stays while it is built.
    void takeValues(Analyzed2DRes &from);
    // The values as text, a grid or one line a bin; true when the file was put in place.
    bool saveAsText(const QFileInfo &file, bool commaSeparated, bool asList) const;

    // What the values are: results of an analysis, or why they are none (the rule above).
    enum class Holding { Results, Nothing, NoValue, ScanRunning, ScanStopped, ScanRefused };
    Holding holding() const;
    enum class Scan { None, Running, Stopped, Refused };
    // Set up anew, a map is no walk's until its analysis marks it.
    void markScan(Scan s) { scan = s; }
    // Marks every map given (null entries are skipped).
    static void markAll(const QVector<Analyzed2DRes *> &maps, Scan s);
    // An analysis's maps set up over its area and marked as its own until it has walked the area; false at
    // the first that finds no memory (its line said so). Then every map given is left empty and refused:
    // none holds zeros set up for it that a save would take for results.
    static bool setUpAll(const QVector<Analyzed2DRes *> &maps, const AnalyzeCond &c);
    Scan scanMark() const { return scan; }
    // The bins given no value since the map was set up.
    std::int64_t noValueBins() const { return m_noValueBins; }
    // The range the colour image spans, for the colour bar beside the map to label: fixed, processed or
    // the values' own.
    void displayRange(double &lo, double &hi) const override;
    // Some bin holds a value to draw.
    bool hasData() const override { return data && m_valueBins > 0; }
    // Values written into `data` directly: their picture is made again. They do not count as results.
    void markChanged();
    // Value of a buffer at a pixel; 0 outside the map or without the buffer.
    double valueAt(const double *buffer, int x, int y) const;
    // Its picture is made: genImg left one of the values (it may be of earlier values, or ranges).
    bool pictureMade() const { return bool(image); }
    // The picture is asked for (the end of its analysis, a save of it): one refused for memory is tried
    // again at the next genImg.
    void retryPicture() { pictureRefused = false; }
    // The processed values are those of the current values (deglitch made them since the map was set up
    // or last written).
    bool processed() const { return m_processed; }

    QString name;
    AnalyzeCond cond;
    std::unique_ptr<unsigned char[]> imageBuffer;
    std::unique_ptr<QImage> image; // wraps imageBuffer; declared after it so it goes first
    // Both buffers come zeroed from the system: a scan writes only its bins, and proc is written only when
    // the map is processed.
    ZeroedArray<double> data;
    double min = 1e300;
    double max = -1e300;
    int minPosX = 0;
    int minPosY = 0;
    int maxPosX = 0;
    int maxPosY = 0;
    double fixMin = 1e300;
    double fixMax = -1e300;
    bool fixedScale = false;
    int imageFormat = 24;
    double procMin = 0;
    double procMax = 1.0;
    ZeroedArray<double> proc;
    double deglitchFactor = 2.0;
    double deglitchRange = 0.9;
    // Shown and saved are the processed values; only while there are some (processed()).
    bool showProc = false;

public slots:
    void clear();
    void setNo(int no) { number = no; }
    int no() const { return number; }
    void setData(int ix, int iy, int xw, int yw, double t);
    // The bin holds no value: not a number in every pixel of its block, counted, and kept out of the range.
    void setNoValue(int ix, int iy, int xw, int yw);
    // Colours the map through the main colour bar's cuts, or through the given ones. A picture refused for
    // memory is not tried again by later redraws (one line is enough) until retryPicture or a new set-up.
    void genImg();
    void genImg(const ColorCuts &cuts);
    // genImg of each map (a map listed twice, once; null entries skipped), the maps shared among up to
    // `threads` threads while the calling one waits for them.
    static void genImgs(QVector<Analyzed2DRes *> maps, int threads);
    QImage *img() const override { return image.get(); }
    // A new buffer of width x height values the caller frees with delete[]; null without the source, or
    // without the memory (with its line).
    quint16 *tiffDataForSave(bool fixedScale, double scaleMin, double scaleMax, bool asAnalyzed) const;
    // The values that grey levels 0 and 65535 of tiffDataForSave stand for.
    void tiffRange(bool fixedScale, double scaleMin, double scaleMax, double &lo, double &hi) const;
    // False, with the processed values as they were, without the memory for the glitch measures.
    bool deglitch();
    void setDeglitchConds(double f, double r);
    // Shows the processed values (or the values); false, with nothing changed, when asked to show
    // processed values there are none of.
    bool selectProcImg(bool f);
    void deglitch2(double limit);
    void copyProc2Data();
    void setFixedScale(bool f);
    void setScale(double min, double max);

private:
    // What the current image was generated from; genImg skips the pass when nothing of it changed.
    struct ImageKey {
        std::uint64_t version = 0;
        bool proc = false;
        double lo = 0, hi = 0;
        ColorCuts cuts;
        bool operator==(const ImageKey &o) const
        {
            return version == o.version && proc == o.proc && lo == o.lo && hi == o.hi &&
                   cuts.lower == o.cuts.lower && cuts.upper == o.cuts.upper && cuts.format == o.cuts.format;
        }
    };

    void freeBuffers();
    // t into every pixel of the bin's block; false without values to write into.
    bool writeBin(int ix, int iy, int xw, int yw, double t);
    // The processed values no longer stand for the values: they are neither shown nor saved.
    void dropProcessed();
    // Fresh zeroed value buffers of size values; false, with every buffer freed and the line said, when
    // the memory is short.
    bool allocateValues(size_t size, bool withData, bool withProc);
    // The range of the shown source: processed values or the values themselves.
    void sourceRange(double &lo, double &hi) const;
    bool inImage(int x, int y) const;
    // Whether a bin centre at this position is one the stored walk visits (inside the image too).
    bool scannedX(std::int64_t x) const;
    bool scannedY(std::int64_t y) const;
    void updateProcRange(double v);
    // Mean of the values at the scanned bin centres (x + a dx, y + b dy) of the offsets (a, b) that
    // accept takes; false (mean untouched) when there is none.
    template <class Accept>
    bool neighbourMean(int x, int y, const int (*offsets)[2], int count, Accept accept, double &mean) const;

    int number = 0;
    std::uint64_t version = 0;
    ImageKey imageKey;
    std::int64_t m_valueBins = 0;
    std::int64_t m_noValueBins = 0;
    bool m_processed = false;
    Scan scan = Scan::None;
    // The picture found no memory: it is not tried again, with another line, until it is asked for
    // (retryPicture), the map is set up anew or its values are written directly (markChanged).
    bool pictureRefused = false;
};

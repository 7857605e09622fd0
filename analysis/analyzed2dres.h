#pragma once

#include "analysis/analyzecond.h"
#include "core/colorcuts.h"
#include "core/zeroedarray.h"
#include "display/overlaymap.h"

#include <QString>

#include <cstdint>
#include <memory>

class QFileInfo;
class QImage;

// A named two-dimensional result map over the image, filled bin by bin during a scan: values, a
// processed (deglitched) copy, the display range and the colour image drawn through the main colour bar.
// Values are written through setData; code that writes `data` directly calls markChanged so that the
// next genImg does not keep an image it takes for current.
class Analyzed2DRes : public OverlayMap {
    Q_OBJECT
public:
    explicit Analyzed2DRes(const QString &name);
    ~Analyzed2DRes() override;

    // Largest map, in pixels, that setCond allocates.
    static constexpr std::int64_t kMaxPixels = std::int64_t(1) << 26;

    // False, with the map left empty and one line, for a size too large or without the memory for it.
    bool setCond(const AnalyzeCond &c);
    void copyFrom(const Analyzed2DRes *src);
    // Takes from's values (its cursor, buffers and ranges) without a copy, leaving from empty; this map's
    // own settings (name, scale, deglitch conditions, what it shows) stay. A map built aside so is put in
    // place only once it is whole, and the one it replaces stays while it is built.
    void takeValues(Analyzed2DRes &from);
    // The values as text, a grid or one line a bin; true when the file was put in place.
    bool saveAsText(const QFileInfo &file, bool commaSeparated, bool asList) const;

    // What the values are: results of an analysis, or why they are none. A map set up and never written
    // holds no value; a scan marks the maps it fills, which hold results only once it has walked its whole
    // area.
    enum class Holding { Results, Nothing, NoValue, ScanRunning, ScanStopped, ScanRefused };
    Holding holding() const;
    enum class Scan { None, Running, Stopped, Refused };
    // Set up anew, a map is no scan's until its scan marks it.
    void markScan(Scan s) { scan = s; }
    Scan scanMark() const { return scan; }
    // The range the colour image spans, for the colour bar beside the map to label: fixed, processed or
    // the values' own.
    void displayRange(double &lo, double &hi) const override;
    bool hasData() const override { return valid; }
    // New values written into `data`: they count as written, and their picture is tried again.
    void markChanged();
    // Value of a buffer at a pixel; 0 outside the map or without the buffer.
    double valueAt(const double *buffer, int x, int y) const;

    QString name;
    AnalyzeCond cond;
    bool valid = false;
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
    bool showProc = false;

public slots:
    void clear();
    void setNo(int no) { number = no; }
    int no() const { return number; }
    void setData(int ix, int iy, int xw, int yw, double t);
    // Colours the map through the main colour bar's cuts, or through the given ones.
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
    void selectProcImg(bool f);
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
    bool valuesWritten = false;
    Scan scan = Scan::None;
    // The picture found no memory: it is not tried again, with another line, until the map is set up anew
    // or given new values.
    bool pictureRefused = false;
};

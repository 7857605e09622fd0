#include "mainwindow/body.h"

#include "core/checkedfile.h"
#include "core/filenames.h"
#include "core/memory.h"
#include "core/textfile.h"
#include "core/textline.h"
#include "core/victline.h"
#include "core/zeroedarray.h"
#include "mainwindow/calibctrl.h"

#include "ui_Body.h"
#include "ui_CalibCtrl.h"
#include "ui_XafsFileSelect.h"

#include <QDateTime>
#include <QDebug>
#include <QTextStream>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

// The energy-shift map file (".emp"): a text header, then for every image pixel the change of the
// monochromator's Bragg angle that the pixel's energy shift stands for, so a map taken at one edge serves
// at another.

namespace {

constexpr double kHc = VictLine::kHcEvAngstrom;
constexpr double kPi = 3.1415926535;
// Larger than any detector; a header beyond it is refused before anything is allocated.
constexpr int kMaxMapSide = 16384;

const QString kMagic = QStringLiteral("###Quillomark::QMRK");
const QString kShortMagic = QStringLiteral("###QMRK");
const QString kHeaderEnd = QStringLiteral("##-----------------");

// Every header label is its name padded to 24 characters and ": ".
constexpr int kLabelWidth = 26;
QString label(const char *name)
{
    return padRight(QLatin1String(name), kLabelWidth - 2) + QStringLiteral(": ");
}

// The header lines the reader takes, in the order they are written.
// clang-format off
enum Field { StdEdge, Spacing, Width, Height, HalfWidth, HalfHeight, AreaX0, AreaX1, AreaY0, AreaY1, FieldCount };
const char *const kFieldNames[FieldCount] = {
    "Std Edge Energy [eV]", "Spacing [nm]", "Width [pix]", "Height [pix]", "Bin Half Width [pix]",
    "Bin Half Height [pix]", "Area X0", "Area X1", "Area Y0", "Area Y1"};
// clang-format on

qint32 *intField(EMPHeader &h, Field f)
{
    switch (f) {
    case Width:
        return &h.width;
    case Height:
        return &h.height;
    case HalfWidth:
        return &h.halfWidth;
    case HalfHeight:
        return &h.halfHeight;
    case AreaX0:
        return &h.x0;
    case AreaX1:
        return &h.x1;
    case AreaY0:
        return &h.y0;
    case AreaY1:
        return &h.y1;
    default:
        return nullptr;
    }
}

// The lowest energy a crystal of spacing d reaches: its Bragg angle is 90 degrees.
double lowestReach(double d)
{
    return kHc / (2 * d);
}

// The sine of the Bragg angle of energy e for spacing d; the crystal reaches e while it lies in [-1, 1].
double braggSine(double e, double d)
{
    return kHc / (2 * d * e);
}

bool reachable(double e, double d)
{
    return std::abs(braggSine(e, d)) <= 1;
}

// The Bragg angle in degrees of energy e for spacing d; -1, the file's marker, where the crystal cannot
// reach e.
double braggDegrees(double e, double d)
{
    const double s = braggSine(e, d);
    if (!(std::abs(s) <= 1))
        return -1;
    return std::asin(s) * 180 / kPi;
}

// A value of the data rows: six significant digits, the shorter of fixed and exponent form, as printf's
// "%g" writes it in the C locale.
void appendNumber(QByteArray &out, double v)
{
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, int(r.ptr - buf));
}

// What makes a read header unusable, or an empty text.
QString headerFault(const EMPHeader &h, const bool (&seen)[FieldCount], bool ended, double e0)
{
    if (!ended)
        return QStringLiteral("no line \"%1\"").arg(kHeaderEnd);
    for (Field f : {Width, Height, StdEdge, Spacing})
        if (!seen[f])
            return QStringLiteral("no \"%1\" line").arg(QLatin1String(kFieldNames[f]));
    if (h.width < 1 || h.width > kMaxMapSide || h.height < 1 || h.height > kMaxMapSide)
        return QStringLiteral("map size %1 x %2 outside 1 to %3").arg(h.width).arg(h.height).arg(kMaxMapSide);
    if (qint64(h.width) * h.height > Analyzed2DRes::kMaxPixels)
        return QStringLiteral("map of %1 x %2 pixels is larger than a map can be").arg(h.width).arg(h.height);
    if (!(std::isfinite(h.spacing) && h.spacing > 0))
        return QStringLiteral("spacing %1 is no positive number").arg(h.spacing);
    if (!(std::isfinite(e0) && e0 > 0))
        return QStringLiteral("edge energy %1 is no positive number").arg(e0);
    // Its angle would be the marker -1, and every stored angle a shift of some hundred keV.
    if (!reachable(e0, h.spacing))
        return QStringLiteral("edge energy %1 eV is below the crystal's reach of %2 eV")
            .arg(e0)
            .arg(lowestReach(h.spacing));
    return QString();
}

// The blank-separated items after the header, one by one as doubles, line ends counting as blanks. The
// stream is read in blocks, so neither a large map nor a file without line ends sits in memory whole.
class ValueItems {
public:
    explicit ValueItems(QTextStream &in) : in(in) {}

    // False at the end of the stream. An item that is no number gives false in isNumber.
    bool next(double &v, bool &isNumber)
    {
        for (;;) {
            if (pos == block.size() && !fill())
                return false;
            if (!isBlank(block[pos]))
                break;
            ++pos;
        }
        // Most items lie within the block and are read in place; one cut by the block's end is gathered.
        int start = pos;
        while (pos < block.size() && !isBlank(block[pos]))
            ++pos;
        const char *first = block.constData() + start;
        const char *last = block.constData() + pos;
        if (pos == block.size()) {
            item.assign(first, last);
            while (fill()) {
                start = pos;
                while (pos < block.size() && !isBlank(block[pos]))
                    ++pos;
                // One character beyond the longest number is enough to refuse the item.
                const size_t room = kMaxItem + 1 - std::min(item.size(), kMaxItem + 1);
                item.append(block.constData() + start, std::min(size_t(pos - start), room));
                if (pos < block.size())
                    break;
            }
            first = item.data();
            last = first + item.size();
        }
        isNumber = parse(first, last, v);
        if (!isNumber)
            v = 0;
        return true;
    }

private:
    static constexpr size_t kMaxItem = 64;
    static constexpr int kBlockChars = 1 << 16;

    static bool isBlank(char c)
    {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v';
    }

    static bool parse(const char *first, const char *last, double &v)
    {
        if (first != last && *first == '+')
            ++first;
        if (last - first > qint64(kMaxItem))
            return false;
        const std::from_chars_result r = std::from_chars(first, last, v);
        return r.ec == std::errc() && r.ptr == last;
    }

    bool fill()
    {
        block = in.read(kBlockChars).toLatin1();
        pos = 0;
        return !block.isEmpty();
    }

    QTextStream &in;
    QByteArray block;
    int pos = 0;
    std::string item;
};

} // namespace

void Body::saveEMap(QString fname)
{
    saveEMap(fname, eShiftMap);
}

void Body::saveEMap(QString fname, const Analyzed2DRes &map)
{
    fname = fileNameWithSuffix(fname, QStringLiteral("emp"));
    const double d = calibCtrl->dSpacing();
    const double e0 = stdSpectrum.midx;
    // Nothing is written that the reader would refuse: a file without a map, or whose angles would mean
    // nothing.
    QString refusal;
    if (!map.data || map.cond.width < 1 || map.cond.height < 1)
        refusal = QStringLiteral("there is no energy-shift map");
    else if (!(std::isfinite(e0) && e0 > 0 && std::isfinite(d) && d > 0))
        refusal =
            QStringLiteral("the standard's edge energy (%1 eV) and the crystal spacing (%2) must be positive")
                .arg(e0)
                .arg(d);
    else if (!reachable(e0, d))
        refusal = QStringLiteral("the standard's edge energy (%1 eV) is below the crystal's reach of %2 eV")
                      .arg(e0)
                      .arg(lowestReach(d));
    if (!refusal.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Energy map not written: %1 : %2").arg(refusal, fname);
        return;
    }
    // The target is replaced only by a complete file.
    CheckedFile file(fname);
    if (!file.open("Can not open"))
        return;

    // The header and the rows describe the map itself: its geometry, size and values.
    const AnalyzeCond &c = map.cond;
    QTextStream out(&file.device());
    out << kMagic << '\n';
    out << label("Record Date")
        << QDateTime::currentDateTime().toString(QStringLiteral("yy/MM/dd hh:mm:ss.zzz")) << '\n';
    out << label(kFieldNames[StdEdge]) << e0 << '\n';
    out << label(kFieldNames[Spacing]) << d << '\n';
    const int geometry[] = {c.width, c.height, c.halfWidth, c.halfHeight, c.x0, c.x1, c.y0, c.y1};
    for (int f = Width; f < FieldCount; ++f)
        out << label(kFieldNames[f]) << geometry[f - Width] << '\n';
    out << label("Std File Name") << calibCtrl->ui->SelectStd->ui->Selected->text() << '\n';
    out << label("Map Height") << c.height << '\n';
    for (int i = 0; i < c.height; ++i)
        out << label("Map Width") << i << ' ' << c.width << '\n';
    out << kHeaderEnd << '\n';
    out.flush();

    logWithTime(QStringLiteral("EMap Write Start : "));
    const double theta0 = braggDegrees(e0, d);
    // Values that are no number are written as the map's lowest, as every map is saved.
    const double lowest = std::isfinite(map.min) && map.min < 1e300 ? map.min : 0.0;
    const double *values = map.data.get();
    QByteArray row;
    for (int y = 0; y < c.height; ++y) {
        row.clear();
        for (int x = 0; x < c.width; ++x) {
            double v = map.valueAt(values, x, y);
            if (!std::isfinite(v))
                v = lowest;
            appendNumber(row, braggDegrees(e0 - v, d) - theta0);
            row.append(' ');
        }
        row.append('\n');
        // The disk is full: commit names the file and keeps the old one.
        if (file.device().write(row) != row.size())
            break;
    }
    logWithTime(QStringLiteral("EMap Write End   : "));
    file.commit();
}

void Body::loadEMap(QString fname)
{
    EMPHeader scratch{};
    loadMap(fname, eShiftMap, scratch);
}

EMPHeader Body::loadMapHeader(QTextStream &in)
{
    EMPHeader h{};
    TextLineReader reader(in);
    QString line;
    if (!reader.readLine(line))
        line.clear();
    // The reader has named a refused file.
    if (reader.refused())
        return h;
    if (!line.startsWith(kShortMagic) && !line.startsWith(kMagic)) {
        qDebug() << "Not a emp file.";
        return h;
    }

    QString labels[FieldCount];
    for (int f = 0; f < FieldCount; ++f)
        labels[f] = label(kFieldNames[f]);
    bool seen[FieldCount] = {};
    bool ended = false;
    while (reader.readLine(line)) {
        if (line.startsWith(kHeaderEnd)) {
            ended = true;
            break;
        }
        for (int f = 0; f < FieldCount; ++f) {
            if (!line.startsWith(labels[f]))
                continue;
            QString item;
            takeItem(line.mid(kLabelWidth), item);
            // Text that is no number, or no text, reads 0.
            if (qint32 *i = intField(h, Field(f)))
                *i = item.toInt(nullptr, 10);
            else
                (f == StdEdge ? h.stdEdgeEV : h.spacing) = item.toDouble();
            seen[f] = true;
            break;
        }
    }
    if (reader.refused())
        return h;

    // The edge energy that will turn the angles back into shifts: the panel's when one is entered.
    const double panelE0 = calibCtrl->edgeEnergy();
    const QString fault = headerFault(h, seen, ended, panelE0 > 0 ? panelE0 : h.stdEdgeEV);
    if (!fault.isEmpty())
        qDebug().noquote() << "Energy map header:" << fault;
    h.valid = fault.isEmpty();
    return h;
}

void Body::loadMap(QString fname, Analyzed2DRes &map, EMPHeader &empH)
{
    // A file read replaces calibCond, which a running calibration walks.
    if (calibrationRunning()) {
        qDebug() << "No energy map is loaded while a calibration runs :" << fname;
        return;
    }
    ReadFile file(fname);
    if (!file.open("Can not open", QIODevice::ReadOnly))
        return;
    QTextStream in(&file);
    empH = loadMapHeader(in);
    if (!empH.valid) {
        qDebug().noquote() << "Invalid Energy Map Data File : " + fname;
        return;
    }
    const bool otherSize = empH.height != imgHeight || empH.width != imgWidth;
    if (otherSize) {
        if (imgWidth >= 0 || imgHeight >= 0) {
            qDebug().noquote() << QStringLiteral("Loading Energy Map size : %1 x %2 : is not matched to the "
                                                 "current image size : %3 x %4")
                                      .arg(empH.width)
                                      .arg(empH.height)
                                      .arg(imgWidth)
                                      .arg(imgHeight);
            empH.valid = false;
            return;
        }
    }

    const double panelE0 = calibCtrl->edgeEnergy();
    const double e0 = panelE0 > 0 ? panelE0 : empH.stdEdgeEV;
    const double d = empH.spacing;
    const double theta0 = braggDegrees(e0, d);

    logWithTime(QStringLiteral("Start Reading EMP file "));
    // The angles are read whole before anything is changed: a file whose reading fails on the way leaves the
    // map, its geometry and the image size as they were.
    const qint64 count = qint64(empH.width) * empH.height;
    ZeroedArray<double> angles;
    if (!qmk::allocateLarge({"energy map", empH.width, empH.height, fname, count * qint64(sizeof(double))},
                            [&] {
                                angles = zeroedArray<double>(size_t(count), false);
                                return bool(angles);
                            })) {
        empH.valid = false;
        return;
    }
    ValueItems items(in);
    qint64 missing = 0;
    qint64 notNumbers = 0;
    for (qint64 i = 0; i < count; ++i) {
        double value = 0;
        bool isNumber = true;
        if (missing > 0 || !items.next(value, isNumber)) {
            value = 0;
            missing++;
        } else if (!isNumber) {
            notNumbers++;
        }
        angles[size_t(i)] = value;
    }
    if (file.sayReadFailure()) {
        empH.valid = false;
        return;
    }
    file.close();
    if (missing > 0)
        qDebug() << "run out!" << missing << "values missing in" << fname;
    if (notNumbers > 0)
        qDebug() << notNumbers << "items that are no number read as 0 in" << fname;

    // The new map is built aside: one that finds no memory leaves the old map, its geometry and the image
    // size as they were.
    const AnalyzeCond fileCond(empH.width, empH.height, empH.halfWidth, empH.halfHeight, empH.x0, empH.y0,
                               double(empH.x1) - empH.x0, double(empH.y1) - empH.y0, -1, -1);
    Analyzed2DRes fresh(map.name);
    if (!fresh.setCond(fileCond)) {
        empH.valid = false;
        return;
    }
    for (int iy = 0; iy < empH.height; ++iy) {
        for (int ix = 0; ix < empH.width; ++ix) {
            const double theta = (angles[size_t(qint64(iy) * empH.width + ix)] + theta0) / 180 * kPi;
            fresh.setData(ix, iy, 0, 0, e0 - kHc / (2 * std::sin(theta) * d));
        }
    }

    // No image yet: the map's size becomes the image size.
    if (otherSize) {
        imgWidth = empH.width;
        imgHeight = empH.height;
    }
    // Only the window's own map brings its geometry to the window; an analysis panel's slot keeps it.
    if (&map == &eShiftMap)
        calibCond = fileCond;
    map.takeValues(fresh);
    map.genImg();
    if (&map == &eShiftMap && ui->ShowShiftMap->isChecked())
        showShiftMap(true);
    ui->dispA->update();
    logWithTime(QStringLiteral("End Reading EMP file   "));
}

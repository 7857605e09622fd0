#include "mainwindow/body.h"

#include "core/checkedfile.h"
#include "core/diagnostics.h"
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
#include <string_view>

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

// The energy of Bragg angle deg degrees for spacing d.
double braggEnergy(double deg, double d)
{
    return kHc / (2 * std::sin(deg / 180 * kPi) * d);
}

// A double of the header: six significant digits, the shorter of fixed and exponent form.
QString headerNumber(double v)
{
    return QString::number(v, 'g', 6);
}

// A header double as it is written: the map is turned about the number its header names, so that a reader
// of the file turns it back about the same.
double asWritten(double v)
{
    return headerNumber(v).toDouble();
}

// A value of the data rows: six significant digits, the shorter of fixed and exponent form, as printf's
// "%g" writes it in the C locale.
void appendNumber(QByteArray &out, double v)
{
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, int(r.ptr - buf));
}

// A header as read: the fields, the standard's name, the lines it took, and what makes it unusable (empty
// when nothing does).
struct MapHeader {
    EMPHeader h{};
    QString stdName;
    int lines = 0;
    QString fault;
};

QString headerFault(const EMPHeader &h, const bool (&seen)[FieldCount], bool ended)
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
    // A walk would change them: the map would be saved back with other bins or another area.
    if (h.halfWidth < 0 || h.halfHeight < 0)
        return QStringLiteral("bin half size %1 x %2 is negative").arg(h.halfWidth).arg(h.halfHeight);
    if (h.x1 < h.x0 || h.y1 < h.y0)
        return QStringLiteral("area %1 to %2 x %3 to %4 has a negative size")
            .arg(h.x0)
            .arg(h.x1)
            .arg(h.y0)
            .arg(h.y1);
    if (!(std::isfinite(h.spacing) && h.spacing > 0))
        return QStringLiteral("spacing %1 is no positive number").arg(h.spacing);
    if (!(std::isfinite(h.stdEdgeEV) && h.stdEdgeEV > 0))
        return QStringLiteral("edge energy %1 is no positive number").arg(h.stdEdgeEV);
    // Its angle would be the marker -1, and every stored angle a shift of some hundred keV.
    if (!reachable(h.stdEdgeEV, h.spacing))
        return QStringLiteral("edge energy %1 eV is below the crystal's reach of %2 eV")
            .arg(h.stdEdgeEV)
            .arg(lowestReach(h.spacing));
    return QString();
}

MapHeader readMapHeader(QTextStream &in)
{
    MapHeader r;
    EMPHeader &h = r.h;
    TextLineReader reader(in);
    QString line;
    if (!reader.readLine(line))
        line.clear();
    if (reader.refused()) {
        r.fault = reader.reason();
        return r;
    }
    r.lines = 1;
    if (!line.startsWith(kShortMagic) && !line.startsWith(kMagic)) {
        r.fault = QStringLiteral("Not a emp file.");
        return r;
    }

    QString labels[FieldCount];
    for (int f = 0; f < FieldCount; ++f)
        labels[f] = label(kFieldNames[f]);
    const QString stdNameLabel = label("Std File Name");
    bool seen[FieldCount] = {};
    bool ended = false;
    while (reader.readLine(line)) {
        ++r.lines;
        if (line.startsWith(kHeaderEnd)) {
            ended = true;
            break;
        }
        // The name as it was written, blanks and all.
        if (line.startsWith(stdNameLabel))
            r.stdName = line.mid(kLabelWidth);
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
    r.fault = reader.refused() ? reader.reason() : headerFault(h, seen, ended);
    h.valid = r.fault.isEmpty();
    return r;
}

// The data rows after the header, read in blocks, so neither a large map nor a file without line ends sits
// in memory whole: every line that holds values is one map row of exactly the map's width, each value a
// finite number, and there are exactly as many rows as the map is high.
class MapRows {
public:
    MapRows(QTextStream &in, int lineBefore) : in(in), line(lineBefore) {}

    // Reads the rows into out (width x height values), each value turned by convert; false with the fault,
    // which names the line, when the rows are not the map's.
    template <class Convert> bool read(int width, int height, double *out, Convert convert, QString &fault)
    {
        int row = 0;
        int count = 0;
        ++line;
        // Ends the line's row: false when it holds fewer values than the map is wide.
        const auto endRow = [&] {
            if (count > 0 && count < width) {
                fault = QStringLiteral("line %1: %2 values, fewer than the map's width of %3")
                            .arg(line)
                            .arg(count)
                            .arg(width);
                return false;
            }
            row += count > 0 ? 1 : 0;
            count = 0;
            return true;
        };
        for (;;) {
            if (pos == block.size() && !fill())
                break;
            const char c = block[pos];
            if (c == '\n') {
                ++pos;
                if (!endRow())
                    return false;
                ++line;
                continue;
            }
            if (isBlank(c)) {
                ++pos;
                continue;
            }
            const std::string_view text = nextItem();
            if (row >= height) {
                fault = QStringLiteral("line %1: a row beyond the map's %2").arg(line).arg(height);
                return false;
            }
            if (count >= width) {
                fault =
                    QStringLiteral("line %1: more values than the map's width of %2").arg(line).arg(width);
                return false;
            }
            double v = 0;
            if (!parse(text, v) || !std::isfinite(v = convert(v))) {
                const QString shown =
                    QString::fromLatin1(text.data(), int(std::min<size_t>(text.size(), 40)));
                fault = QStringLiteral("line %1: \"%2\" is not a finite number").arg(line).arg(shown);
                return false;
            }
            out[qint64(row) * width + count] = v;
            ++count;
        }
        if (!endRow())
            return false;
        if (row < height) {
            fault = QStringLiteral("line %1: the file ends after %2 of the map's %3 rows")
                        .arg(line)
                        .arg(row)
                        .arg(height);
            return false;
        }
        return true;
    }

private:
    static constexpr size_t kMaxItem = 64;
    static constexpr int kBlockChars = 1 << 16;

    static bool isBlank(char c) { return c == ' ' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; }
    static bool endsItem(char c) { return c == '\n' || isBlank(c); }

    // The item that starts at pos; one cut by the block's end is gathered, up to one character beyond the
    // longest number, which is enough to refuse it.
    std::string_view nextItem()
    {
        const int start = pos;
        while (pos < block.size() && !endsItem(block[pos]))
            ++pos;
        if (pos < block.size())
            return std::string_view(block.constData() + start, size_t(pos - start));
        item.assign(block.constData() + start, size_t(pos - start));
        while (fill()) {
            while (pos < block.size() && !endsItem(block[pos]))
                ++pos;
            const size_t room = kMaxItem + 1 - std::min(item.size(), kMaxItem + 1);
            item.append(block.constData(), std::min(size_t(pos), room));
            if (pos < block.size())
                break;
        }
        return item;
    }

    static bool parse(std::string_view s, double &v)
    {
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        if (s.size() > kMaxItem)
            return false;
        const std::from_chars_result r = std::from_chars(s.data(), s.data() + s.size(), v);
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    }

    bool fill()
    {
        block = in.read(kBlockChars).toLatin1();
        pos = 0;
        return !block.isEmpty();
    }

    QTextStream &in;
    int line;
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
    // A map read from a file is turned back about what that file named; one a calibration made, about the
    // standard and the crystal chosen. Either way about the numbers the header names.
    const bool fromFile = &map == &eShiftMap && eShiftMapBasis;
    const double stdEdge = asWritten(stdSpectrum.midx);
    const EMapBasis basis = fromFile ? *eShiftMapBasis
                                     : EMapBasis{stdEdge, stdEdge, asWritten(calibCtrl->dSpacing()),
                                                 calibCtrl->ui->SelectStd->ui->Selected->text()};
    const double e0 = basis.edgeEV;
    const double d = basis.spacing;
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
        qCWarning(lcQmk).noquote() << QStringLiteral("Energy map not written: %1 : %2").arg(refusal, fname);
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
    out << label(kFieldNames[StdEdge]) << headerNumber(basis.writtenEdgeEV) << '\n';
    out << label(kFieldNames[Spacing]) << headerNumber(d) << '\n';
    const int geometry[] = {c.width, c.height, c.halfWidth, c.halfHeight, c.x0, c.x1, c.y0, c.y1};
    for (int f = Width; f < FieldCount; ++f)
        out << label(kFieldNames[f]) << geometry[f - Width] << '\n';
    out << label("Std File Name") << basis.stdName << '\n';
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
    return readMapHeader(in).h;
}

void Body::loadMap(QString fname, Analyzed2DRes &map, EMPHeader &empH)
{
    // A file read replaces calibCond, which a running calibration walks.
    if (calibrationRunning()) {
        qCWarning(lcQmk) << "No energy map is loaded while a calibration runs :" << fname;
        return;
    }
    ReadFile file(fname);
    if (!file.open("Can not open", QIODevice::ReadOnly))
        return;
    const auto refuse = [&fname, &empH](const QString &why) {
        qCWarning(lcQmk).noquote() << "Invalid Energy Map Data File : " + fname + " : " + why;
        empH.valid = false;
    };
    QTextStream in(&file);
    const MapHeader head = readMapHeader(in);
    empH = head.h;
    if (!empH.valid) {
        refuse(head.fault);
        return;
    }
    const bool otherSize = empH.height != imgHeight || empH.width != imgWidth;
    if (otherSize) {
        if (imgWidth >= 0 || imgHeight >= 0) {
            qCWarning(lcQmk).noquote()
                << QStringLiteral("Loading Energy Map size : %1 x %2 : is not matched to "
                                  "the current image size : %3 x %4")
                       .arg(empH.width)
                       .arg(empH.height)
                       .arg(imgWidth)
                       .arg(imgHeight);
            empH.valid = false;
            return;
        }
    }

    // The angles are turned into the shifts of the edge the calibration panel names, so that a map taken at
    // one edge serves at another; without one, of the edge the file names. Either way a save turns them back
    // about the same energy.
    const double d = empH.spacing;
    const double panelEdge = asWritten(calibCtrl->edgeEnergy());
    const double e0 = panelEdge > 0 ? panelEdge : empH.stdEdgeEV;
    if (!reachable(e0, d)) {
        refuse(
            QStringLiteral("the calibration panel's edge energy %1 eV is below the crystal's reach of %2 eV")
                .arg(e0)
                .arg(lowestReach(d)));
        return;
    }
    const double theta0 = braggDegrees(e0, d);
    // The edge's own energy as the angle gives it back, so that an angle change of 0 is a shift of 0.
    const double e0Back = braggEnergy(theta0, d);

    logWithTime(QStringLiteral("Start Reading EMP file "));
    // The shifts are read whole before anything is changed: a file whose reading fails on the way leaves
    // the map, its geometry and the image size as they were.
    const qint64 count = qint64(empH.width) * empH.height;
    ZeroedArray<double> shifts;
    if (!qmk::allocateLarge({"energy map", empH.width, empH.height, fname, count * qint64(sizeof(double))},
                            [&] {
                                shifts = zeroedArray<double>(size_t(count), false);
                                return bool(shifts);
                            })) {
        empH.valid = false;
        return;
    }
    QString fault;
    const bool read = MapRows(in, head.lines)
                          .read(
                              empH.width, empH.height, shifts.get(),
                              [&](double angle) { return e0Back - braggEnergy(angle + theta0, d); }, fault);
    if (file.sayReadFailure()) {
        empH.valid = false;
        return;
    }
    if (!read) {
        refuse(fault);
        return;
    }
    file.close();

    // The new map is built aside: one that finds no memory leaves the old map, its geometry and the image
    // size as they were.
    const AnalyzeCond fileCond(empH.width, empH.height, empH.halfWidth, empH.halfHeight, empH.x0, empH.y0,
                               double(empH.x1) - empH.x0, double(empH.y1) - empH.y0, -1, -1);
    Analyzed2DRes fresh(map.name);
    if (!fresh.setCond(fileCond)) {
        empH.valid = false;
        return;
    }
    for (int iy = 0; iy < empH.height; ++iy)
        for (int ix = 0; ix < empH.width; ++ix)
            fresh.setData(ix, iy, 0, 0, shifts[size_t(qint64(iy) * empH.width + ix)]);

    // No image yet: the map's size becomes the image size.
    if (otherSize) {
        imgWidth = empH.width;
        imgHeight = empH.height;
    }
    // Only the window's own map brings its geometry to the window; an analysis panel's slot keeps it.
    if (&map == &eShiftMap) {
        calibCond = fileCond;
        eShiftMapBasis = EMapBasis{e0, empH.stdEdgeEV, d, head.stdName};
    }
    map.takeValues(fresh);
    map.genImg();
    if (&map == &eShiftMap && ui->ShowShiftMap->isChecked())
        showShiftMap(true);
    ui->dispA->update();
    logWithTime(QStringLiteral("End Reading EMP file   "));
}

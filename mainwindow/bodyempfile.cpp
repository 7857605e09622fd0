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

// The integer of a field; null for the two doubles.
template <class Header> auto intField(Header &h, Field f) -> decltype(&h.width)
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

// The lines of the header that give the written map's own size, "Map Height" and one "Map Width" line a
// row: the reader takes the size from "Width [pix]" and "Height [pix]", and these must agree with it.
struct MapSizeLines {
    int heightLine = 0; // 0 without a "Map Height" line
    qint32 height = 0;
    int rows = 0; // "Map Width" lines
    int firstLine = 0;
    qint32 firstWidth = 0;
    int otherLine = 0; // the first "Map Width" line of another width than the first's
    qint32 otherWidth = 0;
    int misplacedLine = 0; // the first that names another row than the next
    qint32 misplacedRow = 0;
    int expectedRow = 0;

    void takeRow(const QString &rest, int line)
    {
        QString index, width;
        takeItem(takeItem(rest, index), width);
        const qint32 row = index.toInt(nullptr, 10);
        const qint32 w = width.toInt(nullptr, 10);
        if (row != rows && misplacedLine == 0) {
            misplacedLine = line;
            misplacedRow = row;
            expectedRow = rows;
        }
        if (firstLine == 0) {
            firstLine = line;
            firstWidth = w;
        } else if (w != firstWidth && otherLine == 0) {
            otherLine = line;
            otherWidth = w;
        }
        ++rows;
    }
};

// A header as read: the fields with the lines that gave them, the standard's name, the lines it took, and
// what makes it unusable (empty when nothing does).
struct MapHeader {
    EMPHeader h{};
    QString stdName;
    int lines = 0;
    int lineOf[FieldCount] = {}; // 0 for a field the header does not give
    QString fault;
};

QString atLine(int line)
{
    return line > 0 ? QStringLiteral("line %1: ").arg(line) : QString();
}

double fieldValue(const EMPHeader &h, Field f)
{
    if (f == StdEdge)
        return h.stdEdgeEV;
    if (f == Spacing)
        return h.spacing;
    return *intField(h, f);
}

// Why the header cannot be read as a map's, naming the line where one is to blame; empty when it can. A
// header that contradicts itself is refused: saved back, it would come out as another header.
QString headerFault(const MapHeader &r, const MapSizeLines &size, bool ended)
{
    const EMPHeader &h = r.h;
    const auto name = [](Field f) { return QLatin1String(kFieldNames[f]); };
    const auto at = [&r](Field f) { return atLine(r.lineOf[f]); };
    if (!ended)
        return QStringLiteral("no line \"%1\"").arg(kHeaderEnd);
    for (Field f : {Width, Height, StdEdge, Spacing})
        if (r.lineOf[f] == 0)
            return QStringLiteral("no \"%1\" line").arg(name(f));
    for (Field f : {Width, Height}) {
        const qint32 side = f == Width ? h.width : h.height;
        if (side < 1 || side > kMaxMapSide)
            return at(f) + QStringLiteral("map size %1 x %2 outside 1 to %3")
                               .arg(h.width)
                               .arg(h.height)
                               .arg(kMaxMapSide);
    }
    if (qint64(h.width) * h.height > Analyzed2DRes::kMaxPixels)
        return at(Height) +
               QStringLiteral("map of %1 x %2 pixels is larger than a map can be").arg(h.width).arg(h.height);
    // A walk would change them: the map would be saved back with other bins or another area.
    if (h.halfWidth < 0 || h.halfHeight < 0)
        return at(h.halfWidth < 0 ? HalfWidth : HalfHeight) +
               QStringLiteral("bin half size %1 x %2 is negative").arg(h.halfWidth).arg(h.halfHeight);
    if (h.x1 < h.x0 || h.y1 < h.y0)
        return at(h.x1 < h.x0 ? (r.lineOf[AreaX1] ? AreaX1 : AreaX0) : (r.lineOf[AreaY1] ? AreaY1 : AreaY0)) +
               QStringLiteral("area %1 to %2 x %3 to %4 has a negative size")
                   .arg(h.x0)
                   .arg(h.x1)
                   .arg(h.y0)
                   .arg(h.y1);
    for (Field f : {AreaX0, AreaX1, AreaY0, AreaY1}) {
        const bool x = f == AreaX0 || f == AreaX1;
        const qint32 v = *intField(h, f);
        const qint32 limit = x ? h.width : h.height;
        if (v < 0 || v > limit)
            return at(f) + QStringLiteral("\"%1\" %2 lies outside 0 to %3, the map's %4 of line %5")
                               .arg(name(f))
                               .arg(v)
                               .arg(limit)
                               .arg(QLatin1String(x ? "width" : "height"))
                               .arg(r.lineOf[x ? Width : Height]);
    }
    if (!(std::isfinite(h.spacing) && h.spacing > 0))
        return at(Spacing) + QStringLiteral("spacing %1 is no positive number").arg(h.spacing);
    if (!(std::isfinite(h.stdEdgeEV) && h.stdEdgeEV > 0))
        return at(StdEdge) + QStringLiteral("edge energy %1 is no positive number").arg(h.stdEdgeEV);
    // Its angle would be the marker -1, and every stored angle a shift of some hundred keV.
    if (!reachable(h.stdEdgeEV, h.spacing))
        return at(StdEdge) + QStringLiteral("edge energy %1 eV is below the crystal's reach of %2 eV")
                                 .arg(h.stdEdgeEV)
                                 .arg(lowestReach(h.spacing));

    const auto contradicts = [&r](int line, const char *label, qint32 v, Field f, qint32 given) {
        return atLine(line) + QStringLiteral("\"%1\" %2 contradicts \"%3\" %4 of line %5")
                                  .arg(QLatin1String(label))
                                  .arg(v)
                                  .arg(QLatin1String(kFieldNames[f]))
                                  .arg(given)
                                  .arg(r.lineOf[f]);
    };
    if (size.heightLine > 0 && size.height != h.height)
        return contradicts(size.heightLine, "Map Height", size.height, Height, h.height);
    if (size.rows == 0)
        return QString();
    if (size.misplacedLine > 0)
        return atLine(size.misplacedLine) +
               QStringLiteral("\"Map Width\" names row %1 where row %2 comes next")
                   .arg(size.misplacedRow)
                   .arg(size.expectedRow);
    if (size.firstWidth != h.width)
        return contradicts(size.firstLine, "Map Width", size.firstWidth, Width, h.width);
    if (size.otherLine > 0)
        return contradicts(size.otherLine, "Map Width", size.otherWidth, Width, h.width);
    if (size.rows != h.height)
        return atLine(r.lines) +
               QStringLiteral("%1 \"Map Width\" lines for the map's %2 rows").arg(size.rows).arg(h.height);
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
        r.fault = atLine(1) + reader.reason();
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
    const QString mapHeightLabel = label("Map Height");
    const QString mapWidthLabel = label("Map Width");
    MapSizeLines size;
    QString repeated;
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
        if (line.startsWith(mapHeightLabel)) {
            QString item;
            takeItem(line.mid(kLabelWidth), item);
            size.heightLine = r.lines;
            size.height = item.toInt(nullptr, 10);
        }
        if (line.startsWith(mapWidthLabel))
            size.takeRow(line.mid(kLabelWidth), r.lines);
        for (int f = 0; f < FieldCount; ++f) {
            if (!line.startsWith(labels[f]))
                continue;
            const double before = fieldValue(h, Field(f));
            QString item;
            takeItem(line.mid(kLabelWidth), item);
            // Text that is no number, or no text, reads 0.
            if (qint32 *i = intField(h, Field(f)))
                *i = item.toInt(nullptr, 10);
            else
                (f == StdEdge ? h.stdEdgeEV : h.spacing) = item.toDouble();
            const double now = fieldValue(h, Field(f));
            if (r.lineOf[f] > 0 && now != before && repeated.isEmpty())
                repeated = atLine(r.lines) + QStringLiteral("\"%1\" %2 contradicts line %3, which gives %4")
                                                 .arg(QLatin1String(kFieldNames[f]))
                                                 .arg(QString::number(now, 'g', 10))
                                                 .arg(r.lineOf[f])
                                                 .arg(QString::number(before, 'g', 10));
            r.lineOf[f] = r.lines;
            break;
        }
    }
    if (reader.refused())
        r.fault = atLine(r.lines + 1) + reader.reason();
    else if (!repeated.isEmpty() && ended)
        r.fault = repeated;
    else
        r.fault = headerFault(r, size, ended);
    h.valid = r.fault.isEmpty();
    return r;
}

// The data rows after the header, read in blocks, so neither a large map nor a file without line ends sits
// in memory whole: every line that holds values is one map row of exactly the map's width, each value a
// finite number, there are exactly as many rows as the map is high, and no line is longer than any text
// reader takes.
class MapRows {
public:
    // The header's lines: the one before the rows, and those that give the map's width and height.
    MapRows(QTextStream &in, int lineBefore, int widthLine, int heightLine)
        : in(in), line(lineBefore), widthLine(widthLine), heightLine(heightLine)
    {
    }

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
                fault = QStringLiteral("line %1: %2 values, fewer than the map's width of %3 (line %4)")
                            .arg(line)
                            .arg(count)
                            .arg(width)
                            .arg(widthLine);
                return false;
            }
            row += count > 0 ? 1 : 0;
            count = 0;
            return true;
        };
        const auto tooLong = [&] {
            if (position() - lineStart <= kMaxTextLineChars)
                return false;
            fault = QStringLiteral("line %1: longer than %2 characters").arg(line).arg(kMaxTextLineChars);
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
                lineStart = position();
                continue;
            }
            if (isBlank(c)) {
                ++pos;
                if (tooLong())
                    return false;
                continue;
            }
            const std::string_view text = nextItem();
            if (tooLong())
                return false;
            if (row >= height) {
                fault = QStringLiteral("line %1: a row beyond the map's %2 rows (line %3)")
                            .arg(line)
                            .arg(height)
                            .arg(heightLine);
                return false;
            }
            if (count >= width) {
                fault = QStringLiteral("line %1: more values than the map's width of %2 (line %3)")
                            .arg(line)
                            .arg(width)
                            .arg(widthLine);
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
            fault = QStringLiteral("line %1: the file ends after %2 of the map's %3 rows (line %4)")
                        .arg(line)
                        .arg(row)
                        .arg(height)
                        .arg(heightLine);
            return false;
        }
        return true;
    }

private:
    static constexpr size_t kMaxItem = 64;
    static constexpr int kBlockChars = 1 << 16;

    static bool isBlank(char c) { return c == ' ' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; }
    static bool endsItem(char c) { return c == '\n' || isBlank(c); }

    // Characters read before pos, from the first of the rows.
    qint64 position() const { return blockStart + pos; }

    // The item that starts at pos; one cut by the block's end is gathered, up to one character beyond the
    // longest number, which is enough to refuse it, and no further than the line cap.
    std::string_view nextItem()
    {
        const int start = pos;
        while (pos < block.size() && !endsItem(block[pos]))
            ++pos;
        if (pos < block.size())
            return std::string_view(block.constData() + start, size_t(pos - start));
        item.assign(block.constData() + start, size_t(pos - start));
        while (position() - lineStart <= kMaxTextLineChars && fill()) {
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
        blockStart += block.size();
        block = in.read(kBlockChars).toLatin1();
        pos = 0;
        return !block.isEmpty();
    }

    QTextStream &in;
    int line;
    const int widthLine;
    const int heightLine;
    QByteArray block;
    int pos = 0;
    qint64 blockStart = 0;
    qint64 lineStart = 0;
    std::string item;
};

} // namespace

Body::EMapBasis Body::standardBasis() const
{
    const double edge = asWritten(stdSpectrum.midx);
    return EMapBasis{edge, edge, asWritten(calibCtrl->dSpacing()),
                     calibCtrl->ui->SelectStd->ui->Selected->text()};
}

namespace {

// Why a map holds no shifts to save, empty when it holds some.
QString noShifts(const Analyzed2DRes &map)
{
    switch (map.holding()) {
    case Analyzed2DRes::Holding::Results:
        return QString();
    case Analyzed2DRes::Holding::Nothing:
        return QStringLiteral("no calibration has filled it and no map file was loaded into it");
    case Analyzed2DRes::Holding::NoValue:
        return QStringLiteral("its calibration gave no bin a shift: no bin centre lay inside the images");
    case Analyzed2DRes::Holding::ScanRunning:
        return QStringLiteral("its calibration is still running");
    case Analyzed2DRes::Holding::ScanStopped:
        return QStringLiteral("its calibration was stopped before the end of its area");
    case Analyzed2DRes::Holding::ScanRefused:
        return QStringLiteral("its calibration found no memory for it");
    }
    return QString();
}

} // namespace

void Body::saveEMap(QString fname)
{
    const Analyzed2DRes &map = eShiftMap;
    // Before any file name is built of it: Qt's own calls would say a line of their own.
    if (saveNameRefused(fname))
        return;
    fname = fileNameWithSuffix(fname, QStringLiteral("emp"));
    // A map read from a file is turned back about what that file named; one a calibration made, about the
    // standard and the crystal of its run. Either way about the numbers the header names.
    const EMapBasis basis = eShiftMapBasis ? *eShiftMapBasis : standardBasis();
    const double e0 = basis.edgeEV;
    const double d = basis.spacing;
    // Nothing is written that is no result, or that the reader would refuse: a file without a map, or
    // whose angles would mean nothing.
    QString refusal;
    if (const QString why = noShifts(map); !why.isEmpty())
        refusal = QStringLiteral("the energy-shift map holds no results (%1)").arg(why);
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
        // A read error is said once, by the file.
        if (!file.sayReadFailure())
            refuse(head.fault);
        return;
    }
    const bool otherSize = empH.height != imgHeight || empH.width != imgWidth;
    if (otherSize) {
        if (imgWidth >= 0 || imgHeight >= 0) {
            qCWarning(lcQmk).noquote()
                << QStringLiteral("Loading Energy Map size : %1 x %2 : is not matched to "
                                  "the current image size : %3 x %4 : %5")
                       .arg(empH.width)
                       .arg(empH.height)
                       .arg(imgWidth)
                       .arg(imgHeight)
                       .arg(fname);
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
    const bool read = MapRows(in, head.lines, head.lineOf[Width], head.lineOf[Height])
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
    // Named for the file, so that a shortage's line names it; the map keeps its own name.
    Analyzed2DRes fresh(fname);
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

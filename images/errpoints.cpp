#include "images/errpoints.h"

#include "core/cfg.h"
#include "core/diagnostics.h"
#include "core/memory.h"
#include "core/textfile.h"
#include "core/textline.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextStream>

#include <algorithm>

#include <sys/stat.h>

ErrPoints DefaultErrPoints;

namespace {

// A coordinate of the file: a decimal integer. Other text is no coordinate, and its line no point: read
// as 0 it would mark the corner pixel bad.
bool coordinateOf(const QString &text, int &out)
{
    bool ok = false;
    out = text.toInt(&ok);
    return ok;
}

uint64_t keyOf(int x, int y)
{
    return (uint64_t(uint32_t(x)) << 32) | uint32_t(y);
}

} // namespace

ErrPoints::ErrPoints(const ErrPoints &o)
{
    QMutexLocker lock(&o.m_lock);
    copyFields(o);
}

ErrPoints &ErrPoints::operator=(const ErrPoints &o)
{
    if (this == &o)
        return *this;
    // Copied under o's lock first, then published under ours: never both locks at once.
    const ErrPoints copy(o);
    QMutexLocker lock(&m_lock);
    copyFields(copy);
    return *this;
}

void ErrPoints::copyFields(const ErrPoints &o)
{
    use = o.use;
    fileName = o.fileName;
    points = o.points;
    width = o.width;
    height = o.height;
    m_pointLines = o.m_pointLines;
    m_sizeLine = o.m_sizeLine;
}

ErrPoints ErrPoints::snapshot() const
{
    return ErrPoints(*this);
}

bool ErrPoints::failLoad()
{
    QMutexLocker lock(&m_lock);
    fileName.clear();
    points.clear();
    use = false;
    m_pointLines.clear();
    m_sizeLine = 0;
    return false;
}

bool ErrPoints::load(const QString &name, bool append)
{
    ReadFile file(name);
    // An empty name (no file configured) fails like a missing file.
    if (!file.open("Can't Open", QIODevice::ReadOnly | QIODevice::Text))
        return failLoad();

    // Parsed into locals and published under the lock, so a loader copying the list never sees half.
    QVector<QPoint> newPoints = append ? points : QVector<QPoint>();
    QVector<int> newLines(newPoints.size(), 0);
    bool newUse = append;
    int newWidth = width;
    int newHeight = height;
    int sizeLine = append ? m_sizeLine : 0;
    bool pointsRead = false;

    QTextStream in(&file);
    TextLineReader reader(in);
    QString line;
    int lineNo = 0;
    while (reader.readLine(line)) {
        ++lineNo;
        QStringList items;
        // A size after points leaves them: the lines of the file say which pixels are bad, wherever it
        // states its size.
        if (matchCommand(line, items, 2, QStringLiteral("# Size"))) {
            if (pointsRead)
                qCInfo(lcQmk) << "Bad-pixel list" << name << "line" << lineNo
                              << ": \"# Size\" after points, the points before it are kept";
            newWidth = items.at(0).toInt();
            newHeight = items.at(1).toInt();
            sizeLine = lineNo;
            newUse = false;
            continue;
        }
        const QString text = removeComment(line).simplified();
        if (text.isEmpty())
            continue;
        const QStringList xy = splitItems(text);
        int x = 0;
        int y = 0;
        if (xy.size() < 2 || !coordinateOf(xy.at(0), x) || !coordinateOf(xy.at(1), y)) {
            qCWarning(lcQmk) << "Bad-pixel list" << name << "line" << lineNo
                             << "is not two whole numbers, dropped :" << text;
            continue;
        }
        newPoints.append(QPoint(x, y));
        newLines.append(lineNo);
        pointsRead = true;
    }
    if (reader.refused()) {
        qCWarning(lcQmk) << "Can't Open" << name << reader.reason();
        return failLoad();
    }

    QMutexLocker lock(&m_lock);
    fileName = QFileInfo(name).canonicalFilePath();
    points = newPoints;
    use = newUse;
    width = newWidth;
    height = newHeight;
    m_pointLines = newLines;
    m_sizeLine = sizeLine;
    return true;
}

QStringList ErrPoints::misfits(int imageWidth, int imageHeight, int xOffset, int yOffset) const
{
    QStringList said;
    // An image with offsets is a window of the detector: the list's points outside it are other pixels.
    const bool wholeDetector = xOffset == 0 && yOffset == 0;
    const bool sizeFits = m_sizeLine == 0 || (wholeDetector ? width == imageWidth && height == imageHeight
                                                            : qint64(xOffset) + imageWidth <= width &&
                                                                  qint64(yOffset) + imageHeight <= height);
    if (!sizeFits)
        said << QStringLiteral("bad-pixel list \"%1\" line %2: its size %3 x %4 is not that of the image, "
                               "%5 x %6 at %7 %8")
                    .arg(fileName)
                    .arg(m_sizeLine)
                    .arg(width)
                    .arg(height)
                    .arg(imageWidth)
                    .arg(imageHeight)
                    .arg(xOffset)
                    .arg(yOffset);
    if (!wholeDetector || m_pointLines.size() != points.size())
        return said;
    constexpr int kLinesNamed = 20;
    QStringList outside;
    int outsideCount = 0;
    for (int i = 0; i < points.size(); ++i) {
        const QPoint &p = points.at(i);
        if (m_pointLines.at(i) > 0 &&
            (p.x() < 0 || p.x() >= imageWidth || p.y() < 0 || p.y() >= imageHeight) &&
            ++outsideCount <= kLinesNamed)
            outside << QString::number(m_pointLines.at(i));
    }
    if (outsideCount > kLinesNamed)
        outside << QStringLiteral("and %1 more").arg(outsideCount - kLinesNamed);
    if (!outside.isEmpty())
        said << QStringLiteral("bad-pixel list \"%1\" %2 %3: points outside the image, %4 x %5")
                    .arg(fileName, outsideCount > 1 ? QStringLiteral("lines") : QStringLiteral("line"),
                         outside.join(QStringLiteral(", ")))
                    .arg(imageWidth)
                    .arg(imageHeight);
    return said;
}

bool ErrPoints::isErrPoint(int x, int y) const
{
    const QPoint p(x, y);
    return std::find(points.cbegin(), points.cend(), p) != points.cend();
}

ErrPointIndex::ErrPointIndex(const QVector<QPoint> &points)
{
    m_keys.reserve(points.size());
    for (const QPoint &p : points)
        m_keys.push_back(keyOf(p.x(), p.y()));
    std::sort(m_keys.begin(), m_keys.end());
}

std::shared_ptr<const ErrPointIndex> ErrPointIndex::of(const ErrPoints &list)
{
    std::shared_ptr<const ErrPointIndex> index;
    const qint64 bytes = qint64(list.points.size()) * qint64(sizeof(uint64_t));
    qmk::allocateLarge({"bad-pixel list", list.points.size(), 1, list.fileName, bytes}, [&] {
        index = std::make_shared<const ErrPointIndex>(list.points);
        return true;
    });
    return index;
}

bool ErrPointIndex::contains(int x, int y) const
{
    return std::binary_search(m_keys.begin(), m_keys.end(), keyOf(x, y));
}

namespace {

// What stat shows of a file, to tell whether it changed since it was read: none where it is not there.
QByteArray fileState(const QString &name)
{
    struct stat st {};
    if (name.isEmpty() || ::stat(QFile::encodeName(name).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_dev)) + ' ' + QByteArray::number(qulonglong(st.st_ino)) + ' ' +
           QByteArray::number(qlonglong(st.st_size)) + ' ' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + ' ' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

} // namespace

ConfiguredErrPoints configuredErrPoints()
{
    // Read in the GUI thread as the window is built; the lock only keeps a second caller safe.
    static QMutex mutex;
    static bool read = false;
    static QString readName;
    static QByteArray readState;
    static ConfiguredErrPoints last;
    const QMutexLocker lock(&mutex);
    ConfiguredErrPoints now;
    now.configured = GlobalCfg.upperKeys.contains(QStringLiteral("ERRPOINTS"));
    if (!now.configured)
        return now;
    now.name = GlobalCfg.valueOfAnyCase(QStringLiteral("ErrPoints"), QString());
    const QByteArray state = fileState(now.name);
    if (!read || now.name != readName || state != readState) {
        last = now;
        last.loaded = last.list.load(now.name, false);
        read = true;
        readName = now.name;
        readState = state;
    }
    return last;
}

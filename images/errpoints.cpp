#include "images/errpoints.h"

#include "core/diagnostics.h"
#include "core/textfile.h"
#include "core/textline.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextStream>

#include <algorithm>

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
    m_imageNoted = o.m_imageNoted;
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
    m_imageNoted.reset();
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
                qCDebug(lcQmk) << "Bad-pixel list" << name << "line" << lineNo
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
        qCWarning(lcQmk) << "Bad-pixel file refused :" << name << reader.reason();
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
    m_imageNoted = std::make_shared<std::atomic<bool>>(false);
    return true;
}

void ErrPoints::noteImage(int imageWidth, int imageHeight, int xOffset, int yOffset,
                          const QString &imageName) const
{
    if (!m_imageNoted || *m_imageNoted)
        return;
    // An image with offsets is a window of the detector: the list's points outside it are other pixels.
    const bool wholeDetector = xOffset == 0 && yOffset == 0;
    const bool sizeFits = m_sizeLine == 0 || (wholeDetector ? width == imageWidth && height == imageHeight
                                                            : qint64(xOffset) + imageWidth <= width &&
                                                                  qint64(yOffset) + imageHeight <= height);
    QStringList outside;
    int outsideCount = 0;
    if (wholeDetector && m_pointLines.size() == points.size()) {
        constexpr int kLinesNamed = 20;
        for (int i = 0; i < points.size(); ++i) {
            const QPoint &p = points.at(i);
            if (m_pointLines.at(i) > 0 &&
                (p.x() < 0 || p.x() >= imageWidth || p.y() < 0 || p.y() >= imageHeight) &&
                ++outsideCount <= kLinesNamed)
                outside << QString::number(m_pointLines.at(i));
        }
        if (outsideCount > kLinesNamed)
            outside << QStringLiteral("and %1 more").arg(outsideCount - kLinesNamed);
    }
    if ((sizeFits && outside.isEmpty()) || m_imageNoted->exchange(true))
        return;
    if (!sizeFits)
        qCDebug(lcQmk) << "Bad-pixel list" << fileName << "line" << m_sizeLine << ": its size" << width << "x"
                       << height << "is not that of the image" << imageWidth << "x" << imageHeight << "at"
                       << xOffset << yOffset << imageName;
    if (!outside.isEmpty())
        qCDebug(lcQmk) << "Bad-pixel list" << fileName << (outsideCount > 1 ? "lines" : "line")
                       << qPrintable(outside.join(QStringLiteral(", "))) << ": points outside the image"
                       << imageWidth << "x" << imageHeight << imageName;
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

bool ErrPointIndex::contains(int x, int y) const
{
    return std::binary_search(m_keys.begin(), m_keys.end(), keyOf(x, y));
}

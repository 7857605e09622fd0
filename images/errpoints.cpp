#include "images/errpoints.h"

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
    bool newUse = append;
    int newWidth = width;
    int newHeight = height;

    QTextStream in(&file);
    TextLineReader reader(in);
    QString line;
    while (reader.readLine(line)) {
        QStringList items;
        if (matchCommand(line, items, 2, QStringLiteral("# Size"))) {
            newWidth = items.at(0).toInt();
            newHeight = items.at(1).toInt();
            newPoints.clear();
            newUse = false;
            continue;
        }
        const QStringList xy = splitItems(removeComment(line).simplified());
        int x = 0;
        int y = 0;
        if (xy.size() >= 2 && coordinateOf(xy.at(0), x) && coordinateOf(xy.at(1), y))
            newPoints.append(QPoint(x, y));
    }
    if (reader.refused())
        return failLoad();

    QMutexLocker lock(&m_lock);
    fileName = QFileInfo(name).canonicalFilePath();
    points = newPoints;
    use = newUse;
    width = newWidth;
    height = newHeight;
    return true;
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

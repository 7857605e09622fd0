#pragma once

#include <QMetaType>
#include <QMutex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A bool that one thread switches while others read it; copies take the current value.
class SharedFlag {
public:
    SharedFlag(bool on = false) : m_on(on) {}
    SharedFlag(const SharedFlag &o) : m_on(o.m_on.load()) {}
    SharedFlag &operator=(const SharedFlag &o)
    {
        m_on.store(o.m_on.load());
        return *this;
    }
    SharedFlag &operator=(bool on)
    {
        m_on.store(on);
        return *this;
    }
    operator bool() const { return m_on.load(); }

private:
    std::atomic<bool> m_on;
};

// A list of detector pixels (detector coordinates) whose values are replaced by the mean of their good
// neighbours when an image is read. Loaded in the GUI thread; loader threads take a copy under the
// lock at the start of each request (copies of the point vector are shared, so this is cheap).
class ErrPoints {
public:
    SharedFlag use;
    QString fileName;
    QVector<QPoint> points;
    int width = 0;
    int height = 0;

    ErrPoints() = default;
    ErrPoints(const ErrPoints &o);
    ErrPoints &operator=(const ErrPoints &o);

    bool load(const QString &fileName, bool append);
    bool isErrPoint(int x, int y) const;

    // A consistent copy, safe while another thread reloads this list.
    ErrPoints snapshot() const;

    // What of the list's file does not fit an image it corrects, one reason each (without the image's
    // name): a "# Size" that is not the image's, where it is placed at the offsets, and points outside an
    // image of the whole detector (offsets 0).
    QStringList misfits(int imageWidth, int imageHeight, int xOffset, int yOffset) const;

private:
    // Field-wise copy; the caller holds the lock that needs holding.
    void copyFields(const ErrPoints &o);
    // The state a failed load leaves: no file, no points, not in use.
    bool failLoad();

    // The file's line of each point, 0 for a point that came from elsewhere; a list whose points were set
    // in code has none.
    QVector<int> m_pointLines;
    int m_sizeLine = 0; // the line of the size in force, 0 when the file gave none
    mutable QMutex m_lock;
};

// Points as sorted 64-bit keys, for membership tests that stay fast for long lists.
class ErrPointIndex {
public:
    explicit ErrPointIndex(const QVector<QPoint> &points);
    // The index of a list, its memory taken through qmk::allocateLarge: null, with its line said, when the
    // memory is short.
    static std::shared_ptr<const ErrPointIndex> of(const ErrPoints &list);
    bool contains(int x, int y) const;

private:
    std::vector<uint64_t> m_keys;
};

// The program's default list: loaded from the "ErrPoints" configuration key; its use flag follows the
// second analysis panel's switch and must be on, besides the image's own list's, for a TIFF image to be
// corrected.
extern ErrPoints DefaultErrPoints;

// The list the configuration names ("ErrPoints" in any letter case, marked used), as read. The default list
// and both data-file rows take it as the window is built, and its file is read once for them all, so each
// of its faults is said once; it is read again only when the name or the file has changed.
struct ConfiguredErrPoints {
    bool configured = false; // the configuration holds the key
    QString name;            // the file it names
    bool loaded = false;     // the file was read
    ErrPoints list;          // as read: not in use
};
ConfiguredErrPoints configuredErrPoints();

Q_DECLARE_METATYPE(ErrPoints *)

#pragma once

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

class QTextStream;

// Where a save writes: a part file beside the file it is to replace, or a character device itself. A link
// is followed to the file it points to, which is replaced while the link stays. The part file, named
// TARGET.qmk-PID-N.part, is locked by its writer from before its name appears (where the file system has
// unnamed files) until it takes the old file's place, with the old file's permission bits, through
// install(); on every other path it is removed when this goes. When the next part file of the same target
// is made, the part files of this user that no writer holds locked and that are older than a minute (a
// killed save's) are removed; the lock, not a process number, tells a live writer in another PID namespace
// or on another host. A FIFO, a socket or a block device is refused as "not a regular file", and nothing
// waits on it.
class SaveTarget {
public:
    SaveTarget() = default;
    ~SaveTarget();
    SaveTarget(const SaveTarget &) = delete;
    SaveTarget &operator=(const SaveTarget &) = delete;

    // Makes the part file (or opens the device); false, with reason(), when it cannot or the name holds a
    // NUL character.
    bool open(const QString &fileName);
    bool inPlace() const { return m_inPlace; }
    int fd() const { return m_fd; }
    // Writes all n bytes; false, with reason(), when the device took fewer or failed before.
    bool writeAll(const char *bytes, qint64 n);
    qint64 bytesTaken() const { return m_taken; }
    // The size of the part file now; -1, with reason(), when it cannot be told.
    qint64 size();
    // Syncs the part file to the disk and renames it over the target (a device is closed); false, with
    // reason(), when that failed or anything failed before.
    bool install();
    // Keeps the first reason of a failure.
    void fail(const QString &reason);
    bool failed() const { return !m_reason.isEmpty(); }
    const QString &reason() const { return m_reason; }

    // For tests: false makes every part file as on a file system without unnamed files (named at once,
    // then locked).
    static void setUnnamedPartFilesForTests(bool allowed);

private:
    void failWithErrno();

    QString m_part;
    int m_partSlot = -1; // where removePartFilesAtOnce finds the part file's name; -1: not there
    QString m_target;
    int m_fd = -1;
    bool m_inPlace = false;
    bool m_installed = false;
    qint64 m_taken = 0;
    QString m_reason;
};

// The one way the program writes a file other than a TIFF. A regular file is written beside the old one
// and takes its place only when the device took every byte handed over, the file holds exactly those
// bytes and they reached the disk: a full disk or a size limit leaves the old file as it was byte for
// byte, and the failure names the file and the reason on the debug stream. A character device is written
// in place, as there is no old content to keep and renaming over it would replace it.
class CheckedFile {
public:
    explicit CheckedFile(const QString &fileName);
    // Without commit() what was written is dropped.
    ~CheckedFile();
    CheckedFile(const CheckedFile &) = delete;
    CheckedFile &operator=(const CheckedFile &) = delete;

    // Opens for writing (WriteOnly, with Text where wanted). False without a name, said by fileNameGiven, or
    // when the file cannot be made or the target is refused (SaveTarget::open): then cannotOpen, the name
    // and the reason go to the debug stream.
    bool open(const char *cannotOpen, QIODevice::OpenMode mode = QIODevice::WriteOnly);
    // The device to write to while open (sequential: it cannot seek); streams on it are flushed before
    // commit().
    QIODevice &device();
    // Writes out, checks, syncs and puts the file in place. False, with "Can't write", the name and the
    // reason on the debug stream, when anything failed; the old file is then untouched.
    bool commit();
    // Why a write to the device failed so far; empty when none did (or before open).
    QString failure() const;

private:
    class Device;
    QString m_name;
    std::unique_ptr<Device> m_device;
};

// True, with "Can't save", the name and the reason on the debug stream, for a name holding a NUL
// character: a save asks before it makes other names from it, which Qt's file calls would complain of.
bool saveNameRefused(const QString &fileName);

// False, with a debug line that nothing is written, for an empty file name: made absolute, it would name a
// file in the root folder.
bool fileNameGiven(const QString &fileName);

// Removes the part files of the saves under way in this process, and nothing else: neither a file a save has
// put in place nor the file a save was to replace. Calls nothing but unlink(2), so that a signal handler
// that ends the program at once may call it. A save's part file is found here from the moment it is named
// until it is put in place or removed (up to 64 at a time; beyond that a part file stays, to be removed as
// a dead one by a later save of its target).
void removePartFilesAtOnce() noexcept;

// A text file written whole through a text stream that fill writes to: true when it was put in place.
bool writeTextFile(const QString &fileName, const char *cannotOpen,
                   const std::function<void(QTextStream &)> &fill);

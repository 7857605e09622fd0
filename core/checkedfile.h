#pragma once

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

class QFileDevice;
class QTextStream;

// The one way the program writes a file. A regular file is written beside the old one and takes its place
// only when every write and the final flush went through: a full disk or a size limit leaves the old file
// as it was, and the failure names the file on the debug stream. A device or pipe is written in place, as
// there is no old content to keep and renaming over it would replace it.
class CheckedFile {
public:
    explicit CheckedFile(const QString &fileName);
    // Without commit() what was written is dropped.
    ~CheckedFile();
    CheckedFile(const CheckedFile &) = delete;
    CheckedFile &operator=(const CheckedFile &) = delete;

    // Opens for writing (WriteOnly, with Text where wanted). False without a name, said by fileNameGiven, or
    // when the file cannot be made: then cannotOpen (unless null) and the name go to the debug stream.
    bool open(const char *cannotOpen, QIODevice::OpenMode mode = QIODevice::WriteOnly);
    // The device to write to while open; streams on it are flushed before commit().
    QIODevice &device();
    // Flushes, checks, closes and puts the file in place. False, with "Can't write", the name and the reason
    // on the debug stream, when anything failed; the old file is then untouched.
    bool commit();

private:
    QString m_name;
    std::unique_ptr<QFileDevice> m_file;
};

// False, with a debug line that nothing is written, for an empty file name: made absolute, it would name a
// file in the root folder.
bool fileNameGiven(const QString &fileName);

// True for an existing device or pipe, which is written in place: it has no old content to keep, and a
// file renamed over it would replace it.
bool writtenInPlace(const QString &fileName);

// A text file written whole through a text stream that fill writes to: true when it was put in place.
bool writeTextFile(const QString &fileName, const char *cannotOpen,
                   const std::function<void(QTextStream &)> &fill);

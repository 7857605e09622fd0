#include "core/textfile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <atomic>

namespace {

std::atomic<qint64> fileCap{kMaxTextFileBytes};

QString nameOf(const QTextStream &in)
{
    const auto *file = qobject_cast<const QFileDevice *>(in.device());
    return file ? file->fileName() : QString();
}

} // namespace

qint64 textFileCap()
{
    return fileCap.load(std::memory_order_relaxed);
}

void setTextFileCap(qint64 bytes)
{
    fileCap.store(bytes, std::memory_order_relaxed);
}

bool isRegularFile(const QString &name)
{
    // QFileInfo follows links; a FIFO, device or socket is neither file nor directory to it.
    return QFileInfo(name).isFile();
}

bool acceptRegularFile(const QString &name)
{
    if (!QFileInfo::exists(name) || isRegularFile(name))
        return true;
    qDebug() << "File refused, not a regular file :" << name;
    return false;
}

bool openRegularFile(QFile &file, QIODevice::OpenMode mode)
{
    return acceptRegularFile(file.fileName()) && file.open(mode);
}

TextLineReader::TextLineReader(QTextStream &in, qint64 maxBytes) : m_in(in), m_maxBytes(maxBytes) {}

bool TextLineReader::readLine(QString &line)
{
    if (m_refused)
        return false;
    // One character beyond the cap tells a line at the cap from a longer one.
    if (!m_in.readLineInto(&line, qint64(kMaxTextLineChars) + 1))
        return false;
    if (line.size() > kMaxTextLineChars) {
        qDebug() << "Line longer than" << kMaxTextLineChars << "characters, file refused :" << nameOf(m_in);
        return refuse(line);
    }
    // Each character took at least one byte, and so did the line's end.
    m_bytes += line.size() + 1;
    if (m_bytes > m_maxBytes) {
        qDebug() << "File longer than" << m_maxBytes << "bytes, file refused :" << nameOf(m_in);
        return refuse(line);
    }
    return true;
}

bool TextLineReader::refuse(QString &line)
{
    m_refused = true;
    line.clear();
    return false;
}

#include "core/textfile.h"

#include <QDebug>
#include <QFileDevice>
#include <QTextStream>

TextLineReader::TextLineReader(QTextStream &in) : m_in(in) {}

bool TextLineReader::readLine(QString &line)
{
    if (m_refused)
        return false;
    // One character beyond the cap tells a line at the cap from a longer one.
    if (!m_in.readLineInto(&line, qint64(kMaxTextLineChars) + 1))
        return false;
    if (line.size() <= kMaxTextLineChars)
        return true;
    m_refused = true;
    line.clear();
    const auto *file = qobject_cast<const QFileDevice *>(m_in.device());
    qDebug() << "Line longer than" << kMaxTextLineChars
             << "characters, file refused :" << (file ? file->fileName() : QString());
    return false;
}

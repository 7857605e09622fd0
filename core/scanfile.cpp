/*
 * Classifies the lines of an angle-scan file one by one, in file order. It gathers the header's
 * spacing and announced count up to the Offset line, then checks each data line's width against
 * the first one. A refusal or the end mark stops it, and every later line comes back as End. Once
 * take has seen every line, finish judges whether the file was cut short, and countNote reports a
 * count that differs from the data lines held.
 */
#include "core/scanfile.h"

#include "core/spectrum.h"

#include <algorithm>
#include <cmath>

ScanFileLines::Line ScanFileLines::take(const QString &line, int lineNo)
{
    if (m_ended)
        return Line::End;
    m_lastLine = lineNo;
    // The measurement programs end their files with a DOS end mark.
    if (line.startsWith(QChar(0x1a))) {
        m_ended = true;
        m_endMark = true;
        return Line::End;
    }
    m_items = Spectrum::lineItems(line);
    if (m_items.isEmpty())
        return Line::Blank;
    if (!m_inData) {
        // Using i + 1 < size keeps the key's value in range, so a D= or Points= at a line's end is
        // ignored. A later D= overwrites an earlier one.
        for (int i = 0; i + 1 < m_items.size(); ++i) {
            if (m_items.at(i) == QLatin1String("D=")) {
                m_spacingText = m_items.at(i + 1);
                m_spacing = m_spacingText.toDouble();
                m_spacingStated = true;
            } else if (m_items.at(i) == QLatin1String("Points=")) {
                m_announced = m_items.at(i + 1);
            }
        }
        if (m_items.at(0) == QLatin1String("Offset")) {
            // The spacing in force at the header's end is the one the angles use.
            if (!(m_spacing > 0 && std::isfinite(m_spacing)))
                return refuse(
                    QStringLiteral("crystal spacing D= %1 is not a positive number").arg(m_spacingText));
            m_inData = true;
        }
        return Line::Header;
    }
    // Every data line has the values of the first: one with fewer was cut short.
    const int needed = std::max(m_least, m_columns);
    if (m_items.size() < needed)
        return refuse(QStringLiteral("line %1: %2 values, fewer than the %3 of a data line")
                          .arg(lineNo)
                          .arg(m_items.size())
                          .arg(needed));
    if (m_columns == 0)
        m_columns = m_items.size();
    ++m_dataLines;
    m_lastDataLine = lineNo;
    // The last two data line lengths let finish tell a whole unterminated last line from one that
    // was cut short.
    m_previousDataLength = m_lastDataLength;
    m_lastDataLength = line.size();
    return Line::Data;
}

ScanFileLines::Line ScanFileLines::refuse(const QString &fault)
{
    m_fault = fault;
    m_ended = true;
    return Line::Refused;
}

bool ScanFileLines::finish(bool endedInLine)
{
    // After an end mark every line before it had its end.
    const bool lastCut = endedInLine && !m_endMark && m_lastDataLine > 0 && m_lastDataLine == m_lastLine &&
                         m_lastDataLength != m_previousDataLength;
    if (lastCut) {
        m_fault = QStringLiteral("line %1: the file ends inside this line").arg(m_lastDataLine);
        return false;
    }
    bool known = false;
    // An announced count that is no number is skipped here and left to countNote.
    const int announced = m_announced.toInt(&known);
    if (known && m_dataLines < announced) {
        m_fault = QStringLiteral("holds %1 data lines, fewer than the %2 its \"Points=\" announces")
                      .arg(m_dataLines)
                      .arg(announced);
        return false;
    }
    return true;
}

QString ScanFileLines::countNote() const
{
    bool known = false;
    const int announced = m_announced.toInt(&known);
    // An empty text means there was no Points= at all. A count that is no number, or any count
    // that differs from the lines held, yields the note.
    if (m_announced.isEmpty() || (known && announced == m_dataLines))
        return QString();
    return QStringLiteral("announces Points= %1 but holds %2 data lines").arg(m_announced).arg(m_dataLines);
}

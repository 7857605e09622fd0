#pragma once

#include <QString>
#include <QStringList>

// The lines of a "9809" angle-scan file as the monochromator's programs write them: header lines, which may
// state the crystal spacing ("D=" and the number after it, the last one winning) and the count of data lines
// ("Points=" and the count), up to the line whose first item is "Offset"; then one data line per angle, the
// angle in the second column, each with as many values as the first data line, up to the end of the file
// or its DOS end mark. The spectrum reader and the energy lists' reader walk their files through it, so
// that both take and refuse the same files; it says nothing, its caller names the file and the fault.
class ScanFileLines {
public:
    static constexpr double kDefaultSpacing = 3.13553;

    enum class Line { Header, Data, Blank, End, Refused };

    // leastColumns: the values a data line must hold at least.
    explicit ScanFileLines(int leastColumns) : m_least(leastColumns) {}

    // Line lineNo of the file, in order: what it is. Data lines give their items in items(); a refused one
    // (a data line of too few values, a spacing that is no positive number) gives the fault in fault().
    // Every line after the end mark is End.
    Line take(const QString &line, int lineNo);
    const QStringList &items() const { return m_items; }

    // After the last line, endedInLine telling whether the file's last byte is no line end: false, with the
    // fault, for a file cut short, inside its last data line or before the data lines its "Points="
    // announces. A last data line without its end is whole when it is as long as the data line before it
    // (the measurement programs write data lines of one width); a shorter one was cut.
    bool finish(bool endedInLine);

    bool inData() const { return m_inData; }
    // The crystal spacing in Angstrom: the header's last "D=", else kDefaultSpacing.
    double spacing() const { return m_spacing; }
    bool spacingStated() const { return m_spacingStated; }
    // Something worth a note, or empty: a "Points=" count that is no number or below the data lines held.
    QString countNote() const;
    const QString &fault() const { return m_fault; }

private:
    Line refuse(const QString &fault);

    const int m_least;
    QStringList m_items;
    QString m_fault;
    QString m_announced;
    QString m_spacingText;
    double m_spacing = kDefaultSpacing;
    bool m_spacingStated = false;
    bool m_inData = false;
    bool m_ended = false;
    bool m_endMark = false;
    int m_columns = 0;
    int m_dataLines = 0;
    int m_lastLine = 0;
    int m_lastDataLine = 0;
    int m_lastDataLength = -1;
    int m_previousDataLength = -1;
};

#include "images/eofsetup.h"

#include "core/globals.h"
#include "core/textfile.h"
#include "images/fieldvalue.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>

namespace {

constexpr double kSpacing = 3.13553; // Angstrom, the monochromator crystal of every stack

const char *const kPresets[] = {
    "(\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d", "\\d\\d\\d\\d_\\d\\d\\d\\d",    "\\d\\d\\d\\d_\\d\\d",
    "\\d\\d\\d\\d_\\d\\deV",           "\\d\\d\\d\\d\\.\\d\\d\\d\\d",  "\\d\\d\\d\\d\\.\\d\\d",
    "\\d\\d\\d\\d\\.\\d\\deV",         "\\d\\d_\\d\\d\\d\\d\\d\\dKeV", "\\d_\\d\\d\\d\\d\\d\\dKeV",
};

enum Unit { UnitEV = 0, UnitKeV = 1, UnitDeg = 2 };

} // namespace

EOFSetup::EOFSetup(QWidget *parent) : QFrame(parent)
{
    units.setD(kSpacing);
    setupUi(this);
    sourceGroup.addButton(FromFileName);
    sourceGroup.addButton(FromFileNum);
    sourceGroup.addButton(FromRefFile);
    FromFileName->setChecked(true);
    spacingGroup.addButton(EvenInEnergy);
    spacingGroup.addButton(EvenInAngle);
    EvenInAngle->setChecked(true);
    for (const char *p : kPresets)
        PatternList->addItem(QString::fromLatin1(p));
    Pattern->setText(PatternList->itemText(0));
    newPattern();

    connect(Start, &QLineEdit::editingFinished, this, &EOFSetup::newStart);
    connect(Delta, &QLineEdit::editingFinished, this, &EOFSetup::newDelta);
    connect(End, &QLineEdit::editingFinished, this, &EOFSetup::newEnd);
    connect(NumOfPoints, &QLineEdit::editingFinished, this, &EOFSetup::newNumOfPoints);
    connect(Pattern, &QLineEdit::editingFinished, this, &EOFSetup::newPattern);
    connect(PatternList, &QComboBox::currentTextChanged, this, &EOFSetup::newPatternSelected);
    connect(SelRefFile, &QPushButton::clicked, &refFileDialog, &QFileDialog::show);
    connect(&refFileDialog, &QFileDialog::fileSelected, this, &EOFSetup::refFileSelected);

    refFileDialog.setDirectory(DataRoot);
    refFileDialog.setFileMode(QFileDialog::AnyFile);
    refFileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    refFileDialog.setNameFilters({tr("XAFS Data File (*.dat)"), tr("Any Files (* *.*)")});
}

double EOFSetup::energyOf(const QString &fileName, int i)
{
    double e = 0;
    if (FromFileName->isChecked())
        e = energyByName(fileName, i);
    else if (FromRefFile->isChecked())
        e = energyByRef(i);
    else
        e = energyByCalc(i);
    // Huge typed factors, starts or steps can overflow; an infinite energy would spoil every spectrum.
    return std::isfinite(e) ? e : fallBackToFileNumber(i, "overflowing numbers");
}

double EOFSetup::energyByName(const QString &fileName, int i)
{
    // The whole path is searched: a folder named by energy is found before the file's own name.
    const QRegularExpression re(Pattern->text());
    if (!re.isValid())
        qDebug() << "Invalid file name pattern :" << Pattern->text() << re.errorString();
    const QRegularExpressionMatch m = re.isValid() ? re.match(fileName) : QRegularExpressionMatch();
    double v = i;
    if (m.hasMatch()) {
        QString t = m.captured(0).toUpper();
        t.replace("_", ".");
        t.remove("KEV");
        t.remove("EV");
        v = fieldNumber(t);
    }
    const double factor = fieldNumber(Factor->text());
    if (factor > 0)
        v *= factor;
    return v;
}

double EOFSetup::energyOfAngle(double deg) const
{
    const double e = units.energyOfAngle(deg);
    return std::isfinite(e) && e > 0 ? e : std::nan("");
}

double EOFSetup::angleOfEnergy(double e) const
{
    const double deg = units.angleOfEnergy(e);
    return deg == -1 ? std::nan("") : deg; // -1 marks an energy below the crystal's cut-off
}

double EOFSetup::angleRule(double es, double ee, int i, int n) const
{
    const double ts = angleOfEnergy(es);
    const double te = angleOfEnergy(ee);
    // No points give no step and so no energy: the caller falls back to the file number.
    if (n == 0)
        return std::nan("");
    const double step = (te - ts) / n;
    return energyOfAngle(ts + i * step);
}

double EOFSetup::fallBackToFileNumber(int i, const char *why) const
{
    qDebug() << "No energy from" << why << ": file number used as energy for file" << i;
    return i;
}

double EOFSetup::energyByCalc(int i)
{
    const double s = fieldNumber(Start->text());
    const double e = fieldNumber(End->text());
    const double d = fieldNumber(Delta->text());
    const int n = fieldInt(NumOfPoints->text());
    const double v = s + i * d;
    const bool evenInEnergy = EvenInEnergy->isChecked();
    double energy = v;
    switch (DisplayUnit->currentIndex()) {
    case UnitKeV:
        energy = evenInEnergy ? v * 1000 : angleRule(s * 1000, e * 1000, i, n);
        break;
    case UnitDeg:
        energy = energyOfAngle(v);
        break;
    case UnitEV:
        energy = evenInEnergy ? v : angleRule(s, e, i, n);
        break;
    default:
        break;
    }
    if (std::isnan(energy))
        return fallBackToFileNumber(i, "Bragg angle");
    return energy;
}

double EOFSetup::energyByRef(int i)
{
    if (refEnergies.isEmpty())
        return i + 8000;
    const double e = refEnergies.at(qBound(0, i, refEnergies.size() - 1));
    if (std::isnan(e))
        return fallBackToFileNumber(i, "reference angle");
    return e;
}

void EOFSetup::updateEnd()
{
    const double s = fieldNumber(Start->text());
    const double d = fieldNumber(Delta->text());
    const int n = fieldInt(NumOfPoints->text());
    const double e = s + double(n) * d;
    if (std::isfinite(e))
        End->setText(fieldText(e));
}

void EOFSetup::updateDelta()
{
    const double s = fieldNumber(Start->text());
    const double e = fieldNumber(End->text());
    const int n = fieldInt(NumOfPoints->text());
    if (n == 0)
        return; // no step can be derived from no points; Delta keeps its value
    const double d = (e - s) / n;
    if (std::isfinite(d))
        Delta->setText(fieldText(d));
}

void EOFSetup::newStart()
{
    updateEnd();
}

void EOFSetup::newDelta()
{
    updateEnd();
}

void EOFSetup::newEnd()
{
    updateDelta();
}

void EOFSetup::newNumOfPoints()
{
    updateDelta();
}

void EOFSetup::newPattern()
{
    const QString pattern = Pattern->text();
    Factor->setText(pattern.toUpper().contains("KEV") ? "1000" : "1");
    int idx = PatternList->findText(pattern, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (idx < 0) {
        PatternList->addItem(pattern);
        idx = PatternList->count() - 1;
    }
    PatternList->setCurrentIndex(idx);
}

void EOFSetup::newPatternSelected(QString pattern)
{
    Pattern->setText(pattern);
    newPattern();
}

void EOFSetup::refFileSelected(QString fname)
{
    QFile f(fname);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Can't open ref file" << fname;
        return;
    }
    QTextStream in(&f);
    TextLineReader reader(in);
    QString first;
    reader.readLine(first);
    bool read = false;
    if (!reader.refused()) {
        const bool scan = first.simplified().split(' ').at(0) == "9809";
        read = scan ? readRef9809(in) : readRefAngles(in, QString(), 0);
    }
    // A refused file keeps the previous list and path, as one that cannot be opened.
    if (read)
        RefFilePath->setText(fname);
}

bool EOFSetup::readRefAngles(QTextStream &in, const QString &marker, int column)
{
    qDebug() << "reading simple";
    QVector<double> energies;
    bool inData = marker.isEmpty();
    TextLineReader reader(in);
    QString text;
    while (reader.readLine(text)) {
        const QString line = text.simplified();
        if (!inData) {
            inData = line.startsWith(marker);
            continue;
        }
        if (line.isEmpty() || line.startsWith('#'))
            continue; // blank lines hold no angle
        const QStringList items = line.split(' ');
        if (items.size() <= column)
            continue;
        // An angle that gives no energy keeps its place, so later files keep their numbers.
        energies.append(energyOfAngle(fieldNumber(items.at(column))));
    }
    if (reader.refused())
        return false;
    refEnergies = energies;
    return true;
}

bool EOFSetup::readRef9809(QTextStream &in)
{
    return readRefAngles(in, "Offset", 1);
}

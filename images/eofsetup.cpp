#include "images/eofsetup.h"

#include "core/fieldvalue.h"
#include "core/globals.h"
#include "ui_EngOfFilesSetup.h"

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

EOFSetup::EOFSetup(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_EngOfFilesSetup>())
{
    units.setD(kSpacing);
    ui->setupUi(this);
    sourceGroup.addButton(ui->FromFileName);
    sourceGroup.addButton(ui->FromFileNum);
    sourceGroup.addButton(ui->FromRefFile);
    ui->FromFileName->setChecked(true);
    spacingGroup.addButton(ui->EvenInEnergy);
    spacingGroup.addButton(ui->EvenInAngle);
    ui->EvenInAngle->setChecked(true);
    for (const char *p : kPresets)
        ui->PatternList->addItem(QString::fromLatin1(p));
    ui->Pattern->setText(ui->PatternList->itemText(0));
    newPattern();

    connect(ui->Start, &QLineEdit::editingFinished, this, &EOFSetup::newStart);
    connect(ui->Delta, &QLineEdit::editingFinished, this, &EOFSetup::newDelta);
    connect(ui->End, &QLineEdit::editingFinished, this, &EOFSetup::newEnd);
    connect(ui->NumOfPoints, &QLineEdit::editingFinished, this, &EOFSetup::newNumOfPoints);
    connect(ui->Pattern, &QLineEdit::editingFinished, this, &EOFSetup::newPattern);
    connect(ui->PatternList, &QComboBox::currentTextChanged, this, &EOFSetup::newPatternSelected);
    connect(ui->SelRefFile, &QPushButton::clicked, &refFileDialog, &QFileDialog::show);
    connect(&refFileDialog, &QFileDialog::fileSelected, this, &EOFSetup::refFileSelected);

    refFileDialog.setDirectory(DataRoot);
    refFileDialog.setFileMode(QFileDialog::AnyFile);
    refFileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    refFileDialog.setNameFilters({tr("XAFS Data File (*.dat)"), tr("Any Files (* *.*)")});
}

EOFSetup::~EOFSetup() = default;

double EOFSetup::energyOf(const QString &fileName, int i)
{
    double e = 0;
    if (ui->FromFileName->isChecked())
        e = energyByName(fileName, i);
    else if (ui->FromRefFile->isChecked())
        e = energyByRef(i);
    else
        e = energyByCalc(i);
    // Huge typed factors, starts or steps can overflow; an infinite energy would spoil every spectrum.
    return std::isfinite(e) ? e : fallBackToFileNumber(i, "overflowing numbers");
}

double EOFSetup::energyByName(const QString &fileName, int i)
{
    // The whole path is searched: a folder named by energy is found before the file's own name.
    const QRegularExpression re(ui->Pattern->text());
    if (!re.isValid())
        qDebug() << "Invalid file name pattern :" << ui->Pattern->text() << re.errorString();
    const QRegularExpressionMatch m = re.isValid() ? re.match(fileName) : QRegularExpressionMatch();
    double v = i;
    if (m.hasMatch()) {
        QString t = m.captured(0).toUpper();
        t.replace("_", ".");
        t.remove("KEV");
        t.remove("EV");
        v = fieldNumber(t);
    }
    const double factor = fieldNumber(ui->Factor->text());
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
    // No points means no step: every file gets the start angle.
    const double step = n != 0 ? (te - ts) / n : 0.0;
    return energyOfAngle(ts + i * step);
}

double EOFSetup::fallBackToFileNumber(int i, const char *why) const
{
    qDebug() << "No energy from" << why << ": file number used as energy for file" << i;
    return i;
}

double EOFSetup::energyByCalc(int i)
{
    const double s = fieldNumber(ui->Start->text());
    const double e = fieldNumber(ui->End->text());
    const double d = fieldNumber(ui->Delta->text());
    const int n = fieldInt(ui->NumOfPoints->text());
    const double v = s + i * d;
    const bool evenInEnergy = ui->EvenInEnergy->isChecked();
    double energy = v;
    switch (ui->DisplayUnit->currentIndex()) {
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
    const double s = fieldNumber(ui->Start->text());
    const double d = fieldNumber(ui->Delta->text());
    const int n = fieldInt(ui->NumOfPoints->text());
    const double e = s + double(n) * d;
    if (std::isfinite(e))
        ui->End->setText(fieldText(e));
}

void EOFSetup::updateDelta()
{
    const double s = fieldNumber(ui->Start->text());
    const double e = fieldNumber(ui->End->text());
    const int n = fieldInt(ui->NumOfPoints->text());
    if (n == 0)
        return; // no step can be derived from no points; Delta keeps its value
    const double d = (e - s) / n;
    if (std::isfinite(d))
        ui->Delta->setText(fieldText(d));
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
    const QString pattern = ui->Pattern->text();
    ui->Factor->setText(pattern.toUpper().contains("KEV") ? "1000" : "1");
    int idx = ui->PatternList->findText(pattern, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (idx < 0) {
        ui->PatternList->addItem(pattern);
        idx = ui->PatternList->count() - 1;
    }
    ui->PatternList->setCurrentIndex(idx);
}

void EOFSetup::newPatternSelected(QString pattern)
{
    ui->Pattern->setText(pattern);
    newPattern();
}

void EOFSetup::refFileSelected(QString fname)
{
    QFile f(fname);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Can't open ref file" << fname;
        return;
    }
    ui->RefFilePath->setText(fname);
    QTextStream in(&f);
    const QStringList first = in.readLine().simplified().split(' ');
    if (first.at(0) == "9809")
        readRef9809(in);
    else
        readRefAngles(in, QString(), 0);
}

void EOFSetup::readRefAngles(QTextStream &in, const QString &marker, int column)
{
    qDebug() << "reading simple";
    refEnergies.clear();
    bool inData = marker.isEmpty();
    while (!in.atEnd()) {
        const QString line = in.readLine().simplified();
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
        refEnergies.append(energyOfAngle(fieldNumber(items.at(column))));
    }
}

void EOFSetup::readRef9809(QTextStream &in)
{
    readRefAngles(in, "Offset", 1);
}

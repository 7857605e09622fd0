#include "images/energyrule.h"

#include "core/fieldvalue.h"
#include "core/units.h"

#include <QDebug>
#include <QRegularExpression>

#include <cmath>

namespace qmk {

namespace {

double fallBackToFileNumber(int i, const char *why)
{
    qDebug() << "No energy from" << why << ": file number used as energy for file" << i;
    return i;
}

// Bragg angle in degrees of an energy, or NaN below the crystal's cut-off.
double angleOfEnergy(double spacing, double e)
{
    const double deg = braggAngleOfEnergy(spacing, e);
    return deg == -1 ? std::nan("") : deg; // -1 marks an energy below the crystal's cut-off
}

double angleRule(double spacing, double es, double ee, int i, int n)
{
    const double ts = angleOfEnergy(spacing, es);
    const double te = angleOfEnergy(spacing, ee);
    // No points give no step and so no energy: the caller falls back to the file number.
    if (n == 0)
        return std::nan("");
    const double step = (te - ts) / n;
    return refEnergyOfAngle(spacing, ts + i * step);
}

} // namespace

double refEnergyOfAngle(double spacing, double deg)
{
    const double e = energyOfBraggAngle(spacing, deg);
    return std::isfinite(e) && e > 0 ? e : std::nan("");
}

double energyOfFile(const EnergyRule &rule, const QString &fileName, int fileNo)
{
    double e = 0;
    switch (rule.source) {
    case EnergyRule::Source::FileName:
        e = energyByName(rule, fileName, fileNo);
        break;
    case EnergyRule::Source::RefFile:
        e = energyByRef(rule, fileNo);
        break;
    case EnergyRule::Source::FileNumber:
        e = energyByCalc(rule, fileNo);
        break;
    }
    // Huge typed factors, starts or steps can overflow; an infinite energy would spoil every spectrum.
    return std::isfinite(e) ? e : fallBackToFileNumber(fileNo, "overflowing numbers");
}

double energyByName(const EnergyRule &rule, const QString &fileName, int fileNo)
{
    // The whole path is searched: a folder named by energy is found before the file's own name.
    const QRegularExpression re(rule.pattern);
    if (!re.isValid())
        qDebug() << "Invalid file name pattern :" << rule.pattern << re.errorString();
    const QRegularExpressionMatch m = re.isValid() ? re.match(fileName) : QRegularExpressionMatch();
    double v = fileNo;
    if (m.hasMatch()) {
        QString t = m.captured(0).toUpper();
        t.replace("_", ".");
        t.remove("KEV");
        t.remove("EV");
        v = fieldNumber(t);
    }
    if (rule.factor > 0)
        v *= rule.factor;
    return v;
}

double energyByCalc(const EnergyRule &rule, int fileNo)
{
    const double s = rule.start;
    const double e = rule.end;
    const int n = rule.numOfPoints;
    const double v = s + fileNo * rule.delta;
    double energy = v;
    switch (rule.unit) {
    case EnergyRule::Unit::KeV:
        energy = rule.evenInEnergy ? v * 1000 : angleRule(rule.spacing, s * 1000, e * 1000, fileNo, n);
        break;
    case EnergyRule::Unit::Deg:
        energy = refEnergyOfAngle(rule.spacing, v);
        break;
    case EnergyRule::Unit::EV:
        energy = rule.evenInEnergy ? v : angleRule(rule.spacing, s, e, fileNo, n);
        break;
    case EnergyRule::Unit::None:
        break;
    }
    if (std::isnan(energy))
        return fallBackToFileNumber(fileNo, "Bragg angle");
    return energy;
}

double energyByRef(const EnergyRule &rule, int fileNo)
{
    if (rule.refEnergies.isEmpty())
        return fileNo + 8000;
    const double e = rule.refEnergies.at(qBound(0, fileNo, rule.refEnergies.size() - 1));
    if (std::isnan(e))
        return fallBackToFileNumber(fileNo, "reference angle");
    return e;
}

} // namespace qmk

#include "images/energyrule.h"

#include "core/fieldvalue.h"
#include "core/units.h"

#include <QRegularExpression>

#include <cmath>

namespace qmk {

namespace {

double fallBack(EnergyFallback *fallback, double standIn, const QString &standsIn, const QString &why)
{
    if (fallback)
        *fallback = {standsIn, why};
    return standIn;
}

double fileNumber(EnergyFallback *fallback, int i, const QString &why)
{
    return fallBack(fallback, i, QStringLiteral("the file number"), why);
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

double energyOfFile(const EnergyRule &rule, const QString &fileName, int fileNo, EnergyFallback *fallback)
{
    double e = 0;
    switch (rule.source) {
    case EnergyRule::Source::FileName:
        e = energyByName(rule, fileName, fileNo, fallback);
        break;
    case EnergyRule::Source::RefFile:
        e = energyByRef(rule, fileNo, fallback);
        break;
    case EnergyRule::Source::FileNumber:
        e = energyByCalc(rule, fileNo, fallback);
        break;
    }
    // Huge typed factors, starts or steps can overflow; an infinite energy would spoil every spectrum.
    return std::isfinite(e) ? e : fileNumber(fallback, fileNo, QStringLiteral("the numbers overflow"));
}

double energyByName(const EnergyRule &rule, const QString &fileName, int fileNo, EnergyFallback *fallback)
{
    // The whole path is searched: a folder named by energy is found before the file's own name.
    const QRegularExpression re(rule.pattern);
    const QRegularExpressionMatch m = re.isValid() ? re.match(fileName) : QRegularExpressionMatch();
    const double factor = rule.factor > 0 ? rule.factor : 1;
    if (!m.hasMatch()) {
        const QString why = re.isValid()
                                ? QStringLiteral("no match of the file-name pattern %1").arg(rule.pattern)
                                : QStringLiteral("the file-name pattern %1 is invalid: %2")
                                      .arg(rule.pattern, re.errorString());
        return fallBack(fallback, fileNo * factor,
                        factor == 1 ? QStringLiteral("the file number")
                                    : QStringLiteral("%1 x the file number").arg(factor),
                        why);
    }
    QString t = m.captured(0).toUpper();
    t.replace("_", ".");
    t.remove("KEV");
    t.remove("EV");
    return fieldNumber(t) * factor;
}

double energyByCalc(const EnergyRule &rule, int fileNo, EnergyFallback *fallback)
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
        return fileNumber(fallback, fileNo, QStringLiteral("the calculation gives no Bragg angle"));
    return energy;
}

double energyByRef(const EnergyRule &rule, int fileNo, EnergyFallback *fallback)
{
    if (rule.refEnergies.isEmpty())
        return fallBack(fallback, fileNo + 8000.0, QStringLiteral("8000 + the file number"),
                        QStringLiteral("no reference energies"));
    const int count = rule.refEnergies.size();
    const double e = rule.refEnergies.at(qBound(0, fileNo, count - 1));
    // A list shorter than the stack gives its last energy to every image after its end: said, as energies
    // the list does not hold.
    if (fileNo >= count && !std::isnan(e))
        return fallBack(fallback, e, QStringLiteral("the last energy of the list"),
                        QStringLiteral("the reference list %1 holds %2 energies")
                            .arg(rule.refFile.isEmpty() ? QStringLiteral("in use") : rule.refFile)
                            .arg(count));
    if (std::isnan(e))
        return fileNumber(fallback, fileNo, QStringLiteral("its reference angle gives no energy"));
    return e;
}

} // namespace qmk

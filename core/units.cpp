/*
 * Converts X-ray energy and Bragg angle by E = hc / (2 d sin theta); Units keeps a crystal's D for
 * the two free functions.
 */
#include "core/units.h"

#include <cmath>

namespace {
constexpr double kHc = 12398.424360387684; // eV x Angstrom
constexpr double kPi = 3.1415926535;
} // namespace

double energyOfBraggAngle(double d, double thetaDeg)
{
    return kHc / (2 * d * std::sin(thetaDeg / 180 * kPi));
}

double braggAngleOfEnergy(double d, double eV)
{
    const double s = kHc / (2 * d * eV);
    // A zero d or eV makes s infinite or NaN, and asin has no angle for |s| above 1.
    if (!std::isfinite(s) || std::fabs(s) > 1)
        return -1;
    return std::asin(s) * 180 / kPi;
}

Units::Units(double d, QObject *parent) : QObject(parent), D(d) {}

double Units::energyOfAngle(double thetaDeg) const
{
    return energyOfBraggAngle(D, thetaDeg);
}

double Units::angleOfEnergy(double eV) const
{
    return braggAngleOfEnergy(D, eV);
}

void Units::setD(double d)
{
    D = d;
}

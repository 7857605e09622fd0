#include "core/units.h"

#include <cmath>

namespace {
constexpr double kHc = 12398.424360387684; // eV x Angstrom
constexpr double kPi = 3.1415926535;
} // namespace

Units::Units(double d, QObject *parent) : QObject(parent), D(d) {}

double Units::energyOfAngle(double thetaDeg) const { return kHc / (2 * D * std::sin(thetaDeg / 180 * kPi)); }

double Units::angleOfEnergy(double eV) const
{
    const double s = kHc / (2 * D * eV);
    if (!std::isfinite(s) || std::fabs(s) > 1)
        return -1;
    return std::asin(s) * 180 / kPi;
}

void Units::setD(double d) { D = d; }

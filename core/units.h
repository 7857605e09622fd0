#pragma once

#include <QObject>

// Energy in eV of Bragg angle theta (degrees) for lattice spacing d (Angstrom); not finite where sin(theta)
// or d is 0.
double energyOfBraggAngle(double d, double thetaDeg);
// Bragg angle in degrees of energy eV for lattice spacing d; -1 below the crystal's cut-off (hc / 2dE above 1
// or not finite).
double braggAngleOfEnergy(double d, double eV);

// A monochromator crystal's lattice spacing D (Angstrom) for the conversions between X-ray energy and
// Bragg angle.
class Units : public QObject {
    Q_OBJECT
public:
    explicit Units(double d = 0, QObject *parent = nullptr);

    double D;

    // Energy in eV of Bragg angle theta (degrees); not finite where sin(theta) or D is 0.
    double energyOfAngle(double thetaDeg) const;
    // Bragg angle in degrees of energy eV; -1 below the crystal's cut-off (hc / 2DE above 1 or not finite).
    double angleOfEnergy(double eV) const;

public slots:
    void setD(double d);
};

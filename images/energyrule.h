#pragma once

#include <QString>
#include <QVector>

namespace qmk {

// The preset file-name patterns of the energy window, in its list's order; every backslash is part of the
// pattern.
inline const char *const kEnergyNamePatterns[] = {
    "(\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d", "\\d\\d\\d\\d_\\d\\d\\d\\d",    "\\d\\d\\d\\d_\\d\\d",
    "\\d\\d\\d\\d_\\d\\deV",           "\\d\\d\\d\\d\\.\\d\\d\\d\\d",  "\\d\\d\\d\\d\\.\\d\\d",
    "\\d\\d\\d\\d\\.\\d\\deV",         "\\d\\d_\\d\\d\\d\\d\\d\\dKeV", "\\d_\\d\\d\\d\\d\\d\\dKeV",
};

// The monochromator crystal's lattice spacing d of every stack, Angstrom.
inline constexpr double kCrystalSpacing = 3.13553;

// How the energies of one stack's files are found, as a value: what the energy window's buttons and fields
// hold (numbers already read from their texts) and the energies of its reference file. The defaults are the
// window's own.
struct EnergyRule {
    enum class Source { FileName, FileNumber, RefFile };
    // The unit of start, end and delta: the window's DisplayUnit items in order, None when none is chosen.
    enum class Unit { None = -1, EV = 0, KeV = 1, Deg = 2 };

    Source source = Source::FileName;
    QString pattern = QString::fromLatin1(kEnergyNamePatterns[0]); // searched in the file name
    double factor = 1;                                             // applied to the number found when above 0
    Unit unit = Unit::EV;
    bool evenInEnergy = false; // otherwise even steps in Bragg angle
    double start = 8000;
    double end = 9000;
    double delta = 1;
    int numOfPoints = 1000;
    double spacing = kCrystalSpacing;
    QVector<double> refEnergies; // eV per file number; NaN where the file's angle gave no energy
    QString refFile;             // the reference file they were read from, for the lines that name it
};

// What stands in for a file's energy where the rule gives none, and why; empty where the rule gave it.
struct EnergyFallback {
    QString standsIn; // "the file number", "8000 + the file number", "the last energy of the list"
    QString why;
    bool isEmpty() const { return standsIn.isEmpty(); }
};

// Energy in eV of file number fileNo, named fileName as the loader was given it (a full path), by the rule's
// source. Always finite: where the rule gives no usable energy the file number (or 8000 + it, for an empty
// reference list; the list's last energy, for a file beyond its end) stands in, and fallback, when given,
// says so.
double energyOfFile(const EnergyRule &rule, const QString &fileName, int fileNo,
                    EnergyFallback *fallback = nullptr);

// The three sources on their own.
double energyByName(const EnergyRule &rule, const QString &fileName, int fileNo,
                    EnergyFallback *fallback = nullptr);
double energyByCalc(const EnergyRule &rule, int fileNo, EnergyFallback *fallback = nullptr);
double energyByRef(const EnergyRule &rule, int fileNo, EnergyFallback *fallback = nullptr);

// Energy in eV of a reference file's Bragg angle in degrees; NaN when the angle gives no positive, finite
// energy (the file then falls back to its number).
double refEnergyOfAngle(double spacing, double deg);

} // namespace qmk

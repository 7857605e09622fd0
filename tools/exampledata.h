#pragma once

#include <QString>
#include <QVector>

// The small synthetic dataset a newcomer runs in one command, and that the end-to-end tests analyse: I1
// and I0 stacks of 16-bit TIFF images across the Cu K edge, two reference spectra of two Cu species, the
// known fraction of species A in every pixel, and a batch script that loads the stacks, fits every pixel
// against the references and saves the fraction maps.
namespace example {

inline constexpr int kWidth = 64;
inline constexpr int kHeight = 64;

// Index into qmk::kEnergyNamePatterns of the pattern that reads the energy out of a stack file's name
// ("\d\d\d\d_\d\deV": cu_I1_8981_00eV.tif is 8981 eV). Its "eV" keeps a folder named by a date or a run
// number from being read as an energy.
inline constexpr int kNamePattern = 3;

// Names inside the example folder.
inline constexpr char kI1Dir[] = "I1";
inline constexpr char kI0Dir[] = "I0";
inline constexpr char kResultsDir[] = "results"; // the script saves its maps here
inline constexpr char kRefA[] = "ref-A.dat";
inline constexpr char kRefB[] = "ref-B.dat";
inline constexpr char kFractionMap[] = "fraction-A.txt";
inline constexpr char kScript[] = "example.bat";
inline constexpr char kReadme[] = "README.txt";

// The energies of the stacks in eV, ascending: 8900 to 9100, 1 eV apart across the edge.
QVector<double> stackEnergies();

// Fraction of species A at pixel (x, y): a gradient from 0.2 to 0.4 with a disc of 0.8 and a square of
// 0.6, in steps of 0.01 so that the text file holds the values exactly.
double fractionA(int x, int y);

// Writes the dataset into dir (made when missing; files of the same names are replaced). The script names
// the files by their absolute paths. False, with the reason in error, when dir cannot hold it.
bool writeExample(const QString &dir, QString &error);

} // namespace example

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
inline constexpr int kImages = 60;

// The size of a dataset: image width and height in pixels and images per stack. The default is the
// small example; larger ones (make-example --size 512x512x100) feed the benchmarks of the whole job.
struct Size {
    int width = kWidth;
    int height = kHeight;
    int images = kImages;
};

// Limits of a size: sides of 2 to 16384 pixels, 2 to 2000 images per stack.
inline constexpr int kMaxSide = 16384;
inline constexpr int kMaxImages = 2000;

// Reads "WIDTHxHEIGHTxIMAGES" (e.g. 512x512x100); false, with the reason in error, for any other text or
// a size outside the limits.
bool parseSize(const QString &text, Size &size, QString &error);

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

// The energies of the stacks in eV, ascending. The example's 60: 8900 to 9100, 1 eV apart across the
// edge. Any other count: evenly spaced from 8900 eV over at most 200 eV, on the references' 0.5 eV grid
// while the count allows it (100 images: 8900 to 9098, 2 eV apart).
QVector<double> stackEnergies(int images = kImages);

// Fraction of species A at pixel (x, y): a gradient from 0.2 to 0.4 with a disc of 0.8 and a square of
// 0.6, in steps of 0.01 so that the text file holds the values exactly. Another image size stretches the
// pattern of the 64 x 64 example over its pixels.
double fractionA(int x, int y, const Size &size = Size());

// Writes the dataset into dir (made when missing; files of the same names are replaced). The script names
// the files by their absolute paths. False, with the reason in error, when dir cannot hold it.
bool writeExample(const QString &dir, QString &error, const Size &size = Size());

// What make-example says once it has written the example into dir: the command that runs it with the
// program at the path given, in English, and the commands for a run without a screen, which ends by a copy
// of the script with "quit" added (the script itself leaves the window open on the map). Each command is
// one line indented by four blanks, ready for a POSIX shell.
QString runHint(const QString &dir, const QString &program);

} // namespace example

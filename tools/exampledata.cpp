/*
 * Writes a synthetic Cu K-edge imaging example into a folder: I0 and I1 TIFF stacks, two reference
 * spectra, a text map of the true fraction, a batch script and a README. Each pixel's absorption
 * mixes the two species' edges with the fraction from fractionA and the thickness from
 * thickness(). I1 is computed from the rounded I0, so integer rounding is the only error.
 * stackEnergies fixes the energies, which reach the files' names through energyText; the script
 * reads them back with the name pattern. writeExample makes the subfolders, then runs the writers
 * in turn and stops at the first failure, whose message is left in error.
 */
#include "tools/exampledata.h"

#include "core/xafsspectrum.h"
#include "images/energyrule.h"
#include "images/tiffwriter.h"
#include "tools/synthedge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace example {

namespace {

// Cu(I)-like and Cu(II)-like edges, 4 eV apart.
constexpr double kEdgeA = 8981;
constexpr double kEdgeB = 8985;

// mu(E) = a + slope (E - 8980) + jump * edge shape: straight, parallel pre- and post-edge lines, so the
// lines that normalisation fits are exact.
struct Species {
    double e0, a, slope, jump;
    double mu(double e) const { return a + slope * (e - 8980) + jump * synth::stepAt(e, e0); }
};

// The references have base lines and jumps of their own; the fit compares normalised curves only.
constexpr Species kSpeciesA{kEdgeA, 0.35, -3e-4, 1.1};
constexpr Species kSpeciesB{kEdgeB, 0.45, -2e-4, 0.9};

// The sample: mu = t (base + jump (f shape_A + (1 - f) shape_B)), t its thickness; f is then exactly the
// LCF coefficient of reference A whatever t is.
constexpr double kSampleBase = 0.3;
constexpr double kSampleSlope = -2.5e-4;
constexpr double kSampleJump = 0.8;

constexpr double kI0Counts = 30000;

// Reference grid: every stack energy lies on it, so the fit's interpolation between reference points is
// exact at the sample's energies.
constexpr double kRefStart = 8850;
constexpr double kRefStep = 0.5;
constexpr int kRefPoints = 601; // to 9150 eV

double thickness(int y, const Size &size)
{
    // Linear from 0.8 on the top row to 1.2 on the bottom; e.g. row 32 of 64 gives 0.8 + 0.4 ·
    // 32/63 ≈ 1.003. parseSize keeps height at 2 or more, so the divisor is never zero.
    return 0.8 + 0.4 * y / (size.height - 1);
}

double sampleMu(double e, double f, double t)
{
    const double shape = f * synth::stepAt(e, kEdgeA) + (1 - f) * synth::stepAt(e, kEdgeB);
    // At 8980 eV the slope term vanishes and mu = t (0.3 + 0.8 shape).
    return t * (kSampleBase + kSampleSlope * (e - 8980) + kSampleJump * shape);
}

// Incident counts: a beam brightest in the middle that fades a little towards higher energies.
double incident(double e, int x, int y, const Size &size)
{
    // dx and dy are offsets from the image centre in units of the width and height, so each stays
    // within ±0.5. A corner gets about 1 − 0.24 · 0.5 = 0.88 of the centre's counts, and the
    // energy factor runs from 1 at 8900 eV to 0.96 at 9100 eV.
    const double dx = (x - 0.5 * (size.width - 1)) / size.width;
    const double dy = (y - 0.5 * (size.height - 1)) / size.height;
    return kI0Counts * (1 - 0.24 * (dx * dx + dy * dy)) * (1 - 0.04 * (e - 8900) / 200);
}

uint16_t counts(double v)
{
    // Rounded, then clamped to 1..65535, so no count is zero and ln(I0 / I1) stays finite.
    return uint16_t(std::clamp(std::lround(v), 1L, 65535L));
}

// "8981_00": the form the name pattern reads.
QString energyText(double e)
{
    // The energy in hundredths is split into whole and fractional parts: 8981 → 898100 →
    // "8981_00", 8975.5 → 897550 → "8975_50".
    const long c = std::lround(e * 100);
    return QString::asprintf("%04ld_%02ld", c / 100, c % 100);
}

QString stackFile(const QString &dir, const char *stack, double e)
{
    return QStringLiteral("%1/%2/cu_%2_%3eV.tif").arg(dir, QLatin1String(stack), energyText(e));
}

bool writeText(const QString &path, const QString &text, QString &error)
{
    QFile f(path);
    // Text mode writes "\n" as the platform's line end, and Truncate drops the tail of an earlier,
    // longer file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        error = QStringLiteral("Can't write %1: %2").arg(path, f.errorString());
        return false;
    }
    QTextStream out(&f);
    out << text;
    out.flush();
    // QTextStream buffers its output, so a failed write shows only after the flush; both the
    // stream and the file are checked.
    if (out.status() != QTextStream::Ok || f.error() != QFileDevice::NoError) {
        error = QStringLiteral("Can't write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool writeStacks(const QString &dir, const Size &size, QString &error)
{
    const QVector<double> energies = stackEnergies(size.images);
    // Computed in size_t, so a large width times height does not overflow int.
    const size_t pixels = size_t(size.width) * size_t(size.height);
    std::vector<uint16_t> i0(pixels), i1(pixels);
    // The fractions and thicknesses once for all the energies: a large stack would recompute them per image.
    std::vector<double> f(pixels), t(pixels);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const size_t p = size_t(y) * size_t(size.width) + size_t(x);
            f[p] = fractionA(x, y, size);
            t[p] = thickness(y, size);
        }
    }
    // One energy at a time: both images are written before the next energy is computed, so memory
    // stays at two images whatever the stack depth.
    for (double e : energies) {
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const size_t p = size_t(y) * size_t(size.width) + size_t(x);
                i0[p] = counts(incident(e, x, y, size));
                // I1 from the stored I0, so ln(I0 / I1) misses the true mu only by I1's rounding.
                i1[p] = counts(i0[p] * std::exp(-sampleMu(e, f[p], t[p])));
            }
        }
        TiffWriter w;
        // Pairs each stack folder with its buffer. The first failed write returns at once, leaving
        // the images already written on disk.
        for (const auto &[stack, data] : {std::pair{kI0Dir, &i0}, std::pair{kI1Dir, &i1}}) {
            const QString path = stackFile(dir, stack, e);
            if (!w.write16(path, size.width, size.height, data->data())) {
                error = QStringLiteral("Can't write %1").arg(path);
                return false;
            }
        }
    }
    return true;
}

bool writeReference(const QString &path, const Species &sp, const QString &name, QString &error)
{
    Spectrum s;
    // The 601 points run from 8850 to 9150 eV in steps of 0.5 eV. The default stack's energies are
    // whole eV between 8900 and 9100, so each falls on a grid point.
    for (int i = 0; i < kRefPoints; ++i) {
        const double e = kRefStart + kRefStep * i;
        s.addPoint(e, sp.mu(e));
    }
    const XafsSpectrum ref(s, name, 1, 0, SuggestElm());
    if (!ref.save(path, false)) {
        error = QStringLiteral("Can't write %1").arg(path);
        return false;
    }
    return true;
}

QString fractionMapText(const Size &size)
{
    QString t;
    QTextStream out(&t);
    out << "# Fraction of species A (the LCF coefficient of ref-A.dat) in every pixel of the " << size.width
        << " x " << size.height << " images.\n"
        << "# One image row per line, top row first; values separated by a blank.\n";
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x)
            out << (x ? " " : "") << fractionA(x, y, size);
        out << "\n";
    }
    return t;
}

QString quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QString scriptText(const QString &dir, const Size &size)
{
    const QString pattern = QLatin1String(qmk::kEnergyNamePatterns[kNamePattern]);
    // Ends with a slash, so a file name can be appended directly.
    const QString results = dir + QLatin1Char('/') + QLatin1String(kResultsDir) + QLatin1Char('/');
    QString t;
    QTextStream out(&t);
    // Three commands per stack: energy from the file name, the pattern that reads it, and factor
    // 1.
    const auto nameRule = [&](const char *stack) {
        out << "eng_by_name_" << stack << "\n"
            << "eng_by_name_reg_exp_" << stack << " " << pattern << "\n"
            << "eng_by_name_factor_" << stack << " 1\n";
    };
    // Row 0 last, so that its map is the one shown at the end.
    const auto saveBothRows = [&](const char *file) {
        for (int row : {1, 0})
            out << "analyzer_select_image " << row << "\n"
                << "save_data " << quoted(results + file) << "\n";
    };
    out << "# Quillomark example: LCF of a synthetic Cu K-edge stack against two references.\n"
        << "# Written by make-example; the paths are those of the folder it wrote.\n"
        << "# The energies are read from the file names, e.g. cu_I1_8981_00eV.tif is 8981 eV.\n";
    nameRule("i1");
    nameRule("i0");
    out << "# The folder must end with a slash: the file names are appended to it as they are.\n"
        << "load_I0_files_of_pattern NEW " << quoted(dir + "/" + kI0Dir + "/") << " *.tif\n"
        << "load_I1_files_of_pattern NEW " << quoted(dir + "/" + kI1Dir + "/") << " *.tif\n"
        << "# Bins of one pixel, over the whole image.\n"
        << "set_band_w 0\n"
        << "set_band_h 0\n"
        << "scale_reset\n"
        << "select_region 0 0 " << size.width << " " << size.height << "\n"
        << "# References: row, use, dE, file, straight base lines (0).\n"
        << "analyzer_show_window\n"
        << "analyzer_set_LCF_mode 0\n"
        << "analyzer_set_LCF_std 0 1 0 " << quoted(dir + "/" + kRefA) << " 0\n"
        << "analyzer_set_LCF_std 1 1 0 " << quoted(dir + "/" + kRefB) << " 0\n"
        << "analyzer_exec_LCF\n"
        << "# Show and save the coefficient (Ratio) maps: lcf-0 is the fraction of A, lcf-1 that of B.\n"
        << "analyzer_select_image_type 0\n"
        << "saveDataCfg_save_as_text\n"
        << "saveDataCfg_text_as_ssv\n"
        << "saveDataCfg_text_as_vals\n";
    saveBothRows("lcf.dat");
    out << "# TIFF grey levels 0 to 65535 stand for fractions 0 to 1.\n"
        << "saveDataCfg_save_as_tiff\n"
        << "saveDataCfg_tiff_fix_scale 1\n"
        << "saveDataCfg_tiff_scale_min 0\n"
        << "saveDataCfg_tiff_scale_max 1\n";
    saveBothRows("lcf.tif");
    out << "select_disp_image 3\n";
    return t;
}

// A word of a POSIX shell's command line that stands for text exactly.
QString shellWord(const QString &text)
{
    // Words made only of characters that a POSIX shell treats literally are returned bare;
    // anything else, the empty string included (the pattern needs at least one character), is
    // single-quoted.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:=@%,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    // Each ' becomes '\'' (close the quote, an escaped quote, reopen), so it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString readmeText(const QString &dir, const Size &size)
{
    const QVector<double> energies = stackEnergies(size.images);
    QStringList es;
    for (double e : energies)
        es << QString::number(e);
    QString t;
    QTextStream out(&t);
    out << "Quillomark example: a synthetic Cu K-edge XAFS imaging dataset\n"
        << "==============================================================\n\n"
        << "Run it with\n\n"
        << "    Quillomark -b " << dir << "/" << kScript << " -x\n\n"
        << "(or `make demo` in the source tree). The script loads both stacks, fits the spectrum of every\n"
        << "pixel against the two references (LCF) and shows the map of the fraction of species A; the maps\n"
        << "are saved in " << kResultsDir << "/.\n\n"
        << "Contents\n\n"
        << "  " << kI1Dir << "/cu_I1_EEEE_00eV.tif  transmitted beam, " << energies.size() << " images of "
        << size.width << " x " << size.height << " pixels, 16 bit\n"
        << "  " << kI0Dir << "/cu_I0_EEEE_00eV.tif  incident beam (about " << kI0Counts
        << " counts), same energies\n"
        << "  " << kRefA << "               reference of species A (Cu(I)-like, edge at " << kEdgeA
        << " eV)\n"
        << "  " << kRefB << "               reference of species B (Cu(II)-like, edge at " << kEdgeB
        << " eV)\n"
        << "  " << kFractionMap << "          the fraction of species A in every pixel, as made\n"
        << "  " << kScript << "             the batch script\n"
        << "  " << kResultsDir
        << "/                where the script saves lcf-0 and lcf-1 (.dat text, .tif 16 bit)\n\n"
        << "How it is made\n\n"
        << "I1 = I0 exp(-mu), mu = t (" << kSampleBase << " - " << -kSampleSlope << " (E - 8980) + "
        << kSampleJump << " (f A(E) + (1 - f) B(E))),\n"
        << "where A and B are the normalised edges of the two species, f the fraction of A and t the\n"
        << "thickness (" << thickness(0, size) << " at the top row to " << thickness(size.height - 1, size)
        << " at the bottom). "
        << "There is no noise, only the rounding\nof the counts to integers. "
        << "The pre-edge and post-edge lines are straight and parallel, so\n"
        << "normalisation is exact and the LCF coefficient of reference A is f. The fraction map is a\n"
        << "gradient from 0.2 (left) to 0.4 (right) with a disc of 0.8 and a square of 0.6.\n"
        << "The program's first estimate of a pixel's edge is the largest rise of its spectrum smoothed\n"
        << "over five points. Near this edge a few of those rises are almost equal, so the rounding of the\n"
        << "counts can move the estimate one image down, and the post-edge line then starts on a point of\n"
        << "the edge: in the default example no pixel meets this, in a larger one (--size) some pixels come\n"
        << "out a few hundredths high. The reference files are spectra as the program saves them: energy\n"
        << "and normalised absorption first, then the absorption and the two edge lines.\n\n"
        << "The energy of each image is in its file name (EEEE_00eV), read with the name pattern\n"
        << qmk::kEnergyNamePatterns[kNamePattern] << " and the factor 1. Energies (eV):\n";
    // Fifteen energies per line; the 60 default energies take four lines.
    for (int i = 0; i < es.size(); i += 15)
        out << es.mid(i, 15).join(' ') << "\n";
    return t;
}

} // namespace

QString runHint(const QString &dir, const QString &program)
{
    const QString script = dir + QLatin1Char('/') + QLatin1String(kScript);
    const QString ending = dir + QStringLiteral("/example-quit.bat");
    // Both the program and the script path pass through shellWord, so paths with blanks or quotes
    // survive being pasted into a shell.
    const auto run = [&program](const QString &file) {
        return shellWord(program) + QStringLiteral(" -e -b ") + shellWord(file) + QStringLiteral(" -x");
    };
    QString t;
    QTextStream out(&t);
    out << "Example written to " << dir << "\n"
        << "Run it with:\n"
        << "    " << run(script) << "\n"
        << "It fits every pixel, saves the maps in " << dir << "/" << kResultsDir
        << "/ and leaves the window open on the map.\n"
        << "Without a screen (over ssh, on a cluster node), run a copy of the script that ends with quit:\n"
        << "    (cat " << shellWord(script) << "; echo quit) > " << shellWord(ending) << "\n"
        << "    QT_QPA_PLATFORM=offscreen " << run(ending) << "\n";
    return t;
}

QVector<double> stackEnergies(int images)
{
    // Any count other than kImages gets evenly spaced energies from 8900 eV. Up to 400 gaps, the
    // step is a multiple of 0.5 eV and the span at most 200 eV: 100 images → 99 gaps → floor(4.04)
    // · 0.5 = 2 eV, ending at 9098. Beyond 400 gaps the step is in hundredths: 1000 images →
    // floor(20.02) / 100 = 0.2 eV. Fewer than one image gives an empty list, and max() keeps a
    // single image (8900) from dividing by zero.
    if (images != kImages) {
        QVector<double> e;
        if (images < 1)
            return e;
        const int gaps = std::max(images - 1, 1);
        const double step = gaps <= 400 ? std::floor(400.0 / gaps) * 0.5 : std::floor(20000.0 / gaps) / 100;
        for (int i = 0; i < images; ++i)
            e.append(8900 + step * i);
        return e;
    }
    // Sparse before and after the edge, 1 eV apart across it.
    struct Run {
        double start, step;
        int count;
    };
    // 8900–8960 by 10, 8964–8974 by 2, 8975–8995 by 1, 8997–9009 by 2, 9012–9042 by 3 and
    // 9048–9090 by 7; the last run, with step 0 and count 1, adds only 9100. That makes 60
    // energies.
    static const Run runs[] = {{8900, 10, 7}, {8964, 2, 6}, {8975, 1, 21}, {8997, 2, 7},
                               {9012, 3, 11}, {9048, 7, 7}, {9100, 0, 1}};
    QVector<double> e;
    for (const Run &r : runs)
        for (int i = 0; i < r.count; ++i)
            e.append(r.start + r.step * i);
    return e;
}

double fractionA(int px, int py, const Size &size)
{
    // The pattern is drawn on the 64 x 64 example's coordinates.
    const double x = px * double(kWidth - 1) / std::max(size.width - 1, 1);
    const double y = py * double(kHeight - 1) / std::max(size.height - 1, 1);
    // A gradient of 0.2 at the left edge to 0.4 at the right, replaced by 0.8 inside the disc of
    // radius 13.5 around (20, 42) and by 0.6 in the square x 38..57, y 8..27.
    double f = 0.2 + 0.2 * x / (kWidth - 1);
    const double dx = x - 20, dy = y - 42;
    if (dx * dx + dy * dy <= 13.5 * 13.5)
        f = 0.8;
    else if (x >= 38 && x <= 57 && y >= 8 && y <= 27)
        f = 0.6;
    // Rounded to hundredths, e.g. x = 10 gives 0.2 + 0.2 · 10/63 ≈ 0.2317 → 0.23.
    return std::round(f * 100) / 100;
}

bool parseSize(const QString &text, Size &size, QString &error)
{
    // Split on a lowercase 'x': "512x512x100" gives three parts, while "512X512X100" or a fourth
    // part fails. toInt clears ok on any part that is not a number, and the loop stops there.
    const QStringList parts = text.split(QLatin1Char('x'));
    bool ok = parts.size() == 3;
    int v[3] = {0, 0, 0};
    for (int i = 0; ok && i < 3; ++i)
        v[i] = parts[i].toInt(&ok);
    if (!ok) {
        error = QStringLiteral("A size is WIDTHxHEIGHTxIMAGES, e.g. 512x512x100: %1").arg(text);
        return false;
    }
    // Every value must be at least 2, so thickness() and the energy spacing never divide by zero.
    if (v[0] < 2 || v[0] > kMaxSide || v[1] < 2 || v[1] > kMaxSide || v[2] < 2 || v[2] > kMaxImages) {
        error = QStringLiteral("Size %1 out of range: sides of 2 to %2 pixels, 2 to %3 images")
                    .arg(text)
                    .arg(kMaxSide)
                    .arg(kMaxImages);
        return false;
    }
    size = Size{v[0], v[1], v[2]};
    return true;
}

bool writeExample(const QString &dirName, QString &error, const Size &size)
{
    // An absolute, cleaned path, so the script and the README name the files correctly whatever
    // the working directory later is.
    const QString dir = QDir::cleanPath(QFileInfo(dirName).absoluteFilePath());
    // A script argument is quoted and a line holds one command, so neither can carry these.
    if (dir.contains(QLatin1Char('"')) || dir.contains(QLatin1Char('\n')) ||
        dir.contains(QLatin1Char('\r'))) {
        error =
            QStringLiteral("A batch script cannot name a folder whose path holds a double quote or a line "
                           "break: %1")
                .arg(dir);
        return false;
    }
    // mkpath creates the example folder itself as well and also succeeds on folders that already
    // exist, so rewriting into an old example works.
    for (const char *sub : {kI1Dir, kI0Dir, kResultsDir}) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(sub);
        if (!QDir().mkpath(path)) {
            error = QStringLiteral("Can't make the folder %1").arg(path);
            return false;
        }
    }
    // The && chain stops at the first writer that fails and leaves its message in error; the later
    // files are not written.
    return writeStacks(dir, size, error) &&
           writeReference(dir + "/" + kRefA, kSpeciesA, QStringLiteral("Cu species A"), error) &&
           writeReference(dir + "/" + kRefB, kSpeciesB, QStringLiteral("Cu species B"), error) &&
           writeText(dir + "/" + kFractionMap, fractionMapText(size), error) &&
           writeText(dir + "/" + kScript, scriptText(dir, size), error) &&
           writeText(dir + "/" + kReadme, readmeText(dir, size), error);
}

} // namespace example

/*
 * Holds the fixed element data the program reads by index: the element table, the edge names, the
 * unit display formats and a Victoreen table that loadVictoreenTable fills at run time from a
 * compiled-in text resource. symbolToZ and edgeNameToIndex turn user text into the indices used
 * elsewhere, and edgeEnergyEV reads the filled table by those indices. The Victoreen table and its
 * count are shared globals, so loadVictoreenTable must run before edgeEnergyEV returns anything
 * but 0.
 */
#include "core/elements.h"

#include "core/diagnostics.h"
#include "core/numbers.h"
#include "core/resources.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

// clang-format off
const ElmDef ElementTable[ElementCount] = {
    {0, QStringLiteral(" "), 0},        {1, QStringLiteral("H"), 1.01},       {2, QStringLiteral("He"), 4},
    {3, QStringLiteral("Li"), 6.94},    {4, QStringLiteral("Be"), 9.01},      {5, QStringLiteral("B"), 10.81},
    {6, QStringLiteral("C"), 12.01},    {7, QStringLiteral("N"), 14.01},      {8, QStringLiteral("O"), 16},
    {9, QStringLiteral("F"), 19},       {10, QStringLiteral("Ne"), 20.18},    {11, QStringLiteral("Na"), 23},
    {12, QStringLiteral("Mg"), 24.32},  {13, QStringLiteral("Al"), 26.97},    {14, QStringLiteral("Si"), 28.09},
    {15, QStringLiteral("P"), 30.98},   {16, QStringLiteral("S"), 32.07},     {17, QStringLiteral("Cl"), 35.46},
    {18, QStringLiteral("Ar"), 39.94},  {19, QStringLiteral("K"), 39.1},      {20, QStringLiteral("Ca"), 40.08},
    {21, QStringLiteral("Sc"), 44.96},  {22, QStringLiteral("Ti"), 47.9},     {23, QStringLiteral("V"), 50.94},
    {24, QStringLiteral("Cr"), 52},     {25, QStringLiteral("Mn"), 54.94},    {26, QStringLiteral("Fe"), 55.85},
    {27, QStringLiteral("Co"), 58.93},  {28, QStringLiteral("Ni"), 58.69},    {29, QStringLiteral("Cu"), 63.54},
    {30, QStringLiteral("Zn"), 65.38},  {31, QStringLiteral("Ga"), 69.72},    {32, QStringLiteral("Ge"), 72.59},
    {33, QStringLiteral("As"), 74.92},  {34, QStringLiteral("Se"), 78.96},    {35, QStringLiteral("Br"), 79.92},
    {36, QStringLiteral("Kr"), 83.8},   {37, QStringLiteral("Rb"), 85.48},    {38, QStringLiteral("Sr"), 87.62},
    {39, QStringLiteral("Y"), 88.9},    {40, QStringLiteral("Zr"), 91.22},    {41, QStringLiteral("Nb"), 92.91},
    {42, QStringLiteral("Mo"), 95.95},  {43, QStringLiteral("Tc"), 99},       {44, QStringLiteral("Ru"), 101.07},
    {45, QStringLiteral("Rh"), 102.91}, {46, QStringLiteral("Pd"), 106.4},    {47, QStringLiteral("Ag"), 107.88},
    {48, QStringLiteral("Cd"), 112.41}, {49, QStringLiteral("In"), 114.82},   {50, QStringLiteral("Sn"), 118.69},
    {51, QStringLiteral("Sb"), 121.76}, {52, QStringLiteral("Te"), 127.6},    {53, QStringLiteral("I"), 126.91},
    {54, QStringLiteral("Xe"), 131.3},  {55, QStringLiteral("Cs"), 132.91},   {56, QStringLiteral("Ba"), 137.36},
    {57, QStringLiteral("La"), 138.92}, {58, QStringLiteral("Ce"), 140.13},   {59, QStringLiteral("Pr"), 140.92},
    {60, QStringLiteral("Nd"), 144.27}, {61, QStringLiteral("Pm"), 147},      {62, QStringLiteral("Sm"), 150.35},
    {63, QStringLiteral("Eu"), 152},    {64, QStringLiteral("Gd"), 157.26},   {65, QStringLiteral("Tb"), 158.93},
    {66, QStringLiteral("Dy"), 162.51}, {67, QStringLiteral("Ho"), 164.94},   {68, QStringLiteral("Er"), 167.27},
    {69, QStringLiteral("Tm"), 168.93}, {70, QStringLiteral("Yb"), 173.04},   {71, QStringLiteral("Lu"), 174.99},
    {72, QStringLiteral("Hf"), 178.5},  {73, QStringLiteral("Ta"), 180.95},   {74, QStringLiteral("W"), 183.92},
    {75, QStringLiteral("Re"), 186.2},  {76, QStringLiteral("Os"), 190.2},    {77, QStringLiteral("Ir"), 192.2},
    {78, QStringLiteral("Pt"), 195.09}, {79, QStringLiteral("Au"), 197.2},    {80, QStringLiteral("Hg"), 200.61},
    {81, QStringLiteral("Tl"), 204.39}, {82, QStringLiteral("Pb"), 207.21},   {83, QStringLiteral("Bi"), 209},
    {84, QStringLiteral("Po"), 209},    {85, QStringLiteral("At"), 210},      {86, QStringLiteral("Rn"), 222},
    {87, QStringLiteral("Fr"), 223},    {88, QStringLiteral("Ra"), 226.02},   {89, QStringLiteral("Ac"), 227},
    {90, QStringLiteral("Th"), 232},    {91, QStringLiteral("Pa"), 231.04},   {92, QStringLiteral("U"), 238.07},
    {93, QStringLiteral("Np"), 237},    {94, QStringLiteral("Pu"), 239.1},    {95, QStringLiteral("Am"), 243},
    {96, QStringLiteral("Cm"), 247},    {97, QStringLiteral("Bk"), 249},      {98, QStringLiteral("Cf"), 251},
    {99, QStringLiteral("Es"), 254},    {100, QStringLiteral("Fm"), 253},     {101, QStringLiteral("Md"), 0},
    {102, QStringLiteral("No"), 0},     {103, QStringLiteral("Lr"), 0},       {104, QStringLiteral("Rf"), 0},
    {105, QStringLiteral("Db"), 0},     {106, QStringLiteral("Sg"), 0},       {107, QStringLiteral("Bh"), 0},
    {108, QStringLiteral("Hs"), 0},     {109, QStringLiteral("Mt"), 0},       {110, QStringLiteral("D"), 2.01355321},
};
// clang-format on

const QStringList EdgeNames = {QStringLiteral("K"), QStringLiteral("LI"), QStringLiteral("LII"),
                               QStringLiteral("LIII")};

// Only the first VictoreenCount rows hold file data; the rest stay value-initialised, with every
// edge and coefficient 0.
VictoreenEntry VictoreenTable[VictoreenRows] = {};
int VictoreenCount = 0;

// Printf-style formats with a sign space and width 8: eV gets two decimals, the other units five.
const UnitDef UnitTable[4] = {{QStringLiteral("eV"), "% 8.2f"},
                              {QStringLiteral("keV"), "% 8.5f"},
                              {QStringLiteral("A"), "% 8.5f"},
                              {QStringLiteral("deg"), "% 8.5f"}};

// A linear scan of all 111 entries that returns the Z stored in the matching entry; entry 0's
// symbol is a single space, so " " gives 0.
int symbolToZ(const QString &symbol)
{
    for (const ElmDef &e : ElementTable) {
        if (e.symbol == symbol)
            return e.Z;
    }
    return -1;
}

// Upper-casing first lets both spellings match in any case: "liii" becomes "LIII" and gives 3, and
// "l2" gives 2.
int edgeNameToIndex(const QString &name)
{
    const QString n = name.toUpper();
    if (n == QLatin1String("L1") || n == QLatin1String("LI"))
        return 1;
    if (n == QLatin1String("L2") || n == QLatin1String("LII"))
        return 2;
    if (n == QLatin1String("L3") || n == QLatin1String("LIII"))
        return 3;
    return 0;
}

namespace {

// Items that are not numbers (the table writes "=" for an absent value) read as 0.
double numberAt(const QStringList &items, int i)
{
    return i < items.size() ? items.at(i).toDouble() : 0;
}

// Column 1 is Z and the K edge is column 2; edge e from 1 to 4 sits at column 2 + 4e (6, 10, 14,
// 18). The C and D of region e sit at 4 + 4e and 5 + 4e (4 and 5 for K up to 16 and 17), and the
// fifth region takes columns 19 and 20.
void fillRow(VictoreenEntry &row, const QStringList &items)
{
    row.Z = items.value(1).toInt();
    // The K edge is stored as read, while the other edges and all coefficients pass through
    // nonNegative.
    row.edge[0] = numberAt(items, 2);
    for (int e = 1; e < 5; ++e)
        row.edge[e] = nonNegative(numberAt(items, 2 + 4 * e));
    // Each edge but M1 is followed by its wavelength (not kept), then C and D of its region.
    for (int e = 0; e < 4; ++e) {
        row.C[e] = nonNegative(numberAt(items, 4 + 4 * e));
        row.D[e] = nonNegative(numberAt(items, 5 + 4 * e));
    }
    row.C[4] = nonNegative(numberAt(items, 19));
    row.D[4] = nonNegative(numberAt(items, 20));
}

} // namespace

void loadVictoreenTable()
{
    // Runs before the resource path is opened below.
    initResources();
    // Clearing the count and every row makes a second load replace the first, with no rows left
    // over from a longer earlier file.
    VictoreenCount = 0;
    for (VictoreenEntry &row : VictoreenTable)
        row = VictoreenEntry{};

    QFile f(QStringLiteral(":Victoreen1.txt"));
    // When the resource cannot be opened the table stays empty, so edgeEnergyEV returns 0 for
    // every element and edge.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcQmk) << "Cannot open [Victoreen1.txt]\n";
        return;
    }
    QTextStream in(&f);
    in.setCodec("UTF-8");
    QString line;
    // Reading stops after VictoreenRows (100) data rows, and any later lines are ignored.
    while (in.readLineInto(&line) && VictoreenCount < VictoreenRows) {
        // simplified() collapses runs of whitespace so split(' ') yields one item per field; an
        // empty line yields a single empty item, which is not a comment and so fills a row of
        // zeros.
        const QStringList items = line.simplified().split(QLatin1Char(' '));
        // Comment lines take no row, so a row's index counts data lines only.
        if (items.first().startsWith(QLatin1Char('#')))
            continue;
        fillRow(VictoreenTable[VictoreenCount++], items);
    }
}

double edgeEnergyEV(int z, int edge)
{
    // Rows are found by their position in the table, not by their stored Z field; out-of-range
    // element or edge indices give 0 rather than reading past the loaded rows.
    if (z < 0 || z >= VictoreenCount || edge < 0 || edge >= 5)
        return 0;
    // The table holds keV, so a stored 8.979 gives 8979 eV.
    return 1000 * VictoreenTable[z].edge[edge];
}

#pragma once

#include <QString>
#include <QStringList>

// Fixed element knowledge: symbol to atomic number, the edge names and numbering (0 K, 1 LI, 2 LII,
// 3 LIII throughout the program), and the per-element absorption-edge energies loaded from the
// compiled-in table ":Victoreen1.txt".

struct ElmDef {
    int Z;
    QString symbol;
    double atomicWeight;
};

inline constexpr int ElementCount = 111;
extern const ElmDef ElementTable[ElementCount];

extern const QStringList EdgeNames;

// Edges K, LI, LII, LIII and M1 in keV (0 = none) with the Victoreen coefficients of their regions.
struct VictoreenEntry {
    int Z;
    double edge[5];
    double C[5];
    double D[5];
};

inline constexpr int VictoreenRows = 100;
extern VictoreenEntry VictoreenTable[VictoreenRows];
extern int VictoreenCount;

struct UnitDef {
    QString name;
    const char *format;
};
extern const UnitDef UnitTable[4];

// -1 for no element; case-sensitive.
int symbolToZ(const QString &symbol);
// Unknown names count as K.
int edgeNameToIndex(const QString &name);
void loadVictoreenTable();
// Edge energy in eV of element z and edge index (0 K .. 3 LIII, 4 M1); 0 without a loaded row.
double edgeEnergyEV(int z, int edge);

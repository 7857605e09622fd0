#pragma once

#include "core/xafsspectrum.h"
#include "tools/synthedge.h"

#include <QFile>
#include <QString>
#include <QTextStream>

#include <cmath>

// Synthetic reference spectra with a known answer: the edge of synth::stepAt between straight,
// parallel base lines. Mixtures w A + (1 - w) B have the LCF fraction w J_A / (w J_A + (1 - w) J_B).
namespace synth {

struct Ref {
    double e0, jump, a, b; // mu = a + b E + jump * step(E)
    double mu(double e) const { return a + b * e + jump * stepAt(e, e0); }
};

inline const Ref kA{9000, 1.5, 0.2, 1e-4};
inline const Ref kB{9002, 0.6, 0.5, -2e-5};

inline double fractionA(double w)
{
    return w * kA.jump / (w * kA.jump + (1 - w) * kB.jump);
}

// The mixture w A + (1 - w) B, one point per eV from 8800 to 9300 eV, normalised with straight base lines.
inline XafsSpectrum mixtureOf(const Ref &a, const Ref &b, double w)
{
    Spectrum s;
    for (double e = 8800; e <= 9300; e += 1)
        s.addPoint(e, w * a.mu(e) + (1 - w) * b.mu(e));
    return XafsSpectrum(s, "mix", 1, 0, SuggestElm());
}

// Writes r as a plain spectrum file, one point per eV from 8700 to 9400 eV; returns the name, or an empty
// text when the file cannot be written.
inline QString writeRefFile(const QString &name, const Ref &r)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    QTextStream out(&f);
    for (double e = 8700; e <= 9400; e += 1)
        out << QString::number(e, 'f', 1) << ' ' << QString::number(r.mu(e), 'g', 17) << '\n';
    return name;
}

} // namespace synth

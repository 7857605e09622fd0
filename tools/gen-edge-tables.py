#!/usr/bin/python3
# Generates resources/Victoreen1.txt and resources/xray-KLIII.txt from the absorption-edge and
# emission-line energies of xraylib. Needs the Debian package python3-xraylib (run with Debian's
# /usr/bin/python3). Run by hand; the build only compiles the committed output. OUTDIR (default the tree's
# resources/) is where the two files are written: a test writes them elsewhere and compares.
#
#   /usr/bin/python3 tools/gen-edge-tables.py [OUTDIR]
#
# Victoreen1.txt: a heading line, then one line per element H to U (93 lines in all), 21 items each:
#   symbol Z  K lambdaK C1 D1  LI lambdaLI C2 D2  LII lambdaLII C3 D3  LIII lambdaLIII C4 D4  M1 C5 D5
# edges in keV, wavelengths 12.398424360387684 / E in Angstrom, "=" for a value that is absent. No open
# source of Victoreen coefficients is at hand, so they are "=" except in the rows of H, Cu and Pb, which
# are kept as the program has always shipped them.

import os
import sys

import xraylib

HC_KEV_ANGSTROM = 12.398424360387684

SYMBOLS = ("H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br "
           "Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er "
           "Tm Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U").split()

FIXED_ROWS = {
    "H": "H 1 = = 0.0127 0.00000466 = = = = = = = = = = = = = = =",
    "Cu": "Cu 29 8.98436029 1.38 176 48.3 1.1 11.27128836 15.6 0.779 0.954 12.99624444 = = 0.935 "
          "13.26033925 = = = = =",
    "Pb": "Pb 82 88.054 0.140804702 = = 15.864 0.7815 570 333 15.203 0.81507 484 244 13.03 0.9503 287 104 "
          "3.226 94.1 20",
}

HEADING = "= Z K lambdaK C1 D1 LI lambdaLI C2 D2 LII lambdaLII C3 D3 LIII lambdaLIII C4 D4 M1 C5 D5"

SHELLS = [xraylib.K_SHELL, xraylib.L1_SHELL, xraylib.L2_SHELL, xraylib.L3_SHELL, xraylib.M1_SHELL]
LINES = [xraylib.KA2_LINE, xraylib.KA1_LINE, xraylib.KB1_LINE, xraylib.LA2_LINE, xraylib.LA1_LINE,
         xraylib.LB1_LINE, xraylib.LB2_LINE]
KLIII_EDGES = [xraylib.K_SHELL, xraylib.L3_SHELL, xraylib.L2_SHELL, xraylib.L1_SHELL]


def kev_or_zero(fn, z, what):
    try:
        return fn(z, what)
    except ValueError:
        return 0.0


def victoreen_row(z, symbol):
    if symbol in FIXED_ROWS:
        return FIXED_ROWS[symbol]
    items = [symbol, str(z)]
    for shell in SHELLS:
        e = kev_or_zero(xraylib.EdgeEnergy, z, shell)
        if e > 0:
            items.append(repr(e))
            if shell != xraylib.M1_SHELL:
                items.append("%.9g" % (HC_KEV_ANGSTROM / e))
        else:
            items.append("=")
            if shell != xraylib.M1_SHELL:
                items.append("=")
        items += ["=", "="]
    assert len(items) == 21
    return " ".join(items)


def klIII_row(z, symbol):
    values = [kev_or_zero(xraylib.LineEnergy, z, line) * 1000 for line in LINES]
    values += [kev_or_zero(xraylib.EdgeEnergy, z, edge) * 1000 for edge in KLIII_EDGES]
    return "%-3s %3d " % (symbol, z) + " ".join("%9.1f" % v for v in values)


def main():
    if len(sys.argv) > 2:
        sys.exit("usage: gen-edge-tables.py [OUTDIR]")
    out = sys.argv[1] if len(sys.argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                              "resources")
    rows = [HEADING] + [victoreen_row(z, s) for z, s in enumerate(SYMBOLS, start=1)]
    assert len(rows) == 93
    with open(os.path.join(out, "Victoreen1.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(rows) + "\n")

    head = "# Sym Z Ka2 Ka1 Kb La2 La1 Lb1 Lb2 K LIII LII LI (eV, 0 where none)"
    lines = [head] + [klIII_row(z, s) for z, s in enumerate(SYMBOLS, start=1) if z >= 3]
    with open(os.path.join(out, "xray-KLIII.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

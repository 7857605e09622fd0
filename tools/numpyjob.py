#!/usr/bin/python3
"""The example's job written as a numpy script, as a user might write it instead of running Quillomark:
load both stacks, mu = ln(I0 / I1) in every pixel, straight pre-edge and post-edge lines fitted in every
pixel and the spectra normalised between them, the LCF of every pixel against the two references
(normalised the same way) by least squares, and the coefficient maps saved as text and as 16-bit TIFF.

    tools/numpyjob.py EXAMPLE_DIR [OUT_DIR] [--repeat N]

EXAMPLE_DIR is a folder make-example wrote (I0/, I1/, ref-A.dat, ref-B.dat); the maps go to OUT_DIR
(default EXAMPLE_DIR/numpy-results) as lcf-0 (fraction of A) and lcf-1 (fraction of B), .dat and .tif.
With --repeat N the work runs N times in this one process (files cached, modules imported) and each
run's seconds are printed: the last is the warm session's time. The last line gives the largest miss of
lcf-0 against the fractions the example was made from.

Needs numpy and tifffile (Debian: apt-get install python3-numpy python3-tifffile).
"""

import argparse
import os
import re
import sys
import time

try:
    import numpy as np
    import tifffile
except ImportError as e:
    sys.exit(f"{e}: install python3-numpy and python3-tifffile (apt-get install python3-numpy "
             "python3-tifffile) and run this with /usr/bin/python3")

ENERGY = re.compile(r"(\d\d\d\d)_(\d\d)eV")  # cu_I1_8981_00eV.tif is 8981 eV
PRE_END = -10.0    # pre-edge line up to E0 - 10 eV, post-edge line from E0 + 10 eV, as the program fits
POST_START = 10.0
BLOCK = 1 << 14    # pixels normalised at a time: the temporaries stay small


def stack(folder):
    """The images of a folder in energy order, as (energies, array images x height x width)."""
    named = []
    for name in os.listdir(folder):
        m = ENERGY.search(name)
        if m and name.endswith(".tif"):
            named.append((float(m.group(1)) + float(m.group(2)) / 100, os.path.join(folder, name)))
    named.sort()
    return np.array([e for e, _ in named]), tifffile.imread([f for _, f in named])


def line(e, mu, start, end):
    """Straight lines fitted by least squares to the points start to end - 1 (start and end per column)
    of the spectra mu (one a column, energies e down the rows): slope and intercept per column."""
    k = np.arange(len(e))[:, None]
    wy = np.where((k >= start) & (k < end), mu, 0.0)
    sy = wy.sum(0)
    sxy = e @ wy
    # The points are a run of the energies: their own sums from running sums.
    ce = np.concatenate(([0.0], np.cumsum(e)))
    cee = np.concatenate(([0.0], np.cumsum(e * e)))
    n = end - start
    sx = ce[end] - ce[start]
    sxx = cee[end] - cee[start]
    with np.errstate(divide="ignore", invalid="ignore"):
        slope = (n * sxy - sx * sy) / (n * sxx - sx * sx)
        return slope, (sy - slope * sx) / n


def normalise(e, mu):
    """mu (one spectrum a column, energies e ascending down the rows) normalised in place between its
    pre-edge and post-edge lines, (mu - pre) / (post - pre), with the edge E0 at the largest rise of the
    spectrum smoothed over three points."""
    # The smoothed spectrum's rise from point j to j + 1 is (mu[j + 3] - mu[j]) / 3.
    rise = (mu[3:] - mu[:-3]) / np.diff(e[1:-1])[:, None]
    k = rise.argmax(0) + 1
    e0 = (e[k] + e[k + 1]) / 2
    ps, pi = line(e, mu, 0, np.searchsorted(e, e0 + PRE_END))
    qs, qi = line(e, mu, np.searchsorted(e, e0 + POST_START, "right"), len(e))
    ec = e[:, None]
    mu -= ps * ec + pi
    with np.errstate(divide="ignore", invalid="ignore"):
        mu /= (qs - ps) * ec + (qi - pi)
    return mu


def reference(path, e):
    """A reference spectrum file (energy and mu in its first and third columns), normalised as the
    pixels are and read at the stack's energies."""
    data = np.loadtxt(path, comments="#")
    norm = normalise(data[:, 0], data[:, 2:3].copy())[:, 0]
    return np.interp(e, data[:, 0], norm)


def save(out, k, m):
    """A coefficient map as text (6 digits, blank-separated rows) and as 16-bit TIFF, 0 to 1 on 0 to
    65535 (truncated; NaN as 0)."""
    np.savetxt(os.path.join(out, f"lcf-{k}.dat"), m, fmt="%.6g")
    grey = np.nan_to_num(np.clip(m, 0, 1), nan=0.0) * 65535
    tifffile.imwrite(os.path.join(out, f"lcf-{k}.tif"), grey.astype(np.uint16))


def job(src, out):
    t = [time.perf_counter()]
    e, i1 = stack(os.path.join(src, "I1"))
    e0, i0 = stack(os.path.join(src, "I0"))
    if i0.shape != i1.shape or not np.array_equal(e, e0):
        sys.exit("the I0 and I1 stacks differ")
    t.append(time.perf_counter())
    n, h, w = i1.shape
    refs = np.stack([reference(os.path.join(src, r), e) for r in ("ref-A.dat", "ref-B.dat")], 1)
    # The references are the same in every pixel: one least-squares solution for all of them.
    solve = np.linalg.pinv(refs)
    i0 = i0.reshape(n, h * w)
    i1 = i1.reshape(n, h * w)
    coefs = np.empty((refs.shape[1], h * w))
    for b in range(0, h * w, BLOCK):
        mu = i0[:, b:b + BLOCK] / i1[:, b:b + BLOCK]
        np.log(mu, out=mu)  # then normalised in place
        coefs[:, b:b + BLOCK] = solve @ normalise(e, mu)
    t.append(time.perf_counter())
    os.makedirs(out, exist_ok=True)
    for k, m in enumerate(coefs):
        save(out, k, m.reshape(h, w))
    t.append(time.perf_counter())
    return coefs[0].reshape(h, w), t


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("example")
    p.add_argument("out", nargs="?")
    p.add_argument("--repeat", type=int, default=1)
    a = p.parse_args()
    out = a.out or os.path.join(a.example, "numpy-results")
    for r in range(a.repeat):
        frac, t = job(a.example, out)
        print(f"run {r + 1}: {t[-1] - t[0]:.3f} s (load {t[1] - t[0]:.3f}, normalise and fit "
              f"{t[2] - t[1]:.3f}, save {t[3] - t[2]:.3f})")
    made = np.loadtxt(os.path.join(a.example, "fraction-A.txt"), comments="#")
    print(f"largest miss of lcf-0: {np.nanmax(np.abs(frac - made)):.2e}")


if __name__ == "__main__":
    main()

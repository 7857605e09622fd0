#pragma once

#include "analysis/fitrequests.h"
#include "images/tiffdata.h"

#include <QString>

#include <vector>

// What the window builds the spectra of bins with besides a row's own lists (bodyspectrum.cpp), kept
// between rows and calls and grown only when a row needs more, so that a scan, a calibration or a save
// takes its memory once and not per row or bin: the dark image's bin sums scaled to each stack, what every
// bin of an image shares, and the lists of the one bin that spectrumAtBand builds.
struct SpectraWork {
    struct ImageTerms {
        const TiffData *i1 = nullptr;
        double level1 = 0, level0 = 0, total = 0;
        EnergyBracket i0At;
        const TiffData *lower = nullptr, *upper = nullptr;
        bool fromRows = false;
        TiffData::PixelRow16 p1, pa, pb;
    };
    std::vector<double> dark1, dark0;
    std::vector<ImageTerms> terms;
    BinSpectra oneBin;
};

// The lines the spectra of bins say about their settings: a dark exposure time that is no positive number,
// a total-I0 curve too short for the stack, a row too large, dark-area levels missing for some images. Each
// is said once per action (a scan, a calibration run, a save of every bin's spectrum, an analysis over an
// area), not for every row or bin of it, and for the cursor's spectrum again only when its text changes, not
// at every move.
class SpectraLines {
public:
    enum Kind { DarkExposure, TotalI0, RowTooLarge, I1DarkLevels, I0DarkLevels, kKinds };

    // A new action: each line is said again, once.
    void restart();
    // Says text as an error unless it is the line of its kind said last since the restart.
    void sayOnce(Kind kind, const QString &text);

private:
    QString m_said[kKinds];
};

#pragma once

#include "builds/buildlist.h"

#include <QMetaType>

// Names one of the four builds by its date and derives what each build has. Shared code takes a Build
// as a run-time value; only the per-build classes see the date as the macro QMK_BUILD_DATE (and through
// qmk::thisBuild()).
namespace qmk {

struct Build {
    int date; // yyyymmdd; the current build carries kCurrentDate

    static constexpr int kCurrentDate = QMK_CURRENT_DATE;

    static constexpr Build current() { return Build{kCurrentDate}; }
    // Build::b20231017() and so on, one for each earlier build of the list. The list's macro leaves the
    // formatter unsure of the class around it, so the predicates below are laid out by hand.
    // clang-format off
#define QMK_NAMED_BUILD(date, program) \
    static constexpr Build b##date() { return Build{date}; }
    QMK_EARLIER_BUILDS(QMK_NAMED_BUILD)
#undef QMK_NAMED_BUILD

    constexpr bool isCurrent() const { return date == kCurrentDate; }

    // Features that came after a build date are missing from that build and all before it.
    constexpr bool hasBadPixelMasks() const { return date > 20231017; }
    constexpr bool hasFiveArgumentLoads() const { return date <= 20231017; }
    constexpr bool hasOldImgHeader() const { return date <= 20231017; }
    // The data-file row's own window for showing the latest image, "Live" files and the dark area (whose
    // rectangle it shows as text); without it these controls sit on the row and no text is shown.
    constexpr bool hasAdditionalSetupWindow() const { return date > 20231017; }
    // The image-file dialogs are the platform's own rather than the toolkit's.
    constexpr bool usesNativeFileDialogs() const { return date <= 20231017; }
    // Start-up: the style is set before the application object exists; main writes no debug line; the
    // default configuration is "config.cfg" in the working directory, taken as it is.
    constexpr bool setsStyleBeforeApplication() const { return date <= 20231017; }
    constexpr bool announcesStartup() const { return date > 20231017; }
    constexpr bool findsConfigBesideProgram() const { return date > 20231017; }
    // Profiles beside the image: I1 profiles follow the fluorescence mode, and the column profile runs
    // upward (the top row at abscissa imgHeight).
    constexpr bool hasFluorescenceProfiles() const { return date > 20231017; }
    constexpr bool hasUpwardColumnProfiles() const { return date > 20231017; }
    // The image view's wheel keeps the width in the side bands and the height in the top and bottom ones.
    constexpr bool hasWheelEdgeBands() const { return date > 20231017; }
    // The dark check writes a histogram per I1 image and, of the point files, only the points (without
    // their size line, and empty when none is left).
    constexpr bool hasPerImageDarkHistograms() const { return date <= 20231017; }
    // Images carry exposure times: the rows show and check them and the dark image is scaled by them.
    constexpr bool hasExposureTimes() const { return date > 20231010; }
    // The second analysis panel checks the dark images (its button, fields and the main window's check).
    constexpr bool hasDarkCheck() const { return date > 20231010; }
    // The dark-area levels follow their stack: extended as images arrive, the dark image's mean taken off,
    // taken again after a shift or a new dark image. Without it they are measured once, when the area is
    // set, as each image's plain mean.
    constexpr bool hasDarkLevelUpdates() const { return date > 20231010; }
    // Setting a dark area gives the image view back the selection it had before the area was drawn.
    constexpr bool restoresSelectionAfterDarkArea() const { return date > 20231010; }
    // The end of an I0 load moves the cursor to (0, 0) and builds its spectrum again, as an I1 load's does.
    constexpr bool hasSpectrumAfterI0Load() const { return date > 20231010; }
    // The rows' image-file dialogs carry the stack's title ("I1 Data", "I0 Data").
    constexpr bool titlesImageFileDialogs() const { return date > 20231010; }
    // The dark file's label shows the file name alone; without it the path as it was chosen.
    constexpr bool showsDarkFileNameOnly() const { return date > 20231010; }
    constexpr bool hasLcfMethodChoice() const { return date > 20231010; }
    // The data-file row sets its "Ign. 'Live'" group off with a line; without it an empty label ends the row.
    constexpr bool hasRowLiveSeparator() const { return date > 20231005; }
    constexpr bool hasBatchVariables() const { return date > 20231005; }
    constexpr bool hasInnerProductCalibration() const { return date > 20231005; }
    constexpr bool hasSteppedCalibration() const { return date > 20231005; }
    constexpr bool hasCalibThread() const { return date <= 20231005; }
    constexpr bool runsStartupBatch() const { return date > 20231005; }
    constexpr bool announcesConfigFiles() const { return date <= 20231005; }

    // "Quillomark", "Quillomark-1017", ...
    const char *programName() const;

    constexpr bool operator==(Build o) const { return date == o.date; }
    constexpr bool operator!=(Build o) const { return date != o.date; }
    // clang-format on
};

// Every build of the list, the current one first.
#define QMK_BUILD_VALUE(date, program) Build{date},
inline constexpr Build kAllBuilds[] = {Build::current(), QMK_EARLIER_BUILDS(QMK_BUILD_VALUE)};
#undef QMK_BUILD_VALUE

// The build of the running program: set once by start-up before anything reads it; the current build
// until then. Shared functions take the build as an argument; only TiffData's reads without options fall
// back to this one. Per-build code asks its own library (builds/thisbuild.h).
Build activeBuild();
void setActiveBuild(Build b);

} // namespace qmk

Q_DECLARE_METATYPE(qmk::Build)

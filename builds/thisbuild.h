#pragma once

#include "builds/build.h"

#ifndef QMK_BUILD_DATE
#error "builds/thisbuild.h belongs to the per-build code, compiled with QMK_BUILD_DATE"
#endif

// The predicates of builds/build.h that change a declaration or a form widget, as conditions for #if in
// the per-build headers and sources (each checked against its predicate in thisbuild.cpp).
#define QMK_HAS_BAD_PIXEL_MASKS (QMK_BUILD_DATE > 20231017)
#define QMK_HAS_FIVE_ARGUMENT_LOADS (QMK_BUILD_DATE <= 20231017)
#define QMK_HAS_ADDITIONAL_SETUP_WINDOW (QMK_BUILD_DATE > 20231017)
#define QMK_HAS_EXPOSURE_TIMES (QMK_BUILD_DATE > 20231010)
#define QMK_HAS_DARK_CHECK (QMK_BUILD_DATE > 20231010)
#define QMK_HAS_DARK_LEVEL_UPDATES (QMK_BUILD_DATE > 20231010)
#define QMK_HAS_SPECTRUM_AFTER_I0_LOAD (QMK_BUILD_DATE > 20231010)
#define QMK_HAS_LCF_METHOD_CHOICE (QMK_BUILD_DATE > 20231010)
#define QMK_HAS_STEPPED_CALIBRATION (QMK_BUILD_DATE > 20231005)
#define QMK_HAS_INNER_PRODUCT_CALIBRATION (QMK_BUILD_DATE > 20231005)
#define QMK_HAS_CALIB_THREAD (QMK_BUILD_DATE <= 20231005)
#define QMK_HAS_BATCH_VARIABLES (QMK_BUILD_DATE > 20231005)
#define QMK_HAS_STARTUP_BATCH (QMK_BUILD_DATE > 20231005)

namespace qmk {

// The build whose library this is. Each build's own library defines it, so only the per-build classes (and
// the programs and tests linked with one build's library) can ask; shared code takes a Build as an argument.
Build thisBuild();

} // namespace qmk

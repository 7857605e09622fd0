/*
 * Checks at compile time that each #if condition of builds/thisbuild.h agrees with its predicate
 * of builds/build.h for this library's date, and defines thisBuild from that date.
 */
#include "builds/thisbuild.h"

namespace qmk {

// A condition changed without its predicate, or the reverse, stops this build's compilation here,
// so per-build #if code and run-time checks cannot disagree.
static_assert(QMK_HAS_BAD_PIXEL_MASKS == Build{QMK_BUILD_DATE}.hasBadPixelMasks());
static_assert(QMK_HAS_FIVE_ARGUMENT_LOADS == Build{QMK_BUILD_DATE}.hasFiveArgumentLoads());
static_assert(QMK_HAS_ADDITIONAL_SETUP_WINDOW == Build{QMK_BUILD_DATE}.hasAdditionalSetupWindow());
static_assert(QMK_HAS_EXPOSURE_TIMES == Build{QMK_BUILD_DATE}.hasExposureTimes());
static_assert(QMK_HAS_DARK_CHECK == Build{QMK_BUILD_DATE}.hasDarkCheck());
static_assert(QMK_HAS_DARK_LEVEL_UPDATES == Build{QMK_BUILD_DATE}.hasDarkLevelUpdates());
static_assert(QMK_HAS_SPECTRUM_AFTER_I0_LOAD == Build{QMK_BUILD_DATE}.hasSpectrumAfterI0Load());
static_assert(QMK_HAS_LCF_METHOD_CHOICE == Build{QMK_BUILD_DATE}.hasLcfMethodChoice());
static_assert(QMK_HAS_STEPPED_CALIBRATION == Build{QMK_BUILD_DATE}.hasSteppedCalibration());
static_assert(QMK_HAS_INNER_PRODUCT_CALIBRATION == Build{QMK_BUILD_DATE}.hasInnerProductCalibration());
static_assert(QMK_HAS_CALIB_THREAD == Build{QMK_BUILD_DATE}.hasCalibThread());
static_assert(QMK_HAS_BATCH_VARIABLES == Build{QMK_BUILD_DATE}.hasBatchVariables());
static_assert(QMK_HAS_STARTUP_BATCH == Build{QMK_BUILD_DATE}.runsStartupBatch());
// The loads carry the row's bad-pixel list exactly where the lists exist.
static_assert(QMK_HAS_FIVE_ARGUMENT_LOADS == !QMK_HAS_BAD_PIXEL_MASKS);

// Fixed when this library was compiled; activeBuild gives the current build until start-up sets
// it.
Build thisBuild()
{
    return Build{QMK_BUILD_DATE};
}

} // namespace qmk

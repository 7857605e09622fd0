#include "builds/thisbuild.h"

namespace qmk {

static_assert(QMK_HAS_BAD_PIXEL_MASKS == Build{QMK_BUILD_DATE}.hasBadPixelMasks());
static_assert(QMK_HAS_FIVE_ARGUMENT_LOADS == Build{QMK_BUILD_DATE}.hasFiveArgumentLoads());
static_assert(QMK_HAS_ADDITIONAL_SETUP_WINDOW == Build{QMK_BUILD_DATE}.hasAdditionalSetupWindow());
// The loads carry the row's bad-pixel list exactly where the lists exist.
static_assert(QMK_HAS_FIVE_ARGUMENT_LOADS == !QMK_HAS_BAD_PIXEL_MASKS);

Build thisBuild()
{
    return Build{QMK_BUILD_DATE};
}

// The per-build headers leave out declarations by "#if QMK_BUILD_DATE": each condition must say what its
// feature predicate says.
static_assert(Build{QMK_BUILD_DATE}.hasSteppedCalibration() == (QMK_BUILD_DATE > 20231005));
static_assert(Build{QMK_BUILD_DATE}.hasInnerProductCalibration() == (QMK_BUILD_DATE > 20231005));
static_assert(Build{QMK_BUILD_DATE}.hasCalibThread() == (QMK_BUILD_DATE <= 20231005));
static_assert(Build{QMK_BUILD_DATE}.hasLcfMethodChoice() == (QMK_BUILD_DATE > 20231010));
static_assert(Build{QMK_BUILD_DATE}.hasExposureTimes() == (QMK_BUILD_DATE > 20231010));

} // namespace qmk

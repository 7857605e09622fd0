#include "builds/thisbuild.h"

namespace qmk {

Build thisBuild()
{
    return Build{QMK_BUILD_DATE};
}

// The per-build code tests the date where a member, slot or form widget is missing; each such condition
// must say what its feature predicate says.
static_assert((QMK_BUILD_DATE > 20231010) == Build{QMK_BUILD_DATE}.hasLcfMethodChoice());
static_assert((QMK_BUILD_DATE > 20231010) == Build{QMK_BUILD_DATE}.hasExposureTimes());

} // namespace qmk

#include "builds/thisbuild.h"

namespace qmk {

Build thisBuild()
{
    return Build{QMK_BUILD_DATE};
}

} // namespace qmk

#pragma once

#include "builds/build.h"

namespace qmk {

// The build whose library this is. Each build's own library defines it, so only the per-build classes (and
// the programs and tests linked with one build's library) can ask; shared code takes a Build as an argument.
Build thisBuild();

} // namespace qmk

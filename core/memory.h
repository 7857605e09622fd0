#pragma once

#include <QtGlobal>

namespace qmk {

// Memory kept free when images are loaded: the display image of the image on screen, spectra, maps and the
// rest of the system.
constexpr qint64 kMemoryReserve = qint64(512) << 20;

// Bytes of memory the system can still give without swapping: MemAvailable of /proc/meminfo (free and
// buffer memory from sysinfo where that line is missing). While a test has set a figure, that figure less
// the memory noted as taken since.
qint64 availableMemory();

// Tests: from now on the memory available is bytes, less what noteMemoryTaken notes; a negative value
// returns to the system's figure.
void setAvailableMemoryForTests(qint64 bytes);

// Memory just taken, such as an image's samples. The system's figure shows it by itself; a test's figure
// is lowered by it, as the system's would be.
void noteMemoryTaken(qint64 bytes);

} // namespace qmk

#pragma once

#include "builds/build.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target needs around its reader: a Qt application made once (offscreen, with widgets
// for the readers that live in panels), the debug stream silenced (QMK_FUZZ_VERBOSE=1 keeps it), and
// the input written to a file in the process's own scratch folder, since the readers take file names.
namespace qmk::fuzz {

// The program-wide values are those of the given build's start-up, which becomes the active build.
void initApp(bool widgets = false, qmk::Build build = qmk::Build::current());

// The scratch folder of this process, removed at its exit.
QString scratchDir();

// Writes the input as the file name (relative to the scratch folder) and returns its path.
QString writeInput(const QString &name, const uint8_t *data, size_t size);

// The input cut at its lines "%%%" into count parts, for targets that read several files or fields: the
// last part takes the rest, and parts the input does not reach are empty.
QList<QByteArray> inputParts(const uint8_t *data, size_t size, int count);

// Delivers the events an input left posted (widgets' update and layout requests, deferred deletions).
// No event loop runs between inputs: they would pile up, and libFuzzer, seeing more allocations than frees,
// would scan the whole heap for leaks after every input.
void deliverPostedEvents();

// Reads the input as an image file the way the loader does (TiffData::load, which tells the formats
// apart by their first bytes), once under each build's rules and with a bad-pixel list in use, then
// draws and sums the image as the window does.
void readImageUnderEveryBuild(const uint8_t *data, size_t size);

} // namespace qmk::fuzz

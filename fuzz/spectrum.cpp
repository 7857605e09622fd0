// Spectrum files, plain two-column text and "9809" scans, read and normalised as the calibration's
// standard spectrum is, with both kinds of base line.

#include "fuzz/fuzzsupport.h"

#include "core/xafsspectrum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::initApp();
    const QString path = qmk::fuzz::writeInput(QStringLiteral("spectrum.dat"), data, size);
    XafsSpectrum spectrum;
    if (!spectrum.load(path))
        return 0;
    for (const int mode : {0, 1}) {
        spectrum.normalizeIfData(mode);
        spectrum.valueAt(spectrum.midx);
    }
    return 0;
}

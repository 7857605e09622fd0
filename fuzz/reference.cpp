// Reference spectra, read by an LCF reference row as a picked file is (then normalised), and reference
// energy lists (plain angles or a "9809" scan), read by the data-file panel's energy set-up.

#include "fuzz/fuzzsupport.h"

#include "analysis/lcfreference.h"
#include "images/eofsetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::initApp(true);
    static LCFReference *row = new LCFReference;
    static EOFSetup *setup = new EOFSetup;
    const QString path = qmk::fuzz::writeInput(QStringLiteral("reference.dat"), data, size);
    row->newFile(path);
    setup->readRefFile(path);
    qmk::fuzz::deliverPostedEvents();
    return 0;
}

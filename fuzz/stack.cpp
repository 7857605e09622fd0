// Image stacks as the loader reads them: before a file is read, its header is looked at for the bytes of
// samples it announces, and the file is read only when they fit in the memory available beside those of
// the files still being read. The input stands twice in one request, so the second copy is weighed beside
// the first one's claim; the memory available is the reserve and 64 MiB, so a header announcing more is
// refused unread. Under every build's rules, through the current build's loader.

#include "fuzz/fuzzsupport.h"

#include "builds/thisbuild.h"
#include "core/memory.h"
#include "images/loadtiff.h"
#include "images/tiffdata.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::initApp(false, qmk::thisBuild());
    static LoadTiff *loader = new LoadTiff;
    const QString path = qmk::fuzz::writeInput(QStringLiteral("image"), data, size);
    for (const qmk::Build build : qmk::kAllBuilds) {
        // Images read earlier lower a test's figure; each request starts from the same one.
        qmk::setAvailableMemoryForTests(qmk::kMemoryReserve + (qint64(64) << 20));
        loader->loadFiles({path, path}, false, 1, 0, 0, nullptr, ImageReadOptions(build));
    }
    return 0;
}

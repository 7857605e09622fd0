// Batch files as the program reads them: named by "-b" at start-up or picked with the batch window's Load,
// read into the window's editor (BatchCtrl::setBatchFile), then run as "-x" runs the editor's script, by the
// window's own signals to the interpreter. The reader is the same in every build; the current build's
// window and interpreter stand for all (the batch targets fuzz each build's interpreter).

#include "fuzz/batchrun.h"
#include "fuzz/fuzzsupport.h"

#include "batch/batchctrl.h"
#include "builds/thisbuild.h"
#include "ui_BatchCtrl.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::initApp(true, qmk::thisBuild());
    static BatchCtrl *window = new BatchCtrl;
    const QString path = qmk::fuzz::writeInput(QStringLiteral("script.bat"), data, size);

    window->clear();
    window->clearLog();
    window->setBatchFile(path);
    const QString read = window->ui->BatchCmds->toPlainText();
    // Load over the script in the editor replaces it: the same file gives the same script.
    window->load(path);
    if (window->ui->BatchCmds->toPlainText() != read) {
        std::fprintf(stderr, "Loading the file again did not give the script it gave first\n");
        std::abort();
    }

    BatchDispatcher dispatcher;
    window->connectDispatcher(&dispatcher);
    qmk::fuzz::runScript(dispatcher, [] { window->queueCmdsSlot(); });
    qmk::fuzz::deliverPostedEvents();
    return 0;
}

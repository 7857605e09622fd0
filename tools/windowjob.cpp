// window-job: runs a batch script in the current build's main window, then the two steps of the window that
// no batch command reaches: the Fourier analysis over the selected area and "Save Each Spectrum" (the
// spectra of every bin, in the form the window's radio buttons choose). tools/assweep.sh runs it beside the
// programs, so that those steps meet an address-space limit too.
//
//   window-job SCRIPT EACH_FILE
//
// The script is loaded into the batch window and run, as -b SCRIPT -x does; its "quit" line, which the
// script must end with, is where the two steps run. Exit code 0 when both returned; 1 when the window could
// not start, 2 on a wrong command line, 3 when the script did not reach its "quit" in ten minutes.
#include "batch/batchctrl.h"
#include "builds/thisbuild.h"
#include "core/globals.h"
#include "mainwindow/body.h"
#include "mainwindow/metatypes.h"
#include "mainwindow/startup.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void toStandardError(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char **argv)
{
    limitMallocArenas();
    qInstallMessageHandler(toStandardError);
    if (argc != 3) {
        std::fprintf(stderr, "usage: window-job SCRIPT EACH_FILE\n");
        return 2;
    }
    if (!roomToRun())
        return 1;
    const qmk::Build build = qmk::thisBuild();
    qmk::setActiveBuild(build);
    initGlobals(build);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    registerMetaTypes();

    const auto body = std::make_unique<Body>();
    if (!body->readyToRun())
        return 1;
    body->show();

    QEventLoop loop;
    QObject::connect(body.get(), &Body::finishing, &loop, &QEventLoop::quit);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&loop] { loop.exit(3); });
    watchdog.start(10 * 60 * 1000);
    body->batchCtrl->setBatchFile(QString::fromLocal8Bit(argv[1]));
    body->batchCtrl->queueCmdsSlot();
    if (const int rc = loop.exec())
        return rc;
    body->execFourierA();
    body->saveEachSpectrum(QString::fromLocal8Bit(argv[2]));
    return 0;
}

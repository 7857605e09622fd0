// window-job: runs a batch script in the current build's main window, then the two steps of the window that
// no batch command reaches: the Fourier analysis over the selected area and "Save Each Spectrum" (the
// spectra of every bin, in the form the window's radio buttons choose). tools/assweep.sh runs it beside the
// programs, so that those steps meet an address-space limit too.
//
//   window-job SCRIPT EACH_FILE
//
// The program's own start, as Quillomark -e -b SCRIPT -x starts; the script ends with "quit" (without a
// screen its end does too), after which the two steps run when it loaded I1 images. Exit code 0 when the
// run said no error line; 1 when it said one (the last line of standard error counts them), when the
// window could not start or the script could not be read; 2 on a wrong command line; 3 when the script did
// not reach its end in ten minutes; 128 + N when signal N ended it.
#include "mainwindow/body.h"
#include "mainwindow/program.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kTimedOut = 3;

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: window-job SCRIPT EACH_FILE\n");
        return 2;
    }
    const QString eachFile = QString::fromLocal8Bit(argv[2]);
    char e[] = "-e", b[] = "-b", x[] = "-x";
    char *args[] = {argv[0], e, b, argv[1], x, nullptr};

    ProgramSteps steps;
    steps.started = [](Body &body) {
        auto *watchdog = new QTimer(&body);
        watchdog->setSingleShot(true);
        QObject::connect(watchdog, &QTimer::timeout, [] { QCoreApplication::exit(kTimedOut); });
        watchdog->start(10 * 60 * 1000);
    };
    steps.ended = [&eachFile](Body &body, int loopStatus) {
        // A script that loaded no image (the sweep's bare start) leaves the two steps nothing to work on.
        if (loopStatus != 0 || body.i1Datas.isEmpty())
            return loopStatus;
        body.execFourierA();
        body.saveEachSpectrum(eachFile);
        return 0;
    };
    return runProgram(5, args, steps);
}

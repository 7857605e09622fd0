#pragma once

#include "core/diagnostics.h"
#include "mainwindow/metatypes.h"
#include "mainwindow/startup.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// The main function of a benchmark program that builds windows: the program's malloc arenas, a headless
// application with the types registered, the debug stream silenced (the windows and the stubs write lines
// that would drown the results and are not timed), then the benchmarks the command line selects.
inline int runWindowBenchmarks(int argc, char **argv)
{
    limitMallocArenas();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerMetaTypes();
    // Silent, but errors still counted: a job that said one measured something else.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &) {
        qmk::countMessage(type, context);
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

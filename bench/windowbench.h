#pragma once

#include "mainwindow/metatypes.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// The main of the benchmarks that run the main window: an offscreen application with the queued types
// registered. The window's lines on the debug stream (start-up, stubs, arrivals, scans) are not timed and
// would drown the results, so they are dropped.
inline int runWindowBenchmarks(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerMetaTypes();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

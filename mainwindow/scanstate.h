#pragma once

#include "analysis/analyzecond.h"
#include "analysis/fitrequests.h"

#include <QElapsedTimer>
#include <QVector>
#include <QtGlobal>

// Where a running 2-D scan of the main window stands (bodyscans.cpp): the row it waits for and, while a
// completed row is recorded, the bin being written.
struct ScanState {
    quint64 rowSeq = 0;                 // the scan's row with the worker; 0: none
    QVector<quint64> ahead;             // the rows after it, sent ahead, in scan order
    AnalyzeCond lastSent;               // the cursor at the start of the last row sent
    const ScanRowResult *row = nullptr; // the completed row being recorded
    int bin = 0;                        // its bin being recorded
    QElapsedTimer shownRedrawn;         // since the map on show was last redrawn during the scan
    QVector<int> excludedRowsSaid;      // reference rows already named as unable to enter the fit
    bool outOfMemory = false;           // a row's spectra found no memory: the scan ends on that line alone
    // The lists of rows sent: each row's are shared with its request until the worker has done with them,
    // then they hold the next row's, so that a scan takes its memory for rows once and not for every row.
    QVector<BinSpectra> rowSpectra;
};

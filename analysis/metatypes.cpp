/*
 * Registers AnalyzeCond and each fitting request and result type under its own name, so queued
 * signals can copy them between threads.
 */
#include "analysis/metatypes.h"

#include "analysis/analyzecond.h"
#include "analysis/fitrequests.h"

#include <QMetaType>

void registerAnalysisMetaTypes()
{
    qRegisterMetaType<AnalyzeCond>("AnalyzeCond");
    qRegisterMetaType<LcfRequest>("LcfRequest");
    qRegisterMetaType<LcfResult>("LcfResult");
    qRegisterMetaType<ElemsRequest>("ElemsRequest");
    qRegisterMetaType<ElemsResult>("ElemsResult");
    qRegisterMetaType<ScanRowRequest>("ScanRowRequest");
    qRegisterMetaType<ScanRowResult>("ScanRowResult");
}

#include "mainwindow/metatypes.h"

#include "analysis/analyzecond.h"
#include "analysis/fitrequests.h"
#include "batch/cmdline.h"
#include "core/xafsspectrum.h"
#include "images/errpoints.h"
#include "images/tiffdata.h"

#include <QMetaType>

void registerMetaTypes()
{
    // Each cross-thread argument type is added here as its class lands.
    qRegisterMetaType<AnalyzeCond>("AnalyzeCond");
    qRegisterMetaType<CmdLine>("CmdLine");
    qRegisterMetaType<XafsSpectrum>("XafsSpectrum");
    qRegisterMetaType<XafsSpectrum *>("XafsSpectrum*");
    qRegisterMetaType<SuggestElm>("SuggestElm");
    qRegisterMetaType<TiffData *>("TiffData*");
    qRegisterMetaType<ErrPoints *>("ErrPoints*");
    qRegisterMetaType<LcfRequest>("LcfRequest");
    qRegisterMetaType<LcfResult>("LcfResult");
    qRegisterMetaType<ElemsRequest>("ElemsRequest");
    qRegisterMetaType<ElemsResult>("ElemsResult");
}

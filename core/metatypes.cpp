/*
 * Registers the spectrum, its pointer and the edge suggestion with Qt's meta-type system by name.
 */
#include "core/metatypes.h"

#include "core/xafsspectrum.h"

#include <QMetaType>

void registerCoreMetaTypes()
{
    qRegisterMetaType<XafsSpectrum>("XafsSpectrum");
    qRegisterMetaType<XafsSpectrum *>("XafsSpectrum*");
    qRegisterMetaType<SuggestElm>("SuggestElm");
}

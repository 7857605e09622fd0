#include "mainwindow/body.h"

// The spectrum of the bin under the cursor, its profiles and read-outs.

void Body::showXafsSpectrum()
{
    notBuiltYet("showXafsSpectrum");
}

void Body::onMouseMovedInDispA()
{
    notBuiltYet("onMouseMovedInDispA");
}

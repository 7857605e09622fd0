#include "mainwindow/body.h"

// The default bad-pixel mask and the dark check over the loaded I1 images.

void Body::darkCheck()
{
    notBuiltYet("darkCheck");
}

void Body::useErrPMaskToggled(bool)
{
    notBuiltYet("useErrPMaskToggled");
}

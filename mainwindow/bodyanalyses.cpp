#include "mainwindow/body.h"

// The residual absorption, sum-up and Fourier analyses: each walks the area in one go, in the GUI thread.

void Body::startRA2DAnalysis()
{
    notBuiltYet("startRA2DAnalysis");
}

void Body::generateRAResImage()
{
    notBuiltYet("generateRAResImage");
}

void Body::execFourierA()
{
    notBuiltYet("execFourierA");
}

void Body::doSumUp()
{
    notBuiltYet("doSumUp");
}

#include "mainwindow/body.h"

// Energy calibration against the standard spectrum, point by point into the energy-shift map.

void Body::newStdFile()
{
    notBuiltYet("newStdFile");
}

void Body::execCalibration()
{
    notBuiltYet("execCalibration");
}

void Body::calibNextPoint()
{
    notBuiltYet("calibNextPoint");
}

void Body::finishCalib()
{
    notBuiltYet("finishCalib");
}

double Body::findBestMatchDE(XafsSpectrum, XafsSpectrum)
{
    notBuiltYet("findBestMatchDE");
    return 0;
}

double Body::shiftedNormalizedInnerP(XafsSpectrum, double, XafsSpectrum)
{
    notBuiltYet("shiftedNormalizedInnerP");
    return 0;
}

void Body::clearShiftMap()
{
    notBuiltYet("clearShiftMap");
}

void Body::normalizeEShift()
{
    notBuiltYet("normalizeEShift");
}

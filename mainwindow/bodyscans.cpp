#include "mainwindow/body.h"

// The two-dimensional LCF and element scans, driven bin by bin through the analysis panel's worker.

void Body::startLCF2DAnalysis()
{
    notBuiltYet("startLCF2DAnalysis");
}

void Body::stop2DAnalysis()
{
    notBuiltYet("stop2DAnalysis");
}

void Body::analyzeASpectrumFinished()
{
    notBuiltYet("analyzeASpectrumFinished");
}

void Body::recordResForAPoint()
{
    notBuiltYet("recordResForAPoint");
}

void Body::generateResImages()
{
    notBuiltYet("generateResImages");
}

void Body::startElems2DAnalysis()
{
    notBuiltYet("startElems2DAnalysis");
}

void Body::stopElems2DAnalysis()
{
    notBuiltYet("stopElems2DAnalysis");
}

void Body::analyzeElemsFinished()
{
    notBuiltYet("analyzeElemsFinished");
}

void Body::recordElemsResForAPoint()
{
    notBuiltYet("recordElemsResForAPoint");
}

void Body::generateElemsResImages()
{
    notBuiltYet("generateElemsResImages");
}

void Body::setupResAnalysisImage()
{
    notBuiltYet("setupResAnalysisImage");
}

void Body::startCollectQInfo()
{
    notBuiltYet("startCollectQInfo");
}

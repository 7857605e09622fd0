#include "mainwindow/body.h"

// Saving the shown image with its colour bar, the result maps, the spectra of all bins and the
// fixed-name flat and dark images.

void Body::saveImage(QString)
{
    notBuiltYet("saveImage");
}

void Body::saveImageWNum(QString, QString)
{
    notBuiltYet("saveImageWNum");
}

void Body::saveAllImages(QString)
{
    notBuiltYet("saveAllImages");
}

void Body::showSaveDataDialog()
{
    notBuiltYet("showSaveDataDialog");
}

void Body::saveData(QString)
{
    notBuiltYet("saveData");
}

void Body::saveDataAsTiff(QString, int)
{
    notBuiltYet("saveDataAsTiff");
}

void Body::saveDataAsText(QString, int)
{
    notBuiltYet("saveDataAsText");
}

void Body::saveFlatDark()
{
    notBuiltYet("saveFlatDark");
}

void Body::saveEachSpectrum(QString)
{
    notBuiltYet("saveEachSpectrum");
}

void Body::saveEachNormalizedXafsSpectrum(QString)
{
    notBuiltYet("saveEachNormalizedXafsSpectrum");
}

void Body::saveEachRawXafsSpectrum(QString)
{
    notBuiltYet("saveEachRawXafsSpectrum");
}

void Body::saveEachRawSpectrum(QString)
{
    notBuiltYet("saveEachRawSpectrum");
}

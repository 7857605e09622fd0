#include "mainwindow/body.h"

// Image stacks, the shown image or map, the colour bar, the dark image and dark areas, image alignment,
// the map operations and the background and total-I0 spectra.

void Body::clearI1Files()
{
    notBuiltYet("clearI1Files");
}

void Body::clearI0Files()
{
    notBuiltYet("clearI0Files");
}

void Body::readI1Files(QStringList, bool)
{
    notBuiltYet("readI1Files");
}

void Body::readI0Files(QStringList, bool)
{
    notBuiltYet("readI0Files");
}

void Body::finishedLoadI1Files()
{
    notBuiltYet("finishedLoadI1Files");
}

void Body::finishedLoadI0Files()
{
    notBuiltYet("finishedLoadI0Files");
}

void Body::selectedDataI0(bool)
{
    notBuiltYet("selectedDataI0");
}

void Body::showData(int)
{
    notBuiltYet("showData");
}

void Body::selectedDark(QString)
{
    notBuiltYet("selectedDark");
}

void Body::clearDark()
{
    notBuiltYet("clearDark");
}

void Body::prev()
{
    notBuiltYet("prev");
}

void Body::next()
{
    notBuiltYet("next");
}

void Body::sliderMoved(int)
{
    notBuiltYet("sliderMoved");
}

void Body::draw(QPainter *)
{
    notBuiltYet("draw");
}

void Body::showXafsSpectrum(double, double)
{
    notBuiltYet("showXafsSpectrum");
}

void Body::cBarUpdating()
{
    notBuiltYet("cBarUpdating");
}

void Body::cBarUpdated()
{
    notBuiltYet("cBarUpdated");
}

// The image is this window's from now on: kept in its stack, so it is freed with it.
void Body::loadedI1(TiffData *data, int)
{
    notBuiltYet("loadedI1");
    if (data)
        i1Datas.append(data);
}

void Body::loadedI0(TiffData *data, int)
{
    notBuiltYet("loadedI0");
    if (data)
        i0Datas.append(data);
}

void Body::showShiftMap(bool)
{
    notBuiltYet("showShiftMap");
}

void Body::showResAnalysis(bool)
{
    notBuiltYet("showResAnalysis");
}

void Body::selectedNewRef()
{
    notBuiltYet("selectedNewRef");
}

void Body::seekImage(int)
{
    notBuiltYet("seekImage");
}

void Body::deglitch()
{
    notBuiltYet("deglitch");
}

void Body::showProcImg(bool)
{
    notBuiltYet("showProcImg");
}

void Body::giveProcData()
{
    notBuiltYet("giveProcData");
}

void Body::setImgShift(int, int)
{
    notBuiltYet("setImgShift");
}

void Body::clearAllShifts()
{
    notBuiltYet("clearAllShifts");
}

void Body::showAnalyzedVals()
{
    notBuiltYet("showAnalyzedVals");
}

void Body::setI0DarkArea()
{
    notBuiltYet("setI0DarkArea");
}

void Body::setI1DarkArea()
{
    notBuiltYet("setI1DarkArea");
}

void Body::updateI0DarkArea()
{
    notBuiltYet("updateI0DarkArea");
}

void Body::updateI1DarkArea()
{
    notBuiltYet("updateI1DarkArea");
}

void Body::clearI0DarkArea()
{
    notBuiltYet("clearI0DarkArea");
}

void Body::clearI1DarkArea()
{
    notBuiltYet("clearI1DarkArea");
}

void Body::clearedBG()
{
    notBuiltYet("clearedBG");
}

void Body::selectedBG(QString)
{
    notBuiltYet("selectedBG");
}

void Body::newTotalI0ofI1File(QString)
{
    notBuiltYet("newTotalI0ofI1File");
}

void Body::newTotalI0ofI0File(QString)
{
    notBuiltYet("newTotalI0ofI0File");
}

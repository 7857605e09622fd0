#include "mainwindow/body.h"

// The energy-shift map file (".emp"): writing a map, reading one with its header.

void Body::saveEMap(QString)
{
    notBuiltYet("saveEMap");
}

void Body::saveEMap(QString, const Analyzed2DRes &)
{
    notBuiltYet("saveEMap");
}

void Body::loadEMap(QString)
{
    notBuiltYet("loadEMap");
}

void Body::loadMap(QString, Analyzed2DRes &, EMPHeader &)
{
    notBuiltYet("loadMap");
}

EMPHeader Body::loadMapHeader(QTextStream &)
{
    notBuiltYet("loadMapHeader");
    return EMPHeader{};
}

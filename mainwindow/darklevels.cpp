#include "mainwindow/darklevels.h"

#include "images/tiffdata.h"

void extendDarkLevels(QVector<double> &levels, const QVector<TiffData *> &stack, const QRectF &area,
                      const TiffData *dark)
{
    if (levels.size() >= stack.size())
        return;
    // The dark image's mean is the same for every image: taken once.
    const double darkMean = dark ? dark->rectMean(area) : 0.0;
    levels.reserve(stack.size());
    for (int i = levels.size(); i < stack.size(); ++i)
        levels.append(stack[i]->rectMean(area) - darkMean);
}

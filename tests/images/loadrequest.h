#pragma once

#include "builds/thisbuild.h"
#include "images/errpoints.h"
#include "images/loadtiff.h"

#include <QMetaObject>
#include <QStringList>

// Queues a load request on the loader's thread by the slot's name, with the arguments of the build's slot:
// the builds without bad-pixel lists take no list (errPs is then not sent). False when the loader has no
// such slot.
inline bool queueLoad(LoadTiff *loader, const QStringList &files, bool ignoreLive, int skip, int cutFirst,
                      int cutLast, ErrPoints *errPs = nullptr)
{
#if QMK_HAS_FIVE_ARGUMENT_LOADS
    Q_UNUSED(errPs)
    return QMetaObject::invokeMethod(loader, "loadTiffs", Qt::QueuedConnection, Q_ARG(QStringList, files),
                                     Q_ARG(bool, ignoreLive), Q_ARG(int, skip), Q_ARG(int, cutFirst),
                                     Q_ARG(int, cutLast));
#else
    return QMetaObject::invokeMethod(loader, "loadTiffs", Qt::QueuedConnection, Q_ARG(QStringList, files),
                                     Q_ARG(bool, ignoreLive), Q_ARG(int, skip), Q_ARG(int, cutFirst),
                                     Q_ARG(int, cutLast), Q_ARG(ErrPoints *, errPs));
#endif
}

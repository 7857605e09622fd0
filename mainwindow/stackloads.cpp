/*
 * Requests are matched to ends by counting, so the request in flight is always number endedCount +
 * 1, and a clear marks everything sent so far as superseded.
 */
#include "mainwindow/stackloads.h"

#include "core/diagnostics.h"

#include <QDebug>

quint64 StackLoads::sent()
{
    return ++sentCount;
}

void StackLoads::supersede()
{
    supersededUpTo = sentCount;
    ++clearCount;
    arrivalsNotShown = false;
    followPending = false;
}

bool StackLoads::acceptArrival()
{
    // With requests 1–3 sent and cleared, an image is accepted only once endedCount reaches 3.
    if (inFlight() == 0 || endedCount + 1 > supersededUpTo)
        return true;
    ++dropped;
    return false;
}

bool StackLoads::end()
{
    // An end without a known request (a request sent past this record) changes nothing.
    if (inFlight() == 0)
        return true;
    const quint64 request = ++endedCount;
    const bool superseded = request <= supersededUpTo;
    lines.say();
    if (superseded)
        qCInfo(lcQmk) << "Load request" << request << "ended after its stack was cleared;" << dropped
                      << "images dropped";
    // The drop count is per request, so the next one starts from zero.
    dropped = 0;
    emit ended(request, superseded);
    return !superseded || inFlight() == 0;
}

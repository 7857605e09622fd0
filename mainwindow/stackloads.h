#pragma once

#include "images/tiffdata.h"

#include <QObject>

// The load requests of one image stack, numbered 1, 2, ... in the order they are sent. One loader thread
// serves them first come, first served, so the images that arrive and the end that follows belong to the
// oldest request not ended yet. Clearing the stack supersedes every request sent before: what such a
// request still delivers is dropped, so images never mix across requests.
class StackLoads : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A request was sent; returns its number.
    quint64 sent();
    // The stack was cleared: every request sent so far is superseded.
    void supersede();
    // Whether an image arriving now belongs to a request that is not superseded (true when no request is
    // known to be in flight, as when images are handed over without one). A false answer is counted.
    bool acceptArrival();
    // The request in flight has ended. Returns whether its end counts as the end of a load: always for a
    // current request, and for a superseded one only when no later request is still to end (that one's
    // end counts instead). Emits ended.
    bool end();

    quint64 lastSent() const { return sentCount; }
    // How often the stack was cleared: work that read the stack's images can tell whether they are still
    // the ones it began with.
    quint64 clears() const { return clearCount; }
    // Requests sent and not ended yet.
    quint64 inFlight() const { return sentCount - endedCount; }

    // Images that arrived while their arrival did not bring the image size, slider and selection up to
    // date; the end of the load does it then.
    bool arrivalsNotShown = false;
    // Images arrived that the view is to follow at the next screen frame.
    bool followPending = false;
    // What the stack said of the images of the request in flight (those it did not take), said once at its
    // end, however many images each line concerns.
    LoadLines lines;

signals:
    // The request numbered request has ended; superseded when the stack was cleared after it was sent.
    void ended(quint64 request, bool superseded);

private:
    quint64 sentCount = 0;
    quint64 endedCount = 0;
    quint64 supersededUpTo = 0; // requests up to this number are superseded
    quint64 clearCount = 0;
    int dropped = 0; // images of the request in flight dropped on arrival
};

#include "core/frontwindow.h"

#include "core/ondemand.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWindow>

namespace {

// How long after the last request the windows asked for may still come up on their own: a window manager
// maps a window within a few frames, and a busy machine may take a good deal longer.
constexpr int kWatchMs = 3000;

class FrontKeeper : public QObject {
public:
    explicit FrontKeeper(QObject *parent) : QObject(parent)
    {
        span.setSingleShot(true);
        span.setInterval(kWatchMs);
        connect(&span, &QTimer::timeout, this, &FrontKeeper::stop);
    }

    void ask(QWindow *window)
    {
        last = window;
        if (!asked.contains(window))
            asked.append(window);
        span.start();
        if (watching)
            return;
        watching = true;
        qApp->installEventFilter(this);
        focusWatch = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &FrontKeeper::cameUp);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
            stop(); // the user chooses from now on
            break;
        case QEvent::Expose:
            if (auto *w = qobject_cast<QWindow *>(watched); w && w->isExposed())
                cameUp(w);
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A window asked for before the last one came up (mapped, or activated): the last one goes in front
    // again.
    void cameUp(QWindow *window)
    {
        if (!window || window == last || !asked.contains(window) || !last || !last->isVisible())
            return;
        qmk::raiseWindow(last.data());
        last->requestActivate();
    }

    void stop()
    {
        asked.clear();
        span.stop();
        if (!watching)
            return;
        watching = false;
        qApp->removeEventFilter(this);
        disconnect(focusWatch);
    }

    QPointer<QWindow> last;
    QVector<QPointer<QWindow>> asked;
    QTimer span;
    bool watching = false;
    QMetaObject::Connection focusWatch;
};

} // namespace

void qmk::keepInFront(QWindow *window)
{
    if (!window || !qApp)
        return;
    static QPointer<FrontKeeper> keeper;
    if (!keeper)
        keeper = new FrontKeeper(qApp);
    keeper->ask(window);
}

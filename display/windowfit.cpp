#include "display/windowfit.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

const char *const kFitted = "qmkWindowFitted";

// Along one axis: the window's start, kept inside [lo, hi - length] where that range exists.
int clampStart(int start, int length, int lo, int hi)
{
    return std::max(lo, std::min(start, hi - length));
}

QMargins frameOf(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    const QMargins m = handle ? handle->frameMargins() : QMargins();
    // Before the window manager has framed the window its margins read as zero.
    return m.isNull() ? kTypicalWindowFrame : m;
}

bool isFittedKind(const QWidget *w)
{
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && (type == Qt::Window || type == Qt::Dialog);
}

// A frameless scroll area holding the widget at the area's size, or at the least its layout takes. It asks
// for what the widget asks for (a plain scroll area caps that at a few dozen lines of text), so its window
// opens as large as its contents where the screen holds them.
class ContentsScrollArea : public QScrollArea {
public:
    QSize sizeHint() const override
    {
        const QWidget *w = widget();
        if (!w)
            return QScrollArea::sizeHint();
        // Room for the vertical bar too: on a screen too low for the contents the bar takes none of the
        // width they need.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return w->sizeHint().expandedTo(w->minimumSizeHint()) + QSize(bar, 0);
    }
};

QScrollArea *scrollAreaAround(QWidget *widget, const QString &name)
{
    auto *area = new ContentsScrollArea;
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(widget);
    return area;
}

// Fits each window once, as it is first shown: the show event comes after the layout has set the window's
// minimum and before the window is mapped, so the window manager places it at its fitted size.
class WindowFit : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!isFittedKind(w) || w->property(kFitted).toBool())
            return false;
        w->setProperty(kFitted, true);
        fitWindowToItsScreen(w);
        return false;
    }
};

} // namespace

QRect openingGeometry(QSize size, QSize minimum, QPoint pos, bool placed, QMargins frame,
                      const QRect &available)
{
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    // A minimum larger than the area wins: the window is never cut by its own layout.
    const QSize s = size.expandedTo(minimum).boundedTo(room).expandedTo(minimum);
    QPoint corner = pos;
    if (placed) {
        const int outerW = s.width() + frame.left() + frame.right();
        const int outerH = s.height() + frame.top() + frame.bottom();
        corner.setX(clampStart(pos.x(), outerW, available.left(), available.left() + available.width()));
        corner.setY(clampStart(pos.y(), outerH, available.top(), available.top() + available.height()));
    }
    return QRect(corner + QPoint(frame.left(), frame.top()), s);
}

QRect openingGeometryOf(const QWidget *window, QSize size, QMargins frame, const QRect &available)
{
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    // The form's size is where the window starts from: its contents may ask for more.
    const QSize wanted = size.expandedTo(window->sizeHint()).boundedTo(window->maximumSize());
    // pos() is the frame's corner, geometry() the window's own.
    return openingGeometry(wanted, minimum, window->pos(), window->testAttribute(Qt::WA_Moved), frame,
                           available);
}

void fitWindow(QWidget *window, const QRect &available)
{
    const QMargins frame = frameOf(window);
    const bool placed = window->testAttribute(Qt::WA_Moved);
    const QRect g = openingGeometryOf(window, window->size(), frame, available);
    window->resize(g.size());
    // A window the program has not placed is placed by the window manager, inside the free area now that
    // it fits there.
    if (placed)
        window->move(g.topLeft() - QPoint(frame.left(), frame.top()));
}

void fitWindowToItsScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        fitWindow(window, screen->availableGeometry());
}

void installWindowFit()
{
    // Owned by the application: a later application (as in tests) gets a filter of its own.
    static QPointer<WindowFit> fit;
    if (fit || !qApp)
        return;
    fit = new WindowFit(qApp);
    qApp->installEventFilter(fit);
}

QFrame *scrolledFormFrame(QWidget *window)
{
    auto *form = new QFrame;
    QScrollArea *area = scrollAreaAround(form, QStringLiteral("formScrollArea"));
    auto *layout = new QGridLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area, 0, 0);
    return form;
}

void takeForm(QWidget *window, QWidget *form)
{
    window->setWindowTitle(form->windowTitle());
    if (window->objectName().isEmpty())
        window->setObjectName(form->objectName());
    // The scroll area asks for what the form's layout asks for: the window opens at the larger of the two.
    window->resize(form->size());
}

void scrollCentralWidget(QMainWindow *window)
{
    window->setCentralWidget(
        scrollAreaAround(window->takeCentralWidget(), QStringLiteral("centralScrollArea")));
}

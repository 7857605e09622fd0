#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QFrame;
class QMainWindow;
class QWidget;

// Windows open inside the part of the screen that is free for them: at the larger of their own (the form's)
// size and what their contents ask for (their size hint) where that area holds it, else as large as it
// holds, never below their minimum; one the program has placed is kept inside the area.

// The decoration a window manager adds around a window that has not been mapped yet, so its size is
// unknown: a title bar and thin borders.
inline constexpr QMargins kTypicalWindowFrame{4, 32, 4, 4};

// The geometry (of the window without its frame) a window opens with. `size` is the size the window asks
// for, `minimum` the least its layout takes, `pos` the corner of its frame, `frame` its decoration
// and `available` the free screen area. A window the program has placed (`placed`) is moved inside the
// area as far as needed; any other keeps `pos`: the window manager places it.
QRect openingGeometry(QSize size, QSize minimum, QPoint pos, bool placed, QMargins frame,
                      const QRect &available);

// The geometry the window, in a frame `frame`, opens with on the area given when it has been given `size`
// (its form's size).
QRect openingGeometryOf(const QWidget *window, QSize size, QMargins frame, const QRect &available);

// Gives a window its opening geometry on the area given, or on its screen's free area.
void fitWindow(QWidget *window, const QRect &available);
void fitWindowToItsScreen(QWidget *window);

// From now on every top-level window of the application is fitted to its screen when it is first shown.
// Installing it again does nothing.
void installWindowFit();

// A window whose form is wider than a laptop's screen can hold in one row: the form is set up on a frame
// inside a scroll area that fills the window, so the window shrinks to the screen and every control stays
// within reach by scrolling. Returns the frame to set the form up on; then takeForm(window, frame).
QFrame *scrolledFormFrame(QWidget *window);
// The window takes the title of the form set up on `form` and its size; it asks for what the form's
// layout asks for, so it opens as the form would without the scroll area, the screen permitting.
void takeForm(QWidget *window, QWidget *form);

// A main window whose form needs more room than the screen gives it (a laptop's screen) scrolls its
// central widget rather than cutting controls off or growing past the screen: the widget keeps at least the
// size its layout needs inside a scroll area that fills the window. The window still asks for what the
// widget asks for, so it scrolls only where the screen is too small.
void scrollCentralWidget(QMainWindow *window);

#pragma once

#include <QRect>
#include <QStringList>

class QWidget;

// Checks of windows as a user meets them: texts whole in their widgets, every button within reach.
namespace qmk::test {

// The free area of a 1366 x 768 laptop screen and of a 1920 x 1080 desktop screen, each under a 40-pixel
// panel.
inline const QRect kLaptopArea(0, 0, 1366, 728);
inline const QRect kDesktopArea(0, 0, 1920, 1040);

// The application font of an X11 desktop without a theme of its own, Sans Serif at 9 points (the offscreen
// platform's default is larger): call before the windows are made.
void useDesktopFont();

// Shows the window as it opens on a screen whose free area is `area` (the offscreen platform's own
// screen is small), with its layout settled.
void openOn(QWidget *window, const QRect &area);

// The top-level windows the application holds that are ours: no file dialogs, no hidden helper widgets.
QList<QWidget *> ownWindows();

// Every label, button, check box, combo item and field value of the window (on every page of its tool boxes
// and tab widgets) that is narrower or lower than its text, one line each; empty when all are whole. Each
// field is tried with the values a user meets in it as well: the longest text it was sized for, and, where it
// holds a whole number, the times and counts a user types (1000, 60000) unless it was sized for narrower.
QStringList cutTexts(QWidget *window);

// Every control of the window (on every page of its tool boxes and tab widgets) that does not lie whole in
// view as the window stands, scrolled nowhere: cut by its window or by a widget it lies in (a scroll area's
// view among them), or of no size. One line each; empty when every control is in view.
QStringList controlsOutOfView(QWidget *window);

// Every button of the window (on every page) that cannot be brought into view: hidden buttons are left
// out; one in a scroll area is scrolled to first. Each must lie within its window's contents and within
// `screen`, and no ancestor may cut it.
QStringList unreachableButtons(QWidget *window, const QRect &screen);

} // namespace qmk::test

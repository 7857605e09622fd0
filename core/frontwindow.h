#pragma once

class QWindow;

namespace qmk {

// Keeps the window asked for last in front of the others asked for just before it. A window manager maps a
// new or restored window a moment after it is asked for, and the toolkit activates a window that was not
// mapped yet only once it is: so a window asked for earlier could come up over the one asked for last.
// For a few seconds after the last request, a window asked for earlier that comes up (is exposed or
// activated) puts the last one in front again; the user's next mouse press or key ends the watch, so it
// never works against a window the user chose. GUI thread only.
void keepInFront(QWindow *window);

} // namespace qmk

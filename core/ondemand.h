#pragma once

#include "core/frontwindow.h"

#include <QGuiApplication>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qmk {

// What tests make of windowsStack(); none: what the platform says. GUI thread only.
inline std::optional<bool> &windowsStackForTests()
{
    static std::optional<bool> stack;
    return stack;
}

// Whether the platform shows windows on a screen; not one that draws them in memory (offscreen, minimal),
// as a run without a screen has it.
inline bool platformHasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Whether windows lie in front of each other here. A platform without a screen keeps no order and warns at
// every raise.
inline bool windowsStack()
{
    if (windowsStackForTests())
        return *windowsStackForTests();
    return platformHasScreen();
}

// Raises a window where windows stack.
template <typename W> void raiseWindow(W *window)
{
    if (windowsStack())
        window->raise();
}

// Shows a window and brings it in front of the others: one that is open already may lie behind another
// window or be minimized, where showing it again would change nothing the user sees. A maximized window
// stays maximized. W is the type whose show() is meant (QFrame for a panel whose own show() comes here).
template <typename W> void showInFront(W *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    raiseWindow(window);
    window->activateWindow();
    keepInFront(window->windowHandle());
}

} // namespace qmk

// A window made when it is first used and deleted with its holder. A file dialog lists its directory as
// soon as it exists, so panels that made theirs up front would read the data folder (or the working
// directory) once per dialog at every start; most of them are never opened.
template <typename W> class OnDemand {
public:
    explicit OnDemand(std::function<std::unique_ptr<W>()> make) : m_make(std::move(make)) {}
    OnDemand(const OnDemand &) = delete;
    OnDemand &operator=(const OnDemand &) = delete;

    W *get()
    {
        if (!m_window)
            m_window = m_make();
        return m_window.get();
    }
    W *operator->() { return get(); }
    // The window if it has been made, else null; makes nothing.
    W *made() const { return m_window.get(); }
    void show() { qmk::showInFront(get()); }
    void reset() { m_window.reset(); }

private:
    std::function<std::unique_ptr<W>()> m_make;
    std::unique_ptr<W> m_window;
};

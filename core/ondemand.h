#pragma once

#include <functional>
#include <memory>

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
    void show() { get()->show(); }
    void reset() { m_window.reset(); }

private:
    std::function<std::unique_ptr<W>()> m_make;
    std::unique_ptr<W> m_window;
};

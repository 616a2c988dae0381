// Looking at the splash from outside: the test's own connection to the X
// server. Include after GoogleTest: Xlib's macros (None, Bool) clash with it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace launchertest {

inline std::vector<Window> topLevelWindows(Display* display)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    std::vector<Window> windows(children, children + count);
    if (children)
        XFree(children);
    return windows;
}

inline bool windowExists(Display* display, Window window)
{
    const std::vector<Window> windows = topLevelWindows(display);
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// The mapped override-redirect windows: splash windows.
inline std::vector<Window> shownSplashWindows(Display* display)
{
    std::vector<Window> found;
    for (const Window w : topLevelWindows(display)) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, w, &a) && a.override_redirect && a.map_state == IsViewable)
            found.push_back(w);
    }
    return found;
}

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    Window transientFor = 0;

    bool operator==(const WindowGeometry&) const = default;
};

inline WindowGeometry geometryOf(Display* display, Window window)
{
    WindowGeometry g;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a))
        return g;
    g = {a.x, a.y, a.width, a.height, a.depth, 0};
    XGetTransientForHint(display, window, &g.transientFor);
    return g;
}

inline void PrintTo(const WindowGeometry& g, std::ostream* os)
{
    *os << g.width << "x" << g.height << "+" << g.x << "+" << g.y << " depth " << g.depth << " for " << g.transientFor;
}

} // namespace launchertest

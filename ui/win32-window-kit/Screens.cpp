/*
 * Turns what the X server knows of its monitors into Screen records and answers which DPI holds at
 * a point. The queries supply the inputs: queryMonitors the geometry, serverDpi the fallback DPI,
 * and resourceManagerText the text from which xftDpiOf takes the user's setting. describeScreens
 * combines the three without touching the server, and effectiveDpiAt searches its result. Nothing
 * is cached here between calls, so a change on the server shows only after querying again.
 */
#include "ui/win32-window-kit/Screens.h"

#include "ui/win32-window-kit/XProperty.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ui::win32_window_kit {

std::vector<Screen> describeScreens(const std::vector<Monitor>& monitors, std::optional<double> xftDpi,
                                    double serverDpi)
{
    const double effective = xftDpi ? *xftDpi : serverDpi;
    std::vector<Screen> screens;
    // The index past the end means "none found yet": each search stops at its first hit, and the
    // second does not run when the first succeeds.
    size_t primary = monitors.size();
    for (size_t i = 0; i < monitors.size() && primary == monitors.size(); ++i) {
        if (monitors[i].primary)
            primary = i;
    }
    for (size_t i = 0; i < monitors.size() && primary == monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        if (m.x <= 0 && m.y <= 0 && m.x + m.width > 0 && m.y + m.height > 0)
            primary = i;
    }
    if (primary == monitors.size())
        primary = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        Screen s;
        s.primary = i == primary;
        s.left = m.x;
        s.top = m.y;
        s.width = m.width;
        s.height = m.height;
        s.effectiveDpi = effective;
        // For example, 2560 pixels over 597 mm give 108.9, so 109.
        s.rawDpi = m.widthMm > 0 ? std::round(m.width * 25.4 / m.widthMm) : effective;
        s.scale = effective / 96.0;
        screens.push_back(s);
    }
    return screens;
}

std::optional<double> xftDpiOf(const std::string& resources)
{
    if (resources.empty())
        return std::nullopt;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources.c_str());
    if (!database)
        return std::nullopt;
    std::optional<double> dpi;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        // Copied within value.size so that strtod gets a terminated string; value.addr belongs to
        // the database, which is destroyed below.
        const std::string text(value.addr, ::strnlen(value.addr, value.size));
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        // Trailing text is tolerated ("120 dpi" gives 120), while "inf" and "nan" parse but are
        // refused.
        if (end != text.c_str() && std::isfinite(parsed) && parsed > 0)
            dpi = parsed;
    }
    XrmDestroyDatabase(database);
    return dpi;
}

int32_t effectiveDpiAt(const std::vector<Screen>& screens, int32_t x, int32_t y)
{
    const Screen* chosen = nullptr;
    for (const Screen& s : screens) {
        if (x >= s.left && x < s.left + s.width && y >= s.top && y < s.top + s.height) {
            chosen = &s;
            break;
        }
        // The primary is only a fallback: the search goes on, and a later screen that holds the
        // point replaces it.
        if (s.primary && !chosen)
            chosen = &s;
    }
    return chosen ? static_cast<int32_t>(chosen->effectiveDpi) : 96;
}

std::vector<Monitor> queryMonitors(_XDisplay* display, bool haveRandr)
{
    std::vector<Monitor> monitors;
    const Window root = DefaultRootWindow(display);
    if (haveRandr) {
        int count = 0;
        // True asks for active monitors only; a null or empty answer falls through to the core
        // screen below.
        XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
        for (int i = 0; info && i < count; ++i) {
            const XRRMonitorInfo& m = info[i];
            monitors.push_back({m.x, m.y, m.width, m.height, m.mwidth, m.mheight, m.primary != 0});
        }
        if (info)
            XRRFreeMonitors(info);
    }
    if (monitors.empty()) {
        const int screen = DefaultScreen(display);
        monitors.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen),
                            DisplayWidthMM(display, screen), DisplayHeightMM(display, screen), true});
    }
    return monitors;
}

double serverDpi(_XDisplay* display)
{
    const int screen = DefaultScreen(display);
    const int millimetres = DisplayHeightMM(display, screen);
    if (millimetres <= 0)
        return 96;
    // For example, 1080 pixels over 286 mm give 95.9, so 96.
    return std::round(DisplayHeight(display, screen) * 25.4 / millimetres);
}

std::string resourceManagerText(_XDisplay* display)
{
    // The whole text, up to 4 MiB.
    const std::optional<XProperty> p =
        readProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, size_t{4} << 20);
    return p && p->type == XA_STRING && p->format == 8 ? p->data : std::string();
}

} // namespace ui::win32_window_kit

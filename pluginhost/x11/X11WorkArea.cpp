/*
 * Answers which part of the screen a window rectangle may use. findMonitorWorkArea lists the
 * monitors, lets chooseMonitor pick one and cuts it down to the desktop's work area where the two
 * overlap. The monitors and the work area are read from the server on each call, so a changed
 * layout needs no update here. The only state is the display pointer, which is borrowed and never
 * closed here.
 */
#include "pluginhost/x11/X11WorkArea.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace pluginhost::x11 {

using base::core::Rect;

namespace {

// Not owned. It has to be cleared before the connection closes, since a later query would use it.
Display* gDisplay = nullptr;

int64_t overlap(const Rect& a, const Rect& b)
{
    // Each side is checked on its own: two rectangles apart in both directions have a negative
    // width and height, whose product would look like a positive area.
    const int64_t width = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const int64_t height = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

// Squared distance between the rectangles (0 when they touch or overlap).
int64_t distance(const Rect& a, const Rect& b)
{
    // For each axis the gap is positive on one side at most, and 0 where the ranges meet. From
    // {5000, 100, 5100, 200} to a monitor ending at x = 3840, dx is 1160 and dy is 0. The square
    // is enough for comparing, so no root is taken.
    const int64_t dx = std::max<int64_t>({0, int64_t{b.left} - a.right, int64_t{a.left} - b.right});
    const int64_t dy = std::max<int64_t>({0, int64_t{b.top} - a.bottom, int64_t{a.top} - b.bottom});
    return dx * dx + dy * dy;
}

std::vector<Rect> monitorsOf(Display* display)
{
    std::vector<Rect> monitors;
    const Window root = DefaultRootWindow(display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5 on the server, so the version is checked first. An older
    // server, or a list without a usable monitor, leads to the whole screen below; the result is
    // therefore never empty.
    if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo* list = XRRGetMonitors(display, root, True, &count);
        for (int i = 0; list != nullptr && i < count; ++i)
            if (list[i].width > 0 && list[i].height > 0)
                monitors.push_back(Rect{list[i].x, list[i].y, list[i].x + list[i].width, list[i].y + list[i].height});
        if (list != nullptr)
            XRRFreeMonitors(list);
    }
    if (monitors.empty()) {
        const int screen = DefaultScreen(display);
        monitors.push_back(Rect{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    }
    return monitors;
}

// The first desktop's work area, when the window manager publishes one.
bool desktopWorkArea(Display* display, Rect& area)
{
    // True asks only for an existing atom. None means that no client has ever named this property,
    // so there is nothing to read.
    const Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
    if (workArea == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads four 32-bit items from offset 0: x, y, width and height of the first desktop. Further
    // desktops follow in the property and are not read.
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), workArea, 0, 4, False, XA_CARDINAL,
                                          &type, &format, &items, &after, &data);
    bool found = false;
    if (status == Success && data != nullptr && type == XA_CARDINAL && format == 32 && items >= 4) {
        // Format 32 arrives as longs.
        const auto* values = reinterpret_cast<const long*>(data);
        if (values[2] > 0 && values[3] > 0) {
            area = Rect{static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
                        static_cast<int32_t>(values[0] + values[2]), static_cast<int32_t>(values[1] + values[3])};
            found = true;
        }
    }
    // Xlib may return a buffer even when the type or format does not fit, so it is freed on every
    // path.
    if (data != nullptr)
        XFree(data);
    return found;
}

} // namespace

void setWorkAreaDisplay(_XDisplay* display) { gDisplay = display; }

_XDisplay* getWorkAreaDisplay() { return gDisplay; }

int32_t chooseMonitor(const Rect& rect, const Rect* monitors, int32_t count)
{
    int32_t best = -1;
    int64_t bestOverlap = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t area = overlap(rect, monitors[i]);
        // Strictly greater, so on a tie the monitor listed first wins and an overlap of 0 never
        // chooses one. The distances are compared only when no monitor is touched.
        if (area > bestOverlap) {
            bestOverlap = area;
            best = i;
        }
    }
    if (best >= 0)
        return best;
    int64_t bestDistance = INT64_MAX;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t d = distance(rect, monitors[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

bool findMonitorWorkArea(const Rect& rect, Rect& workArea)
{
    Display* display = gDisplay;
    if (display == nullptr)
        return false;
    const std::vector<Rect> monitors = monitorsOf(display);
    const int32_t chosen = chooseMonitor(rect, monitors.data(), static_cast<int32_t>(monitors.size()));
    if (chosen < 0)
        return false;
    workArea = monitors[static_cast<size_t>(chosen)];
    Rect desktop;
    // The cut is made only where the two overlap; otherwise it could turn the edges around. A
    // monitor {1920, 0, 3840, 1080} and a desktop {0, 30, 3840, 1080} give {1920, 30, 3840, 1080}.
    if (desktopWorkArea(display, desktop) && overlap(desktop, workArea) > 0) {
        workArea.left = std::max(workArea.left, desktop.left);
        workArea.top = std::max(workArea.top, desktop.top);
        workArea.right = std::min(workArea.right, desktop.right);
        workArea.bottom = std::min(workArea.bottom, desktop.bottom);
    }
    return true;
}

} // namespace pluginhost::x11

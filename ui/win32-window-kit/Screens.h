// The screens the display reports: one per XRandR monitor, with the DPI the
// Java side scales by.
//
// Effective DPI is the user's setting, the "Xft.dpi" resource; without it
// the DPI the X server gives its screen (pixels per millimetre of the core
// screen, what -dpi sets and what Xft falls back to), rounded. Raw DPI is the
// monitor's own, from its size in millimetres (rounded; the effective DPI
// when the monitor does not know its size). Scale = effective / 96.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace ui::win32_window_kit {

struct Monitor {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t widthMm = 0;
    int32_t heightMm = 0;
    bool primary = false;
};

struct Screen {
    bool primary = false;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    double effectiveDpi = 96;
    double rawDpi = 96;
    double scale = 1;

    bool operator==(const Screen&) const = default;
};

// Pure. Exactly one screen is primary: the one the server marks, else the
// one holding (0, 0), else the first.
std::vector<Screen> describeScreens(const std::vector<Monitor>& monitors, std::optional<double> xftDpi,
                                    double serverDpi);

// The "Xft.dpi" value of a resource database text (as RESOURCE_MANAGER
// holds it); nothing when absent, not a number or not positive.
std::optional<double> xftDpiOf(const std::string& resources);

// The effective DPI of the screen that holds the point, else of the primary
// screen; 96 without screens.
int32_t effectiveDpiAt(const std::vector<Screen>& screens, int32_t x, int32_t y);

// ---- queries of the X server (the calling thread uses the connection)

// The monitors of the root window (all of the screen when XRandR is missing).
std::vector<Monitor> queryMonitors(_XDisplay* display, bool haveRandr);
// The core screen's DPI, from its height in pixels and millimetres, rounded.
double serverDpi(_XDisplay* display);
// The root window's RESOURCE_MANAGER text as it is now (empty when unset).
std::string resourceManagerText(_XDisplay* display);

} // namespace ui::win32_window_kit

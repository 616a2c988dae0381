// Hit testing of titled windows, which have no frame of their own: the
// caption areas that Java owns move the window, the border resizes it where
// the size hints allow, the rest is client area. Pure; any thread.
#pragma once

#include "ui/win32-window-kit/NativeWindow.h"

#include <cstdint>
#include <vector>

namespace ui::win32_window_kit {

enum class Hit { Client, Caption, Left, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };

// A point in client pixels lies in one of the areas (right and bottom exclusive).
bool isInCaptionArea(const std::vector<CaptionArea>& areas, int32_t clientX, int32_t clientY);

// The resize border at a DPI: dpi * 7 / 96, truncated (10 at 144 DPI).
int32_t resizeBorderWidth(int32_t dpi);

// What the point (screen pixels) hits of the window whose outer rectangle
// starts at (left, top) with the given size. touchMode is the tablet mode.
Hit hitTest(const NativeWindow& window, int32_t screenX, int32_t screenY, int32_t left, int32_t top, int32_t width,
            int32_t height, int32_t dpi, bool touchMode);

// The direction of a _NET_WM_MOVERESIZE request for a hit other than Client:
// 0 top-left clockwise to 7 left, 8 move.
int32_t moveResizeDirection(Hit hit);

} // namespace ui::win32_window_kit

/*
 * Decides which part of a window a screen point falls on, and translates that part into a
 * direction number for a move or resize. The window's mode is tested first, then the resize
 * borders, then the caption areas, so a border wins over a caption beneath it.
 */
#include "ui/win32-window-kit/HitTest.h"

namespace ui::win32_window_kit {

// Areas are half-open in client coordinates: right and bottom lie just outside, so adjoining areas
// never share a pixel.
bool isInCaptionArea(const std::vector<CaptionArea>& areas, int32_t clientX, int32_t clientY)
{
    for (const CaptionArea& a : areas) {
        if (clientX >= a.left && clientX < a.right && clientY >= a.top && clientY < a.bottom)
            return true;
    }
    return false;
}

// Integer division rounds down: 96 dpi gives 7, 144 gives 10 and 192 gives 14.
int32_t resizeBorderWidth(int32_t dpi) { return static_cast<int16_t>(dpi * 7 / 96); }

Hit hitTest(const NativeWindow& window, int32_t screenX, int32_t screenY, int32_t left, int32_t top, int32_t width,
            int32_t height, int32_t dpi, bool touchMode)
{
    const int32_t clientX = screenX - left;
    const int32_t clientY = screenY - top;
    const bool inCaption = isInCaptionArea(window.captionAreas, clientX, clientY);
    if (touchMode)
        return inCaption ? Hit::Caption : Hit::Client;
    if (window.windowState == WINDOW_FULLSCREEN)
        return Hit::Client;
    if (window.maximized || window.windowState == WINDOW_MAXIMIZED)
        return screenY < top + 7 || inCaption ? Hit::Caption : Hit::Client;

    const int32_t b = resizeBorderWidth(dpi);
    // The rectangle with right and bottom on its last pixel.
    const int32_t L = left;
    const int32_t T = top;
    const int32_t R = left + width - 1;
    const int32_t B = top + height - 1;
    // Equal limits fix that dimension and turn its edges off. Corners need both, so the top left
    // corner of a fixed-width window reports Top.
    const bool h = window.maxWidth > window.minWidth;
    const bool v = window.maxHeight > window.minHeight;
    const int32_t x = screenX;
    const int32_t y = screenY;
    // Corners come before their edges, whose wider tests would otherwise claim them.
    if (x < L + b && y < T + b && h && v)
        return Hit::TopLeft;
    if (x < L + b && y > B - b && h && v)
        return Hit::BottomLeft;
    if (x < L + b && h)
        return Hit::Left;
    if (x > R - b && y < T + b && h && v)
        return Hit::TopRight;
    if (x > R - b && y > B - b && h && v)
        return Hit::BottomRight;
    if (x > R - b && h)
        return Hit::Right;
    if (y < T + b && v)
        return Hit::Top;
    if (y > B - b && v)
        return Hit::Bottom;
    return inCaption ? Hit::Caption : Hit::Client;
}

// Numbers run clockwise from the top left corner; 8 means a move, and Client yields it too.
int32_t moveResizeDirection(Hit hit)
{
    switch (hit) {
    case Hit::TopLeft: return 0;
    case Hit::Top: return 1;
    case Hit::TopRight: return 2;
    case Hit::Right: return 3;
    case Hit::BottomRight: return 4;
    case Hit::Bottom: return 5;
    case Hit::BottomLeft: return 6;
    case Hit::Left: return 7;
    case Hit::Caption:
    case Hit::Client: break;
    }
    return 8;
}

} // namespace ui::win32_window_kit

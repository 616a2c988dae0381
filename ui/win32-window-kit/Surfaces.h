// What windows are drawn through: device contexts (a window and its
// visual), cairo surfaces on them, 32-bit back buffers and their blits, and
// font faces found by fontconfig.
//
// Device contexts and bitmaps travel to Java as handles: ids that are never
// used twice, so that a handle released twice, or released and then used,
// is refused instead of followed. The Java side owns them (ReleaseDC,
// releaseNative) and the cairo surfaces (their own dispose). Any thread: the
// connection is shared under Xlib's own locking.
#pragma once

#include "ui/win32-window-kit/NativeWindow.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

struct _XDisplay;
struct _cairo_font_face;
struct _cairo_surface;

namespace ui::win32_window_kit {

struct DeviceContext {
    _XDisplay* display = nullptr;
    XId window = 0;
    // Xlib's Visual* of the window (an unnamed struct there).
    void* visual = nullptr;
    int depth = 0;
    int32_t width = 0;
    int32_t height = 0;
};

using Handle = int64_t;

// The device context of a window; 0 when it is no window.
Handle getDeviceContext(_XDisplay* display, XId window);
// false for a handle that is not live.
bool releaseDeviceContext(Handle dc);
// A copy of a live context, or nothing.
std::optional<DeviceContext> liveDeviceContext(Handle dc);
// A cairo-xlib surface over the context's window, of its size.
_cairo_surface* createWindowSurface(const DeviceContext& dc);

// A 32-bit top-down image: rows of width premultiplied ARGB pixels in
// native byte order (as a cairo ARGB32 image surface or a DIB section holds
// them), zeroed. Null for a size of no pixels, beyond 32767 on a side, or
// when memory runs out.
struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pixels = nullptr;
};
// 0 when no bitmap is made.
Handle createBitmap(int32_t width, int32_t height);
bool releaseBitmap(Handle bitmap);
// Runs use on a live bitmap, which stays live meanwhile; false when it is not live.
bool withBitmap(Handle bitmap, const std::function<void(const Bitmap&)>& use);

// Copies each complete quadruple {x, y, width, height} of rects (count ints)
// from (x, y) of the bitmap to (x, y) of the window, clipped to the bitmap.
void blitRectangles(_XDisplay* display, XId window, const Bitmap& bitmap, const int32_t* rects, size_t count);
// Makes the window (width, height) large and fills it with the bitmap's
// pixels from (x, y), alpha included where the window's visual has it.
void blitWithAlpha(_XDisplay* display, XId window, const Bitmap& bitmap, int32_t x, int32_t y, int32_t width,
                   int32_t height);

// The face fontconfig matches for a face name, upright unless the name asks
// for an italic or oblique style (a last word "Italic" or "Oblique", or a
// fontconfig ":italic"/":oblique" pattern); null when nothing matches.
_cairo_font_face* createFontFace(std::string_view faceName);

} // namespace ui::win32_window_kit

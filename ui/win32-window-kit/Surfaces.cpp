/*
 * Keeps the live device contexts and bitmaps in two maps keyed by handle, copies bitmap pixels to
 * windows, and resolves face names to cairo font faces. One mutex guards both maps and the handle
 * counter. A context is handed out as a copy, whereas a bitmap's pixels are reached through
 * withBitmap, which holds the mutex while its callback runs. Both blits check the window with
 * drawable and send their pixels through putPixels. The font lookup shares none of this state.
 */
#include "ui/win32-window-kit/Surfaces.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-ft.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace ui::win32_window_kit {

namespace {

// The contexts and bitmaps handed out and not yet released, by handle.
std::mutex gLiveLock;
// Incremented before use, so the first handle is 1 and 0 is free to mean failure. Contexts and
// bitmaps draw from the same counter, so a handle of one kind is never found in the map of the
// other.
Handle gLastHandle = 0;
std::unordered_map<Handle, DeviceContext> gContexts;
std::unordered_map<Handle, Bitmap> gBitmaps;

} // namespace

Handle getDeviceContext(Display* display, XId window)
{
    XWindowAttributes attributes{};
    if (!display || !window || !XGetWindowAttributes(display, static_cast<Window>(window), &attributes))
        return 0;
    // Taken after the round trip to the server, so that other threads' handle calls do not wait
    // for it.
    std::lock_guard<std::mutex> guard(gLiveLock);
    // The size is a snapshot: a later resize of the window does not reach this entry, and a new
    // context is needed to see it.
    gContexts[++gLastHandle] = {display,          window,           attributes.visual,
                                attributes.depth, attributes.width, attributes.height};
    return gLastHandle;
}

bool releaseDeviceContext(Handle dc)
{
    std::lock_guard<std::mutex> guard(gLiveLock);
    return gContexts.erase(dc) == 1;
}

std::optional<DeviceContext> liveDeviceContext(Handle dc)
{
    std::lock_guard<std::mutex> guard(gLiveLock);
    const auto found = gContexts.find(dc);
    if (found == gContexts.end())
        return std::nullopt;
    return found->second;
}

cairo_surface_t* createWindowSurface(const DeviceContext& dc)
{
    // The caller owns the surface. The lower bound of 1 covers a DeviceContext whose size was left
    // at its default of 0.
    return cairo_xlib_surface_create(dc.display, static_cast<Drawable>(dc.window), static_cast<Visual*>(dc.visual),
                                     std::max(dc.width, 1), std::max(dc.height, 1));
}

// ---------------------------------------------------------------- bitmaps

Handle createBitmap(int32_t width, int32_t height)
{
    constexpr int32_t kLargestSide = 32767;
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
        return 0;
    // calloc makes the pixels start as transparent black. The side limit also keeps a row's byte
    // count, at most 32767 * 4 = 131068, within the int that XCreateImage takes.
    auto* pixels = static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), sizeof(uint32_t)));
    if (!pixels)
        return 0;
    std::lock_guard<std::mutex> guard(gLiveLock);
    gBitmaps[++gLastHandle] = {width, height, pixels};
    return gLastHandle;
}

bool releaseBitmap(Handle bitmap)
{
    std::lock_guard<std::mutex> guard(gLiveLock);
    const auto found = gBitmaps.find(bitmap);
    if (found == gBitmaps.end())
        return false;
    // Freed under the lock, so a withBitmap callback in progress on another thread finishes first.
    // The free comes before the erase, which invalidates the iterator.
    std::free(found->second.pixels);
    gBitmaps.erase(found);
    return true;
}

bool withBitmap(Handle bitmap, const std::function<void(const Bitmap&)>& use)
{
    // Held throughout the callback, which keeps the pixels from being freed meanwhile. The mutex
    // is not recursive, so the callback must not call any function here that takes a handle or
    // creates one, and it must not keep the pixel pointer after returning.
    std::lock_guard<std::mutex> guard(gLiveLock);
    const auto found = gBitmaps.find(bitmap);
    if (found == gBitmaps.end())
        return false;
    use(found->second);
    return true;
}

namespace {

// Puts the bitmap's rectangle at (x, y) of the bitmap to (toX, toY) of the
// window, clipped to the bitmap; only 24- and 32-bit windows take 32-bit pixels.
void putPixels(Display* display, Window window, const XWindowAttributes& attributes, GC gc, const Bitmap& bitmap,
               int32_t x, int32_t y, int32_t width, int32_t height, int32_t toX, int32_t toY)
{
    // Computed in 64 bits so that x + width cannot overflow. What is clipped off the left or top
    // shifts the target equally: x = -10 and width = 50 on a bitmap 100 wide, with toX = 0, copies
    // columns 0 to 39 to window column 10 onwards.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, bitmap.width);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, bitmap.height);
    if (right <= left || bottom <= top)
        return;
    XImage* image = XCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(bitmap.pixels), static_cast<unsigned>(bitmap.width),
                                 static_cast<unsigned>(bitmap.height), 32, bitmap.width * 4);
    if (!image)
        return;
    XPutImage(display, window, gc, image, static_cast<int>(left), static_cast<int>(top),
              static_cast<int>(toX + (left - x)), static_cast<int>(toY + (top - y)),
              static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
    // The pixels are the bitmap's.
    image->data = nullptr;
    // XDestroyImage frees the image's data as well; with the pointer still set, the bitmap would
    // be left with freed pixels.
    XDestroyImage(image);
}

// Also fills attributes, from which putPixels later takes the visual and depth for its image.
bool drawable(Display* display, Window window, XWindowAttributes& attributes)
{
    return XGetWindowAttributes(display, window, &attributes) && (attributes.depth == 24 || attributes.depth == 32);
}

} // namespace

void blitRectangles(Display* display, XId window, const Bitmap& bitmap, const int32_t* rects, size_t count)
{
    XWindowAttributes attributes{};
    if (!drawable(display, static_cast<Window>(window), attributes))
        return;
    GC gc = XCreateGC(display, static_cast<Window>(window), 0, nullptr);
    // Leftover ints are ignored: a count of 10 draws two rectangles.
    for (size_t i = 0; i + 4 <= count; i += 4)
        putPixels(display, static_cast<Window>(window), attributes, gc, bitmap, rects[i], rects[i + 1], rects[i + 2],
                  rects[i + 3], rects[i], rects[i + 1]);
    XFreeGC(display, gc);
    XFlush(display);
}

void blitWithAlpha(Display* display, XId window, const Bitmap& bitmap, int32_t x, int32_t y, int32_t width,
                   int32_t height)
{
    XWindowAttributes attributes{};
    if (width <= 0 || height <= 0 || !drawable(display, static_cast<Window>(window), attributes))
        return;
    // Resized before the pixels are sent, because the server clips drawing to the window's size at
    // that moment. The attributes stay valid for putPixels, which uses only their visual and
    // depth.
    if (attributes.width != width || attributes.height != height)
        XResizeWindow(display, static_cast<Window>(window), static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    GC gc = XCreateGC(display, static_cast<Window>(window), 0, nullptr);
    putPixels(display, static_cast<Window>(window), attributes, gc, bitmap, x, y, width, height, 0, 0);
    XFreeGC(display, gc);
    XFlush(display);
}

// ---------------------------------------------------------------- fonts

cairo_font_face_t* createFontFace(std::string_view faceName)
{
    std::string name(faceName);
    FcPattern* pattern = nullptr;
    if (name.find(':') != std::string::npos) {
        pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    } else {
        bool italic = false;
        // Only the last word is examined, in any letter case: "DejaVu Sans Italic" becomes the
        // family "DejaVu Sans" with an italic slant. A lone "Italic" has no space and stays a
        // family name.
        const size_t space = name.find_last_of(' ');
        if (space != std::string::npos) {
            std::string last = name.substr(space + 1);
            std::transform(last.begin(), last.end(), last.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (last == "italic" || last == "oblique") {
                italic = true;
                name.erase(space);
            }
        }
        pattern = FcPatternCreate();
        if (pattern) {
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
            if (italic)
                FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
        }
    }
    if (!pattern)
        return nullptr;
    // Added before the substitutions, so that the configuration's rules already see a slant.
    int slant = 0;
    if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) != FcResultMatch)
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // FcFontMatch expects both substitutions to have been applied to the pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    // On failure cairo returns an error face rather than null, so the status has to be tested. On
    // success the caller owns the reference.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    return face;
}

} // namespace ui::win32_window_kit

/*
 * Fetches a window property with a single request, copies the items out of Xlib's buffer and
 * unpacks format-32 items into longs.
 */
#include "ui/win32-window-kit/XProperty.h"

#include <X11/Xlib.h>

#include <cstring>

namespace ui::win32_window_kit {

std::vector<long> XProperty::longs() const
{
    std::vector<long> out;
    if (format != 32)
        return out;
    out.resize(data.size() / sizeof(long));
    if (!out.empty())
        std::memcpy(out.data(), data.data(), out.size() * sizeof(long));
    return out;
}

std::optional<XProperty> readProperty(_XDisplay* display, XId window, XId property, XId type, size_t maxBytes,
                                      bool remove)
{
    XProperty p;
    Atom actualType = None;
    unsigned char* items = nullptr;
    // The length is given in 32-bit units, rounded up: a maxBytes of 5 asks for (5 + 3) / 4 = 2.
    if (XGetWindowProperty(display, window, property, 0, static_cast<long>((maxBytes + 3) / 4), remove ? True : False,
                           type ? type : AnyPropertyType, &actualType, &p.format, &p.items, &p.bytesAfter,
                           &items) != Success)
        return std::nullopt;
    p.type = actualType;
    // Format-32 items arrive as C longs, so with a 64-bit long the copy holds 8 bytes for each.
    const size_t unit = p.format == 32 ? sizeof(long) : p.format == 16 ? sizeof(short) : 1;
    if (items)
        p.data.assign(reinterpret_cast<const char*>(items), p.items * unit);
    if (items)
        XFree(items);
    return p;
}

} // namespace ui::win32_window_kit

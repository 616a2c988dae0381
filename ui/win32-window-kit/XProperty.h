// Window properties as one read: what XGetWindowProperty answers, copied
// out of Xlib's buffer. The calling thread uses the connection.
#pragma once

#include "ui/win32-window-kit/NativeWindow.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace ui::win32_window_kit {

struct XProperty {
    // None (0) when the window has no such property.
    XId type = 0;
    int format = 0;
    unsigned long items = 0;
    // What is left past the part read.
    unsigned long bytesAfter = 0;
    // The items as Xlib gives them: bytes, shorts, or longs for format 32.
    std::string data;

    // The items of a format-32 property (atoms, windows, cardinals).
    std::vector<long> longs() const;
};

// Reads up to maxBytes of the property, of the type asked (0 for any);
// remove deletes it once it has been read whole. Nothing when the request
// fails (the window went away).
std::optional<XProperty> readProperty(_XDisplay* display, XId window, XId property, XId type, size_t maxBytes,
                                      bool remove = false);

} // namespace ui::win32_window_kit

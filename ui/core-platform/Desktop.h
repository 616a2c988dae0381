// What the user interface asks of the desktop: opening a file or address
// with its associated program, asking a window to close, and facts about
// this process and machine.
//
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ui::core_platform {

// Starts "xdg-open" (searched on PATH) with the file or address as its one
// argument, never through a shell, in folder when one is given. A relative
// path that begins with '-' is passed as "./" + path, so that it cannot read
// as an option. The operation must be empty, "open" or "explore"; parameters
// cannot be passed on and are refused. The child is reaped in the
// background. Answers whether the program was started.
bool openWithDesktop(const std::string& operation, const std::string& file, const std::string& parameters,
                     const std::string& folder);

// Sends the X11 window a WM_DELETE_WINDOW client message on the display of
// $DISPLAY (libX11 is loaded on first use, so that this library loads where
// no display exists). Answers whether the message was delivered to the
// server without error: false without a display, libX11 or such a window.
bool sendCloseRequest(uint64_t windowId);

// The anonymous resident plus swapped bytes of this process
// (/proc/self/status), or -1 when they cannot be read.
int64_t processMemoryUsage();

// Puts the calling thread into the idle I/O priority class. Answers whether
// the system accepted it.
bool setBackgroundIoPriority();

// The machine's host name.
std::optional<std::string> computerName();

} // namespace ui::core_platform

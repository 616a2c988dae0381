// The DPI helper: six functions that programs bind by their C++ (mangled)
// names from libdpi-hook.so, or libdpi-hook-32.so in 32-bit programs.
//
// On X11 a thread has no DPI awareness of its own and coordinates are never
// virtualised, so there is nothing to switch and no thread trap: new threads
// need no setting. Only the window DPI query asks the system. Any thread may
// call every function; none blocks for long.
#pragma once

#include <stdint.h>

// A window as the X11 id that Xlib gives it; 0 for none.
using DpiWindowHandle = unsigned long;

// Whether per-thread DPI awareness exists: never on X11.
bool supportsDpiAware();
// Would make the calling thread and every thread started later DPI aware;
// without per-thread awareness it does nothing.
void setThreadToDpiAwareAndInstallCreateThreadTrap();
// Would make the calling thread DPI unaware and stop the trap; does nothing.
void setThreadToDpiUnawareAndUninstallCreateThreadTrap();
// The DPI of the screen that holds the window: the "Xft.dpi" resource when the
// display has one, else the screen's pixels per inch from its size in
// millimetres; 96 without a window, a display or a screen size.
int getDPIForWindow(DpiWindowHandle window);
// Would convert the point between physical and logical pixels for the window
// (0 allowed). Physical equals logical on X11: false, the point unchanged.
bool physicalToLogical(DpiWindowHandle window, int32_t& x, int32_t& y);
bool logicalToPhysical(DpiWindowHandle window, int32_t& x, int32_t& y);

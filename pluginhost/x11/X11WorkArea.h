// The work area of a monitor on X11, for base::core's window-rectangle
// functions (moveRectIntoMonitorWorkArea, keepRectOnMonitor): the monitors
// come from XRandR (the whole screen when it lists none), the monitor is the
// one the rectangle overlaps most, else the nearest, and the desktop's
// _NET_WORKAREA, when a window manager sets one, cuts off its panels.
//
// The provider asks one display, the host loop's, set while editor windows
// exist. Main thread of the host.
#pragma once

#include "base/core/system/SystemUtilities.h"

struct _XDisplay;

namespace pluginhost::x11 {

// The display the provider asks; null makes it answer false.
void setWorkAreaDisplay(_XDisplay* display);
_XDisplay* getWorkAreaDisplay();

// The MonitorWorkAreaProvider: false without a display.
bool findMonitorWorkArea(const base::core::Rect& rect, base::core::Rect& workArea);

// The choice among monitors, for a given list: the index of the one rect
// overlaps most, else of the nearest; -1 for an empty list.
int32_t chooseMonitor(const base::core::Rect& rect, const base::core::Rect* monitors, int32_t count);

} // namespace pluginhost::x11

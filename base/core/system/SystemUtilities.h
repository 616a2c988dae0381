// Small system utilities: GUID text, keeping window rectangles on their
// monitor, and zeroed aligned blocks.
#pragma once

#include "base/core/text/String.h"

#include <cstddef>
#include <cstdint>

namespace base::core {

// A GUID in its structured form (audio device identifiers).
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

// Lower-case 8-4-4-4-12 text without braces (36 characters).
String guidToString(const Guid& guid);

// A window rectangle in screen pixels; right and bottom are exclusive.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Finds the monitor nearest to rect and stores its work area (the monitor
// without task bars) in workArea; answers false when there is no monitor.
using MonitorWorkAreaProvider = bool (*)(const Rect& rect, Rect& workArea);

// Installed by the windowing layer at start-up, before other threads use
// the functions below. Without a provider the rectangles stay unchanged.
void setMonitorWorkAreaProvider(MonitorWorkAreaProvider provider);

// Moves rect (size kept) into the work area of its nearest monitor; a
// rectangle larger than the work area starts at its left or top edge.
void moveRectIntoMonitorWorkArea(Rect& rect);
// Moves rect back into the work area along an axis where fewer than 40
// pixels of it are visible or where it sticks out by 1 to 99 pixels.
void keepRectOnMonitor(Rect& rect);

// The arithmetic of the two operations above for a given work area.
void moveRectIntoWorkArea(Rect& rect, const Rect& workArea);
void keepRectInWorkArea(Rect& rect, const Rect& workArea);

// A 16-byte aligned block of size rounded up to a multiple of 32 bytes, all
// zero; std::bad_alloc when the heap refuses. Freed with freeAligned.
void* allocateAlignedZeroed(size_t size);
void freeAligned(void* block) noexcept;

} // namespace base::core

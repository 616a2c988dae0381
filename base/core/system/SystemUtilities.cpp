/*
 * Formats GUIDs, fits rectangles into a work area and hands out zeroed blocks. Rectangles are
 * treated one axis at a time: placeSpan works out the new start, and moveHorizontally and
 * moveVertically apply it with the size kept. keepRectInWorkArea first asks needsMove for each
 * axis, while moveRectIntoWorkArea moves both regardless. The monitor variants get their work area
 * from the installed provider and leave the rectangle alone when it finds none.
 */
#include "base/core/system/SystemUtilities.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace base::core {

String guidToString(const Guid& g)
{
    // Room for 32 digits, 4 dashes and the terminating zero.
    char text[40];
    std::snprintf(
        text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.data1, static_cast<unsigned>(g.data2),
        static_cast<unsigned>(g.data3), static_cast<unsigned>(g.data4[0]), static_cast<unsigned>(g.data4[1]),
        static_cast<unsigned>(g.data4[2]), static_cast<unsigned>(g.data4[3]), static_cast<unsigned>(g.data4[4]),
        static_cast<unsigned>(g.data4[5]), static_cast<unsigned>(g.data4[6]), static_cast<unsigned>(g.data4[7]));
    return String(text);
}

namespace {

std::atomic<MonitorWorkAreaProvider> gWorkAreaProvider{nullptr};

bool findWorkArea(const Rect& rect, Rect& workArea)
{
    // Loaded once, so that the pointer tested is the one called even if another is stored in
    // between.
    MonitorWorkAreaProvider provider = gWorkAreaProvider.load();
    return provider && provider(rect, workArea);
}

// The new start of a span of the given length inside [workStart, workEnd):
// the old distance from workStart clamped to [0, free], taken as a fraction
// of free in single precision and truncated.
int32_t placeSpan(int32_t start, int32_t length, int32_t workStart, int32_t workEnd)
{
    // Computed in 64 bits, since the difference of two int32_t values may not fit in one.
    const int64_t freeSpace = static_cast<int64_t>(workEnd) - workStart - length;
    // The span fills or exceeds the area. Returning here also keeps the division below from
    // dividing by zero.
    if (freeSpace <= 0)
        return workStart;
    const float freeF = static_cast<float>(freeSpace);
    // In [0, 1000) a span of 200 leaves 800 free. A start of 150 gives 0.1875 and comes back as
    // 150; a start of 900 gives 1.125, is clamped to 1 and becomes 800, so the span ends at 1000.
    float fraction = static_cast<float>(static_cast<int64_t>(start) - workStart) / freeF;
    if (fraction < 0.0f)
        fraction = 0.0f;
    if (fraction > 1.0f)
        fraction = 1.0f;
    return static_cast<int32_t>(workStart + static_cast<int64_t>(fraction * freeF));
}

void moveHorizontally(Rect& r, const Rect& work)
{
    // Taken before left changes, as right is rebuilt from it.
    const int32_t width = r.right - r.left;
    r.left = placeSpan(r.left, width, work.left, work.right);
    r.right = r.left + width;
}

void moveVertically(Rect& r, const Rect& work)
{
    const int32_t height = r.bottom - r.top;
    r.top = placeSpan(r.top, height, work.top, work.bottom);
    r.bottom = r.top + height;
}

// Fewer than 40 pixels inside, or sticking out over an edge by 1 to 99.
bool needsMove(int32_t start, int32_t end, int32_t workStart, int32_t workEnd)
{
    constexpr int64_t MIN_VISIBLE = 40;
    constexpr int64_t MAX_OVERHANG = 99;
    const int64_t s = start, e = end, ws = workStart, we = workEnd;
    // Measured from both sides: in [0, 1000) a start of 970 leaves 30 pixels before the end of the
    // area, and an end of 30 leaves 30 after its start.
    if (we - s < MIN_VISIBLE || e - ws < MIN_VISIBLE)
        return true;
    const int64_t overStart = ws - s;
    const int64_t overEnd = e - we;
    // A larger overhang stays as it is while enough remains visible: in [0, 1000) a span from -50
    // to 150 is moved, one from -150 to 150 is not.
    return (overStart >= 1 && overStart <= MAX_OVERHANG) || (overEnd >= 1 && overEnd <= MAX_OVERHANG);
}

} // namespace

void setMonitorWorkAreaProvider(MonitorWorkAreaProvider provider) { gWorkAreaProvider.store(provider); }

void moveRectIntoWorkArea(Rect& rect, const Rect& workArea)
{
    moveHorizontally(rect, workArea);
    moveVertically(rect, workArea);
}

void keepRectInWorkArea(Rect& rect, const Rect& workArea)
{
    if (needsMove(rect.left, rect.right, workArea.left, workArea.right))
        moveHorizontally(rect, workArea);
    if (needsMove(rect.top, rect.bottom, workArea.top, workArea.bottom))
        moveVertically(rect, workArea);
}

void moveRectIntoMonitorWorkArea(Rect& rect)
{
    Rect work;
    if (findWorkArea(rect, work))
        moveRectIntoWorkArea(rect, work);
}

void keepRectOnMonitor(Rect& rect)
{
    Rect work;
    if (findWorkArea(rect, work))
        keepRectInWorkArea(rect, work);
}

void* allocateAlignedZeroed(size_t size)
{
    constexpr size_t GRANULE = 32;
    // Rounding adds up to 31, which would wrap a size near SIZE_MAX round to a tiny block.
    if (size > SIZE_MAX - (GRANULE - 1))
        throw std::bad_alloc();
    // A zero size still gets a block of its own.
    const size_t rounded = size == 0 ? GRANULE : (size + GRANULE - 1) & ~(GRANULE - 1);
    // The mask above needs GRANULE to be a power of two: 33 becomes 64. A multiple of 32 is also a
    // multiple of the alignment 16, as aligned_alloc expects.
    void* block = std::aligned_alloc(16, rounded);
    if (!block)
        throw std::bad_alloc();
    // Clears the padding beyond size as well.
    std::memset(block, 0, rounded);
    return block;
}

void freeAligned(void* block) noexcept { std::free(block); }

} // namespace base::core

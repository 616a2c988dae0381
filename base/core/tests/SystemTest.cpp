/*
 * Checks system error texts, GUID formatting, the placing of rectangles in a work area, aligned
 * allocation and the clocks. The rectangle tests first call the pure functions with a fixed area
 * of 1000 by 800, then the versions that ask a registered provider for it. That provider and errno
 * are shared state, so the tests set them before use and the provider is removed again at the end.
 */
#include "base/core/system/Clock.h"
#include "base/core/system/SystemError.h"
#include "base/core/system/SystemUtilities.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "gtest/gtest.h"

using namespace base::core;

TEST(SystemError, Texts)
{
    errno = ENOENT;
    EXPECT_EQ(getLastErrorMessage().toStdString(), "No such file or directory");
    // Asking for the text must not disturb errno, as callers may still want to inspect it.
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(getLastErrorMessage().toStdString(), "No error");
    // A different error is left in errno to show that the text comes from the argument and that
    // errno survives the call.
    errno = EACCES;
    EXPECT_EQ(getSystemErrorMessage(ENOENT).toStdString(), "No such file or directory [2]");
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(getSystemErrorMessage(0).toStdString(), "No error [0]");
}

TEST(Guid, Text)
{
    // The first three fields print as padded hex numbers, the last eight bytes in array order with
    // a dash after the second. Values with leading zeros and capital digits show the padding and
    // the lower case.
    Guid g;
    g.data1 = 0x0123abcd;
    g.data2 = 0x00ef;
    g.data3 = 0xA1B2;
    const uint8_t tail[8] = {0x00, 0x01, 0xfe, 0xff, 0x10, 0x20, 0x30, 0x4A};
    std::copy(tail, tail + 8, g.data4);
    EXPECT_EQ(guidToString(g).toStdString(), "0123abcd-00ef-a1b2-0001-feff1020304a");
    EXPECT_EQ(guidToString(Guid()).toStdString(), "00000000-0000-0000-0000-000000000000");
}

namespace {
const Rect WORK{0, 0, 1000, 800};

// Gives the same area for every rectangle; returning true tells the caller that work was filled
// in.
bool fixedWorkArea(const Rect&, Rect& work)
{
    work = WORK;
    return true;
}

bool operator==(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
} // namespace

TEST(MonitorRect, MoveIntoWorkArea)
{
    // Rectangles are shifted and never resized. {950, 750, 1150, 850} sticks out by 150 to the
    // right and 50 below, so it moves by just that much. One larger than the area is aligned left
    // and top and still sticks out on the other sides.
    struct Case {
        Rect in, out;
    } cases[] = {
        {{100, 100, 300, 200}, {100, 100, 300, 200}},   // inside stays
        {{-50, 10, 50, 110}, {0, 10, 100, 110}},        // over the left edge
        {{950, 750, 1150, 850}, {800, 700, 1000, 800}}, // over right and bottom
        {{-500, -500, 1500, 1500}, {0, 0, 2000, 2000}}, // larger: starts at the edges
        {{1000, 0, 1000, 0}, {1000, 0, 1000, 0}},       // empty at the right edge fits
    };
    for (const Case& c : cases) {
        Rect r = c.in;
        moveRectIntoWorkArea(r, WORK);
        EXPECT_TRUE(r == c.out) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(MonitorRect, KeepOnMonitor)
{
    // A small overhang and a small visible part both cause a move: 1 pixel outside is pulled in,
    // and so is a rectangle with only 30 visible. With 150 outside and 60 visible it stays, as if
    // placed there deliberately.
    struct Case {
        Rect in, out;
    } cases[] = {
        {{-50, 100, 50, 200}, {0, 100, 100, 200}},      // 100 wide, 50 outside: moved inside
        {{-150, 100, 60, 200}, {-150, 100, 60, 200}},   // 150 outside, 60 visible: stays
        {{-170, 100, 30, 200}, {0, 100, 200, 200}},     // 30 visible: moved
        {{970, 100, 1100, 200}, {870, 100, 1000, 200}}, // 30 visible on the right
        {{900, 100, 1001, 200}, {899, 100, 1000, 200}}, // 1 pixel over
        {{100, -99, 200, 1}, {100, 0, 200, 100}},       // 1 pixel visible vertically
        {{100, 100, 200, 200}, {100, 100, 200, 200}},   // inside stays
    };
    for (const Case& c : cases) {
        Rect r = c.in;
        keepRectInWorkArea(r, WORK);
        EXPECT_TRUE(r == c.out) << c.in.left << "," << c.in.top << " -> " << r.left << "," << r.top << "," << r.right
                                << "," << r.bottom;
    }
}

TEST(MonitorRect, WorkAreaComesFromTheProvider)
{
    Rect r{-50, 10, 50, 110};
    moveRectIntoMonitorWorkArea(r); // no provider: unchanged
    EXPECT_TRUE(r == (Rect{-50, 10, 50, 110}));
    setMonitorWorkAreaProvider(fixedWorkArea);
    moveRectIntoMonitorWorkArea(r);
    EXPECT_TRUE(r == (Rect{0, 10, 100, 110}));
    Rect k{-170, 100, 30, 200};
    keepRectOnMonitor(k);
    EXPECT_TRUE(k == (Rect{0, 100, 200, 200}));
    // The provider is process-wide, so it is removed for any test that runs later.
    setMonitorWorkAreaProvider(nullptr);
}

TEST(AlignedBlock, AlignedAndZeroed)
{
    // The sizes lie on and around multiples of 32, where rounding mistakes show; 0 must still give
    // a usable block.
    for (size_t size : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{1000}, size_t{65537}}) {
        auto* p = static_cast<uint8_t*>(allocateAlignedZeroed(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // The block is a multiple of 32 bytes, so 33 becomes 64, and the padding has to be zero as
        // well. Size 0 counts as 32.
        const size_t rounded = size == 0 ? 32 : (size + 31) / 32 * 32;
        for (size_t k = 0; k < rounded; ++k)
            ASSERT_EQ(p[k], 0) << size << " at " << k;
        freeAligned(p);
    }
    // Rounding would overflow: refused before the heap is asked.
    EXPECT_THROW(allocateAlignedZeroed(SIZE_MAX), std::bad_alloc);
    // This is the smallest size that overflows: adding 31 to SIZE_MAX - 30 wraps around to 0.
    EXPECT_THROW(allocateAlignedZeroed(SIZE_MAX - 30), std::bad_alloc);
}

TEST(Clock, WallClocksAgree)
{
    // Milliseconds are read first, so the later nanosecond reading may be up to 1 ms ahead but
    // never behind.
    const int64_t millis = currentTimeMillis();
    const uint64_t nanos = currentTimeNanos(true);
    const int64_t difference = static_cast<int64_t>(nanos / 1000000) - millis;
    EXPECT_LE(difference, 1);
    EXPECT_GE(difference, 0);
    // 1601 epoch: 2020-01-01 lies about 13.2e12 ms after it.
    EXPECT_GT(millis, int64_t{13222656000000});
    const uint64_t a = currentTimeNanos(false);
    const uint64_t b = currentTimeNanos(false);
    // Two readings in a row may be equal, but the second must not be smaller.
    EXPECT_LE(a, b);
}

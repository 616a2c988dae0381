/*
 * Checks how monitor data becomes screens, and how DPI values and system metrics are read from
 * those screens. Everything is plain data passed by value or reference, so no X server is needed.
 * describeScreens turns monitors, an optional Xft DPI and the server's DPI into Screen records,
 * and effectiveDpiAt and systemMetric then work on lists of such records. The expected numbers
 * follow from pixel sizes, millimetres and a base of 96 DPI.
 */
#include "ui/win32-window-kit/Screens.h"
#include "ui/win32-window-kit/SystemMetrics.h"

#include "gtest/gtest.h"

namespace {

using namespace ui::win32_window_kit;

// What Xvfb -screen 0 1920x1080x24 -dpi 144 reports: its monitor claims 96 DPI.
const Monitor kXvfb{0, 0, 1920, 1080, 508, 286, false};

TEST(Screens, WithoutXftDpiTheServersDpiIsEffectiveAndTheMonitorsOwnRaw)
{
    // Raw DPI comes from the size in millimetres: 1920 pixels * 25.4 / 508 mm is 96. The scale is
    // the effective DPI over 96, here 144 / 96 = 1.5.
    const std::vector<Screen> screens = describeScreens({kXvfb}, std::nullopt, 144);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0], (Screen{true, 0, 0, 1920, 1080, 144, 96, 1.5}));
}

TEST(Screens, XftDpiIsTheEffectiveDpiOfEveryMonitor)
{
    // 1280 * 25.4 / 226 is about 143.9, so the expected raw value of 144 also checks the rounding.
    // The 144 passed as the server's DPI must give way to the Xft value of 120.
    const Monitor second{1920, 0, 1280, 1024, 226, 181, false};
    const std::vector<Screen> screens = describeScreens({kXvfb, second}, 120.0, 144);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0], (Screen{true, 0, 0, 1920, 1080, 120, 96, 1.25}));
    EXPECT_EQ(screens[1], (Screen{false, 1920, 0, 1280, 1024, 120, 144, 1.25}));
}

TEST(Screens, ExactlyOneScreenIsPrimary)
{
    // The choice runs in steps: a monitor marked primary wins, then the one at the origin, then
    // the first in the list. The four lists below exercise these steps, and the first one holds
    // both a marked monitor and one at the origin.
    const Monitor left{-1280, 0, 1280, 1024, 0, 0, false};
    const Monitor marked{1920, 0, 1280, 1024, 0, 0, true};
    auto primaries = [](const std::vector<Screen>& screens) {
        std::vector<bool> out;
        for (const Screen& s : screens)
            out.push_back(s.primary);
        return out;
    };
    EXPECT_EQ(primaries(describeScreens({left, kXvfb, marked}, std::nullopt, 96)),
              (std::vector<bool>{false, false, true}));
    EXPECT_EQ(primaries(describeScreens({left, kXvfb}, std::nullopt, 96)), (std::vector<bool>{false, true}));
    const Monitor far{3840, 0, 1280, 1024, 0, 0, false};
    EXPECT_EQ(primaries(describeScreens({marked, far}, std::nullopt, 96)), (std::vector<bool>{true, false}));
    EXPECT_EQ(primaries(describeScreens({far, Monitor{5120, 0, 10, 10, 0, 0, false}}, std::nullopt, 96)),
              (std::vector<bool>{true, false}));
}

TEST(Screens, AMonitorWithoutItsSizeTakesTheEffectiveDpiAsRaw)
{
    // With a width of 0 mm there is nothing to divide by, so the raw value falls back to the
    // effective 110 and not to the server's 96.
    const Monitor unknown{0, 0, 800, 600, 0, 0, true};
    EXPECT_EQ(describeScreens({unknown}, 110.0, 96)[0].rawDpi, 110);
}

TEST(Screens, XftDpiFromTheResourceText)
{
    // The name must match as a whole, so Xft.dpix does not count, while the wildcard *dpi does.
    // Text that is no number and negative numbers count as absent.
    const std::pair<const char*, std::optional<double>> table[] = {
        {"Xft.dpi:\t144\n", 144.0},
        {"Xft.antialias:\t1\nXft.dpi:\t120.5\nXft.hinting:\t1\n", 120.5},
        {"*dpi: 110\n", 110.0},
        {"Xft.dpi: abc\n", std::nullopt},
        {"Xft.dpi: -5\n", std::nullopt},
        {"Xft.dpix: 100\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, dpi] : table)
        EXPECT_EQ(xftDpiOf(text), dpi) << text;
}

TEST(Screens, TheDpiAtAPoint)
{
    // Right and bottom edges are exclusive: (250, 99) is on the third screen, but (250, 100) is on
    // none and takes the primary's 144. With no screens at all the answer is 96.
    const std::vector<Screen> screens{{false, 0, 0, 100, 100, 96, 96, 1},
                                      {true, 100, 0, 100, 100, 144, 144, 1.5},
                                      {false, 200, 0, 100, 100, 192, 192, 2}};
    EXPECT_EQ(effectiveDpiAt(screens, 50, 50), 96);
    EXPECT_EQ(effectiveDpiAt(screens, 250, 99), 192);
    EXPECT_EQ(effectiveDpiAt(screens, 250, 100), 144);
    EXPECT_EQ(effectiveDpiAt({}, 0, 0), 96);
}

TEST(SystemMetrics, ScreenSizesAndTheFixedDistances)
{
    // The virtual screen is the box around both: from x = -1280 to 1920 is 3200 wide, and the
    // taller screen gives the height of 1080. CXSCREEN and CYSCREEN must come from the primary,
    // which is second in the list on purpose of the check.
    const std::vector<Screen> screens{{false, -1280, 0, 1280, 1024, 96, 96, 1}, {true, 0, 0, 1920, 1080, 144, 96, 1.5}};
    const std::pair<int32_t, int32_t> table[] = {
        {metric::CXSCREEN, 1920},
        {metric::CYSCREEN, 1080},
        {metric::XVIRTUALSCREEN, -1280},
        {metric::YVIRTUALSCREEN, 0},
        {metric::CXVIRTUALSCREEN, 3200},
        {metric::CYVIRTUALSCREEN, 1080},
        {metric::CMONITORS, 2},
        {metric::CXDOUBLECLK, 4},
        {metric::CYDOUBLECLK, 4},
        {metric::CXDRAG, 4},
        {metric::CYDRAG, 4},
        {2, 0},
        {-1, 0},
        {1000, 0},
    };
    for (const auto& [index, value] : table)
        EXPECT_EQ(systemMetric(index, screens), value) << "index " << index;
    EXPECT_EQ(systemMetric(metric::CXSCREEN, {}), 0);
    EXPECT_EQ(systemMetric(metric::CMONITORS, {}), 0);
}

} // namespace

/*
 * Checks which part of a window a screen point falls on, and which move or resize direction
 * follows from it. The tests share one window rectangle at 144 DPI and vary the size hints,
 * caption areas, window state and touch flag. Together they fix the precedence: the resize border
 * comes before the caption areas, and the client area is what remains.
 */
#include "ui/win32-window-kit/HitTest.h"

#include "gtest/gtest.h"

namespace {

using namespace ui::win32_window_kit;

// A titled window at (100, 100), 400 x 300, at 144 DPI (border 10).
constexpr int32_t kLeft = 100;
constexpr int32_t kTop = 100;
constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 300;

// Minimum and maximum differ on both axes, so the window may resize in both.
NativeWindow resizable()
{
    NativeWindow w;
    w.sizeHintsSet = true;
    w.minWidth = 200;
    w.minHeight = 200;
    w.maxWidth = 800;
    w.maxHeight = 600;
    return w;
}

// Points are in screen coordinates, so (100, 100) is the window's first pixel.
Hit at(const NativeWindow& w, int32_t x, int32_t y, bool touch = false)
{
    return hitTest(w, x, y, kLeft, kTop, kWidth, kHeight, 144, touch);
}

struct Case {
    int32_t x;
    int32_t y;
    Hit hit;
};

TEST(HitTest, TheBorderIsSevenPixelsAt96DpiScaledAndTruncated)
{
    // The width is 7 * dpi / 96, rounded down: 120 DPI gives 8.75, so 8, and 144 gives 10.5, so
    // 10.
    EXPECT_EQ(resizeBorderWidth(96), 7);
    EXPECT_EQ(resizeBorderWidth(120), 8);
    EXPECT_EQ(resizeBorderWidth(144), 10);
    EXPECT_EQ(resizeBorderWidth(192), 14);
}

TEST(HitTest, ResizeZonesOfAWindowThatMayResize)
{
    // With a border of 10 the left zone covers x 100 to 109 and the right one 490 to 499, so 489
    // is already client area. A corner needs both axes within the border.
    const NativeWindow w = resizable();
    // Right and bottom count from the last pixel (499, 399).
    const Case cases[] = {
        {100, 100, Hit::TopLeft},    {109, 109, Hit::TopLeft},  {110, 109, Hit::Top},         {109, 110, Hit::Left},
        {105, 395, Hit::BottomLeft}, {499, 100, Hit::TopRight}, {495, 395, Hit::BottomRight}, {495, 250, Hit::Right},
        {490, 250, Hit::Right},      {489, 250, Hit::Client},   {250, 105, Hit::Top},         {250, 390, Hit::Bottom},
        {250, 389, Hit::Client},     {250, 250, Hit::Client},
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(w, c.x, c.y), c.hit) << c.x << ", " << c.y;
}

TEST(HitTest, OnlyTheAxesTheHintsLeaveFreeResize)
{
    NativeWindow w = resizable();
    // Equal limits fix the height. Corners then act as the side edge alone, and the top edge is no
    // resize zone.
    w.minHeight = w.maxHeight = 300;
    EXPECT_EQ(at(w, 105, 105), Hit::Left);
    EXPECT_EQ(at(w, 250, 105), Hit::Client);
    EXPECT_EQ(at(w, 495, 395), Hit::Right);
}

TEST(HitTest, WithoutSizeHintsTheEdgesAreCaptionOrClient)
{
    NativeWindow w;
    w.captionAreas.push_back({1, 0, 0, 400, 30});
    EXPECT_EQ(at(w, 100, 100), Hit::Caption);
    EXPECT_EQ(at(w, 102, 250), Hit::Client);
    EXPECT_EQ(at(w, 499, 399), Hit::Client);
}

TEST(HitTest, CaptionAreasExcludeTheirRightAndBottomEdges)
{
    NativeWindow w = resizable();
    // The last four numbers are edges relative to the window, not sizes: this area holds x 50 to
    // 199 and y 20 to 39.
    w.captionAreas.push_back({7, 50, 20, 200, 40});
    EXPECT_TRUE(isInCaptionArea(w.captionAreas, 50, 20));
    EXPECT_TRUE(isInCaptionArea(w.captionAreas, 199, 39));
    EXPECT_FALSE(isInCaptionArea(w.captionAreas, 200, 30));
    EXPECT_FALSE(isInCaptionArea(w.captionAreas, 60, 40));
    EXPECT_FALSE(isInCaptionArea(w.captionAreas, 49, 30));
    // Screen point (160, 130) is (60, 30) within the window.
    EXPECT_EQ(at(w, 160, 130), Hit::Caption);
    // The border wins over a caption area under it.
    w.captionAreas.push_back({8, 0, 0, 400, 30});
    EXPECT_EQ(at(w, 105, 120), Hit::Left);
}

TEST(HitTest, MaximizedFullscreenAndTabletWindows)
{
    NativeWindow w = resizable();
    w.captionAreas.push_back({1, 100, 50, 200, 80});
    w.windowState = WINDOW_MAXIMIZED;
    // A maximized window has no resize border. The caption strip at its top ends after y 106, 7
    // rows, although the border at this DPI would be 10.
    EXPECT_EQ(at(w, 300, 106), Hit::Caption);
    EXPECT_EQ(at(w, 300, 107), Hit::Client);
    EXPECT_EQ(at(w, 105, 250), Hit::Client);
    EXPECT_EQ(at(w, 250, 160), Hit::Caption);

    w.windowState = WINDOW_FULLSCREEN;
    // Fullscreen ignores the caption areas as well as the border.
    EXPECT_EQ(at(w, 100, 100), Hit::Client);
    EXPECT_EQ(at(w, 250, 160), Hit::Client);

    w.windowState = WINDOW_NORMAL;
    // Touch switches off the resize border only; caption areas still count.
    EXPECT_EQ(at(w, 100, 100, true), Hit::Client);
    EXPECT_EQ(at(w, 250, 160, true), Hit::Caption);
}

TEST(HitTest, MoveResizeDirections)
{
    // The numbers are those of _NET_WM_MOVERESIZE: clockwise from the top left corner, 0 to 7,
    // then 8 for moving.
    const std::pair<Hit, int32_t> table[] = {
        {Hit::TopLeft, 0}, {Hit::Top, 1},        {Hit::TopRight, 2}, {Hit::Right, 3},   {Hit::BottomRight, 4},
        {Hit::Bottom, 5},  {Hit::BottomLeft, 6}, {Hit::Left, 7},     {Hit::Caption, 8},
    };
    for (const auto& [hit, direction] : table)
        EXPECT_EQ(moveResizeDirection(hit), direction);
}

} // namespace

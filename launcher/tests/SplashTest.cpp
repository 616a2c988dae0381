/*
 * Checks the splash screen in the order a start uses it: choosing the picture's path, computing
 * the window's rectangle, reading the desktop's DPI, then showing and closing real windows. The
 * first two parts are tables of cases that need no display. The window tests run against a virtual
 * X server and look at the splash through a second connection, so they see what the server holds
 * and not what SplashScreen reports about itself. Failures of the display and of the picture are
 * told apart at the end.
 */
#include "launcher/Splash.h"

#include "launcher/tests/LauncherTestSupport.h"
#include "testing/display/VirtualDisplay.h"

#include "base/core/system/FileSystem.h"

#include "gtest/gtest.h"

// After GoogleTest (Xlib's macros).
#include "launcher/tests/X11Support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace launcher {
namespace {

using base::core::LocalFileSystem;
using base::core::String;
using launchertest::eventually;
using testsupport::ScopedEnv;

// ---------------------------------------------------------------- the picture's path

struct SelectorCase {
    // An absent file and an empty one are separate cases, though both lead to the default picture.
    std::optional<std::string> content; // no file without one
    std::string path;
};

void PrintTo(const SelectorCase& c, std::ostream* os)
{
    // GoogleTest finds this overload by the argument's namespace. The text is cut to 40 characters
    // so that the cases of 200 and 201 letters stay readable in a test's name or failure.
    if (!c.content)
        *os << "no file";
    else
        *os << ::testing::PrintToString(c.content->substr(0, 40));
}

class SplashSelectors : public ::testing::TestWithParam<SelectorCase> {};

TEST_P(SplashSelectors, TheFirstLineNamesThePictureWhenItIsAPlainName)
{
    // A new folder for each case, so no .splash is left over from the one before.
    const testsupport::TempDir folder;
    if (GetParam().content)
        testsupport::writeFile(folder.file(".splash"), *GetParam().content);
    EXPECT_EQ(getSplashImagePath(LocalFileSystem::fromNativePath(String(folder.path()))).toStdString(),
              GetParam().path);
}

// The expected paths start at /resources: the answer does not contain the folder passed in.
constexpr const char* kDefault = "/resources/splash-vantor-studio.png";

// Letters, digits, underscore and hyphen are accepted, with or without a line end. A slash, dot,
// space, carriage return or non-ASCII byte rejects the whole name instead of being cut out, so
// "beta\r\n" gives the default and not beta. Only the first line counts: "\nbeta\n" has an empty
// one. The length limit is inclusive, 200 letters pass and 201 do not.
INSTANTIATE_TEST_SUITE_P(
    Splash, SplashSelectors,
    ::testing::Values(SelectorCase{std::nullopt, kDefault}, SelectorCase{"beta\n", "/resources/splash-vantor-beta.png"},
                      SelectorCase{"beta", "/resources/splash-vantor-beta.png"},
                      SelectorCase{"Night_2-b\nsecond line\n", "/resources/splash-vantor-Night_2-b.png"},
                      SelectorCase{"", kDefault}, SelectorCase{"\nbeta\n", kDefault},
                      SelectorCase{"../../../etc/x\n", kDefault}, SelectorCase{"beta/../../x\n", kDefault},
                      SelectorCase{"beta\r\n", kDefault}, SelectorCase{"two words\n", kDefault},
                      SelectorCase{"b\xC3\xA9ta\n", kDefault}, SelectorCase{std::string(201, 'a'), kDefault},
                      SelectorCase{std::string(200, 'a'),
                                   "/resources/splash-vantor-" + std::string(200, 'a') + ".png"}));

// ---------------------------------------------------------------- the window's size

struct RectCase {
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t dpi;
    // Its x and y are the monitor's origin on the desktop, which the window's expected position
    // includes.
    SplashRect monitor;
    SplashRect window;
};

void PrintTo(const RectCase& c, std::ostream* os)
{
    *os << c.imageWidth << "x" << c.imageHeight << " at " << c.dpi << " dpi on " << c.monitor.width << "x"
        << c.monitor.height;
}

class SplashRects : public ::testing::TestWithParam<RectCase> {};

// For 1200x800 at 144 dpi the size is 1200 * 144 / 192 = 900 by 600, and on a 1920x1080 monitor
// the corner is 960 - 450 = 510 and 540 - 300 = 240.
TEST_P(SplashRects, TheImageIsScaledByDpiOver192AndCentred)
{
    const RectCase& c = GetParam();
    const SplashRect r = splashWindowRect(c.imageWidth, c.imageHeight, c.dpi, c.monitor);
    EXPECT_EQ(r.x, c.window.x);
    EXPECT_EQ(r.y, c.window.y);
    EXPECT_EQ(r.width, c.window.width);
    EXPECT_EQ(r.height, c.window.height);
}

// The odd sizes pin the rounding. 1001 * 120 / 192 is 625.6, cut to 625, and the two halves are
// cut separately: 1280 - 312 = 968, where (2560 - 625) / 2 would give 967. A 1x1 image at 96 dpi
// would shrink to 0 and is kept at 1. A width of 40000 is limited to 32767 before centring, so x
// becomes 400 - 16383 = -15983, left of the monitor.
INSTANTIATE_TEST_SUITE_P(
    Splash, SplashRects,
    ::testing::Values(RectCase{1200, 800, 144, {0, 0, 1920, 1080}, {510, 240, 900, 600}},
                      RectCase{1200, 800, 96, {0, 0, 1920, 1080}, {660, 340, 600, 400}},
                      RectCase{1200, 800, 192, {0, 0, 1920, 1080}, {360, 140, 1200, 800}},
                      // Truncating arithmetic; the primary monitor need not start at 0, 0.
                      RectCase{1001, 333, 120, {1920, 0, 2560, 1440}, {1920 + 1280 - 312, 720 - 104, 625, 208}},
                      RectCase{1, 1, 96, {0, 0, 800, 600}, {400, 300, 1, 1}},
                      RectCase{40000, 100, 192, {0, 0, 800, 600}, {400 - 16383, 250, 32767, 100}}));

// ---------------------------------------------------------------- the desktop's DPI

TEST(Splash, WithoutADisplayTheDpiIs96)
{
    // Removes the variable, so a developer's own desktop cannot influence the result.
    const ScopedEnv display("DISPLAY", std::nullopt);
    EXPECT_EQ(getPrimaryMonitorDpi(), 96);
}

TEST(Splash, TheDpiIsTheScreensUnlessTheResourcesSayXftDpi)
{
    const standin::VirtualDisplay server({1920, 1080, 24, 144});
    const ScopedEnv display("DISPLAY", server.name());
    EXPECT_EQ(getPrimaryMonitorDpi(), 144);

    Display* connection = XOpenDisplay(server.name().c_str());
    ASSERT_NE(connection, nullptr);
    // The resource text holds one "name:<tab>value" entry per line; Xft.dpi comes second, so the
    // reader has to search past another Xft entry.
    const char resources[] = "Xft.antialias:\t1\nXft.dpi:\t120\n";
    XChangeProperty(connection, DefaultRootWindow(connection), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), static_cast<int>(std::strlen(resources)));
    // Xlib buffers requests. Without the round trip the property might not be on the server yet
    // when the DPI is read again.
    XSync(connection, False);
    EXPECT_EQ(getPrimaryMonitorDpi(), 120);
    XCloseDisplay(connection);
}

// ---------------------------------------------------------------- the windows

// The test's own connection to the server, to look at the splash from outside.
class SplashOnDisplay : public ::testing::Test {
protected:
    // The connection is opened by server name and is separate from any that the splash makes.
    void SetUp() override
    {
        mConnection = XOpenDisplay(mServer.name().c_str());
        ASSERT_NE(mConnection, nullptr);
        launchertest::writeTestPicture(mPicture, 1200, 800);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the connection may still be
        // null. Closing here comes before the members, and with them the server, are destroyed.
        if (mConnection)
            XCloseDisplay(mConnection);
    }

    bool exists(Window window) { return launchertest::windowExists(mConnection, window); }

    // The one splash window.
    Window findSplash()
    {
        const std::vector<Window> windows = launchertest::shownSplashWindows(mConnection);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. Callers check for 0 themselves.
        EXPECT_EQ(windows.size(), 1u);
        return windows.empty() ? 0 : windows.front();
    }

    void sendClientMessage(uint64_t window, const char* type, const char* protocol)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(mConnection, type, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(mConnection, protocol, False));
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client selected.
        XSendEvent(mConnection, window, False, NoEventMask, &event);
        XSync(mConnection, False);
    }

    // The order of these members matters: the server must run before DISPLAY can name it, and the
    // folder must exist before the picture's path is formed.
    standin::VirtualDisplay mServer{{1920, 1080, 24, 144}};
    ScopedEnv mDisplay{"DISPLAY", mServer.name()};
    testsupport::TempDir mFolder;
    const std::string mPicture = mFolder.file("splash.png");
    Display* mConnection = nullptr;
};

TEST_F(SplashOnDisplay, APictureAt144DpiIsShownAtThreeQuartersCentredWithItsAlpha)
{
    SplashScreen splash;
    const uint64_t owner = splash.startSplashScreen(String(mPicture), 144);
    ASSERT_NE(owner, 0u);
    EXPECT_TRUE(splash.isRunning());
    EXPECT_EQ(splash.ownerWindow(), owner);

    const Window window = findSplash();
    ASSERT_NE(window, 0u);
    // The same numbers as the first rectangle case, now read back from the server, together with
    // the link to the owner window.
    EXPECT_EQ(launchertest::geometryOf(mConnection, window),
              (launchertest::WindowGeometry{510, 240, 900, 600, 32, owner}));
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(mConnection, window, &name));
    EXPECT_STREQ(name, "Splash");
    // XFetchName allocates the string, and the caller has to free it.
    XFree(name);

    // The owner exists and is never shown.
    XWindowAttributes o{};
    ASSERT_TRUE(XGetWindowAttributes(mConnection, owner, &o));
    EXPECT_EQ(o.map_state, IsUnmapped);

    // Quadrants opaque in their colours; the band half transparent black
    // (premultiplied: colour 0, alpha about 128).
    XImage* image = XGetImage(mConnection, window, 0, 0, 900, 600, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    struct Sample {
        int x, y;
        unsigned long pixel;
    };
    // The window's quadrants are 450x300, so these points are their centres, clear of the band.
    // The mask keeps the 32 bits of the pixel, since unsigned long may be wider.
    for (const Sample s : {Sample{225, 150, 0xFFFF0000}, Sample{675, 150, 0xFF00FF00}, Sample{675, 450, 0xFFFFFFFF},
                           Sample{225, 450, 0xFF0000FF}})
        EXPECT_EQ(XGetPixel(image, s.x, s.y) & 0xFFFFFFFF, s.pixel) << s.x << "," << s.y;
    // The band covers rows 360 to 440 of the picture, which become 270 to 330 at three quarters,
    // so row 300 is its middle. It was drawn with the SOURCE operator and replaced the colours
    // under it. Its alpha is 0.5 * 255 = 127.5, hence the tolerance of 1.
    const unsigned long band = XGetPixel(image, 450, 300) & 0xFFFFFFFF;
    EXPECT_EQ(band & 0xFFFFFF, 0u);
    EXPECT_NEAR(static_cast<double>(band >> 24), 128, 1);
    XDestroyImage(image);
}

TEST_F(SplashOnDisplay, OnlyDeleteWindowClosesAndThenBothWindowsGoAndTheThreadEnds)
{
    SplashScreen splash;
    const uint64_t owner = splash.startSplashScreen(String(mPicture), 96);
    ASSERT_NE(owner, 0u);
    const Window window = findSplash();
    ASSERT_NE(window, 0u);

    // Two near misses, the right message type with another protocol and another type with the
    // right protocol, so both fields have to match before the splash closes.
    sendClientMessage(owner, "WM_PROTOCOLS", "WM_TAKE_FOCUS");
    sendClientMessage(owner, "_VANTOR_TEST_MESSAGE", "WM_DELETE_WINDOW");
    // Other messages are taken and change nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The pause comes first so that a splash wrongly closing on either message has time to show
    // it.
    EXPECT_TRUE(splash.isRunning());
    EXPECT_TRUE(exists(window));

    sendClientMessage(owner, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
    // The message is handled on the splash's own thread, so the end is polled for.
    EXPECT_TRUE(eventually([&] { return !splash.isRunning(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(eventually([&] { return !exists(window) && !exists(owner); }, std::chrono::seconds(10)));
    // Closing after the thread has already ended by itself must also work.
    splash.close();
}

TEST_F(SplashOnDisplay, ClosingFromTheLauncherDestroysAnOpenSplash)
{
    // Kept outside the block, because the window is looked up again after the SplashScreen is
    // gone.
    Window window = 0;
    {
        SplashScreen splash;
        ASSERT_NE(splash.startSplashScreen(String(mPicture), 192), 0u);
        window = findSplash();
        ASSERT_NE(window, 0u);
        EXPECT_EQ(launchertest::geometryOf(mConnection, window).width, 1200);
        splash.close();
        // Checked without polling: close() may return only once the splash no longer runs.
        EXPECT_FALSE(splash.isRunning());
    }
    EXPECT_TRUE(eventually([&] { return !exists(window); }, std::chrono::seconds(10)));
}

TEST(Splash, WithoutADisplayTheMainThreadGoesOnWithOwnerZero)
{
    const testsupport::TempDir folder;
    launchertest::writeTestPicture(folder.file("splash.png"), 120, 80);
    // Two ways to have no display: the variable is absent, or it names a server that cannot be
    // reached.
    for (const std::optional<std::string>& name : {std::optional<std::string>(), std::optional<std::string>(":9999")}) {
        const ScopedEnv display("DISPLAY", name);
        SplashScreen splash;
        EXPECT_EQ(splash.startSplashScreen(String(folder.file("splash.png")), 96), 0u);
        // An owner of 0 can be returned while the thread is still ending, so this is polled.
        EXPECT_TRUE(eventually([&] { return !splash.isRunning(); }, std::chrono::seconds(10)));
    }
}

TEST(Splash, APictureThatCannotBeLoadedIsReportedAndNoThreadStarts)
{
    const testsupport::TempDir folder;
    testsupport::writeFile(folder.file("broken.png"), "not a picture");
    // Sends message boxes to the standard error stream, where the capture below can compare the
    // text.
    const ScopedEnv test("VANTOR_LAUNCHER_TEST", "1");
    for (const std::string& file : {folder.file("missing.png"), folder.file("broken.png")}) {
        SplashScreen splash;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(splash.startSplashScreen(String(file), 96), 0u);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Could not load splash screen image.\n");
        // No polling here, unlike the case without a display: the picture is loaded before a
        // thread would start.
        EXPECT_FALSE(splash.isRunning());
    }
}

} // namespace
} // namespace launcher

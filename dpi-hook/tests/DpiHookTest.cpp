// The DPI helper on X11: nothing to switch, no conversions, and the window
// DPI of a private X server. The helper binds Xlib and connects once per
// process, so each DPI query case runs in a child process of its own (a
// death test that re-executes the program) with the DISPLAY it sets.

#include "dpi-hook/DpiHook.h"

#include "testing/display/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <cstring>

namespace {

// Runs the check in a fresh process; it passes when the check answers true.
template <typename F>
void inFreshProcess(F check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A window on the display, with a connection that lives as long as the test.
class TestWindow {
public:
    explicit TestWindow(const std::string& displayName)
    {
        mDisplay = XOpenDisplay(displayName.c_str());
        if (mDisplay == nullptr)
            return;
        mWindow = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 100, 100, 0, 0, 0);
        XSync(mDisplay, False);
    }
    ~TestWindow()
    {
        if (mDisplay != nullptr)
            XCloseDisplay(mDisplay);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    Display* display() const { return mDisplay; }
    Window window() const { return mWindow; }

private:
    Display* mDisplay = nullptr;
    Window mWindow = 0;
};

TEST(DpiHook, NothingToSwitchAndNoConversions)
{
    EXPECT_FALSE(supportsDpiAware());
    setThreadToDpiAwareAndInstallCreateThreadTrap();
    setThreadToDpiUnawareAndUninstallCreateThreadTrap();
    for (const DpiWindowHandle window : {DpiWindowHandle{0}, DpiWindowHandle{0x400001}}) {
        int32_t x = -17, y = 4096;
        EXPECT_FALSE(physicalToLogical(window, x, y));
        EXPECT_EQ(x, -17);
        EXPECT_EQ(y, 4096);
        EXPECT_FALSE(logicalToPhysical(window, x, y));
        EXPECT_EQ(x, -17);
        EXPECT_EQ(y, 4096);
    }
}

TEST(DpiHook, WithoutDisplayOrWindowTheDpiIs96)
{
    inFreshProcess([] {
        unsetenv("DISPLAY");
        return getDPIForWindow(0) == 96 && getDPIForWindow(0x400001) == 96;
    });
}

TEST(DpiHook, TheDpiOfTheWindowsScreenComesFromItsSize)
{
    standin::DisplayOptions options;
    options.width = 1920;
    options.height = 1080;
    options.dpi = 144;
    inFreshProcess([&] {
        standin::VirtualDisplay server(options);
        setenv("DISPLAY", server.name().c_str(), 1);
        TestWindow window(server.name());
        // A window id the server does not know: no X error ends the process.
        return window.window() != 0 && getDPIForWindow(0) == 96 && getDPIForWindow(window.window()) == 144 &&
               getDPIForWindow(window.window() + 0x1000) == 96 && getDPIForWindow(window.window()) == 144;
    });
}

TEST(DpiHook, TheXftDpiResourceWinsOverTheScreenSize)
{
    standin::DisplayOptions options;
    options.dpi = 144;
    inFreshProcess([&] {
        standin::VirtualDisplay server(options);
        setenv("DISPLAY", server.name().c_str(), 1);
        TestWindow window(server.name());
        if (window.window() == 0)
            return false;
        // The resources are read when the helper connects, so they are set first.
        const char resources[] = "Xcursor.size:\t24\nXft.dpi:\t120\nXft.antialias:\t1\n";
        XChangeProperty(window.display(), DefaultRootWindow(window.display()), XA_RESOURCE_MANAGER, XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(resources),
                        static_cast<int>(std::strlen(resources)));
        XSync(window.display(), False);
        return getDPIForWindow(window.window()) == 120;
    });
}

} // namespace

// VST 2 editors in X11 editor windows under a private X server: opcode 14
// with the window id and the host's display, editor idle from the window's
// timer, and the close request ending in opcode 15 and one closed
// notification; then the editors of the Debian packages (OpenGL through
// Mesa's software driver), skipped when a package is absent.

#include "Vst2TestSupport.h"

#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/x11/X11PluginWindow.h"
#include "testing/display/VirtualDisplay.h"

#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using base::core::String;
using pluginhost::PluginInstance;
using vst2_test::Vst2Host;

standin::VirtualDisplay& display()
{
    static standin::VirtualDisplay* server = [] {
        standin::DisplayOptions options;
        options.width = 1920;
        options.height = 1080;
        options.dpi = 144;
        auto* made = new standin::VirtualDisplay(options);
        setenv("DISPLAY", made->name().c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // Mesa's software rasterizer on the calling thread, with no shader
        // cache thread: its worker threads meet through futexes that
        // ThreadSanitizer does not see, and it reported their teardown as a
        // race on a loaded machine (inside swrast_dri.so).
        setenv("LP_NUM_THREADS", "0", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        return made;
    }();
    return *server;
}

class Vst2Editor : public Vst2Host {
protected:
    void SetUp() override
    {
        display();
        pluginhost::x11::X11PluginWindow::install();
    }
    void TearDown() override { pluginhost::PluginWindow::setFactory({}); }

    // Runs the host's loop on this thread until the editor window is gone,
    // at most 30 s: a software-rendered editor under a sanitizer on a loaded
    // machine can take seconds between its idle calls.
    void pumpUntilClosed(PluginInstance& instance)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (instance.getWindow() != nullptr && std::chrono::steady_clock::now() < end)
            pump(10);
    }

    // Runs the host's loop on this thread for a while.
    void pump(int millis)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
        while (std::chrono::steady_clock::now() < end) {
            host.dispatchPendingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    int closedNotifications(PluginInstance& instance)
    {
        int count = 0;
        for (const auto& batch : handler->batches)
            if (batch->mInstanceId == instance.getInstanceId())
                for (const auto& notification : batch->mNotifications)
                    count += notification->getType() == pluginhost::PluginWindowClosedNotification::TYPE;
        return count;
    }

    // The window manager's close request, as a user interface connection sends it.
    static void requestClose(uint64_t window)
    {
        Display* ui = XOpenDisplay(display().name().c_str());
        ASSERT_NE(ui, nullptr);
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = static_cast<Window>(window);
        close.xclient.message_type = XInternAtom(ui, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(ui, "WM_DELETE_WINDOW", False));
        XSendEvent(ui, static_cast<Window>(window), False, NoEventMask, &close);
        XSync(ui, False);
        XCloseDisplay(ui);
    }

    void openEditor(PluginInstance& instance)
    {
        instance.onInstanceReady();
        instance.openEditor(0, true, String("Editor"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 1920, 1080);
    }
};

TEST_F(Vst2Editor, TheFixturesEditorGetsTheWindowAndDisplayIdlesAndClosesOnTheCloseRequest)
{
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_MDA);
    auto instance = open(VST2_FIXTURE_MDA);
    openEditor(*instance);
    pluginhost::PluginWindow* window = instance->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->getNativeHandle(), 0u);
    EXPECT_EQ(probe.editorParent, static_cast<intptr_t>(window->getNativeHandle()));
    EXPECT_EQ(probe.editorDisplay, reinterpret_cast<intptr_t>(host.getLoop().getDisplay()));

    // 16 ms ticks: well above the 40 ms idle's share in 300 ms.
    pump(300);
    EXPECT_GE(probe.editorIdleCalls, 12);

    requestClose(window->getNativeHandle());
    pumpUntilClosed(*instance);
    EXPECT_EQ(instance->getWindow(), nullptr);
    EXPECT_EQ(probe.editorCloses, 1);
    pump(50);
    EXPECT_EQ(closedNotifications(*instance), 1);
}

TEST_F(Vst2Editor, DebianEditorsOpenIdleAndCloseOnTheCloseRequest)
{
    struct Case {
        const char* package;
        const char* file;
    };
    const Case cases[] = {
        {"dragonfly-reverb-vst", "DragonflyRoomReverb-vst.so"},
        {"zam-plugins", "ZamComp-vst.so"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int ran = 0;
    const int id = 1;
    for (const Case& c : cases) {
        std::string path;
        const std::string command = std::string("dpkg -L ") + c.package + " 2>/dev/null | grep '/" + c.file + "$'";
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char line[512] = {};
            if (std::fgets(line, sizeof line, pipe) != nullptr)
                path = std::string(line).substr(0, std::string(line).find('\n'));
            ::pclose(pipe);
        }
        if (path.empty())
            continue;
        ++ran;
        // In a child process: the plug-ins' GL libraries leak as they unload,
        // which is theirs; _exit skips the leak check.
        EXPECT_EXIT(
            {
                auto instance = open(path.c_str(), "", id);
                EXPECT_TRUE(instance->hasEditor()) << path;
                openEditor(*instance);
                pluginhost::PluginWindow* window = instance->getWindow();
                EXPECT_NE(window, nullptr) << path;
                if (window != nullptr) {
                    pump(300);
                    EXPECT_TRUE(instance->getWindow() != nullptr) << path;
                    requestClose(window->getNativeHandle());
                    pumpUntilClosed(*instance);
                    EXPECT_EQ(instance->getWindow(), nullptr) << path;
                    pump(50);
                    EXPECT_EQ(closedNotifications(*instance), 1) << path;
                }
                std::fflush(nullptr);
                ::_exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "")
            << path;
    }
    if (ran == 0)
        GTEST_SKIP() << "dragonfly-reverb-vst and zam-plugins are not installed (scripts/deps.sh installs them)";
}

} // namespace

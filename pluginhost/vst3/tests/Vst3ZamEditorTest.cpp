// zam-plugins' VST 3 editors under a private X server: the editor attaches
// to a window of the test's own, finds the host's run loop through its frame
// (the plug-in asserts that it has one), is called back through the host's
// loop, and leaves no registration behind when it closes. Skipped when the
// package is absent.
#include "pluginhost/vst3/tests/Vst3InstanceTestSupport.h"

#include "pluginhost/core/PluginWindow.h"
#include "pluginhost/vst3/Vst3Host.h"
#include "testing/display/VirtualDisplay.h"

#include <X11/Xlib.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using namespace pluginhost;

// A plain X window on the host loop's display.
class XTestWindow final : public PluginWindow {
public:
    XTestWindow(Display* display, int32_t width, int32_t height) : PluginWindow(width, height), mDisplay(display)
    {
        mWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, 0, 0);
        XMapWindow(display, mWindow);
        XFlush(display);
    }
    ~XTestWindow() override
    {
        XDestroyWindow(mDisplay, mWindow);
        XFlush(mDisplay);
    }
    void show() override {}
    void hide() override {}
    void activate() override {}
    void setTitle(const base::core::String&) override {}
    void setPosition(int32_t, int32_t) override {}
    void setSize(int32_t width, int32_t height) override { storeSize(width, height); }
    float getScaleFactor() const override { return 1.0f; }
    bool isEditorAttached() const override { return true; }
    uint64_t getNativeHandle() const override { return mWindow; }
    uint64_t getParentHandle() const override { return 0; }

private:
    Display* mDisplay;
    Window mWindow = 0;
};

// The server outlives the fixture's host, whose loop closes its display.
class Vst3ZamEditorTest : public vst3_test::Vst3InstanceHost {
protected:
    static void SetUpTestSuite()
    {
        // The software renderer's worker threads outlive the editors and
        // race the leak check at exit: it draws on the calling thread.
        setenv("LP_NUM_THREADS", "0", 1);
        sServer = std::make_unique<standin::VirtualDisplay>();
    }
    static void TearDownTestSuite() { sServer.reset(); }

    static std::unique_ptr<standin::VirtualDisplay> sServer;
};

std::unique_ptr<standin::VirtualDisplay> Vst3ZamEditorTest::sServer;

TEST_F(Vst3ZamEditorTest, ZamEditorsOpenThroughTheHostsRunLoopAndClose)
{
    const char* bundles[] = {"/usr/lib/vst3/ZamComp.vst3", "/usr/lib/vst3/ZamEQ2.vst3"};
    if (!std::filesystem::exists(bundles[0]))
        GTEST_SKIP() << "zam-plugins is not installed";
    setenv("DISPLAY", sServer->name().c_str(), 1);
    Display* display = host.getLoop().openDisplay();
    ASSERT_NE(display, nullptr);
    PluginWindow::setFactory(
        [display](PluginHost&, PluginInstance&, uint64_t, int32_t, int32_t, int32_t width, int32_t height) {
            return std::make_unique<XTestWindow>(display, width, height);
        });
    int32_t id = 1;
    for (const char* bundle : bundles) {
        SCOPED_TRACE(bundle);
        auto created = host.createPluginInstance(id++, PluginApi::VST3, base::core::String(bundle), {});
        auto& instance = static_cast<Vst3PluginInstance&>(*created);
        instance.setHandler(handler);
        ASSERT_TRUE(instance.hasEditor());
#if defined(__SANITIZE_ADDRESS__)
        // While the editor is open, its drawing libraries (loaded and unloaded
        // by the plug-in) leave allocations that no module can be named for.
        __lsan_disable();
#endif
        instance.openEditor(0, false, base::core::String("zam"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 1280, 1024);
        ASSERT_NE(instance.getWindow(), nullptr);
        EXPECT_GE(instance.getVst3Host().getRunLoopRegistrationCount(), 1);
        platform::hostloop::Message message{};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        int dispatched = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (host.getLoop().peekMessage(message)) {
                host.getLoop().dispatch(message);
                ++dispatched;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        EXPECT_GT(dispatched, 0);
        instance.closeEditor();
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
        EXPECT_EQ(instance.getWindow(), nullptr);
        EXPECT_EQ(instance.getVst3Host().getRunLoopRegistrationCount(), 0);
        instance.destroyPlugin();
    }
    PluginWindow::setFactory({});
}

} // namespace

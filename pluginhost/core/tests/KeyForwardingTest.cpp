// Under a private X server: key events that the host's loop takes from an
// editor window (or its direct child) reach the editor's parent window, the
// user interface's, when they are the space bar or Caps Lock is on; other
// keys stay with the plug-in. The test plays the user interface with a
// connection of its own and types through XTest.

#include "pluginhost/core/PluginHost.h"

#include "FakePlugins.h"

#include "testing/display/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <poll.h>
#include <thread>

namespace {

using base::core::SmartPtr;
using pluginhost::PluginHost;
using pluginhost::PluginInstance;

struct Windows {
    Window parent = 0; // the user interface's
    Window editor = 0; // the plug-in's editor, on the host's connection
    Window child = 0;  // a control inside the editor
    Window stranger = 0;
};

class KeyForwarding : public ::testing::Test {
protected:
    void SetUp() override
    {
        standin::DisplayOptions options;
        options.width = 1920;
        options.height = 1080;
        options.dpi = 144;
        mServer = std::make_unique<standin::VirtualDisplay>(options);
        setenv("DISPLAY", mServer->name().c_str(), 1);
        mUi = XOpenDisplay(mServer->name().c_str());
        ASSERT_NE(mUi, nullptr);
        mWindows.parent = XCreateSimpleWindow(mUi, DefaultRootWindow(mUi), 0, 0, 400, 300, 0, 0, 0);
        mWindows.stranger = XCreateSimpleWindow(mUi, DefaultRootWindow(mUi), 500, 0, 100, 100, 0, 0, 0);
        XSelectInput(mUi, mWindows.parent, KeyPressMask | KeyReleaseMask);
        XMapWindow(mUi, mWindows.parent);
        XMapWindow(mUi, mWindows.stranger);
        XSync(mUi, False);

        std::promise<void> made;
        mLoop = std::thread([this, &made] {
            mHost = std::make_unique<PluginHost>();
            made.set_value();
            mHost->run();
        });
        made.get_future().wait();
        std::promise<void> opened;
        mHost->asyncExec([&] {
            Display* display = mHost->getLoop().openDisplay();
            mWindows.editor = XCreateSimpleWindow(display, mWindows.parent, 0, 0, 400, 300, 0, 0, 0);
            mWindows.child = XCreateSimpleWindow(display, mWindows.editor, 10, 10, 100, 100, 0, 0, 0);
            for (const Window w : {mWindows.editor, mWindows.child, mWindows.stranger})
                XSelectInput(display, w, KeyPressMask | KeyReleaseMask);
            XMapWindow(display, mWindows.editor);
            XMapWindow(display, mWindows.child);
            XSync(display, False);
            mInstance = mHost->createPluginInstance(1, 0, "/p/synth.so", "");
            static_cast<fakes::FakeInstance*>(mInstance.get())->setWindow(mWindows.editor, mWindows.parent);
            opened.set_value();
        });
        opened.get_future().wait();
    }

    void TearDown() override
    {
        if (mHost) {
            mHost->quit();
            mLoop.join();
            mInstance.reset();
            mHost.reset();
        }
        if (mUi != nullptr)
            XCloseDisplay(mUi);
    }

    void focus(Window window)
    {
        XSetInputFocus(mUi, window, RevertToParent, CurrentTime);
        XSync(mUi, False);
    }

    void type(KeySym symbol)
    {
        const KeyCode code = XKeysymToKeycode(mUi, symbol);
        XTestFakeKeyEvent(mUi, code, True, CurrentTime);
        XTestFakeKeyEvent(mUi, code, False, CurrentTime);
        XSync(mUi, False);
    }

    // The next key event the user interface's window receives, within a few
    // seconds; type 0 when none came.
    XKeyEvent nextKeyAtParent()
    {
        XKeyEvent none{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(mUi) > 0) {
                XEvent event;
                XNextEvent(mUi, &event);
                if (event.type == KeyPress || event.type == KeyRelease)
                    return event.xkey;
            }
            pollfd fd{ConnectionNumber(mUi), POLLIN, 0};
            ::poll(&fd, 1, 20);
        }
        return none;
    }

    KeyCode codeOf(KeySym symbol) { return XKeysymToKeycode(mUi, symbol); }

    std::unique_ptr<standin::VirtualDisplay> mServer;
    Display* mUi = nullptr;
    Windows mWindows;
    fakes::FakeApi mVst2{0};
    std::unique_ptr<PluginHost> mHost;
    SmartPtr<PluginInstance> mInstance;
    std::thread mLoop;
};

TEST_F(KeyForwarding, TheSpaceBarInAChildOfTheEditorReachesTheParent)
{
    focus(mWindows.child);
    type(XK_a); // stays with the plug-in
    type(XK_space);
    const XKeyEvent press = nextKeyAtParent();
    ASSERT_EQ(press.type, KeyPress);
    EXPECT_TRUE(press.send_event);
    EXPECT_EQ(press.keycode, codeOf(XK_space));
    EXPECT_EQ(press.window, mWindows.child); // unchanged
    const XKeyEvent release = nextKeyAtParent();
    EXPECT_EQ(release.type, KeyRelease);
    EXPECT_EQ(release.keycode, codeOf(XK_space));
}

TEST_F(KeyForwarding, WithCapsLockOnEveryKeyReachesTheParent)
{
    focus(mWindows.editor);
    type(XK_Caps_Lock);
    type(XK_a);
    XKeyEvent event{};
    do {
        event = nextKeyAtParent();
        ASSERT_NE(event.type, 0);
    } while (event.keycode != codeOf(XK_a));
    EXPECT_EQ(event.type, KeyPress);
    EXPECT_NE(event.state & LockMask, 0u);
    EXPECT_EQ(event.window, mWindows.editor);
    const XKeyEvent release = nextKeyAtParent();
    EXPECT_EQ(release.type, KeyRelease);
    EXPECT_EQ(release.keycode, codeOf(XK_a));
    type(XK_Caps_Lock); // off again for the server's next test
}

TEST_F(KeyForwarding, KeysOfOtherWindowsStayWhereTheyAre)
{
    // The host's connection also listens on a window that is no editor.
    focus(mWindows.stranger);
    type(XK_space);
    focus(mWindows.child);
    type(XK_b);
    type(XK_space);
    const XKeyEvent press = nextKeyAtParent();
    ASSERT_EQ(press.type, KeyPress);
    EXPECT_EQ(press.window, mWindows.child);
    EXPECT_EQ(press.keycode, codeOf(XK_space));
}

} // namespace

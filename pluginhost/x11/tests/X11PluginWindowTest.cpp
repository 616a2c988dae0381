// Under a private X server (1920 x 1080 at 144 dpi, no window manager): the
// editor window as openEditor makes it through the factory: its place over
// a parent of the user interface, ownership, size hints and scale; what its
// events tell the instance (moves, sizes with the editor's constraint, the
// close request, keys, idle); keeping it on its monitor; the window the
// server refuses; and the closed notification, once.

#include "pluginhost/x11/X11PluginWindow.h"
#include "pluginhost/x11/X11WorkArea.h"

#include "pluginhost/core/PluginHost.h"
#include "testing/display/VirtualDisplay.h"
#include "testing/plugin/ScriptedPluginInstance.h"
#include "testing/plugin/TestPlugin.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace {

using base::core::SmartPtr;
using base::core::String;
using pluginhost::PluginHost;
using pluginhost::PluginInstance;
using pluginhost::x11::X11PluginWindow;

// An editor as a plug-in makes one: a child view in the window at attach,
// and what the window handed on recorded.
class EditorInstance final : public standin_plugin::ScriptedPluginInstance {
public:
    using ScriptedPluginInstance::ScriptedPluginInstance;

    // Rounds down to a multiple of snap by integer division: with 50, a size of 420 x 330 becomes
    // 400 x 300. A snap of 0 accepts each size as it is. The count lets a test show that a fixed
    // editor is never asked.
    bool checkEditorSizeConstraint(int32_t& width, int32_t& height) override
    {
        ++constraintCalls;
        if (snap == 0)
            return true;
        width = width / snap * snap;
        height = height / snap * snap;
        return true;
    }
    // The two switches cover the two ways isEditorAttached can answer true: the mark set by the
    // adapter, or a child window found on the server. With both off the editor counts as never
    // attached.
    void attachEditor() override
    {
        if (markAttached)
            getWindow()->setEditorAttached(true);
        if (!makeView)
            return;
        Display* display = getHost().getLoop().getDisplay();
        // Made on the loop's own connection and never destroyed by hand; the server removes it
        // together with the editor window.
        XCreateSimpleWindow(display, static_cast<Window>(getWindow()->getNativeHandle()), 0, 0, 50, 50, 0, 0, 0);
        XFlush(display);
    }
    void editorKeyDown(int32_t keyCode, int32_t modifiers) override { record(true, keyCode, modifiers); }
    void editorKeyUp(int32_t keyCode, int32_t modifiers) override { record(false, keyCode, modifiers); }
    bool needsEditorIdle() override { return wantsIdle; }
    void editorIdle() override
    {
        if (getWindow() != nullptr)
            ++idles;
    }
    void editorSizeChanged(int32_t width, int32_t height) override
    {
        sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
    }

    // One key event as the editor received it. The order in the list is the order of arrival,
    // which the key test relies on.
    struct Key {
        bool down;
        int32_t character, keyCode, modifiers;
    };
    std::vector<Key> keys;
    std::vector<std::string> sizes;
    int constraintCalls = 0;
    int32_t snap = 0;
    bool makeView = true;
    bool markAttached = false;
    bool wantsIdle = false;
    // Atomic because the loop's thread raises it while the test's thread reads it directly.
    std::atomic<int> idles{0};

private:
    void record(bool down, int32_t keyCode, int32_t modifiers)
    {
        // The key callbacks receive no character, so it is fetched from the instance while the
        // callback runs.
        keys.push_back(Key{down, getEditorKeyCharacter(), keyCode, modifiers});
    }
};

// The link between API and instance: the host loads this plug-in through EditorApi, and each
// instance it creates is an EditorInstance. openEditor's static_cast depends on that.
class EditorPlugin final : public standin_plugin::StandInPlugin {
public:
    using StandInPlugin::StandInPlugin;
    SmartPtr<PluginInstance> createInstance(int32_t instanceId, const String&) override
    {
        return SmartPtr<PluginInstance>(new EditorInstance(mHost, instanceId, mApi.getKind()));
    }
};

// One class stands for both API kinds; the kind given to the constructor is passed on through the
// plug-in to the instance, where the window reads it for its top-level choice.
class EditorApi final : public standin_plugin::InstalledPluginApi {
public:
    using InstalledPluginApi::InstalledPluginApi;
    void getName(String& name) const override { name = String("editors"); }
    SmartPtr<pluginhost::Plugin> loadPlugin(PluginHost& host, const String& location) override
    {
        return SmartPtr<pluginhost::Plugin>(new EditorPlugin(host, *this, location));
    }
    const char* getPresetBankExtension() const override { return "none"; }
};

// Away from the origin on both axes, so a placement that forgot to add the parent's position would
// show.
constexpr int PARENT_X = 100;
constexpr int PARENT_Y = 50;

// One server for the whole program: the DPI helper keeps its connection.
class X11Window : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        standin::DisplayOptions options;
        options.width = 1920;
        options.height = 1080;
        // One and a half times 96, which makes the expected scale factor 1.5 and tells a real
        // reading from a default of 1.
        options.dpi = 144;
        server() = std::make_unique<standin::VirtualDisplay>(options);
        // The host opens its display without being given a name, so the private server is
        // announced through the environment before a host starts.
        setenv("DISPLAY", server()->name().c_str(), 1);
    }
    static void TearDownTestSuite() { server().reset(); }
    static std::unique_ptr<standin::VirtualDisplay>& server()
    {
        static std::unique_ptr<standin::VirtualDisplay> running;
        return running;
    }

    void SetUp() override
    {
        // The test plays the user interface's process with a connection of its own, separate from
        // the host's. Requests on two connections have no order between them, hence the many XSync
        // calls.
        mUi = XOpenDisplay(server()->name().c_str());
        ASSERT_NE(mUi, nullptr);
        mParent = XCreateSimpleWindow(mUi, DefaultRootWindow(mUi), PARENT_X, PARENT_Y, 1000, 800, 0, 0, 0);
        XMapWindow(mUi, mParent);
        // The parent must exist on the server before the host's connection asks for its attributes
        // or names it as owner.
        XSync(mUi, False);
        X11PluginWindow::install();

        std::promise<void> made;
        // The host is created on the thread that runs its loop. The wait below makes sure that
        // mHost is set before the handler and the tests use it.
        mLoop = std::thread([this, &made] {
            mHost = base::core::makeRef<PluginHost>();
            made.set_value();
            mHost->run();
        });
        made.get_future().wait();
        mHandler = base::core::makeRef<standin_plugin::RecordingProxyHandler>(*mHost);
    }

    void TearDown() override
    {
        if (mHost) {
            // Instances are removed and released on the loop while it still runs, since their
            // windows use the loop's display and timers. Only then does the loop quit, the thread
            // join and the host go.
            onLoop([this] {
                for (int id : mIds)
                    mHost->removePluginInstance(id);
                mInstances.clear();
            });
            mHost->quit();
        }
        if (mLoop.joinable())
            mLoop.join();
        mHost.reset();
        // The factory and the work-area provider are global to the process, so they are cleared
        // here for whatever test runs next.
        pluginhost::PluginWindow::setFactory({});
        base::core::setMonitorWorkAreaProvider(nullptr);
        if (mUi != nullptr)
            XCloseDisplay(mUi);
    }

    // Runs f on the host's loop and waits for it.
    template <typename F>
    void onLoop(F f)
    {
        // Capturing by reference works because the caller waits until f has run. Calling this on
        // the loop's thread would wait for itself, so code that already runs there uses the Now
        // variants below.
        std::promise<void> done;
        mHost->asyncExec([&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

    // An instance of the API kind with its editor open over the parent.
    EditorInstance* openEditor(int32_t kind, const char* vendor, int32_t width, int32_t height, bool resizable = false,
                               bool hasPosition = false, int32_t x = 0, int32_t y = 0,
                               std::function<void(EditorInstance&)> script = {})
    {
        EditorInstance* result = nullptr;
        onLoop([&] {
            // Ids start at 1 and follow the number of editors opened in this test, so no two are
            // equal; TearDown removes the instances by them.
            const int id = static_cast<int>(mIds.size()) + 1;
            auto instance = mHost->createPluginInstance(id, kind, String("/editors/e.so"), String());
            auto* editor = static_cast<EditorInstance*>(instance.get());
            editor->vendor = String(vendor);
            editor->editor = true;
            editor->resizable = resizable;
            editor->editorSize = std::array<int32_t, 2>{width, height};
            editor->setHandler(mHandler);
            editor->makeReady();
            // Runs before the editor opens, so that switches such as makeView or wantsIdle are in
            // place when the window is made and attached.
            if (script)
                script(*editor);
            editor->openEditor(static_cast<int64_t>(mParent), false, String("Editor \xC3\xA9"), hasPosition, x, y,
                               false, 0, 0, 1.0, 0, 0, 1920, 1080);
            mIds.push_back(id);
            // Keeps a reference until TearDown, so the raw pointer returned to the test stays
            // valid even after its editor has closed.
            mInstances.push_back(instance);
            result = editor;
            // The host flushes its requests; the test reads the window on a
            // connection of its own, which the server may serve first.
            XSync(mHost->getLoop().getDisplay(), False);
        });
        return result;
    }

    X11PluginWindow* windowOf(EditorInstance* instance)
    {
        X11PluginWindow* window = nullptr;
        // Looked up on the loop, where windows come and go. Null means that the instance has no
        // window, or one of another class.
        onLoop([&] { window = dynamic_cast<X11PluginWindow*>(instance->getWindow()); });
        return window;
    }

    // Where the server has the window, as the user interface sees it.
    std::pair<int, int> placeOf(uint64_t window)
    {
        int x = 0, y = 0;
        Window child = 0;
        // Handles what this connection sent before, then asks the server itself, so the result
        // does not depend on what the window object believes.
        XSync(mUi, False);
        XTranslateCoordinates(mUi, static_cast<Window>(window), DefaultRootWindow(mUi), 0, 0, &x, &y, &child);
        return {x, y};
    }

    // Waits (bounded) until the loop has seen what the server did.
    template <typename Predicate>
    bool eventually(Predicate done)
    {
        // Polls about every 5 milliseconds for up to 5 seconds and returns as soon as the
        // predicate holds. A timeout gives false, which the callers turn into a failed assertion
        // instead of a hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            bool ok = false;
            onLoop([&] { ok = done(); });
            if (ok)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // On the loop (inside eventually's predicates).
    int closedNotificationsNow(PluginInstance& instance)
    {
        // The handler records the batches of all instances, so they are filtered by id first. The
        // comparison adds 1 for each closed notification and 0 for others.
        int count = 0;
        for (const auto& batch : mHandler->batches)
            if (batch->mInstanceId == instance.getInstanceId())
                for (const auto& notification : batch->mNotifications)
                    count += notification->getType() == pluginhost::PluginWindowClosedNotification::TYPE;
        return count;
    }
    std::vector<std::pair<int, int>> movesNow(PluginInstance& instance)
    {
        // Lists the reported places in order, the newest last. Only what the instance sent on
        // appears here, not what the server did, so an undone move leaves no entry of its own.
        std::vector<std::pair<int, int>> found;
        for (const auto& batch : mHandler->batches)
            if (batch->mInstanceId == instance.getInstanceId())
                for (const auto& notification : batch->mNotifications)
                    if (const auto* moved =
                            dynamic_cast<const pluginhost::PluginWindowMovedNotification*>(notification.get()))
                        found.emplace_back(moved->getX(), moved->getY());
        return found;
    }
    int closedNotifications(PluginInstance& instance)
    {
        int count = 0;
        onLoop([&] { count = closedNotificationsNow(instance); });
        return count;
    }
    std::vector<std::pair<int, int>> moves(PluginInstance& instance)
    {
        std::vector<std::pair<int, int>> found;
        onLoop([&] { found = movesNow(instance); });
        return found;
    }

    // The user interface's connection. Predicates also use it on the loop's thread, but the test's
    // thread is waiting then, so two threads never use it at once.
    Display* mUi = nullptr;
    Window mParent = 0;
    std::thread mLoop;
    SmartPtr<PluginHost> mHost;
    SmartPtr<standin_plugin::RecordingProxyHandler> mHandler;
    std::vector<int> mIds;
    std::vector<SmartPtr<PluginInstance>> mInstances;
    EditorApi mVst2Api{pluginhost::PluginApi::VST2};
    EditorApi mVst3Api{pluginhost::PluginApi::VST3};
};

TEST_F(X11Window, AnEditorWithoutPositionLandsAtTheParentsFreeSpaceOwnedByTheParentWithFixedHints)
{
    // A position is passed here, but it is (0, 0), and the window treats x = 0 as none given.
    EditorInstance* editor = openEditor(pluginhost::PluginApi::VST2, "Vantor Fixtures", 200, 100, false, true, 0, 0);
    X11PluginWindow* window = windowOf(editor);
    ASSERT_NE(window, nullptr);
    const auto [x, y] = placeOf(window->getNativeHandle());
    // The parent is 1000 x 800 and the editor 200 x 100, so the free space is 800 x 700; 0.8 of
    // 800 is 640 and 0.4 of 700 is 280.
    EXPECT_EQ(x, PARENT_X + 640);
    EXPECT_EQ(y, PARENT_Y + 280);

    Window owner = 0;
    ASSERT_NE(XGetTransientForHint(mUi, static_cast<Window>(window->getNativeHandle()), &owner), 0);
    EXPECT_EQ(owner, mParent);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(mUi, static_cast<Window>(window->getNativeHandle()), &hints, &supplied), 0);
    // Both flags must be there: a minimum without an equal maximum would still let the user resize
    // the window.
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, 200);
    EXPECT_EQ(hints.max_height, 100);

    // The title in UTF-8, and the utility type.
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(mUi, static_cast<Window>(window->getNativeHandle()), XInternAtom(mUi, "_NET_WM_NAME", False), 0,
                       64, False, XInternAtom(mUi, "UTF8_STRING", False), &type, &format, &items, &after, &data);
    ASSERT_NE(data, nullptr);
    // The accented letter takes two bytes in UTF-8, so the property holds 9 bytes for 8
    // characters.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), "Editor \xC3\xA9");
    XFree(data);
    data = nullptr;
    XGetWindowProperty(mUi, static_cast<Window>(window->getNativeHandle()),
                       XInternAtom(mUi, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM, &type, &format, &items,
                       &after, &data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*reinterpret_cast<Atom*>(data), XInternAtom(mUi, "_NET_WM_WINDOW_TYPE_UTILITY", False));
    XFree(data);

    float scale = 0.0f;
    onLoop([&] { scale = window->getScaleFactor(); });
    EXPECT_FLOAT_EQ(scale, 1.5f);
}

TEST_F(X11Window, OnlyARolandVst2EditorIsAnUnownedNormalWindow)
{
    struct Case {
        int32_t kind;
        const char* vendor;
        bool owned;
    };
    // The second and third case each differ from the first in one thing, the API kind or the
    // capital letter, and each alone is enough to make the window owned again.
    const Case cases[] = {
        {pluginhost::PluginApi::VST2, "Roland", false},
        {pluginhost::PluginApi::VST3, "Roland", true},
        {pluginhost::PluginApi::VST2, "roland", true},
    };
    for (const Case& c : cases) {
        X11PluginWindow* window = windowOf(openEditor(c.kind, c.vendor, 300, 200));
        ASSERT_NE(window, nullptr);
        Window owner = 0;
        // XGetTransientForHint returns 0 when the property is missing, which is what unowned means
        // here.
        EXPECT_EQ(XGetTransientForHint(mUi, static_cast<Window>(window->getNativeHandle()), &owner) != 0, c.owned)
            << c.vendor << " kind " << c.kind;
        EXPECT_EQ(window->isTopLevel(), !c.owned);
    }
}

TEST_F(X11Window, MovesAreReportedAndADragLeavingUnder40PixelsVisibleIsUndone)
{
    EditorInstance* editor = openEditor(pluginhost::PluginApi::VST3, "Vantor", 300, 200, false, true, 400, 300);
    X11PluginWindow* window = windowOf(editor);
    ASSERT_NE(window, nullptr);
    const auto handle = static_cast<Window>(window->getNativeHandle());

    // The test moves the window from another connection, as a window manager would; the host
    // learns of it only through ConfigureNotify.
    XMoveWindow(mUi, handle, 500, 350);
    XSync(mUi, False);
    ASSERT_TRUE(eventually([&] { return !movesNow(*editor).empty(); }));
    EXPECT_EQ(moves(*editor).back(), std::make_pair(500, 350));

    // 20 pixels left on the right edge: put back onto the monitor.
    XMoveWindow(mUi, handle, 1900, 350);
    XSync(mUi, False);
    // At 1900 only 20 of the 300 pixels are on the screen, fewer than the 40 required. Fully on
    // the monitor means a left edge of 1920 - 300 = 1620 or less.
    ASSERT_TRUE(eventually([&] { return placeOf(handle).first <= 1920 - 300; }));
    const auto [x, y] = placeOf(handle);
    EXPECT_LE(x + 300, 1920);
    EXPECT_EQ(y, 350);
    // The window answers the stray place with a move of its own instead of a report, so 1900 must
    // not appear among the notifications at all.
    for (const auto& [movedX, movedY] : moves(*editor))
        EXPECT_NE(movedX, 1900) << "the stray place was reported";
}

TEST_F(X11Window, SizesReachAResizableEditorAfterItsConstraintAndNeverAFixedOne)
{
    EditorInstance* sizable = openEditor(pluginhost::PluginApi::VST3, "Vantor", 300, 200, true, true, 100, 100,
                                         [](EditorInstance& e) { e.snap = 50; });
    X11PluginWindow* window = windowOf(sizable);
    ASSERT_NE(window, nullptr);
    // 420 x 330 does not fit the step of 50, so the window first resizes itself to 400 x 300 and
    // reports only that. The list must hold this one entry, without the size the user dragged to.
    XResizeWindow(mUi, static_cast<Window>(window->getNativeHandle()), 420, 330);
    XSync(mUi, False);
    ASSERT_TRUE(eventually([&] { return !sizable->sizes.empty(); }));
    EXPECT_EQ(sizable->sizes, std::vector<std::string>{"400x300"});
    EXPECT_EQ(window->getWidth(), 400);

    EditorInstance* fixed = openEditor(pluginhost::PluginApi::VST3, "Vantor", 300, 200, false, true, 700, 100);
    X11PluginWindow* fixedWindow = windowOf(fixed);
    ASSERT_NE(fixedWindow, nullptr);
    XResizeWindow(mUi, static_cast<Window>(fixedWindow->getNativeHandle()), 420, 330);
    // The move serves as a marker: events arrive in order, so once it is reported the resize
    // before it has been handled as well, and an empty size list means it was ignored rather than
    // still on its way.
    XMoveWindow(mUi, static_cast<Window>(fixedWindow->getNativeHandle()), 710, 110);
    XSync(mUi, False);
    ASSERT_TRUE(eventually([&] { return !movesNow(*fixed).empty(); }));
    EXPECT_TRUE(fixed->sizes.empty());
    EXPECT_EQ(fixed->constraintCalls, 0);
    // The stored width keeps the size the host set, although the server now shows the window at
    // 420.
    EXPECT_EQ(fixedWindow->getWidth(), 300);
}

TEST_F(X11Window, TheCloseRequestClosesTheEditorOnceAndTheWindowNeverClosesItself)
{
    EditorInstance* editor = openEditor(pluginhost::PluginApi::VST2, "Vantor", 300, 200);
    X11PluginWindow* window = windowOf(editor);
    ASSERT_NE(window, nullptr);
    const auto handle = static_cast<Window>(window->getNativeHandle());
    // Builds the message a window manager sends when the user clicks the close box, since none
    // runs on this server. With an empty event mask the server delivers it to the client that
    // created the window.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = handle;
    close.xclient.message_type = XInternAtom(mUi, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(mUi, "WM_DELETE_WINDOW", False));
    XSendEvent(mUi, handle, False, NoEventMask, &close);
    XSync(mUi, False);
    ASSERT_TRUE(eventually([&] { return editor->getWindow() == nullptr; }));
    ASSERT_TRUE(eventually([&] { return closedNotificationsNow(*editor) >= 1; }));
    // A second notification would come a moment after the first, so the test gives it time before
    // it counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(closedNotifications(*editor), 1);
}

TEST_F(X11Window, KeysCarryTheirCharacterVirtualKeyAndModifiers)
{
    EditorInstance* editor = openEditor(pluginhost::PluginApi::VST3, "Vantor", 300, 200);
    X11PluginWindow* window = windowOf(editor);
    ASSERT_NE(window, nullptr);
    struct Case {
        KeySym keysym;
        unsigned int state;
        int32_t character, keyCode, modifiers;
    };
    // F5 is 0x70 + 4 = 0x74. Mod1 with Shift gives 0x8 + 0x1 = 0x9. The first two rows show that
    // Shift changes the character but not the key code.
    const Case cases[] = {
        {XK_a, 0, 'a', 'A', 0},
        {XK_a, ShiftMask, 'A', 'A', 0x1},
        {XK_F5, ControlMask, 0, 0x74, 0x2},
        {XK_Left, Mod1Mask | ShiftMask, 0, 0x25, 0x9},
        {XK_Return, 0, '\r', 0x0D, 0},
        // Without Num Lock the keypad's 7 is Home.
        {XK_KP_7, 0, 0, 0x24, 0},
    };
    for (const Case& c : cases) {
        XEvent key{};
        key.xkey.type = KeyPress;
        key.xkey.display = mUi;
        key.xkey.window = static_cast<Window>(window->getNativeHandle());
        key.xkey.root = DefaultRootWindow(mUi);
        key.xkey.state = c.state;
        // The event carries a key code, and the receiver derives the keysym from it and the state.
        // That is why the keypad's 7 arrives as Home when the state lacks Num Lock.
        key.xkey.keycode = XKeysymToKeycode(mUi, c.keysym);
        key.xkey.same_screen = True;
        XSendEvent(mUi, key.xkey.window, False, KeyPressMask, &key);
        key.xkey.type = KeyRelease;
        XSendEvent(mUi, key.xkey.window, False, KeyReleaseMask, &key);
    }
    XSync(mUi, False);
    // Each case sends a press and a release, so the six cases give twelve entries.
    ASSERT_TRUE(eventually([&] { return editor->keys.size() == 2 * std::size(cases); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (size_t k = 0; k < 2; ++k) {
            // Case i has its press at 2 * i and its release right after it, as all events were
            // sent in order on one connection.
            const EditorInstance::Key& seen = editor->keys[2 * i + k];
            EXPECT_EQ(seen.down, k == 0);
            // The character of the keypad key depends on Num Lock.
            if (c.keysym != XK_KP_7) {
                EXPECT_EQ(seen.character, c.character) << "case " << i;
            }
            EXPECT_EQ(seen.keyCode, c.keyCode) << "case " << i;
            EXPECT_EQ(seen.modifiers, c.modifiers) << "case " << i;
        }
    }
}

TEST_F(X11Window, TheIdleTimerRunsOnlyForAnEditorThatNeedsIt)
{
    EditorInstance* idle = openEditor(pluginhost::PluginApi::VST3, "Vantor", 300, 200, false, false, 0, 0,
                                      [](EditorInstance& e) { e.wantsIdle = true; });
    EditorInstance* quiet = openEditor(pluginhost::PluginApi::VST3, "Vantor", 300, 200);
    // Five ticks of 16 milliseconds take about 80, long enough for a timer of the other editor to
    // have shown up in its count, which is checked next.
    ASSERT_TRUE(eventually([&] { return idle->idles.load() >= 5; }));
    EXPECT_EQ(quiet->idles.load(), 0);
    onLoop([&] { idle->closeEditor(); });
    const int stopped = idle->idles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(idle->idles.load(), stopped);
}

TEST_F(X11Window, ARefusedWindowOrAnEditorThatNeverAttachedLeavesNoWindow)
{
    // A width of 0 the server refuses.
    EditorInstance* huge = openEditor(pluginhost::PluginApi::VST3, "Vantor", 0, 300);
    onLoop([&] { EXPECT_EQ(huge->getWindow(), nullptr); });
    EXPECT_EQ(closedNotifications(*huge), 0) << "a window that never existed was reported closed";

    // This window is created, but it gets neither a child view nor the mark, so the editor counts
    // as not attached and the instance must not keep the window.
    EditorInstance* detached = openEditor(pluginhost::PluginApi::VST3, "Vantor", 300, 200, false, false, 0, 0,
                                          [](EditorInstance& e) { e.makeView = false; });
    onLoop([&] { EXPECT_EQ(detached->getWindow(), nullptr); });

    // The counterpart: still no child view, but the mark alone is enough to keep the window.
    EditorInstance* marked =
        openEditor(pluginhost::PluginApi::VST3, "Vantor", 300, 200, false, false, 0, 0, [](EditorInstance& e) {
            e.makeView = false;
            e.markAttached = true;
        });
    onLoop([&] { EXPECT_NE(marked->getWindow(), nullptr); });
}

TEST(X11WorkArea, TheMonitorIsTheOneOverlappedMostElseTheNearest)
{
    using base::core::Rect;
    // Two monitors side by side and a third below the first, so the choice is tested along both
    // axes.
    const Rect monitors[] = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {0, 1080, 1920, 2160}};
    struct Case {
        Rect rect;
        int32_t want;
    };
    // The second rectangle has 120 columns on monitor 0 and 280 on monitor 1; the third has 80
    // rows on monitor 0 and 220 on monitor 2. The last three touch no monitor, so the distance
    // decides: {5000, 100, 5100, 200} is 1160 away from monitor 1 but 3080 from monitor 0.
    const Case cases[] = {
        {{100, 100, 300, 300}, 0},   {{1800, 100, 2200, 300}, 1},   {{100, 1000, 300, 1300}, 2},
        {{5000, 100, 5100, 200}, 1}, {{-500, -500, -400, -400}, 0}, {{100, 3000, 200, 3100}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pluginhost::x11::chooseMonitor(c.rect, monitors, 3), c.want) << c.rect.left << "," << c.rect.top;
    // A count of 0 must give -1 without reading the array, even though a valid pointer is passed.
    EXPECT_EQ(pluginhost::x11::chooseMonitor(cases[0].rect, monitors, 0), -1);
}

} // namespace

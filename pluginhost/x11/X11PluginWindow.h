// The editor window on X11: a top-level window on the display of the host's
// loop, transient for the user interface's window (parent), or, for a VST 2
// editor of the vendor "Roland", an unowned normal window. Utility type with
// a close box; fixed size hints unless the instance can resize its editor.
//
// A window made with x = 0 is placed at 0.8 / 0.4 of the parent's free space;
// every position the host sets is moved into the work area of its monitor,
// and every move (the user's too) is held to keepRectOnMonitor: a window left
// with fewer than 40 pixels on its monitor is put back.
//
// Events, taken from the loop's display: ConfigureNotify reports moves and,
// when resizable, sizes (checkEditorSizeConstraint applied after the fact),
// WM_DELETE_WINDOW asks the instance to close the editor (the window never
// destroys itself), KeyPress / KeyRelease go to the editor with their
// character, Windows virtual-key code and modifiers. While the instance needs
// editor idle a 16 ms timer calls it. Destroying the window queues one
// PluginWindowClosedNotification on its instance.
//
// Everything on the host's main thread.
#pragma once

#include "pluginhost/core/PluginWindow.h"

#include <cstdint>
#include <memory>

union _XEvent;

namespace pluginhost::x11 {

class X11PluginWindow final : public PluginWindow {
public:
    static constexpr int32_t IDLE_INTERVAL_MILLIS = 16;

    // Registers create as PluginWindow's factory and the XRandR work-area
    // provider (X11WorkArea.h). At program start.
    static void install();
    // A mapped-later window on the loop's display; null when there is no
    // display or the server refuses the window.
    static std::unique_ptr<PluginWindow> create(PluginHost& host, PluginInstance& instance, uint64_t parent, int32_t x,
                                                int32_t y, int32_t width, int32_t height);
    // The Windows virtual-key code of an X keysym (0 for none).
    static int32_t virtualKeyOf(unsigned long keysym) noexcept;

    ~X11PluginWindow() override;

    void show() override;
    void hide() override;
    void activate() override;
    void setTitle(const base::core::String& title) override;
    void setPosition(int32_t x, int32_t y) override;
    void setSize(int32_t width, int32_t height) override;
    // The DPI of the window's screen over 96.
    float getScaleFactor() const override;
    // Once the adapter said so, or the editor's view is a child of the window.
    bool isEditorAttached() const override;
    uint64_t getNativeHandle() const override { return mWindow; }
    uint64_t getParentHandle() const override { return mParent; }

    bool isResizable() const { return mResizable; }
    bool isTopLevel() const { return mTopLevel; }
    // Where the window's top-left corner is on the screen, as last set or seen.
    bool getPosition(int32_t& x, int32_t& y) const override
    {
        x = mX;
        y = mY;
        return true;
    }
    int32_t getX() const { return mX; }
    int32_t getY() const { return mY; }

    // One event of the loop's display meant for this window. The instance
    // may destroy the window inside (closeEditor): nothing of it is used after.
    void handleEvent(const _XEvent& event);

private:
    X11PluginWindow(PluginHost& host, PluginInstance& instance, uint64_t parent, int32_t width, int32_t height);
    bool open(int32_t x, int32_t y);
    void place(int32_t x, int32_t y, int32_t width, int32_t height, bool resize);
    void setFixedSizeHints(int32_t width, int32_t height);
    void onConfigure(int32_t width, int32_t height);
    void onKey(const _XEvent& event, bool down);

    PluginHost& mHost;
    PluginInstance& mInstance;
    uint64_t mParent;
    uint64_t mWindow = 0;
    uint32_t mIdleTimer = 0;
    bool mResizable = false;
    bool mTopLevel = false;
    int32_t mX = 0;
    int32_t mY = 0;
    // The size the server last reported.
    int32_t mSeenWidth = 0;
    int32_t mSeenHeight = 0;
};

} // namespace pluginhost::x11

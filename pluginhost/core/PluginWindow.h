// The top-level window a plug-in editor sits in, as the instance and the
// host's loop use it. The platform's window code derives from it and
// registers its factory (setFactory) before the host's loop runs; the
// instance makes its one window through create and owns it.
//
// The window keeps the size it was made with or last given (storeSize); its
// message handling tells the instance of moves and resizes (onWindowMoved,
// onWindowResized), and its destruction queues a
// PluginWindowClosedNotification. All of it on the host's main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace base::core {
class String;
}

namespace pluginhost {

class PluginHost;
class PluginInstance;

class PluginWindow {
public:
    using Factory =
        std::function<std::unique_ptr<PluginWindow>(PluginHost& host, PluginInstance& instance, uint64_t parent,
                                                    int32_t x, int32_t y, int32_t width, int32_t height)>;

    virtual ~PluginWindow() = default;
    PluginWindow(const PluginWindow&) = delete;
    PluginWindow& operator=(const PluginWindow&) = delete;

    // Registers the platform's window maker (an empty one unregisters). Set
    // before the host's loop runs, or on its main thread.
    static void setFactory(Factory factory);
    // A new window at the position and size inside parent (0 for none); null
    // when no factory is registered or it made none.
    static std::unique_ptr<PluginWindow> create(PluginHost& host, PluginInstance& instance, uint64_t parent, int32_t x,
                                                int32_t y, int32_t width, int32_t height);

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void activate() = 0;
    virtual void setTitle(const base::core::String& title) = 0;
    virtual void setPosition(int32_t x, int32_t y) = 0;
    virtual void setSize(int32_t width, int32_t height) = 0;
    virtual float getScaleFactor() const = 0;
    // After attachEditor: whether the editor is attached to the window.
    virtual bool isEditorAttached() const = 0;
    // 0 while the window does not exist.
    virtual uint64_t getNativeHandle() const = 0;
    virtual uint64_t getParentHandle() const = 0;
    // The window's screen position; false when the window cannot tell.
    virtual bool getPosition(int32_t& /*x*/, int32_t& /*y*/) const { return false; }

    // The adapter's word, from attachEditor, that its editor attached to the
    // window; a window may also see the editor's view itself.
    void setEditorAttached(bool attached) { mEditorAttached = attached; }

    int32_t getWidth() const { return mWidth; }
    int32_t getHeight() const { return mHeight; }
    void storeSize(int32_t width, int32_t height)
    {
        mWidth = width;
        mHeight = height;
    }

protected:
    explicit PluginWindow(int32_t width = 0, int32_t height = 0) : mWidth(width), mHeight(height) {}
    bool isEditorAttachedMarked() const { return mEditorAttached; }

private:
    bool mEditorAttached = false;
    int32_t mWidth;
    int32_t mHeight;
};

} // namespace pluginhost

// What the host's loop needs of a plug-in editor window: its X11 id and the
// id of the window it sits in (the user interface's window from OpenGUI).
#pragma once

#include <cstdint>

namespace pluginhost {

class PluginWindow {
public:
    virtual ~PluginWindow() = default;
    PluginWindow() = default;
    PluginWindow(const PluginWindow&) = delete;
    PluginWindow& operator=(const PluginWindow&) = delete;

    // Main thread. 0 while the window does not exist.
    virtual uint64_t getNativeHandle() const = 0;
    virtual uint64_t getParentHandle() const = 0;
};

} // namespace pluginhost

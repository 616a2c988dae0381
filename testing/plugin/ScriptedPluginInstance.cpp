/*
 * Registers the window factory that makes scripted windows for a test, and duplicates scripted bus
 * lists for the instance's bus queries.
 */
#include "testing/plugin/ScriptedPluginInstance.h"

#include <memory>

namespace standin_plugin {

ScriptedWindowFactory::ScriptedWindowFactory()
{
    // The lambda captures this, so the destructor must unregister it before the object goes away.
    pluginhost::PluginWindow::setFactory([this](pluginhost::PluginHost&, pluginhost::PluginInstance&,
                                                uint64_t parentWindow, int32_t x, int32_t y, int32_t width,
                                                int32_t height) {
        // Counting first makes the window handles start at 1.
        ++made;
        parent = parentWindow;
        auto window =
            std::make_unique<ScriptedPluginWindow>(static_cast<uint64_t>(made), parentWindow, x, y, width, height);
        if (onMade)
            onMade(*window);
        // A plain pointer: ownership goes to the caller, so last is valid only while that window
        // lives.
        last = window.get();
        return std::unique_ptr<pluginhost::PluginWindow>(std::move(window));
    });
}

ScriptedWindowFactory::~ScriptedWindowFactory() { pluginhost::PluginWindow::setFactory({}); }

pluginhost::PluginAudioBuses ScriptedPluginInstance::copy(const pluginhost::PluginAudioBuses& buses)
{
    pluginhost::PluginAudioBuses result;
    for (const auto& bus : buses) {
        auto fresh = base::core::makeRef<pluginhost::PluginAudioBus>(bus->mName, 0, 0);
        fresh->mChannels = bus->mChannels;
        result.push_back(fresh);
    }
    return result;
}

} // namespace standin_plugin

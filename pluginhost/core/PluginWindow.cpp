/*
 * Keeps one process-wide factory, which setFactory replaces and create calls.
 */
#include "pluginhost/core/PluginWindow.h"

#include <utility>

namespace pluginhost {

namespace {

PluginWindow::Factory& factory()
{
    // Constructed on the first call, so registering from another file's static initializer works
    // too; it starts empty, which create answers with null.
    static PluginWindow::Factory registered;
    return registered;
}

} // namespace

void PluginWindow::setFactory(Factory made) { factory() = std::move(made); }

std::unique_ptr<PluginWindow> PluginWindow::create(PluginHost& host, PluginInstance& instance, uint64_t parent,
                                                   int32_t x, int32_t y, int32_t width, int32_t height)
{
    const Factory& make = factory();
    if (!make)
        return {};
    return make(host, instance, parent, x, y, width, height);
}

} // namespace pluginhost

// Work for the plug-in host's main thread. The host's action queue holds one
// reference to each action until it has run.
#pragma once

#include "base/core/object/Object.h"

#include <functional>
#include <utility>

namespace pluginhost {

class PluginHostAction : public base::core::Object {
public:
    // Main thread. May throw: the loop logs the failure and goes on.
    virtual void run() = 0;
};

class LambdaPluginHostAction final : public PluginHostAction {
public:
    explicit LambdaPluginHostAction(std::function<void()> function) : mFunction(std::move(function)) {}
    // An empty function raises std::bad_function_call.
    void run() override { mFunction(); }

private:
    std::function<void()> mFunction;
};

} // namespace pluginhost

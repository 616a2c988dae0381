// The audio context through which an instance is processed, made by the
// proxy handler for each IO state. What the IO state and the instance hold
// of it: the reference, and the adapter's own per-context data (VST 3 only).
#pragma once

#include "base/core/object/Object.h"

namespace pluginhost {

class PluginAudioContext : public base::core::Object {
public:
    // Host main thread. Null until the adapter hangs its data in.
    void* getNativeContext() const { return mNativeContext; }
    void setNativeContext(void* native) { mNativeContext = native; }

private:
    void* mNativeContext = nullptr;
};

} // namespace pluginhost

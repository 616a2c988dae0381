// The audio input buses of a live plug-in instance, as the contents of its
// plug-in device switch them: the plug-in host's proxy serves this for the
// instance it created (its set-audio-input-bus-active-state request, which
// goes only while the instance has that bus); tests stand a recording double
// in. Model thread.
#pragma once

#include <cstdint>

namespace zrv::core {

class PluginInstanceBuses {
public:
    // The side-chain input is the plug-in's audio input bus 1.
    static constexpr int32_t kSidechainInputBus = 1;

    virtual ~PluginInstanceBuses() = default;
    virtual void setAudioInputBusActiveState(int32_t busIndex, bool active) = 0;
};

} // namespace zrv::core

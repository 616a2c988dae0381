// The engine class of device_chain_mixer_module: the mixer of a nested
// chain, whose node is a DeviceChainMixerModuleNode (engine/nodes/devices/).
// When its node is made, a BindToTrackRunnable is queued on the model
// thread: it binds the node to the enclosing track mixer's node when both
// have nodes; the node then follows that track mixer's mute value until the
// value or the track mixer's node goes. Nothing retries a binding that found
// no track mixer node: whoever makes that node later calls bindToTrack.
// Model thread.
#pragma once

#include "zorva_core/DeviceChainMixerModuleBase.h"

#include "ostrel/core/manager/Runnable.h"

#include "base/core/object/Object.h"

namespace zrv::core {

class Track;

class DeviceChainMixerModule : public DeviceChainMixerModuleBase {
public:
    engine::EngineNodePtr createNode() override;

    // The nearest enclosing track, or null.
    Track* findEnclosingTrack() const;
    // Binds the node to the track mixer's node when the track's mixer and
    // this mixer have nodes; answers whether it did.
    bool bindToTrack(Track& track);
    // Its node leaves the track mixer it follows, on the audio thread (sent
    // before the node's disposal, whose destructor runs on the model thread).
    void unbindFromTrack();
};

class BindToTrackRunnable final : public ostrel::core::Runnable {
public:
    BindToTrackRunnable(DeviceChainMixerModule& mixer, Track& track);
    ~BindToTrackRunnable() override;
    void run() override;

private:
    base::core::SmartPtr<DeviceChainMixerModule> mMixer;
    base::core::SmartPtr<Track> mTrack;
};

} // namespace zrv::core

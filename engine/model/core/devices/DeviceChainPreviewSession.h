// The engine class of device_chain_preview_session, the common base of a
// device chain's insert and hot-swap sessions: the candidate device it holds
// hears the attach and detach notifications of its session, as a device in
// a chain does. Setting the candidate makes its node when it has none, so
// that it can join the chain's playback_devices at once. Model thread.
#pragma once

#include "zorva_core/DeviceChainPreviewSessionBase.h"

namespace zrv::core {

class DeviceChainPreviewSession : public DeviceChainPreviewSessionBase {
public:
    bool wantsDescendantNotifications() const override { return true; }
    void setPreviewPlaybackDevice(::zrv::core::Device* target) override;
};

} // namespace zrv::core

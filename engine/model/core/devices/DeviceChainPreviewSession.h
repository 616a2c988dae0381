// The engine class of device_chain_preview_session, the common base of a
// device chain's insert and hot-swap sessions: the candidate device it holds
// hears the attach and detach notifications of its session, as a device in
// a chain does. Model thread.
#pragma once

#include "zorva_core/DeviceChainPreviewSessionBase.h"

namespace zrv::core {

class DeviceChainPreviewSession : public DeviceChainPreviewSessionBase {
public:
    bool wantsDescendantNotifications() const override { return true; }
};

} // namespace zrv::core

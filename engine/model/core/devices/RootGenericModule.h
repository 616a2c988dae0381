// The engine class of root_generic_module: the top module of a graph, which
// lists the components it executes, in order, and holds the settings by
// which the engine puts an idle graph to sleep and schedules it.
//
// A wake-up request that climbed from any module of the graph ends here, in
// the hook that wakes the module's node. Model thread.
#pragma once

#include "zorva_core/RootGenericModuleBase.h"

#include <cstdint>

namespace zrv::core {

class RootGenericModule : public RootGenericModuleBase {
public:
    // Ends the climb of a wake-up request: wakeNode.
    void doWakeUp() override;

    // The number of voices that the module's polyphonic components run: 1.
    virtual int32_t getVoiceCount() const;

protected:
    // Wakes the module's node. Default: nothing (no node to wake).
    virtual void wakeNode();
};

} // namespace zrv::core

// The engine class of send_module: its node is a SendModuleNode
// (engine/nodes/tracks/); the pre-fader choice and the output alignment
// delay (with the store for it) become messages of the send node, posted
// for every applied value; without a node nothing is posted. The send's node joins
// its mixer's node through the mixer (MixerModule). Model thread.
#pragma once

#include "engine/nodes/tracks/SendModuleMessages.h"
#include "zorva_core/SendModuleBase.h"

#include <cstdint>

namespace zrv::core {

class SendModule : public SendModuleBase {
public:
    engine::EngineNodePtr createNode() override;
    void applyPreFaderResult(bool value) override;
    void applyOutputAlignmentCompensationDelay(int32_t value) override;
};

} // namespace zrv::core

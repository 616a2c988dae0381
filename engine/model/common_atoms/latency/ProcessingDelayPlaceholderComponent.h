// The engine class of processing_delay_placeholder_component (and of the
// user-configurable kind, which inherits it): an audio placeholder node;
// the latency the node reports (kind 0) goes to the user interface as
// set_latency_from_engine. Model thread.
#pragma once

#include "engine/model/common_atoms/latency/ProcessingDelayPlaceholderMessages.h"
#include "zorva_common_atoms/ProcessingDelayPlaceholderComponentBase.h"

namespace zrv::common_atoms {

class ProcessingDelayPlaceholderComponent : public ProcessingDelayPlaceholderComponentBase {
public:
    engine::EngineNodePtr createNode() override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;
};

} // namespace zrv::common_atoms

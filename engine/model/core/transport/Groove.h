// The engine class of groove: its node gathers the nodes of its six value
// atoms for the transport (engine/nodes/sequencing/GrooveNode.h). Model
// thread.
#pragma once

#include "zorva_core/GrooveBase.h"

namespace zrv::core {

class Groove : public GrooveBase {
public:
    ~Groove() override;
    // A GrooveNode with empty references; its initialize takes the atoms'
    // nodes.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core

// The engine class of note_sidechain_routing_component: its node offers the selected source's notes, else its own input. Model thread.
#pragma once

#include "zorva_core/NoteSidechainRoutingComponentBase.h"

namespace zrv::core {

class NoteSidechainRoutingComponent : public NoteSidechainRoutingComponentBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core

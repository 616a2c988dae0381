// The engine class of instrument_selector: its node is an
// InstrumentSelectorNode (engine/nodes/devices/ChainSelectorNodes.h). Model
// thread.
#pragma once

#include "zorva_core/InstrumentSelectorBase.h"

namespace zrv::core {

class InstrumentSelector : public InstrumentSelectorBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core

// The engine class of destination_selector: its node holds only the model object. Model thread.
#pragma once

#include "zorva_core/DestinationSelectorBase.h"

namespace zrv::core {

class DestinationSelector : public DestinationSelectorBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core

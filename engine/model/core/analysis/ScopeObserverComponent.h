// The engine class of scope_observer_component: a min/max trace of a mono
// signal in its helper's record. Its node builds the helper's node inside
// itself. Model thread.
#pragma once

#include "zorva_core/ScopeObserverComponentBase.h"

namespace zrv::core {

class ScopeObserverComponent : public ScopeObserverComponentBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core

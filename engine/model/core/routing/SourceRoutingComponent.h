// The engine class of source_routing_component, through which every source
// routing component derives (audio in, audio and note side-chains): whether
// the component has a source reaches its node on every apply, where it keeps
// the enclosing module running; without a node it is only stored. Model
// thread.
#pragma once

#include "engine/nodes/routing/SourceRoutingComponentMessages.h"
#include "zorva_core/SourceRoutingComponentBase.h"

#include <cstdint>

namespace zrv::core {

class SourceRoutingComponent : public SourceRoutingComponentBase {
public:
    void applyHasSource(bool value) override;
};

} // namespace zrv::core

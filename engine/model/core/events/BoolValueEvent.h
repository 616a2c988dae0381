// The engine class of bool_value_event, an automation point of a Boolean
// parameter: its node is a BoolValueEventNode; a change of value posts
// message 4 (bool). Model thread.
#pragma once

#include "zorva_core/BoolValueEventBase.h"

namespace zrv::core {

class BoolValueEvent : public BoolValueEventBase {
public:
    // std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
    // Stores the value when it differs, then posts it.
    void applyValue(bool value) override;
};

} // namespace zrv::core

// The engine class of integer_value_event, an automation point of an
// integer parameter: its node is an IntegerValueEventNode; a change of value
// posts message 4 (int32). Model thread.
#pragma once

#include "zorva_core/IntegerValueEventBase.h"

namespace zrv::core {

class IntegerValueEvent : public IntegerValueEventBase {
public:
    // std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
    // Stores the value when it differs, then posts it.
    void applyValue(int32_t value) override;
};

} // namespace zrv::core

// The engine class of indexed_value_event, an automation point of an indexed
// parameter. Its value is the value id of an item of the parameter's indexed
// value type; its node holds the item's position there instead, resolved
// when the node is made and at every apply of the value (message 4,
// int32), -1 when no item has the id. Model thread.
#pragma once

#include "zorva_core/IndexedValueEventBase.h"

#include <cstdint>

namespace zrv::core {

class IndexedValueEvent : public IndexedValueEventBase {
public:
    // std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
    // Stores the value when it differs, then posts its item position.
    void applyValue(int32_t value) override;

    // The position of the item whose value id is the value, in the indexed
    // value type of the value atom that the nearest automation timeline
    // above the event automates; -1 without such a timeline, atom, type or
    // item.
    int32_t itemPosition() const;
};

} // namespace zrv::core

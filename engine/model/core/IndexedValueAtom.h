// The engine class of indexed_value_atom, whose value is the id of an item
// of its value type's list, and the base of the special indexed value atoms.
// The node works on indices: the atom turns ids into indices on the way in
// (-1 for an id not among the items) and indices into ids on the way back.
// Model thread.
#pragma once

#include "engine/model/core/ValueAtom.h"
#include "engine/nodes/values/IndexedValueAtomMessages.h"

#include "zorva_core/IndexedValueAtomBase.h"

#include <cstdint>
#include <vector>

namespace zrv::core {

class IndexedValueAtom : public IndexedValueAtomBase {
public:
    // Message 2: the index of the item with the id, then the preset flag.
    void applyValue(int32_t value) override;
    // Message 20: the new item table and the index of the held id.
    void invalidateValueType() override;

    // The ids of the value type's items in order (empty without a type).
    std::vector<int32_t> itemIds() const;
    // The index of the first item with the id, else -1.
    int32_t indexOfItemId(int32_t id) const;
    // The id at the index, or false outside the items.
    bool itemIdAt(int32_t index, int32_t& id) const;

    engine::EngineNodePtr createNode() override;
    // ProcessorCreatorSingleton<AbstractIntegerValueAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
    // 0 and 1 carry an index: sent as the item's id (nothing for an index
    // without an item); others as ValueAtom.
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;
};

} // namespace zrv::core

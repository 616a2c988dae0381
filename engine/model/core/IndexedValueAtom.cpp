/*
 * Translates between the item ids the model stores and the list indices the node works on, looking
 * each one up in the atom's current value type. Applied values and item tables go out as messages
 * holding indices, and value reports are turned back into ids before they reach the shared report
 * handling. The atom keeps no table of its own, so a translation reflects the type's list at the
 * moment of the call.
 */
#include "engine/model/core/IndexedValueAtom.h"

#include "engine/model/core/IndexedValueType.h"
#include "engine/nodes/values/IntegerValueAtomNodes.h"
#include "engine/nodes/values/ValueAtomProcessors.h"

#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/IndexedValueItem.h"

#include <memory>
#include <utility>

namespace zrv::core {

namespace {

const IndexedValueType* indexedTypeOf(const IndexedValueAtom& atom)
{
    // Null both without a type and for a type of another class, so callers treat the two alike, as
    // an empty list.
    return dynamic_cast<const IndexedValueType*>(atom.getValueType());
}

} // namespace

std::vector<int32_t> IndexedValueAtom::itemIds() const
{
    std::vector<int32_t> ids;
    if (const IndexedValueType* type = indexedTypeOf(*this)) {
        const uint64_t count = type->getItemCount();
        ids.reserve(count);
        for (uint64_t i = 0; i < count; ++i)
            ids.push_back(type->getItem(i)->getId());
    }
    return ids;
}

int32_t IndexedValueAtom::indexOfItemId(int32_t id) const
{
    const IndexedValueType* type = indexedTypeOf(*this);
    return type != nullptr ? type->indexOfValue(id) : -1;
}

bool IndexedValueAtom::itemIdAt(int32_t index, int32_t& id) const
{
    const IndexedValueType* type = indexedTypeOf(*this);
    // With three items, 0 to 2 pass, while -1 and 3 return false and leave id untouched.
    if (type == nullptr || index < 0 || static_cast<uint64_t>(index) >= type->getItemCount())
        return false;
    id = type->getItem(static_cast<uint64_t>(index))->getId();
    return true;
}

void IndexedValueAtom::applyValue(int32_t value)
{
    IndexedValueAtomBase::applyValue(value);
    // With item ids 10, 20 and 30, the value 20 is posted as 1 and the value 25 as -1.
    engine::ArgumentsPtr arguments = engine::Arguments::makeInt(indexOfItemId(value));
    arguments->addBool(isAssigningPreset());
    sendMessageToNode(value_messages::kValue, std::move(arguments));
}

void IndexedValueAtom::invalidateValueType()
{
    if (getNode() == nullptr)
        return;
    // Table and index travel in one pack, so the index refers to the table beside it.
    engine::ArgumentsPtr arguments(new IndexedValueAtomNode::ItemTableArguments(
        std::make_unique<std::vector<int32_t>>(itemIds()), indexOfItemId(getValue())));
    sendMessageToNode(indexed_value_messages::kItemTableMessage, std::move(arguments));
}

engine::EngineNodePtr IndexedValueAtom::createNode() { return std::make_unique<IndexedValueAtomNode>(*this); }

void IndexedValueAtom::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    if (!isValueReport(kind)) {
        ValueAtom::receiveNodeMessage(kind, arguments);
        return;
    }
    int32_t id = 0;
    // The readability check must come first, since it guards the read of slot 0. An index outside
    // the current list drops the report.
    if (isReadableValueReport(arguments) && itemIdAt(arguments->getInt(0), id))
        applyValueReport(*this, kind, arguments, id);
}

engine::ProcessorCreatorSingletonBase* IndexedValueAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<AbstractIntegerValueAtomProcessor>::instance();
}

} // namespace zrv::core

/*
 * Mirrors each change of the zone list into child container 0 of the multisample's node. Each list
 * method opens a ChildNodeEdit before it touches the list, then pairs one call on that edit with
 * the base class call that changes the list.
 */
#include "engine/model/core/sampling/MultisampleResource.h"

#include "engine/model/core/ChildNodeEdit.h"
#include "engine/model/core/sampling/MultisampleNodes.h"
#include "engine/model/core/sampling/MultisampleZone.h"

namespace zrv::core {

namespace {
constexpr int32_t kZones = static_cast<int32_t>(MultiSampleResourceNode::kZoneContainer);
} // namespace

engine::EngineNodePtr MultisampleResource::createNode() { return std::make_unique<MultiSampleResourceNode>(this); }

void MultisampleResource::insertZone(MultisampleZone* item, uint64_t index)
{
    ChildNodeEdit edit(*this, kZones);
    MultisampleResourceBase::insertZone(item, index);
    edit.added(item, index);
}

void MultisampleResource::removeZone(MultisampleZone* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, kZones);
    // An index at or past the count, such as 3 with three zones, reports no removal but still
    // reaches the base class.
    if (index < getZoneCount())
        edit.removing(getZone(index), index);
    MultisampleResourceBase::removeZone(item, index, deleted);
}

void MultisampleResource::removeAllZones()
{
    ChildNodeEdit edit(*this, kZones);
    edit.clearing();
    MultisampleResourceBase::removeAllZones();
}

} // namespace zrv::core

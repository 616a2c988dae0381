/*
 * Passes true mono and the voice count on to the contents' node and has the component graph follow
 * a new voice count. The count goes out at once, while the walk over the components is queued as a
 * task on the object manager. That walk and the rewire after it share one transaction when a node
 * manager exists.
 */
#include "engine/model/core/devices/DeviceContents.h"

#include "engine/model/core/devices/GenericModule.h"

#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeManager.h"

#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/manager/Runnable.h"

#include "base/core/object/Object.h"

#include <memory>

namespace zrv::core {

namespace {

// Walks depth first: a nested module is told of the change before its own children are. Null
// entries in the child list are skipped. For a module holding atom A and a nested module N with
// atom B, the calls go to A, N and B.
void updatePolyphonyBelow(GenericModule& module)
{
    for (uint64_t i = 0; i < module.getChildComponentCount(); ++i) {
        Component* child = module.getChildComponent(i);
        if (child == nullptr)
            continue;
        child->polyphonyChanged();
        if (auto* nested = dynamic_cast<GenericModule*>(child))
            updatePolyphonyBelow(*nested);
    }
}

} // namespace

int32_t DeviceContents::getVoiceCount() const { return getAllocatedVoices(); }

engine::EngineNodePtr DeviceContents::createNode() { return std::make_unique<DeviceContentsNode>(this); }

void DeviceContents::applyTrueMono(bool value)
{
    DeviceContentsBase::applyTrueMono(value);
    sendMessageToNode(RootGenericModuleNode::kTrueMonoMessage, engine::Arguments::makeBool(value));
}

void DeviceContents::applyAllocatedVoices(int32_t value)
{
    DeviceContentsBase::applyAllocatedVoices(value);
    // Without a node the new count is only stored: no message goes out and no walk over the
    // components is queued.
    if (getNode() == nullptr)
        return;
    sendMessageToNode(RootGenericModuleNode::kAllocatedVoicesMessage, engine::Arguments::makeInt(value));
    ostrel::core::ObjectManager* objects = ostrel::core::ObjectManager::forObject(this);
    if (objects == nullptr) {
        updateComponentPolyphony(); // a model of its own (tests): nothing to wait for
        return;
    }
    // The task holds the contents until it has run.
    base::core::SmartPtr<DeviceContents> self(this);
    // The task captures the contents but no voice count. Two changes before it runs therefore
    // queue two walks, not one.
    objects->addPendingRunnable(
        std::make_unique<ostrel::core::FunctionRunnable>([self]() { self->updateComponentPolyphony(); }));
}

void DeviceContents::updateComponentPolyphony()
{
    engine::NodeManager* manager = engine::NodeManager::forModelThread();
    if (manager == nullptr) {
        updatePolyphonyBelow(*this);
        requestRewire();
        return;
    }
    // Must be opened before the walk and lives to the end of the method, so the polyphony changes
    // and the rewire belong to the same transaction.
    const engine::NodeManager::Transaction transaction(*manager);
    updatePolyphonyBelow(*this);
    requestRewire();
}

} // namespace zrv::core

#include "engine/model/core/Component.h"

#include "engine/graph/ComponentNode.h"
#include "engine/graph/NodeManager.h"

#include "zorva_core/ComponentSettings.h"

#include <utility>

namespace zrv::core {

PolyphonicModule::~PolyphonicModule() = default;

int32_t Component::getPolyphony() const
{
    for (const ostrel::core::ModelObject* ancestor = getParent(); ancestor; ancestor = ancestor->getParent()) {
        if (const auto* module = dynamic_cast<const PolyphonicModule*>(ancestor))
            return isEffectivelyPolyphonic() ? module->getModuleVoiceCount() : 1;
    }
    return 1;
}

void Component::polyphonyChanged()
{
    sendMessageToNode(ComponentNode::kVoiceCountMessage, engine::Arguments::makeInt(getPolyphony()));
}

engine::NodeOwner* Component::getSettingsOwner() const { return getSettings(); }

void Component::sendMessageToNode(int32_t messageId, engine::ArgumentsPtr arguments)
{
    engine::EngineNode* node = getNode();
    engine::NodeManager* manager = node ? engine::NodeManager::forModelThread() : nullptr;
    if (!manager)
        return;
    const engine::NodeManager::Transaction transaction(*manager);
    manager->sendMessage(node, messageId, std::move(arguments));
}

bool Component::isEffectivelyPolyphonic() const { return false; }

} // namespace zrv::core

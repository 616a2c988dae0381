#include "engine/model/core/Component.h"

#include "engine/graph/ComponentNode.h"

#include "engine/model/core/devices/ComponentSettings.h"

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

bool Component::isEffectivelyPolyphonic() const
{
    const ComponentSettings* settings = getSettings();
    return settings != nullptr && settings->getIsEffectivelyPolyphonic();
}

} // namespace zrv::core

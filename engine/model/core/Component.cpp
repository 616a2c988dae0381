/*
 * Works out how many voices a component runs and which port types its node is described with. The
 * voice count comes from the ancestors and the settings, and polyphonyChanged sends it on to the
 * node.
 */
#include "engine/model/core/Component.h"

#include "engine/graph/ComponentNode.h"
#include "engine/graph/ProcessorDescription.h"

#include "engine/model/core/devices/ComponentSettings.h"
#include "engine/model/core/ports/Port.h"

namespace zrv::core {

PolyphonicModule::~PolyphonicModule() = default;

int32_t Component::getPolyphony() const
{
    // The walk starts at the parent, so a component that is itself a module takes its count from
    // outside.
    for (const ostrel::core::ModelObject* ancestor = getParent(); ancestor; ancestor = ancestor->getParent()) {
        // The nearest module decides and the walk ends there: under one with 8 voices a polyphonic
        // component gets 8 and any other gets 1, whatever modules lie further out.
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

std::unique_ptr<engine::ProcessorDescription> Component::describeProcessor()
{
    auto description = std::make_unique<engine::ProcessorDescription>();
    const auto typesOf = [](uint64_t count, auto port) {
        engine::PortTypeList types(count);
        for (uint64_t i = 0; i < count; ++i) {
            // A null port keeps its slot as kNoPortType, so that index i in the list stays port i.
            const Port* p = port(i);
            types[i] = p != nullptr ? p->getEnginePortType() : engine::kNoPortType;
        }
        return types;
    };
    description->inportTypes = typesOf(getInPortCount(), [this](uint64_t i) { return getInPort(i); });
    description->outportTypes = typesOf(getOutPortCount(), [this](uint64_t i) { return getOutPort(i); });
    return description;
}

bool Component::isEffectivelyPolyphonic() const
{
    const ComponentSettings* settings = getSettings();
    return settings != nullptr && settings->getIsEffectivelyPolyphonic();
}

} // namespace zrv::core

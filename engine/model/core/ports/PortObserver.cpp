/*
 * Chooses the observer node by matching the object's class definition against the module's three
 * observer classes.
 */
#include "engine/model/core/ports/PortObserver.h"

#include "engine/nodes/analysis/PortObserverNodes.h"

#include "zorva_core/AudioPortObserverClass.h"
#include "zorva_core/DiscreteParameterPortObserverClass.h"
#include "zorva_core/EventPortObserverClass.h"
#include "zorva_core/ZorvaCoreModule.h"

namespace zrv::core {

engine::EngineNodePtr PortObserver::createNode()
{
    auto* core = ZorvaCoreModule::instance();
    const ostrel::core::ClassDefinition* cls = getClassDefinition();
    // Definitions are compared by pointer, so an object whose definition merely derives from one
    // of these matches no branch and gets null.
    if (cls == core->getAudioPortObserverClass())
        return std::make_unique<AudioPortObserverNode>(*this);
    if (cls == core->getDiscreteParameterPortObserverClass())
        return std::make_unique<DiscreteParameterPortObserverNode>(*this);
    if (cls == core->getEventPortObserverClass())
        return std::make_unique<EventPortObserverNode>(*this);
    return nullptr;
}

} // namespace zrv::core

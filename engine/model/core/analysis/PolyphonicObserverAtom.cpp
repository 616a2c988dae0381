/*
 * Gives the polyphonic observer a node built directly from the atom, and returns null as its
 * processor creator.
 */
#include "engine/model/core/analysis/PolyphonicObserverAtom.h"

#include "engine/nodes/analysis/ObserverNodes.h"

namespace zrv::core {

engine::ProcessorCreatorSingletonBase* PolyphonicObserverAtom::getProcessorCreator() const { return nullptr; }

engine::EngineNodePtr PolyphonicObserverAtom::createNode()
{
    return std::make_unique<PolyphonicObserverAtomNode>(*this);
}

} // namespace zrv::core

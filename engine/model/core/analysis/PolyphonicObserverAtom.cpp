#include "engine/model/core/analysis/PolyphonicObserverAtom.h"

#include "engine/nodes/analysis/ObserverNodes.h"

namespace zrv::core {

engine::ProcessorCreatorSingletonBase* PolyphonicObserverAtom::getProcessorCreator() const { return nullptr; }

engine::EngineNode* PolyphonicObserverAtom::createNode() { return new PolyphonicObserverAtomNode(*this); }

} // namespace zrv::core

#include "engine/model/core/analysis/PolyphonicObserverAtom.h"

namespace zrv::core {

engine::ProcessorCreatorSingletonBase* PolyphonicObserverAtom::getProcessorCreator() const { return nullptr; }

} // namespace zrv::core

#include "engine/model/core/analysis/VuMeterAtom.h"

#include "engine/graph/Arguments.h"

#include <memory>

namespace zrv::core {

void VuMeterAtom::tellEngineToResetPeakHoldValue()
{
    sendMessageToNode(kResetPeakHoldMessage, std::make_unique<engine::Arguments>());
}

} // namespace zrv::core

#include "engine/model/core/analysis/VuMeterAtom.h"

#include "engine/graph/Arguments.h"

#include <memory>

namespace zrv::core {

void VuMeterAtom::tellEngineToResetPeakHoldValue()
{
    sendMessageToNode(kResetPeakHoldMessage, std::make_unique<engine::Arguments>());
}

void VuMeterAtom::applyChannelCount(ChannelCount* value)
{
    VuMeterAtomBase::applyChannelCount(value);
    sendMessageToNode(kChannelCountMessage, engine::Arguments::makeInt(getChannelCountOfSetting()));
}

} // namespace zrv::core

/*
 * Forwards meter settings to the node: the peak-hold reset travels as a message with empty
 * arguments, the channel count as an integer read back after the base class has stored the
 * setting.
 */
#include "engine/model/core/analysis/VuMeterAtom.h"

#include "engine/graph/Arguments.h"

#include <memory>

namespace zrv::core {

void VuMeterAtom::tellEngineToResetPeakHoldValue()
{
    sendMessageToNode(vu_meter_messages::kResetPeakHoldMessage, std::make_unique<engine::Arguments>());
}

void VuMeterAtom::applyChannelCount(ChannelCount* value)
{
    VuMeterAtomBase::applyChannelCount(value);
    sendMessageToNode(vu_meter_messages::kChannelCountMessage, engine::Arguments::makeInt(getChannelCountOfSetting()));
}

} // namespace zrv::core

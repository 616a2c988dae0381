#include "engine/model/core/midi/MidiTimecodeComponent.h"

#include "engine/graph/Arguments.h"

#include "zorva_core/MidiTimecodeRate.h"

#include <utility>

namespace zrv::core {

MidiTimecodeComponent::FrameRate MidiTimecodeComponent::frameRateOf(int32_t valueId)
{
    switch (valueId) {
    case 1: return {25.0, 25};
    case 2: return {29.97, 29};
    case 3: return {30.0, 30};
    default: return {24.0, 24};
    }
}

void MidiTimecodeComponent::applyMidiTimecodeRate(::zrv::core::MidiTimecodeRate* value)
{
    MidiTimecodeComponentBase::applyMidiTimecodeRate(value);
    const int32_t id = value ? value->getValueId() : 0;
    const FrameRate rate = frameRateOf(id);
    engine::ArgumentsPtr arguments = engine::Arguments::makeDouble(rate.framesPerSecond);
    arguments->addInt(rate.wholeFramesPerSecond);
    arguments->addInt(id);
    sendMessageToNode(kRateMessage, std::move(arguments));
}

} // namespace zrv::core

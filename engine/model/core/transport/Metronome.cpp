/*
 * Carries four metronome settings to the engine. Each applier lets the base class apply the value
 * first, then sends that same value to the node under a message kind of its own, packed as the
 * setting's type.
 */
#include "engine/model/core/transport/Metronome.h"

#include "engine/nodes/sequencing/MetronomeNode.h"

#include "engine/graph/Arguments.h"

namespace zrv::core {

engine::EngineNodePtr Metronome::createNode() { return std::make_unique<MetronomeNode>(*this); }

void Metronome::applyMetronomeEnabled(bool value)
{
    MetronomeBase::applyMetronomeEnabled(value);
    // Sent on every call, since nothing here compares the value with the previous one.
    sendMessageToNode(kEnabledMessage, engine::Arguments::makeBool(value));
}

void Metronome::applyLevel(double value)
{
    MetronomeBase::applyLevel(value);
    sendMessageToNode(kLevelMessage, engine::Arguments::makeDouble(value));
}

void Metronome::applyPlayTicks(bool value)
{
    MetronomeBase::applyPlayTicks(value);
    sendMessageToNode(kPlayTicksMessage, engine::Arguments::makeBool(value));
}

void Metronome::applyTimeAlignmentDelay(int32_t value)
{
    MetronomeBase::applyTimeAlignmentDelay(value);
    sendMessageToNode(kTimeAlignmentDelayMessage, engine::Arguments::makeInt(value));
}

} // namespace zrv::core

/*
 * Hands the selected source, the offset and the smoothness to the node, as messages while it
 * exists and as constructor arguments when it is made. The source travels as a bare node pointer,
 * so a null one must follow as soon as the source goes.
 */
#include "engine/model/core/midi/MidiClockSlaveComponent.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/io/audio/Engine.h"
#include "engine/nodes/sequencing/MidiSyncNodes.h"

#include "engine/model/core/routing/DirectMidiNoteSource.h"

namespace zrv::core {

void MidiClockSlaveComponent::setSelectedEngineSource(::zrv::core::DirectMidiNoteSource* target)
{
    if (target != getSelectedEngineSource())
        MidiClockSlaveComponentBase::setSelectedEngineSource(target);
    // Tested before the argument is built, since provideNode would make a source node that nothing
    // here needs yet.
    if (!getNode())
        return;
    sendMessageToNode(kSourceMessage, engine::Arguments::makePointer(target ? target->provideNode() : nullptr));
}

void MidiClockSlaveComponent::onWeakTargetForgotten(ostrel::core::Relationship* relationship,
                                                    ostrel::core::ModelObject* target, int64_t index)
{
    MidiClockSlaveComponentBase::onWeakTargetForgotten(relationship, target, index);
    // The hook is told which relationship lost its target; only the selected source concerns the
    // node.
    if (relationship != &mSelectedEngineSource || !getNode())
        return;
    sendMessageToNode(kSourceMessage, engine::Arguments::makePointer(nullptr));
}

void MidiClockSlaveComponent::applyOffsetInMilliseconds(double value)
{
    MidiClockSlaveComponentBase::applyOffsetInMilliseconds(value);
    sendMessageToNode(kOffsetMessage, engine::Arguments::makeDouble(value));
}

void MidiClockSlaveComponent::applySmoothness(double value)
{
    MidiClockSlaveComponentBase::applySmoothness(value);
    sendMessageToNode(kSmoothnessMessage, engine::Arguments::makeDouble(value));
}

engine::EngineNodePtr MidiClockSlaveComponent::createNode()
{
    DirectMidiNoteSource* source = getSelectedEngineSource();
    double rate = engine::currentEngineSampleRate();
    // Written as a negation so that a NaN rate also falls back to the running engine. Without one
    // the rate is 0.0.
    if (!(rate >= 1.0)) {
        const engine::Engine* running = engine::Engine::current();
        rate = running != nullptr ? running->getSampleRate() : 0.0;
    }
    return std::make_unique<MidiClockSlaveComponentNode>(
        this, MidiClockSlaveSettings{getOffsetInMilliseconds(), getSmoothness()},
        source ? source->provideNode() : nullptr, rate);
}

} // namespace zrv::core

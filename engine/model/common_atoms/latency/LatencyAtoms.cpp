// The engine classes of the delay-compensation atoms and the fixed delay:
// each names its processor; the compensators post their delay with a store
// for every processor of the node, made here on the model thread.
#include "engine/model/common_atoms/latency/BoolDelayCompensationAtom.h"
#include "engine/model/common_atoms/latency/DelayCompensationAtom.h"
#include "engine/model/common_atoms/latency/FixedDelayAtom.h"
#include "engine/model/common_atoms/latency/IntDelayCompensationAtom.h"
#include "engine/model/common_atoms/latency/NoteDelayCompensationAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/latency/LatencyAtomProcessors.h"

#include "engine/graph/ProcessorDescription.h"

#include <algorithm>

namespace zrv::common_atoms {

namespace {

// The processors the atom's node runs: one per voice, or one.
int32_t processorCount(const zrv::core::Atom& atom)
{
    // A monophonic atom counts as 1 whatever its polyphony value. Too low a count would leave the
    // last processors without a pack of their own, since each takes one from the message.
    return atom.isPolyphonic() ? std::max(atom.getPolyphony(), 1) : 1;
}

template <typename T>
void postEventDelay(zrv::core::Atom& atom, int32_t delay)
{
    // Without a node there is nothing to post to; processors built later read the delay from the
    // atom in their constructor.
    if (atom.getNode() != nullptr)
        atom.sendMessageToNode(0, makeEventDelayMessage<T>(delay, processorCount(atom)));
}

} // namespace

engine::ProcessorCreatorSingletonBase* DelayCompensationAtom::getProcessorCreator() const
{
    return creatorOf<DelayCompensationProcessor>();
}

void DelayCompensationAtom::applyCompensationDelay(int32_t value)
{
    // The base call comes before the node check, so it runs even when nothing can be posted.
    DelayCompensationAtomBase::applyCompensationDelay(value);
    if (getNode() == nullptr)
        return;
    // Audio stores need a channel count, so the description is filled afresh for each apply and
    // outport 0 read from it. The raw value may be passed on, as makeAudioDelayMessage clamps it.
    engine::ProcessorDescription description;
    describeProcessor(description);
    sendMessageToNode(0, makeAudioDelayMessage(value, engine::outportChannels(description, 0), processorCount(*this)));
}

engine::ProcessorCreatorSingletonBase* NoteDelayCompensationAtom::getProcessorCreator() const
{
    return creatorOf<NoteDelayCompensationAtomProcessor>();
}

void NoteDelayCompensationAtom::applyCompensationDelay(int32_t value)
{
    NoteDelayCompensationAtomBase::applyCompensationDelay(value);
    // The event type has to be the one the processor from getProcessorCreator is built on, because
    // the queue in each pack is made for that type.
    postEventDelay<engine::NoteEvent>(*this, value);
}

engine::ProcessorCreatorSingletonBase* BoolDelayCompensationAtom::getProcessorCreator() const
{
    return creatorOf<BoolDelayCompensationAtomProcessor>();
}

void BoolDelayCompensationAtom::applyCompensationDelay(int32_t value)
{
    BoolDelayCompensationAtomBase::applyCompensationDelay(value);
    postEventDelay<engine::BoolEvent>(*this, value);
}

engine::ProcessorCreatorSingletonBase* IntDelayCompensationAtom::getProcessorCreator() const
{
    return creatorOf<IntDelayCompensationAtomProcessor>();
}

void IntDelayCompensationAtom::applyCompensationDelay(int32_t value)
{
    IntDelayCompensationAtomBase::applyCompensationDelay(value);
    postEventDelay<engine::IntEvent>(*this, value);
}

engine::ProcessorCreatorSingletonBase* FixedDelayAtom::getProcessorCreator() const
{
    // No apply is overridden for this atom: its length is read when a processor is built, and
    // FixedDelayAtomProcessor ignores messages.
    return creatorOf<FixedDelayAtomProcessor>();
}

} // namespace zrv::common_atoms

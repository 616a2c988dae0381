// The engine classes of the step sequencer and the LFO atoms: each names
// its processor's function-static creator; the step sequencer and the LFO
// post their settings.
#include "engine/model/common_atoms/sequencing/LfoAtom.h"
#include "engine/model/common_atoms/sequencing/MultiphaseLfoAtom.h"
#include "engine/model/common_atoms/sequencing/StepSequencerAtom.h"
#include "engine/model/common_atoms/sequencing/TriangleLfoAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/sequencing/LfoAtomProcessors.h"
#include "engine/model/common_atoms/sequencing/StepSequencerAtomProcessor.h"

#include "engine/graph/Arguments.h"

namespace zrv::common_atoms {

// The base call comes first so that the atom already holds the new delay when the message goes
// out. A processor built later reads it from the atom in its constructor, so a message dropped for
// want of a node loses nothing.
void StepSequencerAtom::applyTransportTimeAlignmentDelay(int32_t value)
{
    StepSequencerAtomBase::applyTransportTimeAlignmentDelay(value);
    // Posted as given: the processor clamps the value when it takes the message.
    sendMessageToNode(step_sequencer_messages::kAlignmentDelayMessage, engine::Arguments::makeInt(value));
}

engine::ProcessorCreatorSingletonBase* StepSequencerAtom::getProcessorCreator() const
{
    return creatorOf<StepSequencerAtomProcessor>();
}

void LfoAtom::applyBipolar(bool value)
{
    LfoAtomBase::applyBipolar(value);
    sendMessageToNode(lfo_messages::kBipolarMessage, engine::Arguments::makeBool(value));
}

// The id must come from lfo_messages. The LFO's processor takes 0 as bipolar and 1 as the delay,
// while the step sequencer's takes 0 as the delay.
void LfoAtom::applyTransportTimeAlignmentDelay(int32_t value)
{
    LfoAtomBase::applyTransportTimeAlignmentDelay(value);
    sendMessageToNode(lfo_messages::kAlignmentDelayMessage, engine::Arguments::makeInt(value));
}

engine::ProcessorCreatorSingletonBase* LfoAtom::getProcessorCreator() const { return creatorOf<LfoAtomProcessor>(); }

// Nothing is posted for this atom; the template argument alone ties it to its processor.
engine::ProcessorCreatorSingletonBase* MultiphaseLfoAtom::getProcessorCreator() const
{
    return creatorOf<MultiphaseLfoAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* TriangleLfoAtom::getProcessorCreator() const
{
    return creatorOf<TriangleLfoProcessor>();
}

} // namespace zrv::common_atoms

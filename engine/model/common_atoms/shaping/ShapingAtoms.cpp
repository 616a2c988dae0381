// The engine classes of the signal-shaping atoms: each names its
// processor's function-static creator; the mix atom posts its mode.
#include "engine/model/common_atoms/shaping/AudioDelayAtom.h"
#include "engine/model/common_atoms/shaping/BendCurveAtom.h"
#include "engine/model/common_atoms/shaping/EnvelopeFollowerAtom.h"
#include "engine/model/common_atoms/shaping/MixAtom.h"
#include "engine/model/common_atoms/shaping/PanAtom.h"
#include "engine/model/common_atoms/shaping/SlewRateAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/shaping/ShapingAtomProcessors.h"

#include "engine/graph/Arguments.h"

#include "zorva_common_atoms/MixMode.h"

namespace zrv::common_atoms {

// The template argument is the only tie between an atom class and the processor type built for it,
// here and in the getters below.
engine::ProcessorCreatorSingletonBase* AudioDelayAtom::getProcessorCreator() const
{
    return creatorOf<AudioDelayProcessor>();
}

engine::ProcessorCreatorSingletonBase* BendCurveAtom::getProcessorCreator() const
{
    return creatorOf<BendCurveAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* EnvelopeFollowerAtom::getProcessorCreator() const
{
    return creatorOf<EnvelopeFollowerProcessor>();
}

engine::ProcessorCreatorSingletonBase* MixAtom::getProcessorCreator() const { return creatorOf<MixAtomProcessor>(); }

engine::ProcessorCreatorSingletonBase* PanAtom::getProcessorCreator() const { return creatorOf<PanAtomProcessor>(); }

engine::ProcessorCreatorSingletonBase* SlewRateAtom::getProcessorCreator() const
{
    return creatorOf<SlewRateProcessor>();
}

// Posts the mode the atom holds after the base call, not the argument: mixModeValue() reads
// getMixMode() again, which also turns a null mode into a valid id. The base call therefore has to
// stay ahead of the message.
void MixAtom::applyMixMode(MixMode* value)
{
    MixAtomBase::applyMixMode(value);
    sendMessageToNode(mix_messages::kMixModeMessage, engine::Arguments::makeInt(mixModeValue()));
}

// The int32 form of the mode that travels in messages, since the processor gets a value id and no
// model object.
int32_t MixAtom::mixModeValue() const noexcept
{
    const MixMode* value = getMixMode();
    // With no mode set this answers the id of equal_gain, so the message carries a real mode in
    // either case.
    return value != nullptr ? value->getValueId() : MixMode::equal_gain()->getValueId();
}

} // namespace zrv::common_atoms

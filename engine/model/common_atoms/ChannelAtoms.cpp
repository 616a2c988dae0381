// The engine classes of the channel and utility audio atoms: each names its
// processor's function-static creator; the mute atom posts invert.
#include "engine/model/common_atoms/channel/AmpAndPanAtom.h"
#include "engine/model/common_atoms/channel/AudioSwitcherAtom.h"
#include "engine/model/common_atoms/channel/BoolAndAtom.h"
#include "engine/model/common_atoms/channel/BoolOrAtom.h"
#include "engine/model/common_atoms/channel/DeinterleaveAtom.h"
#include "engine/model/common_atoms/channel/InterleaveAtom.h"
#include "engine/model/common_atoms/channel/MultiplexerAtom.h"
#include "engine/model/common_atoms/channel/MuteAtom.h"
#include "engine/model/common_atoms/channel/StereoWidthAtom.h"
#include "engine/model/common_atoms/channel/VelocityAmpMultiplierAtom.h"

#include "engine/model/common_atoms/ChannelAtomProcessors.h"
#include "engine/model/common_atoms/ProcessorCreators.h"

#include "engine/graph/Arguments.h"
#include "engine/processors/AudioSwitcherProcessor.h"
#include "engine/processors/BoolExpressionProcessor.h"
#include "engine/processors/MixerModuleProcessor.h"

namespace zrv::common_atoms {

// The creator is a function static, so callers get a shared pointer they must not delete; the same
// goes for the other creators below.
engine::ProcessorCreatorSingletonBase* AmpAndPanAtom::getProcessorCreator() const
{
    return creatorOf<engine::MixerModuleProcessor>();
}

engine::ProcessorCreatorSingletonBase* AudioSwitcherAtom::getProcessorCreator() const
{
    return creatorOf<engine::FadingAudioSwitcherProcessor>();
}

// The value travels two ways: this message reaches a processor that already exists, while one
// built later reads getInvert in its constructor. Both are needed for the processor to agree with
// the atom.
void MuteAtom::applyInvert(bool value)
{
    MuteAtomBase::applyInvert(value);
    // The base class takes the new value first, so the atom is up to date by the time the message
    // is sent.
    sendMessageToNode(kInvertMessage, engine::Arguments::makeBool(value));
}

// Names the processor of this module, not the library's mute, because its constructor looks for a
// MuteAtom to read the initial invert from.
engine::ProcessorCreatorSingletonBase* MuteAtom::getProcessorCreator() const { return creatorOf<MuteAtomProcessor>(); }

engine::ProcessorCreatorSingletonBase* BoolAndAtom::getProcessorCreator() const
{
    return creatorOf<engine::BoolAndProcessor>();
}

engine::ProcessorCreatorSingletonBase* BoolOrAtom::getProcessorCreator() const
{
    return creatorOf<engine::BoolOrProcessor>();
}

engine::ProcessorCreatorSingletonBase* InterleaveAtom::getProcessorCreator() const
{
    return creatorOf<InterleaveProcessor>();
}

engine::ProcessorCreatorSingletonBase* DeinterleaveAtom::getProcessorCreator() const
{
    return creatorOf<DeinterleaveProcessor>();
}

// The processor made here treats inport 0 as the selector, so the atom's audio inputs must start
// at inport 1.
engine::ProcessorCreatorSingletonBase* MultiplexerAtom::getProcessorCreator() const
{
    return creatorOf<MultiplexerAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* StereoWidthAtom::getProcessorCreator() const
{
    return creatorOf<StereoWidthAtomProcessor>();
}

// The processor expects signal, velocity and range in that port order; all three are audio ports,
// so a swap would not show in their types.
engine::ProcessorCreatorSingletonBase* VelocityAmpMultiplierAtom::getProcessorCreator() const
{
    return creatorOf<VelocityAmpMultiplierAtomProcessor>();
}

} // namespace zrv::common_atoms

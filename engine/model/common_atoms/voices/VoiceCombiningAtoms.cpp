/*
 * Ties the voice sum and voice combiner atoms to the node and the processor creator that do their
 * work, and passes fade-out changes on to the running node.
 */
#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/voices/AudioVoiceCombinerAtom.h"
#include "engine/model/common_atoms/voices/AudioVoiceSumAtom.h"
#include "engine/model/common_atoms/voices/VoiceCombiningNodes.h"
#include "engine/model/common_atoms/voices/VoiceCombiningProcessors.h"

#include "engine/graph/Arguments.h"

namespace zrv::common_atoms {

engine::EngineNodePtr AudioVoiceSumAtom::createNode() { return std::make_unique<AudioVoiceSumAtomNode>(*this); }

engine::ProcessorCreatorSingletonBase* AudioVoiceSumAtom::getProcessorCreator() const
{
    return creatorOf<AudioVoiceSumProcessor>();
}

engine::EngineNodePtr AudioVoiceCombinerAtom::createNode()
{
    return std::make_unique<AudioVoiceCombinerAtomNode>(*this);
}

engine::ProcessorCreatorSingletonBase* AudioVoiceCombinerAtom::getProcessorCreator() const
{
    return creatorOf<AudioVoiceCombinerProcessor>();
}

// The base stores the value first and the message carries what getFadeOutTime() then returns, so
// node and atom agree. A processor built later reads the time from the atom in its constructor
// instead.
void AudioVoiceCombinerAtom::applyFadeOutTime(int32_t value)
{
    AudioVoiceCombinerAtomBase::applyFadeOutTime(value);
    sendMessageToNode(audio_voice_combiner_messages::kFadeOutTimeMessage, engine::Arguments::makeInt(getFadeOutTime()));
}

} // namespace zrv::common_atoms

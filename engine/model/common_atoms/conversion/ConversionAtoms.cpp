// The engine classes of the conversion atoms: each names its processor's
// function-static creator; integer to audio posts its settings.
#include "engine/model/common_atoms/conversion/BeattimeToTimeAtom.h"
#include "engine/model/common_atoms/conversion/IntToAudioAtom.h"
#include "engine/model/common_atoms/conversion/IntToBoolAtom.h"
#include "engine/model/common_atoms/conversion/KeyToFrequencyAtom.h"
#include "engine/model/common_atoms/conversion/LinearToRangedLogAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/conversion/ConversionAtomProcessors.h"

#include "engine/graph/Arguments.h"

namespace zrv::common_atoms {

engine::ProcessorCreatorSingletonBase* BeattimeToTimeAtom::getProcessorCreator() const
{
    // The template argument is what ties the atom to its processor class. The creator is a
    // function-static, so the caller borrows the pointer and must not delete it.
    return creatorOf<BeattimeToTimeAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* IntToAudioAtom::getProcessorCreator() const
{
    return creatorOf<IntToAudioAtomProcessor>();
}

void IntToAudioAtom::applyMultiplier(double value)
{
    IntToAudioAtomBase::applyMultiplier(value);
    // Multiplier and offset both travel as one Double, so only the id tells them apart: 1 here, 0
    // for the offset. A mixed-up id would still carry an argument of the right type.
    sendMessageToNode(int_to_audio_messages::kMultiplierMessage, engine::Arguments::makeDouble(value));
}

void IntToAudioAtom::applyOffset(double value)
{
    IntToAudioAtomBase::applyOffset(value);
    sendMessageToNode(int_to_audio_messages::kOffsetMessage, engine::Arguments::makeDouble(value));
}

void IntToAudioAtom::applySmoothing(bool value)
{
    IntToAudioAtomBase::applySmoothing(value);
    // Packed as a Bool, unlike the two Doubles above, to match what kSmoothingMessage (id 2) is
    // declared to carry.
    sendMessageToNode(int_to_audio_messages::kSmoothingMessage, engine::Arguments::makeBool(value));
}

engine::ProcessorCreatorSingletonBase* IntToBoolAtom::getProcessorCreator() const
{
    return creatorOf<IntToBoolAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* KeyToFrequencyAtom::getProcessorCreator() const
{
    return creatorOf<KeyToFrequencyProcessor>();
}

engine::ProcessorCreatorSingletonBase* LinearToRangedLogAtom::getProcessorCreator() const
{
    // The range is not passed here: the creator is chosen by type alone, so it is the same for
    // every range.
    return creatorOf<LinearToRangedLogAtomProcessor>();
}

} // namespace zrv::common_atoms

/*
 * Carries the settings of the polyphonic note voice from the atom to its running processor. Each
 * apply method lets the base class store the value, then posts a node message built from what the
 * getter now returns, so the processor follows the stored state and not the argument. The mono
 * mode and the two enumerations are first reduced to a plain Bool or Int32 by small helpers, which
 * also settle what a missing value means. The remaining code names the node and processor types
 * and passes voice count changes on to the spread atom.
 */
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceNode.h"
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceProcessor.h"

#include "engine/graph/Arguments.h"

#include "engine/model/core/devices/ModulationSourceAtom.h"
#include "zorva_common_atoms/MonoMode.h"
#include "zorva_core/VoicePriority.h"
#include "zorva_core/VoiceRetriggerMode.h"

namespace zrv::common_atoms {

using engine::Arguments;

engine::EngineNodePtr PolyphonicNoteVoiceAtom::createNode() { return std::make_unique<PolyphonicNoteVoiceNode>(*this); }

engine::ProcessorCreatorSingletonBase* PolyphonicNoteVoiceAtom::getProcessorCreator() const
{
    return creatorOf<PolyphonicNoteVoiceProcessor>();
}

void PolyphonicNoteVoiceAtom::polyphonyChanged()
{
    // Without a spread atom this is the whole job. With one,
    // PolyphonicNoteVoiceNode::atomProcessorsInstalled wires the spread's voices again once its
    // new processors are in.
    PolyphonicNoteVoiceAtomBase::polyphonyChanged();
    if (zrv::core::ModulationSourceAtom* spread = getVoiceStackSpread())
        spread->polyphonyChanged();
}

// Compares pointers, so it relies on alternating_voices() returning the same object that the atom
// stores; a different mode answers false.
bool PolyphonicNoteVoiceAtom::isAlternating() const { return getMonoMode() == MonoMode::alternating_voices(); }

int32_t PolyphonicNoteVoiceAtom::retriggerModeId() const
{
    const zrv::core::VoiceRetriggerMode* mode = getRetriggerMode();
    // A null mode still yields a valid id, so the processor needs no code for "no mode".
    return mode != nullptr ? mode->getValueId() : zrv::core::VoiceRetriggerMode::always()->getValueId();
}

int32_t PolyphonicNoteVoiceAtom::voicePriorityId() const
{
    const zrv::core::VoicePriority* priority = getVoicePriority();
    return priority != nullptr ? priority->getValueId() : zrv::core::VoicePriority::last()->getValueId();
}

void PolyphonicNoteVoiceAtom::applyVoiceStacking(int32_t value)
{
    PolyphonicNoteVoiceAtomBase::applyVoiceStacking(value);
    sendMessageToNode(kVoiceStackingMessage, Arguments::makeInt(getVoiceStacking()));
}

void PolyphonicNoteVoiceAtom::applyUserRequestedVoices(int32_t value)
{
    PolyphonicNoteVoiceAtomBase::applyUserRequestedVoices(value);
    sendMessageToNode(kRequestedVoicesMessage, Arguments::makeInt(getUserRequestedVoices()));
}

void PolyphonicNoteVoiceAtom::applySoftVoiceLimit(int32_t value)
{
    PolyphonicNoteVoiceAtomBase::applySoftVoiceLimit(value);
    sendMessageToNode(kSoftVoiceLimitMessage, Arguments::makeInt(getSoftVoiceLimit()));
}

void PolyphonicNoteVoiceAtom::applyMonoMode(MonoMode* value)
{
    PolyphonicNoteVoiceAtomBase::applyMonoMode(value);
    // isAlternating reads the stored mode, so asking before the base call would post the previous
    // one.
    sendMessageToNode(kMonoModeMessage, Arguments::makeBool(isAlternating()));
}

void PolyphonicNoteVoiceAtom::applyRetriggerMode(zrv::core::VoiceRetriggerMode* value)
{
    PolyphonicNoteVoiceAtomBase::applyRetriggerMode(value);
    // Clearing the mode (null) posts the id of always().
    sendMessageToNode(kRetriggerModeMessage, Arguments::makeInt(retriggerModeId()));
}

void PolyphonicNoteVoiceAtom::applyVoicePriority(zrv::core::VoicePriority* value)
{
    PolyphonicNoteVoiceAtomBase::applyVoicePriority(value);
    // Clearing the priority (null) posts the id of last().
    sendMessageToNode(kVoicePriorityMessage, Arguments::makeInt(voicePriorityId()));
}

void PolyphonicNoteVoiceAtom::applyLegatoGlide(bool value)
{
    PolyphonicNoteVoiceAtomBase::applyLegatoGlide(value);
    sendMessageToNode(kLegatoGlideMessage, Arguments::makeBool(getLegatoGlide()));
}

void PolyphonicNoteVoiceAtom::applyStealSameKey(bool value)
{
    PolyphonicNoteVoiceAtomBase::applyStealSameKey(value);
    sendMessageToNode(kStealSameKeyMessage, Arguments::makeBool(getStealSameKey()));
}

void PolyphonicNoteVoiceAtom::applyStealFadeTime(int32_t value)
{
    PolyphonicNoteVoiceAtomBase::applyStealFadeTime(value);
    sendMessageToNode(kStealFadeTimeMessage, Arguments::makeInt(getStealFadeTime()));
}

} // namespace zrv::common_atoms

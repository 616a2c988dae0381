/*
 * Mirrors the settings that select a MIDI parameter into the node. Each setter stores through the
 * base class first, then reads the value back and posts it as a message of its own. Changing two
 * settings therefore gives the node two messages, one after the other.
 */
#include "engine/model/core/MidiParameterAtom.h"

#include "engine/nodes/values/MidiParameterAtomNode.h"
#include "engine/nodes/values/ValueAtomProcessors.h"

#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/MidiParameterType.h"

namespace zrv::core {

void MidiParameterAtom::applyMidiChannel(int32_t value)
{
    MidiParameterAtomBase::applyMidiChannel(value);
    sendMessageToNode(MidiParameterAtomNode::kChannelMessage, engine::Arguments::makeInt(getMidiChannel()));
}

void MidiParameterAtom::applyMidiValueType(::zrv::core::MidiParameterType* value)
{
    MidiParameterAtomBase::applyMidiValueType(value);
    // Read after the base call, so the message describes the type the model now holds. Only its
    // value id is sent, not the pointer.
    const MidiParameterType* type = getMidiValueType();
    sendMessageToNode(MidiParameterAtomNode::kValueTypeMessage,
                      engine::Arguments::makeInt(type != nullptr ? type->getValueId() : -1));
}

void MidiParameterAtom::applyTypeParameter(int32_t value)
{
    MidiParameterAtomBase::applyTypeParameter(value);
    sendMessageToNode(MidiParameterAtomNode::kTypeParameterMessage, engine::Arguments::makeInt(getTypeParameter()));
}

engine::EngineNodePtr MidiParameterAtom::createNode() { return std::make_unique<MidiParameterAtomNode>(*this); }

engine::ProcessorCreatorSingletonBase* MidiParameterAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<MidiParameterAtomProcessor>::instance();
}

} // namespace zrv::core

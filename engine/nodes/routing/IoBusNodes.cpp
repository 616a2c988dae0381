/*
 * Supplies the default behaviour of audio and note sources, with helpers for held notes and bus
 * types. A producer sets mOutput through setOutput; readers then take the port from getOutport, or
 * the block's data from getAudioBuffer and getNoteBuffer, which both resolve that one pointer.
 * appendFollowingHeldNotes keeps a HeldNoteSet in step with the events it forwards, so that
 * releaseHeldNotes can later end the notes still sounding.
 */
#include "engine/nodes/routing/IoBusNodes.h"

#include "zorva_core/AudioBusType.h"

namespace zrv::core {

bool SourceIoBusNode::isExternalInput(const engine::BlockTimeInfo*) const noexcept VANTOR_NONBLOCKING { return false; }

bool releaseHeldNotes(engine::HeldNoteSet& held,
                      engine::EventBuffer<engine::NoteEvent>& out) noexcept VANTOR_NONBLOCKING
{
    if (!held.any())
        return false;
    for (int32_t channel = 0; channel < 16; ++channel)
        held.forEachKey(channel, [&](int32_t key) noexcept {
            out.push(engine::NoteEvent(0, channel, key, engine::NoteEvent::NOTE_OFF, 0.5f, 0));
        });
    // Emptied only after the loop has read the keys; a second call then returns false instead of
    // sending the same note-offs again.
    held.clear();
    return true;
}

void appendFollowingHeldNotes(engine::HeldNoteSet& held, engine::EventBuffer<engine::NoteEvent>& out,
                              const engine::EventBuffer<engine::NoteEvent>& in) noexcept VANTOR_NONBLOCKING
{
    // The count is read afresh on every pass, so in must not be the same buffer as out.
    for (uint16_t i = 0; i < in.getCount(); ++i) {
        const engine::NoteEvent& event = *in.eventAt(i);
        // The push comes first, so an event with key 130 is still forwarded and only the tracking
        // skips it.
        if (!out.push(event) || event.key < 0 || event.key > 127)
            continue; // a dropped event holds nothing
        // The mask folds the channel into the 0-15 that releaseHeldNotes walks: 17 is tracked as
        // 1.
        if (event.eventType == engine::NoteEvent::NOTE_ON)
            held.add(event.channel & 15, event.key);
        else if (event.eventType == engine::NoteEvent::NOTE_OFF)
            held.remove(event.channel & 15, event.key);
    }
}

int32_t audioBusChannelCount(const AudioBusType* type) noexcept
{
    switch (audioBusTypeId(type)) {
    case 0: return 1;
    case 1: return 2;
    default: return 0;
    }
}

int32_t audioBusTypeId(const AudioBusType* type) noexcept { return type != nullptr ? type->getValueId() : -1; }

// ---- AudioSourceNode

AudioSourceNode::AudioSourceNode(engine::NodeOwner* model, int32_t channelCount) noexcept
    : SourceIoBusNode(model), mChannelCount(channelCount)
{
}

engine::Outport* AudioSourceNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? mOutput : nullptr;
}

uint32_t AudioSourceNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    if (index != 0)
        return engine::kNoPortType;
    return mChannelCount == 1 ? 0 : 1; // codes 0 and 1: one and two float channels
}

const engine::AudioBuffer* AudioSourceNode::getAudioBuffer() const noexcept VANTOR_NONBLOCKING
{
    // The cast is unchecked, so the producer must connect an audio port here.
    return mOutput != nullptr ? static_cast<const engine::AudioBuffer*>(mOutput->resolveBuffer()) : nullptr;
}

int32_t AudioSourceNode::getRecordingCompensationDelay(int32_t, int32_t) const noexcept VANTOR_NONBLOCKING { return 0; }

// ---- NoteSourceNode

engine::Outport* NoteSourceNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? mOutput : nullptr;
}

uint32_t NoteSourceNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? 12u : engine::kNoPortType;
}

const engine::EventBuffer<engine::NoteEvent>* NoteSourceNode::getNoteBuffer() const noexcept VANTOR_NONBLOCKING
{
    return noteBufferOf(mOutput);
}

int32_t NoteSourceNode::getRecordingCompensationDelay(int32_t) const noexcept VANTOR_NONBLOCKING { return 0; }

} // namespace zrv::core

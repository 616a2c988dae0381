/*
 * Builds note events, checks their key when it is read, and tests a held-note set for emptiness.
 * The value is held to its type's range only during construction, so a later write to the public
 * field is not clamped.
 */
#include "engine/graph/EventRecords.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

namespace engine {

namespace {

// Below lo or NaN: lo; above hi: hi.
float clampValue(float value, float lo, float hi) noexcept
{
    // Negated so that NaN, which fails every comparison, also ends at lo; a plain value < lo would
    // let it through. A pressure of NaN becomes 0, and one of 1.5 becomes 1 below.
    if (!(value >= lo))
        return lo;
    return value > hi ? hi : value;
}

float clampForType(int32_t eventType, float value) noexcept
{
    switch (eventType) {
    case NoteEvent::TUNING_EXPRESSION: return clampValue(value, -128.0f, 128.0f);
    case NoteEvent::VOLUME_EXPRESSION: return clampValue(value, 0.0f, 10.0f);
    case NoteEvent::PAN_EXPRESSION: return clampValue(value, -1.0f, 1.0f);
    case NoteEvent::TIMBRE_EXPRESSION: return clampValue(value, -10.0f, 10.0f);
    case NoteEvent::PRESSURE_EXPRESSION: return clampValue(value, 0.0f, 1.0f);
    default: return value;
    }
}

} // namespace

NoteEvent::NoteEvent(int32_t time_, int32_t channel_, int32_t key_, int32_t eventType_, float value_,
                     int32_t noteId_) noexcept VANTOR_NONBLOCKING : time(time_),
                                                                    eventType(eventType_),
                                                                    channel(channel_),
                                                                    key(key_),
                                                                    value(clampForType(eventType_, value_)),
                                                                    noteId(noteId_),
                                                                    midiMessage(0),
                                                                    extra{0, 0},
                                                                    marker(1)
{
}

int32_t NoteEvent::getKey() const noexcept VANTOR_NONBLOCKING
{
    // Named as the assertion's condition text names it.
    const int32_t _eventType = eventType;
    // Only wrapped MIDI events are exempt, so an empty event must pass too, which it does with the
    // key 0 that makeEmpty gives it.
    BASE_ASSERT((key >= 0 && key < 128) || _eventType == WRAPPED_MIDI_EVENT);
    return key;
}

NoteEvent NoteEvent::makeEmpty() noexcept VANTOR_NONBLOCKING { return NoteEvent(0, 0, 0, EMPTY, 0.0f, 0); }

bool HeldNoteSet::any() const noexcept VANTOR_NONBLOCKING
{
    // Folds all the words together without an early exit, so the cost does not depend on which
    // keys are held. Key 64 of channel 0 alone sets bit 0 of word 1, which leaves 1 here.
    uint64_t all = 0;
    for (uint64_t word : words)
        all |= word;
    return all != 0;
}

} // namespace engine

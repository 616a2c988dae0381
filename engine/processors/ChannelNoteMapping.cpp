/*
 * Takes one event per call and pushes none, one or several events into the caller's buffer. The
 * channel filter comes first, then wrapped MIDI messages leave through their own branch, and the
 * rest pass the key check on their way to the held set. A bend walks that set to find its notes,
 * and a note-on reads the bend stored earlier, so one state must see the events in time order.
 */
#include "engine/processors/ChannelNoteMapping.h"

#include "engine/processors/NoteWriters.h"

#include <algorithm>

namespace engine {

namespace {

float bendSemitones(const ChannelNoteMappingSettings& settings, float bend) noexcept VANTOR_NONBLOCKING
{
    // The down range is stored negative, so its sign is turned here and the sign of the bend alone
    // sets the direction: with -2 and a bend of -0.5 the result is 2 x -0.5 = -1 semitone.
    const auto range = static_cast<float>(bend > 0.0f ? settings.bendRangeUp : -settings.bendRangeDown);
    return std::clamp(range * bend, -128.0f, 128.0f);
}

} // namespace

void mapChannelMidiToNoteEvents(ChannelNoteMappingState& state, const ChannelNoteMappingSettings& settings,
                                EventBuffer<NoteEvent>& out, const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    const int32_t source = event.channel & 15;
    if (settings.inputChannel != -1 && settings.inputChannel != source)
        return;
    const int32_t channel = (settings.outputChannel == -1 ? source : settings.outputChannel) & 15;
    NoteEvent copy = event;
    copy.channel = channel;
    if (copy.eventType == NoteEvent::WRAPPED_MIDI_EVENT) {
        // The low four bits of the status byte hold the channel: 0x93 sent to channel 5 becomes
        // 0x95.
        copy.midiMessage = (copy.midiMessage & ~uint64_t{0x0f}) | static_cast<uint64_t>(channel);
        const auto status = static_cast<uint32_t>(copy.midiMessage & 0xff);
        if (settings.convertBends && (status & 0xf0) == 0xe0) {
            const auto data1 = static_cast<int32_t>((copy.midiMessage >> 8) & 0x7f);
            const auto data2 = static_cast<int32_t>((copy.midiMessage >> 16) & 0x7f);
            // Two 7-bit halves, the high one in data2: 64 and 0 give 8192, which is no bend; 127
            // and 127 give 8191 / 8192, just under 1.
            state.bend = static_cast<float>(data2 * 128 + data1 - 8192) / 8192.0f;
            const float semitones = bendSemitones(settings, state.bend);
            state.held.forEachKey(channel, [&](int32_t key) {
                (void)out.push(NoteEvent(event.time, channel, key, NoteEvent::TUNING_EXPRESSION, semitones, 0));
            });
            return;
        }
        (void)out.push(copy);
        return;
    }
    // A choke may carry a key outside the range, and it leaves the held set as it is.
    if ((copy.key < 0 || copy.key > 127) && copy.eventType != NoteEvent::CHOKE)
        return;
    (void)out.push(copy);
    if (copy.eventType == NoteEvent::NOTE_OFF) {
        state.held.remove(channel, copy.key);
    } else if (copy.eventType == NoteEvent::NOTE_ON) {
        state.held.add(channel, copy.key);
        // Pushed after its note-on, so that the expression finds the note already started.
        if (settings.convertBends && state.bend != 0.0f)
            (void)out.push(NoteEvent(event.time, channel, copy.key, NoteEvent::TUNING_EXPRESSION,
                                     bendSemitones(settings, state.bend), 0));
    }
}

} // namespace engine

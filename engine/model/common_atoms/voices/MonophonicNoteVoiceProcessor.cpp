/*
 * Turns the note events of one voice into a trigger stream and block signals for pitch, gain, pan,
 * timbre, pressure and velocity. processBlock() first feeds the block's events to the handlers,
 * which push triggers, set up ramps and queue note-on and choke times; only then does it render
 * the ramps into the outports. ChokeFade works last on the gain signal, using the queued times.
 * The held key, the ramps and the fade state carry over from block to block.
 */
#include "engine/model/common_atoms/voices/MonophonicNoteVoiceProcessor.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/voices/MonophonicNoteVoiceAtom.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include <algorithm>

namespace zrv::common_atoms {

using engine::NoteEvent;

namespace {

// Event times have 8 fractional bits, so 640 falls in sample 2; a negative time counts as sample
// 0.
int32_t sampleOf(int32_t time) noexcept VANTOR_NONBLOCKING { return std::max(time >> 8, 0); }

// clamp(int(v x 126 + 0.5) + 1, 1, 127); NaN counts as 0.
uint8_t velocityByte(float velocity) noexcept VANTOR_NONBLOCKING
{
    const float scaled = velocity * 126.0f + 0.5f;
    // Written as a negation so that NaN, which fails every comparison, also ends here and never
    // reaches the integer conversion.
    if (!(scaled > 0.0f))
        return 1;
    // The cap at 200 comes before the conversion because a float too large for int32 has no
    // defined result. A velocity of 0.5 gives 63.5, then 63, then 64; 1.0 gives 127.
    return static_cast<uint8_t>(std::min(static_cast<int32_t>(std::min(scaled, 200.0f)) + 1, 127));
}

} // namespace

engine::ProcessorCreatorSingletonBase* MonophonicNoteVoiceAtom::getProcessorCreator() const
{
    return creatorOf<MonophonicNoteVoiceAtomProcessor>();
}

// ---- the choke fade

void ChokeFade::pushNoteOn(int32_t time) noexcept VANTOR_NONBLOCKING
{
    // A time the queue refuses is lost to the fade and only counted.
    if (!noteOns.push(time))
        ++dropped;
}

void ChokeFade::pushChoke(int32_t time) noexcept VANTOR_NONBLOCKING
{
    if (!chokes.push(time))
        ++dropped;
}

// Runs a three-state machine over the samples: pass, fading, silent. State and gain are members,
// so a fade may span several blocks.
void ChokeFade::apply(engine::AudioBuffer& buffer, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // Without a choke a passing voice stays as it is, so the buffer is left untouched, constant or
    // not.
    if (state == kPass && chokes.empty()) {
        noteOns.clear();
        return;
    }
    // Only a note-on can end silence, so the whole block becomes a constant zero and its chokes
    // mean nothing.
    if (state == kSilent && noteOns.empty()) {
        const float zero[1] = {0.0f};
        engine::AudioBuffer::setConstantFrame(buffer, zero);
        chokes.clear();
        return;
    }
    const bool constant = buffer.isConstant();
    float* samples = buffer.samples();
    // The constant flag and the first sample are taken before mode is changed and the loop
    // overwrites samples[0]; a constant buffer is then expanded from this held value.
    const float held = samples[0];
    buffer.mode = static_cast<int32_t>(buffer.channels);
    for (int32_t i = 0; i < frames; ++i) {
        const float input = constant ? held : samples[i];
        // The note-ons and chokes due at i, merged in time order.
        bool plainNext = false;
        for (;;) {
            const bool noteDue = !noteOns.empty() && sampleOf(noteOns.front()) <= i;
            const bool chokeDue = !chokes.empty() && sampleOf(chokes.front()) <= i;
            // Full times are compared, not samples: a note-on at 640 and a choke at 700 are both
            // due at sample 2, yet the note-on goes first and is then faded by the choke. On a tie
            // this test fails and the choke branch runs.
            if (noteDue && (!chokeDue || noteOns.front() < chokes.front())) {
                noteOns.pop();
                if (state == kSilent)
                    state = kPass; // passes from i
                else if (state == kFading)
                    plainNext = true; // plain from i + 1
            } else if (chokeDue) {
                if (noteDue && noteOns.front() == chokes.front())
                    noteOns.pop(); // the choke wins
                chokes.pop();
                // A choke fades a sounding note from i; without a note-on
                // since the last choke it changes nothing.
                if (state == kPass || plainNext) {
                    state = kFading;
                    gain = 1.0f;
                    plainNext = false;
                }
            } else {
                break;
            }
        }
        if (state == kPass) {
            samples[i] = input;
            continue;
        }
        if (state == kSilent) {
            samples[i] = 0.0f;
            continue;
        }
        // The gain decays before it is used, so the first faded sample is already scaled by
        // kDecay, not by 1.
        gain = static_cast<float>(static_cast<double>(gain) * kDecay);
        samples[i] = gain * input;
        if (gain < kSilentBelow)
            state = kSilent;
        // Tested after the silence check, so a note-on that arrives as the fade runs out still
        // opens the voice at the next sample.
        if (plainNext)
            state = kPass;
    }
    // Times count from the start of this block; any left over would be taken for events of the
    // next one.
    noteOns.clear();
    chokes.clear();
}

// ---- the abstract processor

AbstractMonophonicVoiceAtomProcessor::AbstractMonophonicVoiceAtomProcessor(
    const engine::ProcessorDescription& description)
{
    setup(description);
}

void AbstractMonophonicVoiceAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback AbstractMonophonicVoiceAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&AbstractMonophonicVoiceAtomProcessor::processBlock>(this);
}

// Default for the check in noteOn(), which drops a note entirely, trigger included, when the
// answer is false.
bool AbstractMonophonicVoiceAtomProcessor::acceptsNote(int32_t, float) const noexcept VANTOR_NONBLOCKING
{
    return true;
}

bool AbstractMonophonicVoiceAtomProcessor::tracksKey() const noexcept VANTOR_NONBLOCKING { return true; }

// Moves the current pitch by the last key at once, without a glide. With key 60 and a tuning of
// 0.5, switching off takes 60.5 to 0.5 and switching on takes it back. Call it only on a real
// change, or the key is added or removed twice.
void AbstractMonophonicVoiceAtomProcessor::keyTrackingChanged(bool tracking) noexcept VANTOR_NONBLOCKING
{
    engine::ParameterRamp& pitch = *mExpressions.ramp(NoteEvent::TUNING_EXPRESSION);
    const auto key = static_cast<float>(mKey);
    pitch.value += tracking ? key : -key;
}

// The cast is unchecked, so the index must be that of an audio outport, never kTriggers.
engine::AudioBuffer& AbstractMonophonicVoiceAtomProcessor::audio(uint32_t outport) const noexcept VANTOR_NONBLOCKING
{
    return *static_cast<engine::AudioOutport&>(*mOutports[outport]).buffer();
}

void AbstractMonophonicVoiceAtomProcessor::pushTrigger(int32_t time, bool on, int32_t key, float velocity,
                                                       int16_t marker, int32_t channel) noexcept VANTOR_NONBLOCKING
{
    // Key and channel are masked to 7 and 4 bits, and only the upper byte of the marker is kept:
    // 0x1234 passes on 0x12.
    const engine::NoteTriggerEvent trigger{time,
                                           static_cast<uint8_t>(on ? 1 : 0),
                                           static_cast<uint8_t>(key & 127),
                                           velocityByte(velocity),
                                           static_cast<uint8_t>((static_cast<uint16_t>(marker) >> 8) & 0xff),
                                           static_cast<uint8_t>(channel & 15)};
    auto& out = *static_cast<engine::EventBuffer<engine::NoteTriggerEvent>*>(
        static_cast<engine::EventOutport&>(*mOutports[kTriggers]).buffer());
    (void)out.push(trigger);
}

void AbstractMonophonicVoiceAtomProcessor::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Cleared even when no input is connected, so the triggers of the last block are not sent
    // again.
    static_cast<engine::EventOutport&>(*mOutports[kTriggers]).buffer()->clear();

    const auto& notes = static_cast<const engine::EventInport&>(*mInports[0]);
    const uint16_t count = notes.isConnected() ? notes.getEventCount() : uint16_t{0};
    const auto eventAt = [&notes](uint16_t i) noexcept VANTOR_NONBLOCKING {
        return static_cast<const NoteEvent*>(notes.eventAt(i));
    };
    // Takes neighbouring events with equal times as one group. If the group holds a choke, only
    // its first choke is handled and the rest is skipped, so a note-on at the choke's own time
    // never sounds. The first event always matches its own time, so each pass moves on by at least
    // one.
    for (uint16_t first = 0; first < count;) {
        const int32_t groupTime = eventAt(first)->time;
        const NoteEvent* groupChoke = nullptr;
        uint16_t end = first;
        for (; end < count && eventAt(end)->time == groupTime; ++end)
            if (groupChoke == nullptr && eventAt(end)->eventType == NoteEvent::CHOKE)
                groupChoke = eventAt(end);
        if (groupChoke != nullptr) {
            choke(*groupChoke);
        } else {
            for (uint16_t i = first; i < end; ++i)
                handleEvent(*eventAt(i));
        }
        first = end;
    }

    engine::AudioBuffer& pitch = audio(kPitch);
    mExpressions.ramp(NoteEvent::TUNING_EXPRESSION)->render(time, pitch);
    engine::AudioBuffer& gain = audio(kGain);
    const int32_t frames = std::clamp(time->frames, 0, gain.frameCapacity);
    mExpressions.ramp(NoteEvent::VOLUME_EXPRESSION)->render(time, gain);
    // The volume ramp is scaled into an exponent, and exp then makes it a linear factor: the 0 set
    // by a note-on becomes a gain of 1. The choke fade must follow this step, as it multiplies
    // linear gain.
    engine::AudioBuffer::multiplyScalarInPlace(gain, kDecibelToExponent, frames);
    engine::AudioBuffer::setExp(gain, gain, frames);
    mFade.apply(gain, frames);
    mExpressions.ramp(NoteEvent::PAN_EXPRESSION)->render(time, audio(kPan));
    mExpressions.ramp(NoteEvent::TIMBRE_EXPRESSION)->render(time, audio(kTimbre));
    engine::ParameterRamp& pressureRamp = *mExpressions.ramp(NoteEvent::PRESSURE_EXPRESSION);
    engine::AudioBuffer& pressure = audio(kPressure);
    pressureRamp.render(time, pressure);
    mVelocity.render(time, audio(kVelocity));
    // Channel pressure is added only while the note's own pressure ramp is at rest after
    // rendering. The offset goes into the buffer and not into the ramp, so it does not build up
    // over blocks.
    if (mChannelPressure > 0.0f && !pressureRamp.hasPendingSegments() && pressureRamp.increment == 0.0f)
        engine::AudioBuffer::scaleOffsetInPlace(pressure, 1.0f, mChannelPressure,
                                                std::clamp(time->frames, 0, pressure.frameCapacity));
}

void AbstractMonophonicVoiceAtomProcessor::handleEvent(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    switch (event.eventType) {
    case NoteEvent::NOTE_ON: noteOn(event); return;
    case NoteEvent::NOTE_OFF: noteOff(event.time, event.key, event.value, event.marker, event.channel); return;
    case NoteEvent::TUNING_EXPRESSION:
    case NoteEvent::VOLUME_EXPRESSION:
    case NoteEvent::PAN_EXPRESSION:
    case NoteEvent::TIMBRE_EXPRESSION:
    case NoteEvent::PRESSURE_EXPRESSION: expression(event); return;
    case NoteEvent::WRAPPED_MIDI_EVENT:
        // The low byte is the MIDI status and the next byte the pressure: 0x40D0 gives 64/127,
        // about 0.504. The whole status byte is compared, so 0xD1, the same message on the next
        // channel, is ignored.
        if ((event.midiMessage & 0xff) == 0xD0)
            mChannelPressure = static_cast<float>((event.midiMessage >> 8) & 0x7f) * (1.0f / 127.0f);
        return;
    default: return;
    }
}

void AbstractMonophonicVoiceAtomProcessor::noteOn(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    // A note-on at the time of the newest choke is refused before it can push a trigger or touch a
    // ramp.
    if (!mFade.chokes.empty() && mFade.chokes.newest() == event.time)
        return;
    if (!acceptsNote(event.key, event.value))
        return;
    pushTrigger(event.time, true, event.key, event.value, event.marker, event.channel);
    // mKey outlives the note-off and serves the pitch; mNoteKey, set below, is the key held now
    // and returns to -1.
    mKey = event.key;
    const int32_t sample = sampleOf(event.time);
    const float base = tracksKey() ? static_cast<float>(event.key) : 0.0f;
    // Each expression jumps to its start value at the note's sample, so nothing of the previous
    // note's bends or pressure remains: pitch goes to the key, or to 0 without key tracking, and
    // the others to 0.
    for (int32_t type = engine::NoteExpressionRamps::kFirstType;
         type < engine::NoteExpressionRamps::kFirstType + engine::NoteExpressionRamps::kTypes; ++type)
        mExpressions.set(type, sample, type == NoteEvent::TUNING_EXPRESSION ? base : 0.0f, 0);
    // At sample 0 the running glide is set directly, from the present value: going from 0.2 to 0.8
    // adds 0.6 / kVelocityGlide per sample. Later notes queue a segment that begins at their
    // sample.
    if (sample == 0) {
        mVelocity.remaining = kVelocityGlide;
        mVelocity.increment = (event.value - mVelocity.value) * (1.0f / static_cast<float>(kVelocityGlide));
    } else if (!mVelocity.pushSegment(sample, event.value, kVelocityGlide)) {
        ++mDroppedVelocity;
    }
    mNoteKey = event.key;
    // The fade learns only of note-ons later than the newest choke; an earlier one must not reopen
    // the voice.
    if (mFade.chokes.empty() || mFade.chokes.newest() < event.time)
        mFade.pushNoteOn(event.time);
}

void AbstractMonophonicVoiceAtomProcessor::noteOff(int32_t time, int32_t key, float velocity, int16_t marker,
                                                   int32_t channel) noexcept VANTOR_NONBLOCKING
{
    // Only the held key ends the note: after 60 and then 64, a note-off for 60 does nothing.
    if (key != mNoteKey)
        return;
    pushTrigger(time, false, 0, velocity, marker, channel);
    // The ramps stop; values queued earlier in the block (a note-on's key
    // among them) still land at their samples, as jumps.
    for (engine::ParameterRamp& ramp : mExpressions.ramps) {
        // The mask wraps the index around the ring, which works only while kRingSize is a power of
        // two.
        for (int32_t i = ramp.readIndex; i != ramp.writeIndex; i = (i + 1) & (engine::ParameterRamp::kRingSize - 1))
            ramp.segments[i].duration = 0;
        ramp.increment = 0.0f;
        ramp.remaining = 0;
    }
    // No valid key equals -1, so a second note-off or a late expression for this note is ignored.
    mNoteKey = -1;
}

void AbstractMonophonicVoiceAtomProcessor::expression(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    if (event.key != mNoteKey)
        return;
    float target = event.value;
    // Tuning events are relative to the key: 0.5 on key 60 aims at 60.5 when the key is tracked,
    // else at 0.5.
    if (event.eventType == NoteEvent::TUNING_EXPRESSION && tracksKey())
        target += static_cast<float>(mKey);
    // For expression events noteId carries the ramp length; a negative one counts as 0, a jump.
    mExpressions.set(event.eventType, sampleOf(event.time), target, std::max(event.noteId, 0));
}

void AbstractMonophonicVoiceAtomProcessor::choke(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    // The note ends only if the choke names the held key, but the fade below is queued for any
    // key.
    noteOff(event.time, event.key, 0.0f, event.marker, event.channel);
    // Removes a note-on queued for this same time, so it cannot reopen the voice against the
    // choke.
    if (!mFade.noteOns.empty() && mFade.noteOns.newest() == event.time)
        mFade.noteOns.dropNewest();
    mFade.pushChoke(event.time);
}

// ---- the note voice processor

MonophonicNoteVoiceAtomProcessor::MonophonicNoteVoiceAtomProcessor(const engine::ProcessorDescription& description,
                                                                   const engine::VoiceInfo&)
    : AbstractMonophonicVoiceAtomProcessor(description)
{
    if (const auto* atom = dynamic_cast<const MonophonicNoteVoiceAtom*>(description.atom))
        mKeytrack = atom->getKeytrack();
}

void MonophonicNoteVoiceAtomProcessor::handleMessage(int32_t id,
                                                     engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != MonophonicNoteVoiceAtom::kForwardedKeytrack || arguments == nullptr || arguments->getCount() < 1)
        return;
    const bool keytrack = arguments->getBool(0);
    // Stops a repeated value from shifting the pitch by the key a second time.
    if (keytrack == mKeytrack)
        return;
    mKeytrack = keytrack;
    keyTrackingChanged(keytrack);
}

} // namespace zrv::common_atoms

// The processors of the monophonic note voice atom: one voice's signals from
// a note stream, one processor per module voice.
//
// Inport 0 note events. Outports: 0 note triggers, 1 pitch (the key when
// keys are tracked, plus the tuning expression, semitones), 2 velocity
// (moving linearly to each note-on's velocity over 300 samples), 3 gain
// (10^(x/20) of the volume expression x, then the choke fade), 4 pan, 5
// timbre, 6 pressure (plus the channel pressure while the pressure ramp is
// idle).
//
// The voice follows the newest note-on (last-note priority, no return to
// held keys): note-offs, expressions and chokes of other keys are ignored.
// A note-off stops the expression ramps (their values stay); what earlier
// events of its block queued still lands at its sample, as a jump, so a note
// shorter than a block sounds at its own pitch.
// Events of equal time form a group; a group with a choke is that choke
// alone. A choke ends the note and fades the gain by 0.99 per sample from its
// sample (silent once the gain underflows); a later note-on restores the
// plain gain from the sample after it (at once when already silent); a
// note-on at the time of a choke is dropped. Note-ons and chokes take effect
// in time order (24.8), also within one sample: a choke after a note-on fades
// from its sample at full gain; a choke with no note-on since the last one
// changes nothing. The fade keeps at most 32 note-on and 32 choke times per
// block: further ones are dropped and counted. The velocity ramp queues at most 7 segments per block and each
// expression ramp 63; further segments are dropped and counted.
//
// AbstractMonophonicVoiceAtomProcessor does all of it, asking acceptsNote
// and tracksKey; MonophonicNoteVoiceAtomProcessor answers tracksKey from the
// atom's keytrack, taken at construction and from its forwarded value
// (MonophonicNoteVoiceAtomBase::kForwardedKeytrack, a Bool), which moves the
// current pitch by the current key at once.
//
// Built on the model thread; messages and the block on the audio thread (no
// allocation, no locks).
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/ParameterRamp.h"
#include "engine/graph/PortSignature.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/processors/NoteExpressionRamps.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <limits>

namespace engine {
class AudioBuffer;
struct NoteEvent;
} // namespace engine

namespace zrv::common_atoms {

// Event times (sample x 256 + order) in arrival order, at most Size.
template <uint32_t Size>
struct FadeTimeRing {
    int32_t times[Size] = {};
    uint32_t readIndex = 0;
    uint32_t writeIndex = 0;

    bool empty() const noexcept VANTOR_NONBLOCKING { return readIndex == writeIndex; }
    // False (nothing stored) when Size times are unread.
    bool push(int32_t time) noexcept VANTOR_NONBLOCKING
    {
        if (writeIndex - readIndex == Size)
            return false;
        times[writeIndex % Size] = time;
        ++writeIndex;
        return true;
    }
    int32_t front() const noexcept VANTOR_NONBLOCKING { return times[readIndex % Size]; }
    int32_t newest() const noexcept VANTOR_NONBLOCKING { return times[(writeIndex - 1) % Size]; }
    void pop() noexcept VANTOR_NONBLOCKING { ++readIndex; }
    void dropNewest() noexcept VANTOR_NONBLOCKING { --writeIndex; }
    void clear() noexcept VANTOR_NONBLOCKING { readIndex = writeIndex; }
};

// The gain's fade after a choke: pass, fading (x 0.99 per sample), silent.
struct ChokeFade {
    enum State : int32_t { kPass = 0, kFading = 1, kSilent = 2 };
    static constexpr uint32_t kRingSize = 32;
    static constexpr double kDecay = 0.99;
    // Silent below the smallest normal float: where flush-to-zero (as the
    // engine's blocks run) makes the gain 0; without it the gain would stay
    // on a denormal for ever.
    static constexpr float kSilentBelow = std::numeric_limits<float>::min();

    int32_t state = kPass;
    float gain = 1.0f;
    FadeTimeRing<kRingSize> noteOns;
    FadeTimeRing<kRingSize> chokes;
    uint64_t dropped = 0;

    void pushNoteOn(int32_t time) noexcept VANTOR_NONBLOCKING;
    void pushChoke(int32_t time) noexcept VANTOR_NONBLOCKING;
    // The fade over the first frames of the mono buffer, then both rings
    // emptied.
    void apply(engine::AudioBuffer& buffer, int32_t frames) noexcept VANTOR_NONBLOCKING;
};

class AbstractMonophonicVoiceAtomProcessor : public engine::DynamicPortsProcessor {
public:
    enum Outport : uint32_t {
        kTriggers = 0,
        kPitch = 1,
        kVelocity = 2,
        kGain = 3,
        kPan = 4,
        kTimbre = 5,
        kPressure = 6
    };
    static constexpr int32_t kVelocityGlide = 300;
    // ln(10) / 20: 10^(x/20) = exp(x x kDecibelToExponent).
    static constexpr float kDecibelToExponent = 0.115129255f;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::PortKind::code(12)}, 1, engine::kNoPort, 1),
        engine::portRule({engine::PortKind::code(14), engine::kMonoAudioPort, engine::kMonoAudioPort,
                          engine::kMonoAudioPort, engine::kMonoAudioPort, engine::kMonoAudioPort,
                          engine::kMonoAudioPort},
                         7, engine::kNoPort, 7)};

    // The ports of the description.
    explicit AbstractMonophonicVoiceAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // The block function.
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The key of the note holding the voice, -1 for none.
    int32_t currentNoteKey() const noexcept VANTOR_NONBLOCKING { return mNoteKey; }
    // The key of the last note-on (0 before one).
    int32_t currentKey() const noexcept VANTOR_NONBLOCKING { return mKey; }
    int32_t fadeState() const noexcept VANTOR_NONBLOCKING { return mFade.state; }
    // Note-on and choke times the fade had no room for.
    uint64_t droppedFadeTimes() const noexcept VANTOR_NONBLOCKING { return mFade.dropped; }
    // Ramp segments (velocity and expressions) that found their ring full.
    uint64_t droppedSegments() const noexcept VANTOR_NONBLOCKING
    {
        return mExpressions.droppedSegments + mDroppedVelocity;
    }

protected:
    // Whether a note-on is taken; true.
    virtual bool acceptsNote(int32_t key, float velocity) const noexcept VANTOR_NONBLOCKING;
    // Whether the key adds to the pitch; true.
    virtual bool tracksKey() const noexcept VANTOR_NONBLOCKING;
    // Key tracking turned on or off: the pitch moves by the current key.
    void keyTrackingChanged(bool tracking) noexcept VANTOR_NONBLOCKING;

private:
    void handleEvent(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void noteOn(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void noteOff(int32_t time, int32_t key, float velocity, int16_t marker,
                 int32_t channel) noexcept VANTOR_NONBLOCKING;
    void expression(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void choke(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void pushTrigger(int32_t time, bool on, int32_t key, float velocity, int16_t marker,
                     int32_t channel) noexcept VANTOR_NONBLOCKING;
    engine::AudioBuffer& audio(uint32_t outport) const noexcept VANTOR_NONBLOCKING;

    int32_t mNoteKey = -1;
    int32_t mKey = 0;
    engine::NoteExpressionRamps mExpressions; // types 2 to 6, all at 0
    engine::SmallParameterRamp mVelocity;
    ChokeFade mFade;
    float mChannelPressure = 0.0f;
    uint64_t mDroppedVelocity = 0;
};

class alignas(64) MonophonicNoteVoiceAtomProcessor final : public AbstractMonophonicVoiceAtomProcessor {
public:
    // keytrack from the description's atom (true without one).
    MonophonicNoteVoiceAtomProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    // The forwarded keytrack: from the first argument; others ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    bool keytrack() const noexcept VANTOR_NONBLOCKING { return mKeytrack; }

protected:
    bool tracksKey() const noexcept VANTOR_NONBLOCKING override { return mKeytrack; }

private:
    bool mKeytrack = true;
};

} // namespace zrv::common_atoms

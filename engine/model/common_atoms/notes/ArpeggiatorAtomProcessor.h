// The arpeggiator's processor: at each step it releases what it played and
// plays one key of a pool (or, in poly mode, all of them) with the step's
// velocity, for the step's gate length.
//
// Ports: inport 0 notes; 1 the rate in steps per beat (audio, first frame
// of the block, used up to 100); 2 the mode (ints, arpeggiator_mode's
// ordinals); 3 octaves (ints); 4 groove (booleans); 5 the step count (ints,
// held to 1..16); 6 + 2h and 7 + 2h the velocity and the gate length in
// steps of step h (audio, read at the step's frame); 38 retrigger
// (booleans); 39 and 40 the velocity and gate scales (audio). Outport 0
// notes (the arpeggio, its expressions, passed-through events); outport 1
// the step index (ints), starting with {0, 0}.
//
// The pool is the held keys transposed up by 0 .. octaves - 1 octaves, the
// nearest held key below winning; each pool key keeps its source key and
// that key's channel. Steps run in 32.32 beats on the synced countdown of
// the step sequencer (StepTiming.h): against the transport seen
// `transport_time_alignment_delay` samples late while it plays, at the
// current tempo while it stops; a position jump resynchronises to the step
// grid unless retrigger is on; the groove shifts each step. The pattern
// runs while keys are held; the first key of a new chord starts afresh.
// Note-offs (velocity 0.5) fall at gate ends, at the next played step and
// when the last key is released. Expressions of a held key reach every
// note that sounds from it, and a new note starts with its source key's
// expressions.
//
// Rates not above zero (or NaN) make no steps; octave counts below 1 give
// an empty pool; modes outside 0..7 play nothing (reported once); positions
// before zero map to the index of their whole step count modulo the step
// count.
//
// Built on the model thread ("Object Manager"), all its state (128 keys of
// five expression ramps) inside the object; messages and callbacks on the
// audio thread: no allocation, no locks.
#pragma once

#include "engine/model/common_atoms/notes/ArpeggiatorAtomMessages.h"
#include "engine/model/common_atoms/sequencing/StepTiming.h"

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/processors/NoteExpressionRamps.h"

#include "base/core/system/Report.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

// A set of MIDI keys 0 .. 127. Plain value; any thread.
class KeySet128 {
public:
    static constexpr int32_t kNone = -1;

    bool contains(int32_t key) const noexcept VANTOR_NONBLOCKING { return (mWords[word(key)] >> (key & 63)) & 1u; }
    void add(int32_t key) noexcept VANTOR_NONBLOCKING { mWords[word(key)] |= uint64_t{1} << (key & 63); }
    void remove(int32_t key) noexcept VANTOR_NONBLOCKING { mWords[word(key)] &= ~(uint64_t{1} << (key & 63)); }
    void clear() noexcept VANTOR_NONBLOCKING { mWords = {}; }
    bool empty() const noexcept VANTOR_NONBLOCKING { return (mWords[0] | mWords[1]) == 0; }
    int32_t count() const noexcept VANTOR_NONBLOCKING;
    // The lowest / highest key; kNone when empty.
    int32_t lowest() const noexcept VANTOR_NONBLOCKING;
    int32_t highest() const noexcept VANTOR_NONBLOCKING;
    // The first key above / below `key` (any int); kNone when there is none.
    int32_t above(int32_t key) const noexcept VANTOR_NONBLOCKING;
    int32_t below(int32_t key) const noexcept VANTOR_NONBLOCKING;
    // The n-th key in ascending order (0 <= n < count()).
    int32_t nth(int32_t n) const noexcept VANTOR_NONBLOCKING;

private:
    static size_t word(int32_t key) noexcept VANTOR_NONBLOCKING { return static_cast<size_t>(key >> 6) & 1u; }

    std::array<uint64_t, 2> mWords{};
};

// The arpeggiator's 41 inports: notes (12), the rate (audio), mode and
// octaves (ints), groove (booleans), the step count (ints), 32 audio
// inports, retrigger (booleans) at 38, two audio inports.
constexpr engine::PortRule arpeggiatorInportRule() noexcept
{
    constexpr uint32_t kCount = 41;
    constexpr uint32_t kRetrigger = 38;
    engine::PortRule rule =
        engine::portRule({engine::PortKind::code(12), engine::kFloatAudioPort, engine::kIntegerValuePort,
                          engine::kIntegerValuePort, engine::kBooleanParameterPort, engine::kIntegerValuePort},
                         kCount, engine::kFloatAudioPort, kCount);
    for (uint32_t i = 6; i < kCount; ++i)
        rule.kinds[i] = i == kRetrigger ? engine::kBooleanParameterPort : engine::kFloatAudioPort;
    rule.kindCount = kCount;
    return rule;
}

class alignas(64) ArpeggiatorAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr int32_t kSteps = 16;
    static constexpr int32_t kKeys = 128;
    static constexpr uint8_t kNoKey = 0xFF;
    static constexpr uint32_t kNotesPort = 12;
    // A gate shorter than this (0.001 beat, 32.32) plays no note.
    static constexpr int64_t kShortestGate = 4294968;
    static constexpr float kReleaseVelocity = 0.5f;

    enum Inport : uint32_t {
        kNotes = 0,
        kRate = 1,
        kMode = 2,
        kOctaves = 3,
        kGroove = 4,
        kStepCount = 5,
        kFirstStepVelocity = 6, // + 2h
        kFirstStepGate = 7,     // + 2h
        kRetrigger = 38,
        kVelocityScale = 39,
        kGateScale = 40,
        kInportCount = 41,
    };
    static_assert(kInportCount <= engine::PortRule::kMaxKinds, "a kind for every inport");

    enum Mode : int32_t {
        kPoly = 0,
        kUp = 1,
        kDown = 2,
        kUpDown = 3,
        kUpThenDown = 4,
        kDownUp = 5,
        kDownThenUp = 6,
        kRandom = 7,
    };

    static constexpr engine::PortSignature kPortSignature{
        arpeggiatorInportRule(),
        engine::portRule({engine::PortKind::code(kNotesPort), engine::kIntegerValuePort}, 2, engine::kNoPort, 2)};

    explicit ArpeggiatorAtomProcessor(const engine::ProcessorDescription& description);

    // Message 0: the alignment delay (an int32, held to [0, 2^23]).
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // For tests, on the thread that runs the processor.
    int32_t currentStep() const noexcept VANTOR_NONBLOCKING { return mStep; }
    int32_t lastPlayedKey() const noexcept VANTOR_NONBLOCKING { return mLastPlayed; }
    int32_t alignmentDelay() const noexcept VANTOR_NONBLOCKING { return mDelay; }
    int64_t countdown() const noexcept VANTOR_NONBLOCKING { return mCountdown; }
    const KeySet128& pool() const noexcept VANTOR_NONBLOCKING { return mPool; }
    int32_t poolSource(int32_t key) const noexcept VANTOR_NONBLOCKING { return mPoolSource[static_cast<size_t>(key)]; }
    int32_t soundingCount() const noexcept VANTOR_NONBLOCKING { return mPlayingCount; }

private:
    struct Block;
    struct PlayingNote {
        uint8_t channel;
        uint8_t key;
    };

    void advance(Block& block, int32_t a, int32_t b) noexcept VANTOR_NONBLOCKING;
    void sampleStep(Block& block, int32_t i, int64_t increment) noexcept VANTOR_NONBLOCKING;
    void step(Block& block, int32_t time) noexcept VANTOR_NONBLOCKING;
    void playByMode(int32_t time, float velocity) noexcept VANTOR_NONBLOCKING;
    // The next key of the up-and-down modes: `bounce` plays the next key
    // the other way at a turn, else the turning key again.
    int32_t nextBouncing(bool bounce) noexcept VANTOR_NONBLOCKING;
    void play(int32_t key, int32_t time, float velocity) noexcept VANTOR_NONBLOCKING;
    void releaseAll(int32_t time) noexcept VANTOR_NONBLOCKING;
    void resynchronise(const Block& block, int32_t time) noexcept VANTOR_NONBLOCKING;
    void rebuildPool() noexcept VANTOR_NONBLOCKING;
    void handleNote(Block& block, const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    // The expressions of source key `source` that are not at rest, for a
    // new note.
    void writeExpressionsOf(int32_t source, int32_t time, int32_t channel, int32_t key) noexcept VANTOR_NONBLOCKING;
    void writeNote(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;

    float audioAt(uint32_t inport, int32_t frame) const noexcept VANTOR_NONBLOCKING;
    const engine::EventInport& eventInport(uint32_t inport) const noexcept VANTOR_NONBLOCKING;

    base::core::ReportRing& mReports;
    engine::EventBuffer<engine::NoteEvent>* mNotesOut = nullptr;
    engine::EventOutport* mStepOut = nullptr;

    KeySet128 mHeld;
    KeySet128 mPool;
    KeySet128 mActiveRamps;
    std::array<uint8_t, kKeys> mHeldChannel;
    std::array<uint8_t, kKeys> mPoolSource;
    std::array<uint8_t, kKeys> mPoolChannel;
    std::array<uint8_t, kKeys> mPlayedSource;
    std::array<PlayingNote, kKeys> mPlaying{};
    int32_t mPlayingCount = 0;

    int32_t mOctaves = 1;
    int32_t mLastPlayed = -1;
    int32_t mStep = -1;
    int32_t mStepCount = 1;
    int32_t mMode = kPoly;
    int32_t mDelay = 0;
    int64_t mCountdown = 0;
    int64_t mGateRemaining = 0;
    int64_t mElapsed = 0;
    int64_t mNominal = 0;
    // The up-and-down modes have turned from their first direction (up for
    // up_down and up_then_down, down for down_up and down_then_up).
    bool mTurned = false;
    bool mRetrigger = false;
    bool mGroove = false;
    bool mBadModeReported = false;
    double mRate = 0.0;

    std::array<engine::NoteExpressionRamps, kKeys> mRamps{};
};

} // namespace zrv::common_atoms

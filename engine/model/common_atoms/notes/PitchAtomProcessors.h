// The processors of the pitch atoms: the pitch-bend input, and three note
// filters that rewrite the keys of note-ons (the diatonic transposer, the
// note pitch atom and the pitch-class mapper).
//
// The note filters stand on NoteFilterProcessor (its window left open):
// each note-on gets its new key or is dropped, is remembered with the key it
// went out on, and its note-off and expressions follow it there; those of
// notes that were dropped are dropped too. A note whose new key lies outside
// 0 .. 127 is dropped.
//
// Discrete inputs (int values) are read at each block start as the last
// event their inport shows; an inport that shows none keeps the value as it
// was, at first the input's neutral value (named below). Audio controls are
// read from the first sample of the block.
//
// Built on the model thread ("Object Manager"); the callbacks on the audio
// thread (no allocation, no locks). None handles a message.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/processors/NoteFilterProcessor.h"
#include "engine/processors/ParameterSmoother.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

// a mod m in 0 .. m - 1 for any sign of a (m > 0).
constexpr int64_t floorMod(int64_t a, int64_t m) noexcept VANTOR_NONBLOCKING
{
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// Pitch-bend input: inport 0 MIDI events, outport 0 audio (every channel
// alike), the bend in semitones. A pitch bend on MIDI channel 1 sets the
// target ((data2 << 7 | data1) - 8192) / 8192 x range, the last of a block
// winning; the parameter smoother (curve 7, least speed 0.1 of twice the
// range per second, at the processor's rate) follows it, a settled value as
// a constant block. The range comes from the atom when the processor is
// built (2 semitones without one; a range that is not finite counts as 2).
class alignas(64) PitchBendInputProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr float kDefaultRange = 2.0f;
    static constexpr engine::PortSignature kPortSignature{engine::portRule({engine::PortKind::code(11)}, 1),
                                                          engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit PitchBendInputProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float range() const noexcept VANTOR_NONBLOCKING { return mRange; }
    const engine::ParameterSmoother& smoother() const noexcept VANTOR_NONBLOCKING { return mSmoother; }

private:
    engine::ParameterSmoother mSmoother;
    float mRange = kDefaultRange;
    int32_t mMidiChannel = 0; // 0 is MIDI channel 1
};

// A note filter that gives each note-on a new key or drops it (mapKey), the
// rest as NoteFilterProcessor does.
class alignas(64) KeyMappingNoteFilterProcessor : public engine::NoteFilterProcessor {
public:
    using NoteFilterProcessor::NoteFilterProcessor;

    void handleNoteOn(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING override;
    void transformNoteOn(engine::NoteEvent& result,
                         const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING override;

protected:
    // The key the note-on goes out on, or false to drop it.
    virtual bool mapKey(const engine::NoteEvent& event, int64_t& key) noexcept VANTOR_NONBLOCKING = 0;

private:
    int32_t mMappedKey = 0;
};

// Diatonic transposer: inport 0 notes; 1 the root (a key; neutral 0); 2 .. 8
// the seven scale steps in semitones (audio, truncated; unconnected 0); 9 the
// handling of keys outside the scale (0 drop, 2 move into it, anything else
// passes the note unchanged; neutral 1); 10 the transposition in scale
// degrees (neutral 0); outport 0 notes.
//
// A key is in the scale when its pitch class is the root's or that of the
// root plus a running sum of the steps. Moved, a key d semitones above the
// root's class goes to the scale note of degree (0 1 1 2 2 3 3 4 5 5 6 6)[d].
// Its degree is the first i whose running sum of i steps equals its distance
// above the root (0 for the root; -1 when a sum passes it or none meets it).
// Transposed by T > 0 degrees the key climbs the steps above its degree, by
// T < 0 it descends the steps below, so that T and then -T lead back; a
// result below 0 or above 127 moves an octave once, and is dropped when that
// is not enough.
class alignas(64) DiatonicNoteTransposeAtomProcessor final : public KeyMappingNoteFilterProcessor {
public:
    static constexpr int32_t kDrop = 0;
    static constexpr int32_t kPass = 1;
    static constexpr int32_t kMove = 2;
    static constexpr uint32_t kSteps = 7;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::PortKind::code(12), engine::kIntegerValuePort, engine::kFloatAudioPort,
                          engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort,
                          engine::kFloatAudioPort, engine::kFloatAudioPort},
                         11),
        engine::portRule({engine::PortKind::code(12)}, 1)};

    explicit DiatonicNoteTransposeAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override { return index != 0; }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

protected:
    bool mapKey(const engine::NoteEvent& event, int64_t& key) noexcept VANTOR_NONBLOCKING override;

private:
    // The step inports 2 .. 8 past the signature's kinds: those that are not
    // audio inports are null (read as 0); the same for the discrete 9 and 10.
    std::array<const engine::AudioInport*, kSteps> mStepInports{};
    const engine::EventInport* mHandlingInport = nullptr;
    const engine::EventInport* mTranspositionInport = nullptr;
    std::array<int64_t, kSteps + 1> mSums{}; // running sums of the steps, mSums[0] = 0
    int32_t mRoot = 0;
    int32_t mHandling = kPass;
    int32_t mTransposition = 0;
};

// Note pitch: inport 0 notes, 1 the pitch offset P in semitones (audio);
// outport 0 notes. A note-on goes out shifted by P rounded (halves up),
// moved by octaves into 0 .. 127, with a tuning expression of the rest when
// it exceeds 0.01. A tuning expression of a sounding note goes out with the
// rest added (held to +-128) and is kept as the note's own tuning. When P
// moves by more than 0.01, every sounding note gets its tuning again (its own
// plus the new rest) at the block start.
class alignas(64) NotePitchAtomProcessor final : public KeyMappingNoteFilterProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::PortKind::code(12), engine::kFloatAudioPort}, 2),
        engine::portRule({engine::PortKind::code(12)}, 1)};

    explicit NotePitchAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override { return index != 0; }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    void handleNoteOn(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING override;
    void handleExpression(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING override;

    double pitch() const noexcept VANTOR_NONBLOCKING { return mPitch; }

protected:
    bool mapKey(const engine::NoteEvent& event, int64_t& key) noexcept VANTOR_NONBLOCKING override;

private:
    // P plus a note's own tuning, less the semitones its key moved, held to
    // the tuning range.
    float tuningFor(double ownTuning, const ActiveNote& note) const noexcept VANTOR_NONBLOCKING;

    double mPitch = 0.0;
    // The own tuning of the sounding notes, by channel and incoming key.
    double mOwnTuning[16][128] = {};
};

// Pitch-class mapper: inport 0 notes; 1 the root (its low byte, signed;
// neutral 0); 2 the direction (1 up, 2 down, anything else nearest, a
// tritone going up; neutral nearest); 3 .. 14 the target class of each pitch
// class 0 .. 11 above the root (the low byte, unsigned; neutral the class
// itself); outport 0 notes. A note-on of class i moves by the distance to
// its target class in the chosen direction; a result below 0 or above 127
// moves an octave once, and is dropped when that is not enough.
class alignas(64) PitchClassMappingAtomProcessor final : public KeyMappingNoteFilterProcessor {
public:
    static constexpr int32_t kUp = 1;
    static constexpr int32_t kDown = 2;
    static constexpr uint32_t kClasses = 12;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::PortKind::code(12)}, 15, engine::kIntegerValuePort),
        engine::portRule({engine::PortKind::code(12)}, 1)};

    explicit PitchClassMappingAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override { return index != 0; }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

protected:
    bool mapKey(const engine::NoteEvent& event, int64_t& key) noexcept VANTOR_NONBLOCKING override;

private:
    int32_t mRoot = 0;
    int32_t mDirection = 0;
    std::array<int32_t, kClasses> mTargets{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
};

} // namespace zrv::common_atoms

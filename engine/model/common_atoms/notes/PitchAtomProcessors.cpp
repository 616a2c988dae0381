/*
 * Turns MIDI pitch bend into a smoothed audio signal, and rewrites the keys of note-ons in three
 * ways. For the note filters, process first reads the controls into members, then hands out the
 * events; each note-on reaches handleNoteOn, which asks the subclass's mapKey for a key and passes
 * it to transformNoteOn through a member. The controls must therefore be read before the first
 * event is handled. The note pitch filter also keeps a tuning for each channel and incoming key,
 * so that sounding notes can be retuned when its offset moves.
 */
#include "engine/model/common_atoms/notes/PitchAtomProcessors.h"

#include "engine/model/common_atoms/events/EventAtomProcessors.h"
#include "engine/model/common_atoms/notes/PitchBendInputAtom.h"
#include "engine/model/common_atoms/sequencing/StepTiming.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/processors/ProcessorSupport.h"

#include <algorithm>
#include <cmath>

namespace zrv::common_atoms {

using engine::NoteEvent;

namespace {

// The cast is unchecked: the caller must pass the index of an inport that carries events.
const engine::EventInport& eventsAt(const std::vector<std::unique_ptr<engine::Inport>>& inports,
                                    uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return static_cast<const engine::EventInport&>(*inports[index]);
}

// Below 0 up an octave, above 127 down one; false when still outside.
bool foldOnce(int64_t& key) noexcept VANTOR_NONBLOCKING
{
    if (key < 0)
        key += 12;
    else if (key > 127)
        key -= 12;
    // One octave is the most a key moves: 130 becomes 118 and is kept, while 140 becomes 128 and
    // -13 becomes -1, which both give false.
    return key >= 0 && key <= 127;
}

float clampTuning(double value) noexcept VANTOR_NONBLOCKING
{
    return static_cast<float>(std::clamp(value, -128.0, 128.0));
}

} // namespace

// ---- PitchBendInputProcessor

PitchBendInputProcessor::PitchBendInputProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    // An atom that is null or of another class fails the cast and leaves the range at its member
    // default.
    if (const auto* atom = dynamic_cast<const PitchBendInputAtom*>(description.atom))
        mRange = std::isfinite(atom->getRange()) ? atom->getRange() : kDefaultRange;
    mSmoother.rate = static_cast<float>(engine::processorSampleRate(description));
    mSmoother.curveConstant = 7.0f;
    // Without a rate (no engine current) the bend follows its target at once.
    mSmoother.minimumSpeedFraction = mSmoother.rate > 0.0f ? 0.1f : -1.0f;
    // The bend runs from -range to +range, so the full span is twice the range.
    mSmoother.setRange(2.0f * mRange);
}

void PitchBendInputProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback PitchBendInputProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&PitchBendInputProcessor::process>(this);
}

void PitchBendInputProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    constexpr uint32_t kPitchBend = 0xE0;
    for (engine::NewEvents events(mInports[0].get()); !events.empty(); events.pop()) {
        const uint32_t message = events.frontAs<engine::MidiEvent>().message;
        if ((message & 0xF0u) != kPitchBend || static_cast<int32_t>(message & 0x0Fu) != mMidiChannel)
            continue;
        // The two 7-bit halves form 0 .. 16383 with 8192 as the centre. With a range of 2, the
        // value 0 gives exactly -2 semitones, but 16383 gives 8191 / 8192 x 2, just under 2.
        const int32_t value = static_cast<int32_t>(((message >> 16) & 0x7Fu) << 7 | ((message >> 8) & 0x7Fu)) - 8192;
        mSmoother.target = static_cast<float>(value) * 0x1p-13f * mRange;
        mSmoother.stepsRemaining = 0;
    }
    auto& out = *static_cast<engine::AudioBuffer*>(mOutports[0]->ownBuffer());
    // Held to the buffer's capacity, as the loops below write samples for each of these frames.
    const int32_t frames = std::clamp(time->frames, 0, out.frameCapacity);
    if (out.channels == 1) {
        (void)mSmoother.processBlock(out, frames);
        return;
    }
    if (mSmoother.isSettled()) {
        engine::setConstantValue(out, mSmoother.target);
        return;
    }
    // The mono bend into the first frames floats, then spread to every
    // channel from the last frame down, so no unread value is overwritten.
    float* samples = out.samples();
    (void)mSmoother.processRange(samples, 0, frames);
    // With two channels, frame j fills samples 2j and 2j + 1, neither below j, so the mono values
    // still to be read stay intact. The value is copied out first because frame 0 writes over its
    // own source.
    for (int32_t j = frames - 1; j >= 0; --j) {
        const float value = samples[j];
        for (uint32_t c = 0; c < out.channels; ++c)
            samples[static_cast<ptrdiff_t>(j) * out.channels + c] = value;
    }
    out.mode = static_cast<int32_t>(out.channels);
}

// ---- KeyMappingNoteFilterProcessor

void KeyMappingNoteFilterProcessor::handleNoteOn(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    int64_t key = event.key;
    // The range is checked here as well, so a mapKey that answers true with a key outside 0 .. 127
    // still drops the note, and the narrowing below cannot lose bits.
    if (!mapKey(event, key) || key < 0 || key > 127)
        return;
    // Set before the base class takes over, because transformNoteOn reads the new key from this
    // member.
    mMappedKey = static_cast<int32_t>(key);
    NoteFilterProcessor::handleNoteOn(event);
}

void KeyMappingNoteFilterProcessor::transformNoteOn(NoteEvent& result,
                                                    const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    result = event;
    result.key = mMappedKey;
}

// ---- DiatonicNoteTransposeAtomProcessor

DiatonicNoteTransposeAtomProcessor::DiatonicNoteTransposeAtomProcessor(const engine::ProcessorDescription& description)
    : KeyMappingNoteFilterProcessor(description)
{
    const engine::PortTypeList& codes = description.inportTypes;
    // The pointer is cast only once the type code has matched; for any other kind it stays null
    // and process takes the step as 0.
    for (uint32_t i = 0; i < kSteps; ++i)
        if (engine::kFloatAudioPort.matches(codes[2 + i]))
            mStepInports[i] = static_cast<const engine::AudioInport*>(mInports[2 + i].get());
    if (engine::kIntegerValuePort.matches(codes[9]))
        mHandlingInport = static_cast<const engine::EventInport*>(mInports[9].get());
    if (engine::kIntegerValuePort.matches(codes[10]))
        mTranspositionInport = static_cast<const engine::EventInport*>(mInports[10].get());
}

engine::ProcessCallback DiatonicNoteTransposeAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&DiatonicNoteTransposeAtomProcessor::process>(this);
}

void DiatonicNoteTransposeAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    mRoot = lastIntValue(eventsAt(mInports, 1), mRoot);
    for (uint32_t i = 0; i < kSteps; ++i) {
        const engine::AudioBuffer* steps = mStepInports[i] != nullptr ? mStepInports[i]->buffer() : nullptr;
        // Each step is truncated before it is added, so 1.9 counts as 1. Steps 2 2 1 2 2 2 1 give
        // the sums 0 2 4 5 7 9 11 12; the first entry is never written and stays 0.
        mSums[i + 1] = mSums[i] + truncateToInt32(static_cast<double>(engine::channelZeroAt(steps, 0)));
    }
    if (mHandlingInport != nullptr)
        mHandling = lastIntValue(*mHandlingInport, mHandling);
    if (mTranspositionInport != nullptr)
        mTransposition = lastIntValue(*mTranspositionInport, mTransposition);
    NoteFilterProcessor::process(time);
}

// Indexed by the semitones above the root. With the major steps 2 2 1 2 2 2 1, distances 1, 3, 8
// and 10 move up a semitone and 6 moves down one.
constexpr int32_t kMoveDegree[12] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6};

bool DiatonicNoteTransposeAtomProcessor::mapKey(const NoteEvent& event, int64_t& key) noexcept VANTOR_NONBLOCKING
{
    const int64_t root = floorMod(mRoot, 12);
    key = event.key;
    const int64_t pitchClass = floorMod(key, 12);
    bool inScale = pitchClass == root;
    for (uint32_t i = 1; i <= kSteps && !inScale; ++i)
        inScale = floorMod(root + mSums[i], 12) == pitchClass;
    if (!inScale) {
        if (mHandling == kDrop)
            return false;
        // Keys passed through leave here, so they are not transposed either.
        if (mHandling != kMove)
            return true;
        const int64_t d = floorMod(pitchClass - root, 12);
        // With root 0 and major steps, key 61 has d = 1 and degree 1, whose sum is 2, and so
        // becomes 62.
        key += mSums[kMoveDegree[d]] - d;
    }

    const int64_t offset = floorMod(floorMod(key, 12) - root, 12);
    int64_t degree = 0;
    if (offset != 0) {
        // The scale test above compares modulo 12, this search compares the plain sums. A first
        // step of 14 puts distance 2 in the scale, yet 14 is past 2 and the degree stays -1.
        degree = -1;
        for (uint32_t i = 1; i <= kSteps && mSums[i] <= offset; ++i)
            if (mSums[i] == offset) {
                degree = i;
                break;
            }
    }

    // Whole turns of seven degrees climb the whole scale; the rest one step
    // at a time: up from the degree, or down from the step below it.
    const int64_t t = mTransposition;
    // The transposition is widened to 64 bits first, so negating the lowest 32-bit value does not
    // overflow.
    const int64_t turns = (t < 0 ? -t : t) / kSteps;
    const int64_t rest = (t < 0 ? -t : t) % kSteps;
    int64_t moved = turns * mSums[kSteps];
    // With root 0 and major steps, key 64 has degree 2. Up two degrees adds 1 + 2 and gives 67;
    // down two takes off 2 + 2 and gives 60. The floorMod wraps past the ends of the scale: one
    // degree down from 60 uses the last step, 12 - 11, and gives 59.
    for (int64_t j = 0; j < rest; ++j)
        moved += t > 0 ? mSums[floorMod(degree + j, kSteps) + 1] - mSums[floorMod(degree + j, kSteps)]
                       : mSums[floorMod(degree - 1 - j, kSteps) + 1] - mSums[floorMod(degree - 1 - j, kSteps)];
    key += t < 0 ? -moved : moved;
    return foldOnce(key);
}

// ---- NotePitchAtomProcessor

NotePitchAtomProcessor::NotePitchAtomProcessor(const engine::ProcessorDescription& description)
    : KeyMappingNoteFilterProcessor(description)
{
}

engine::ProcessCallback NotePitchAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NotePitchAtomProcessor::process>(this);
}

float NotePitchAtomProcessor::tuningFor(double ownTuning, const ActiveNote& note) const noexcept VANTOR_NONBLOCKING
{
    // The key of a sounding note cannot change, so the tuning makes up the difference. A note sent
    // from 60 to 62 at an offset of 2.3 gets 0.3; if the offset then moves to 3.0, it gets 1.0.
    return clampTuning(mPitch + ownTuning - static_cast<double>(note.outputKey - note.sourceKey));
}

void NotePitchAtomProcessor::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    // Cleared first because the retuning below already writes to this buffer, at time 0 and ahead
    // of the block's own events.
    static_cast<engine::EventOutport&>(*mOutports[0]).buffer()->clear();
    const auto pitch =
        static_cast<double>(engine::channelZeroAt(static_cast<const engine::AudioInport&>(*mInports[1]).buffer(), 0));
    // Compared with the last accepted offset, not the last block's, so a slow drift still counts
    // once it adds up: from 0, 0.006 is ignored and 0.012 is taken. A NaN fails the comparison and
    // leaves the offset as it was.
    if (std::fabs(pitch - mPitch) > 0.01) {
        mPitch = pitch;
        for (const ActiveNote& note : activeNotes())
            output(NoteEvent(0, note.channel, note.outputKey, NoteEvent::TUNING_EXPRESSION,
                             tuningFor(mOwnTuning[note.channel & 15][note.sourceKey & 127], note), 0));
    }
    const auto& input = static_cast<const engine::EventInport&>(*mInports[0]);
    const uint16_t count = input.getEventCount();
    for (uint16_t i = 0; i < count; ++i)
        handleEvent(*static_cast<const NoteEvent*>(input.eventAt(i)));
}

bool NotePitchAtomProcessor::mapKey(const NoteEvent& event, int64_t& key) noexcept VANTOR_NONBLOCKING
{
    // Halves round up for either sign: 2.5 gives 3 and -2.5 gives -2.
    key = int64_t{event.key} + truncateToInt32(std::floor(mPitch + 0.5));
    // Keys outside the range keep their pitch class and land in the nearest octave inside it: -3
    // becomes 9, 130 becomes 118 and 140 becomes 116.
    if (key < 0)
        key = floorMod(key, 12);
    else if (key > 127)
        key = 116 + floorMod(key - 116, 12);
    return true;
}

void NotePitchAtomProcessor::handleNoteOn(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    // The base call returns nothing, so a grown list of active notes is the sign that the note was
    // accepted, with its entry at the back.
    const size_t before = activeNotes().size();
    KeyMappingNoteFilterProcessor::handleNoteOn(event);
    if (activeNotes().size() == before)
        return;
    const ActiveNote& note = activeNotes().back();
    // Clears what an earlier note on the same channel and key left, or the next retuning would add
    // it to this one.
    mOwnTuning[note.channel & 15][note.sourceKey & 127] = 0.0;
    const double rest = mPitch - std::floor(mPitch + 0.5);
    // Sent after the note-on, so the note exists when its tuning arrives. An offset of 2.5 has
    // rounded to 3 and leaves -0.5.
    if (std::fabs(rest) > 0.01)
        output(NoteEvent(event.time, note.channel, note.outputKey, NoteEvent::TUNING_EXPRESSION, clampTuning(rest), 0));
}

void NotePitchAtomProcessor::handleExpression(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    if (event.eventType != NoteEvent::TUNING_EXPRESSION) {
        KeyMappingNoteFilterProcessor::handleExpression(event);
        return;
    }
    const int32_t index = findActive(event.channel & 15, event.key);
    if (index < 0)
        return;
    const ActiveNote& note = activeNotes()[static_cast<size_t>(index)];
    NoteEvent result = event;
    result.key = note.outputKey;
    const auto own = static_cast<double>(event.value);
    result.value = tuningFor(own, note);
    // Stored without the offset, since tuningFor adds that anew each time; storing the sent value
    // would count it twice.
    mOwnTuning[note.channel & 15][note.sourceKey & 127] = own;
    output(result);
}

// ---- PitchClassMappingAtomProcessor

PitchClassMappingAtomProcessor::PitchClassMappingAtomProcessor(const engine::ProcessorDescription& description)
    : KeyMappingNoteFilterProcessor(description)
{
}

engine::ProcessCallback PitchClassMappingAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&PitchClassMappingAtomProcessor::process>(this);
}

void PitchClassMappingAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    mRoot = lastIntValue(eventsAt(mInports, 1), mRoot);
    mDirection = lastIntValue(eventsAt(mInports, 2), mDirection);
    for (uint32_t i = 0; i < kClasses; ++i)
        mTargets[i] = lastIntValue(eventsAt(mInports, 3 + i), mTargets[i]);
    // Runs last, because mapKey reads the root, direction and targets set above.
    NoteFilterProcessor::process(time);
}

bool PitchClassMappingAtomProcessor::mapKey(const NoteEvent& event, int64_t& key) noexcept VANTOR_NONBLOCKING
{
    // The low byte is taken as signed, so 255 means a root of -1.
    const auto root = static_cast<int8_t>(mRoot & 0xFF);
    const int64_t i = floorMod(int64_t{event.key} - root, 12);
    // Targets are not reduced modulo 12: -1 is read as 255, which lies too far up for any key, and
    // the note is dropped.
    const int64_t target = mTargets[static_cast<size_t>(i)] & 0xFF;
    int64_t delta = target - i;
    // For class 0 and target 11 the distance is 11: up keeps it, down and nearest make it -1. A
    // distance of 0 stays 0 in each direction.
    if (mDirection == kUp) {
        if (delta < 0)
            delta += 12;
    } else if (mDirection == kDown) {
        if (delta > 0)
            delta -= 12;
    } else if (delta > 6) {
        // For targets 0 .. 11 the nearest move ends in -5 .. 6, so both 6 and -6 come out as 6.
        delta -= 12;
    } else if (delta <= -6) {
        delta += 12;
    }
    key = int64_t{event.key} + delta;
    return foldOnce(key);
}

} // namespace zrv::common_atoms

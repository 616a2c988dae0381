// The arpeggiator's block: the rate's change rule, the settings, a
// resynchronisation at a delayed position jump, then the note events in
// order with the steps and gate ends between them. Between two events the
// countdown and the gate fall in one subtraction unless one of them ends in
// the range; then the range is walked per sample.
//
// Expressions: each held key has five ramps (kinds 2..6); an expression
// event sets its key's ramp and is copied, re-keyed, to every note sounding
// from that key. A new note is given its source key's expressions that are
// moving or off their rest value, and a released one its moving ones.
#include "engine/model/common_atoms/notes/ArpeggiatorAtomProcessor.h"

#include "engine/model/common_atoms/notes/ArpeggiatorAtom.h"

#include "engine/dsp/Random.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/FixedPoint.h"
#include "engine/processors/ProcessorReports.h"
#include "engine/processors/ProcessorSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace zrv::common_atoms {

using engine::BlockTimeInfo;
using engine::NoteEvent;
using engine::wrappingAdd;
using engine::wrappingSubtract;

// ---- KeySet128

int32_t KeySet128::count() const noexcept VANTOR_NONBLOCKING
{
    return std::popcount(mWords[0]) + std::popcount(mWords[1]);
}

int32_t KeySet128::lowest() const noexcept VANTOR_NONBLOCKING { return above(-1); }

int32_t KeySet128::highest() const noexcept VANTOR_NONBLOCKING { return below(128); }

// The smallest member greater than key, or kNone. A negative key searches from 0; key 127 gives
// from = 128, so the loop starts at word 2 and does not run. above(69) starts at 70: word 1, with
// its lowest six bits masked off.
int32_t KeySet128::above(int32_t key) const noexcept VANTOR_NONBLOCKING
{
    const int32_t from = std::max(key + 1, 0);
    for (int32_t w = from >> 6; w < 2; ++w) {
        uint64_t bits = mWords[static_cast<size_t>(w)];
        if (w == from >> 6)
            bits &= ~uint64_t{0} << (from & 63);
        if (bits != 0)
            return w * 64 + std::countr_zero(bits);
    }
    return kNone;
}

// The largest member less than key, or kNone; the mirror of above. Any key over 128 is searched
// from 127, and key 0 or less has nothing under it.
int32_t KeySet128::below(int32_t key) const noexcept VANTOR_NONBLOCKING
{
    const int32_t from = std::min(key - 1, 127);
    if (from < 0)
        return kNone;
    for (int32_t w = from >> 6; w >= 0; --w) {
        uint64_t bits = mWords[static_cast<size_t>(w)];
        // When from is bit 63 the whole word is wanted, and the mask would need a shift by 64,
        // which is undefined, so that case skips it.
        if (w == from >> 6 && (from & 63) != 63)
            bits &= (uint64_t{1} << ((from & 63) + 1)) - 1;
        if (bits != 0)
            return w * 64 + 63 - std::countl_zero(bits);
    }
    return kNone;
}

// Counts from zero in ascending order: nth(0) is the lowest member. An n at or past count() runs
// off the end and gives kNone.
int32_t KeySet128::nth(int32_t n) const noexcept VANTOR_NONBLOCKING
{
    int32_t key = lowest();
    for (int32_t i = 0; i < n && key != kNone; ++i)
        key = above(key);
    return key;
}

// ---- ArpeggiatorAtomProcessor

namespace {

constexpr uint32_t kAllExpressionKinds = 0x1F;
constexpr uint32_t kNoteRoom = 512;
constexpr uint32_t kStepRoom = 32;

// x held to [0, most]; below 0 and NaN give 0.
float heldOrZero(float x, float most) noexcept VANTOR_NONBLOCKING { return x > 0.0f ? std::min(x, most) : 0.0f; }

bool isKey(int32_t key) noexcept VANTOR_NONBLOCKING { return key >= 0 && key < 128; }

// n x (1 / r) beats as 32.32.
int64_t stepPosition(double n, double rate) noexcept VANTOR_NONBLOCKING
{
    // At 4 steps per beat, step 3 lies at 3 x 0.25 = 0.75 beats, which is 3221225472 in 32.32. The
    // rate must not be zero; resynchronise calls this only with mRate above 0.
    return saturatingInt64(n * (1.0 / rate) * static_cast<double>(engine::kOneBeat));
}

} // namespace

// What one block's steps read.
struct ArpeggiatorAtomProcessor::Block {
    const BlockTimeInfo& time;
    DelayedTransport transport;
};

ArpeggiatorAtomProcessor::ArpeggiatorAtomProcessor(const engine::ProcessorDescription& description)
    : mReports(engine::processorReports())
{
    setup(description);
    mHeldChannel.fill(kNoKey);
    mPoolSource.fill(kNoKey);
    mPoolChannel.fill(kNoKey);
    mPlayedSource.fill(kNoKey);
    for (engine::NoteExpressionRamps& ramps : mRamps)
        ramps.reset();
    // Without an atom of this class the cast gives null and mDelay keeps its initial value.
    if (const auto* atom = dynamic_cast<const ArpeggiatorAtom*>(description.atom))
        mDelay = clampAlignmentDelay(atom->getTransportTimeAlignmentDelay());
    // Unless both outports exist the output pointers are not set here, and getProcessCallback
    // tests them before it hands out process.
    if (mOutports.size() == 2 && mOutports[0] != nullptr && mOutports[1] != nullptr) {
        auto& notes = static_cast<engine::EventOutport&>(*mOutports[0]);
        mStepOut = static_cast<engine::EventOutport*>(mOutports[1].get());
        mNotesOut = static_cast<engine::EventBuffer<NoteEvent>*>(notes.buffer());
        if (mNotesOut != nullptr)
            mNotesOut->reserve(kNoteRoom);
        if (mStepOut->buffer() != nullptr)
            mStepOut->buffer()->reserve(kStepRoom);
        // Gives the step output a value before the first step; process keeps the last event there,
        // so it stays readable until a step replaces it.
        mStepOut->pushIntEvent(0, 0);
    }
}

// The new delay takes effect at the next process call, which builds its DelayedTransport from
// mDelay. Other ids and empty messages change nothing.
void ArpeggiatorAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == arpeggiator_messages::kAlignmentDelayMessage && arguments != nullptr && arguments->getCount() > 0)
        mDelay = clampAlignmentDelay(arguments->getInt(0));
}

// process and the methods under it use the output buffers without testing them, so the callback is
// empty unless all of them are there.
engine::ProcessCallback ArpeggiatorAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mNotesOut == nullptr || mStepOut == nullptr || mStepOut->buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&ArpeggiatorAtomProcessor::process>(this);
}

float ArpeggiatorAtomProcessor::audioAt(uint32_t inport, int32_t frame) const noexcept VANTOR_NONBLOCKING
{
    return engine::channelZeroAt(static_cast<const engine::AudioInport&>(*mInports[inport]).buffer(), frame);
}

const engine::EventInport& ArpeggiatorAtomProcessor::eventInport(uint32_t inport) const noexcept VANTOR_NONBLOCKING
{
    return static_cast<const engine::EventInport&>(*mInports[inport]);
}

void ArpeggiatorAtomProcessor::writeNote(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    (void)mNotesOut->push(event);
}

void ArpeggiatorAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Done before the early return, so that a block without frames does not repeat the notes of
    // the block before it.
    mNotesOut->clear();
    mStepOut->keepLastEventOnly();
    const int32_t frames = time->frames;
    // Written as a negation so that a NaN sample rate returns too.
    if (frames <= 0 || !(time->sampleRate > 0.0))
        return;
    Block block{*time, DelayedTransport(*time, mDelay)};

    // The rate, with the previous block's retrigger.
    const double rate = usableRate(static_cast<double>(audioAt(kRate, 0)));
    // Only a change of more than a tenth of the old rate moves the steps: 4 to 4.3 does not (0.3
    // against 0.4), 4 to 5 does. From a rate of 0 the limit is 0, so any other usable rate counts
    // as a change.
    const bool changed = static_cast<double>(std::fabs(static_cast<float>(mRate - rate))) > mRate * 0.1;
    mRate = rate;
    if (changed && rate > 0.0) {
        if (block.transport.playingAt(0)) {
            resynchronise(block, 0);
        } else {
            // What "while countdown > L: take one step off" leaves, at once.
            const int64_t length = stepLengthOf(rate);
            // The minus one leaves an exact multiple at one full step, not at zero: with length
            // 100, a countdown of 250 loses 2 steps and becomes 50, while 200 loses 1 and becomes
            // 100. mNominal goes back by as many steps, so the grid stays in line with the
            // countdown. The gate loses no more steps than that and stays above zero, so its
            // release is still written.
            if (mCountdown > length) {
                const int64_t steps = (mCountdown - 1) / length;
                mCountdown -= steps * length;
                mNominal = wrappingSubtract(mNominal, stepBoundaryOf(steps, length));
                if (mGateRemaining > length)
                    mGateRemaining -= std::min(steps, (mGateRemaining - 1) / length) * length;
            }
        }
    }

    const int32_t mode = lastIntValue(eventInport(kMode), mMode);
    // An unknown mode is kept and reported once; the steps go on counting, and playByMode picks no
    // key for it.
    if ((mode < kPoly || mode > kRandom) && !mBadModeReported) {
        mBadModeReported = true;
        (void)engine::reportWithNumber(mReports, "Arpeggiator: no such mode, playing nothing: ", mode);
    }
    mMode = mode;
    const int32_t octaves = lastIntValue(eventInport(kOctaves), mOctaves);
    // The pool depends on the octave count as well as on the held keys, so it is rebuilt here and
    // at each key change.
    if (octaves != mOctaves) {
        mOctaves = octaves;
        rebuildPool();
    }
    mGroove = lastBoolValue(eventInport(kGroove));
    mRetrigger = lastBoolValue(eventInport(kRetrigger));
    // step reads its velocity and gate ports by step number, so the count must stay within 1 and
    // kSteps.
    mStepCount = std::clamp(lastIntValue(eventInport(kStepCount), mStepCount), 1, kSteps);

    if (block.transport.firstJump() >= 0 && !mRetrigger)
        resynchronise(block, 0);

    // u is the frame up to which time has been played out. Each event first advances to its own
    // frame and is then handled, so the steps before it still use the old keys, and a step due on
    // its frame already sees the new ones.
    int32_t u = 0;
    for (engine::NewEvents events(eventInport(kNotes)); !events.empty(); events.pop()) {
        NoteEvent event = events.frontAs<NoteEvent>();
        // The frame number stands above the low eight bits of the time: 2560 is frame 10. Events
        // outside the block are moved to its first or last frame and not dropped, since a lost
        // note-off would leave its key held.
        int32_t f = event.time >> 8;
        if (f >= frames) {
            f = frames - 1;
            event.time = engine::EventTime::fromSampleOffset(f);
        } else if (f < 0) {
            f = 0;
            event.time = 0;
        }
        if (f > u) {
            advance(block, u, f);
            u = f;
        }
        handleNote(block, event);
    }
    advance(block, u, frames);
}

// Plays out frames a up to but not including b, during which the held keys and settings do not
// change.
void ArpeggiatorAtomProcessor::advance(Block& block, int32_t a, int32_t b) noexcept VANTOR_NONBLOCKING
{
    if (a >= b)
        return;
    const BlockTimeInfo& time = block.time;
    // The time to the next thing that can happen.
    int64_t next = std::numeric_limits<int64_t>::max();
    // The countdown matters only while a step could follow it. With no key held or no rate, and no
    // gate open, next stays at its maximum and the range is taken at once.
    if (mRate > 0.0 && !mHeld.empty())
        next = mCountdown;
    if (mGateRemaining > 0 && mGateRemaining < next)
        next = mGateRemaining;

    const bool playing = block.transport.playingAt(a);
    const int64_t tempoIncrement = beatsPerSampleAtTempo(time);
    // Stopped, the range counts the walk's own increments, so that a range
    // taken at once and one walked sample by sample end alike.
    const int64_t distance =
        playing ? time.beatsBetween(engine::EventTime::fromSampleOffset(a), engine::EventTime::fromSampleOffset(b))
                : static_cast<int64_t>(b - a) * tempoIncrement;
    // Strictly beyond: a gate that ends on the range's last sample is walked
    // so that its release is written there.
    if (next != 0 && next > distance) {
        // The countdown also runs while no key is held and may go far below zero, hence the
        // wrapping arithmetic; the first key pressed sets it anew. The gate stops at zero, which
        // means that no gate is open.
        mCountdown = wrappingSubtract(mCountdown, distance);
        mGateRemaining = std::max<int64_t>(mGateRemaining - distance, 0);
        mElapsed = wrappingAdd(mElapsed, distance);
        if (mRate == 0.0)
            mNominal = wrappingAdd(mNominal, distance);
    } else {
        for (int32_t i = a; i < b; ++i)
            sampleStep(block, i, playing ? beatIncrementAt(time, i) : tempoIncrement);
    }

    // The ramps move after the steps, so a note started within the range reads its source key's
    // ramps as they stood at frame a. Only keys between their note-on and note-off are in
    // mActiveRamps.
    for (int32_t key = mActiveRamps.lowest(); key != KeySet128::kNone; key = mActiveRamps.above(key))
        for (engine::ParameterRamp& ramp : mRamps[static_cast<size_t>(key)].ramps)
            ramp.advance(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
}

// The order matters: gate, step, then countdown. A gate set by step at frame i first shrinks at i
// + 1, while the countdown already shrinks at i. With both at 100 and an increment of 10, both
// reach zero for frame i + 10, where the old notes are released before the next step begins.
void ArpeggiatorAtomProcessor::sampleStep(Block& block, int32_t i, int64_t increment) noexcept VANTOR_NONBLOCKING
{
    if (mGateRemaining > 0) {
        mGateRemaining = std::max<int64_t>(mGateRemaining - increment, 0);
        if (mGateRemaining == 0)
            releaseAll(engine::EventTime::fromSampleOffset(i));
    }
    if (mCountdown <= 0 && !mHeld.empty() && mRate > 0.0)
        step(block, engine::EventTime::fromSampleOffset(i));
    mCountdown = wrappingSubtract(mCountdown, increment);
    mElapsed = wrappingAdd(mElapsed, increment);
    // Without steps the grid moves on with the time, so that a rate coming
    // back finds its next step ahead.
    if (mRate == 0.0)
        mNominal = wrappingAdd(mNominal, increment);
}

// Moves to the next step, sets the countdown to the one after it, and then, unless the step is a
// rest, replaces the sounding notes.
void ArpeggiatorAtomProcessor::step(Block& block, int32_t time) noexcept VANTOR_NONBLOCKING
{
    const int32_t f = time >> 8;
    // From -1 this gives step 0, which is how a restart is asked for. A step count lowered beneath
    // the current step also wraps to 0.
    const int32_t next = mStep + 1 < mStepCount ? mStep + 1 : 0;
    if (next != mStep)
        (void)mStepOut->pushIntEvent(time, next);
    mStep = next;
    const auto h = static_cast<uint32_t>(next);
    const float velocity =
        heldOrZero(audioAt(kFirstStepVelocity + 2 * h, f), 1.0f) * heldOrZero(audioAt(kVelocityScale, f), 1.0f);
    // The gate is a factor of the step's length: 0.5 sounds for half the step, and above 1 it
    // would outlast the step.
    const float gate =
        heldOrZero(audioAt(kFirstStepGate + 2 * h, f), 100.0f) * heldOrZero(audioAt(kGateScale, f), 100.0f);

    const int64_t length = stepLengthOf(mRate);
    // With groove the countdown runs to the shifted boundary, measured from mElapsed, while
    // mNominal moves by the plain length, so shifts do not add up. Length 100, nominal and elapsed
    // 200, shift 20 for the step at 300: the countdown is 120. There, with no shift for the step
    // at 400, it is 400 - 320 = 80.
    if (mGroove) {
        const int64_t coming = wrappingAdd(mNominal, length);
        mCountdown = wrappingSubtract(wrappingAdd(coming, grooveShiftOf(block.time, coming)), mElapsed);
    } else {
        mCountdown = length;
    }
    mNominal = wrappingAdd(mNominal, length);

    // The step and the countdown have already moved on. A rest returns before releaseAll, so a
    // note with a long gate sounds on through it.
    if (!(velocity > 0.0f))
        return; // a rest
    releaseAll(time);
    // Taken from the countdown and not from length, so the gate follows the groove. It must be set
    // before playByMode, because play tests it.
    mGateRemaining = saturatingInt64(static_cast<double>(mCountdown) * static_cast<double>(gate));
    playByMode(time, velocity);
}

// Gives the next key of the four modes that go both ways. With 60, 64 and 67 in the pool, starting
// upwards, bounce gives 60 64 67 64 60 64, and without it the turning keys sound twice: 60 64 67
// 67 64 60 60. The pool must not be empty.
int32_t ArpeggiatorAtomProcessor::nextBouncing(bool bounce) noexcept VANTOR_NONBLOCKING
{
    const bool startsDown = mMode == kDownUp || mMode == kDownThenUp;
    if (mLastPlayed < 0) {
        mTurned = false;
        return startsDown ? mPool.highest() : mPool.lowest();
    }
    // mTurned says that the direction is the opposite of the one the mode starts in, so the two
    // modes that start downwards share this code.
    const bool goingDown = startsDown != mTurned;
    const int32_t onward = goingDown ? mPool.below(mLastPlayed) : mPool.above(mLastPlayed);
    if (onward != KeySet128::kNone)
        return onward;
    mTurned = !mTurned;
    // Turning: the next key the other way, or the turning key again; a
    // turning key that left the pool gives way to its neighbour.
    const int32_t back = goingDown ? mPool.above(mLastPlayed) : mPool.below(mLastPlayed);
    // A pool of one key has nothing the other way, so even with bounce that key is repeated.
    if (bounce && back != KeySet128::kNone)
        return back;
    if (mPool.contains(mLastPlayed))
        return mLastPlayed;
    return back != KeySet128::kNone ? back : (goingDown ? mPool.lowest() : mPool.highest());
}

void ArpeggiatorAtomProcessor::playByMode(int32_t time, float velocity) noexcept VANTOR_NONBLOCKING
{
    // Also keeps the divisor of the random mode above zero.
    if (mPool.empty())
        return;
    int32_t key = KeySet128::kNone;
    switch (mMode) {
    case kPoly:
        for (int32_t k = mPool.lowest(); k != KeySet128::kNone; k = mPool.above(k))
            play(k, time, velocity);
        return;
    case kUp:
        // After a fresh start mLastPlayed is -1, so above gives the lowest key; past the highest
        // key the search wraps round to the lowest.
        key = mPool.above(mLastPlayed);
        if (key == KeySet128::kNone)
            key = mPool.lowest();
        break;
    case kDown:
        key = mLastPlayed >= 0 ? mPool.below(mLastPlayed) : KeySet128::kNone;
        if (key == KeySet128::kNone)
            key = mPool.highest();
        break;
    case kUpDown:
    case kDownUp: key = nextBouncing(true); break;
    case kUpThenDown:
    case kDownThenUp: key = nextBouncing(false); break;
    case kRandom: key = mPool.nth(engine::randomInteger() % mPool.count()); break;
    default: return;
    }
    if (key != KeySet128::kNone)
        play(key, time, velocity);
}

void ArpeggiatorAtomProcessor::play(int32_t key, int32_t time, float velocity) noexcept VANTOR_NONBLOCKING
{
    const auto k = static_cast<size_t>(key);
    // A key that cannot sound still becomes mLastPlayed, so the pattern moves on as if it had been
    // played.
    if (mGateRemaining < kShortestGate || mPlayingCount >= kKeys) {
        mLastPlayed = key;
        return;
    }
    const int32_t channel = mPoolChannel[k] & 15;
    mPlaying[static_cast<size_t>(mPlayingCount++)] = {static_cast<uint8_t>(channel), static_cast<uint8_t>(key)};
    writeNote(NoteEvent(time, channel, key, NoteEvent::NOTE_ON, velocity, 0));
    // Remembers which held key this note comes from, so that later expression events for that key
    // reach it. The expressions go out after the note-on, when the note they belong to exists.
    mPlayedSource[k] = mPoolSource[k];
    if (mPlayedSource[k] != kNoKey)
        writeExpressionsOf(mPlayedSource[k], time, channel, key);
    mLastPlayed = key;
}

void ArpeggiatorAtomProcessor::writeExpressionsOf(int32_t source, int32_t time, int32_t channel,
                                                  int32_t key) noexcept VANTOR_NONBLOCKING
{
    const engine::NoteExpressionRamps& ramps = mRamps[static_cast<size_t>(source)];
    for (int32_t i = 0; i < engine::NoteExpressionRamps::kTypes; ++i) {
        const engine::ParameterRamp& ramp = ramps.ramps[static_cast<size_t>(i)];
        const int32_t type = engine::NoteExpressionRamps::kFirstType + i;
        // Volume rests at 1, the other kinds at 0; a ramp standing still at its rest value writes
        // nothing.
        const float rest = type == NoteEvent::VOLUME_EXPRESSION ? 1.0f : 0.0f;
        if (ramp.hasPendingSegments() || ramp.increment != 0.0f || ramp.value != rest)
            engine::pushNoteEvent(ramp, *mNotesOut, type, channel, key, time, false);
    }
}

// Ends every sounding note. Expression changes are written before the note-off, while the note can
// still take them. With nothing sounding it does nothing, so a gate that runs out after the last
// key was let go is harmless.
void ArpeggiatorAtomProcessor::releaseAll(int32_t time) noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < mPlayingCount; ++i) {
        const PlayingNote note = mPlaying[static_cast<size_t>(i)];
        uint8_t& source = mPlayedSource[note.key];
        if (source != kNoKey)
            engine::NoteExpressionRamps::emitChanges(mRamps.data(), *mNotesOut, kAllExpressionKinds, time, note.channel,
                                                     source, note.key, true);
        writeNote(NoteEvent(time, note.channel, note.key, NoteEvent::NOTE_OFF, kReleaseVelocity, 0));
        source = kNoKey;
    }
    mPlayingCount = 0;
}

// Places the step grid on the transport's position. When the transport is stopped or there is no
// rate, only the retrigger part below applies.
void ArpeggiatorAtomProcessor::resynchronise(const Block& block, int32_t time) noexcept VANTOR_NONBLOCKING
{
    const int32_t f = std::clamp(time >> 8, 0, std::max(block.time.frames - 1, 0));
    if (block.transport.playingAt(f) && mRate > 0.0) {
        const int64_t position = block.transport.positionAt(f);
        int64_t n = saturatingInt64(std::floor(stepsAt(position, mRate)));
        const int64_t begun = shuffledStep(block.time, stepPosition(static_cast<double>(n), mRate), mGroove);
        // A step that began more than one sample ago is missed, and the next one is awaited.
        // Without groove, at 4 steps per beat and position 2.6, n is 10; step 10 began at 2.5, so
        // n becomes 11 and the countdown is 2.75 - 2.6 = 0.15 beats.
        if (wrappingSubtract(wrappingAdd(begun, beatIncrementAt(block.time, f)), position) < 0)
            n = wrappingAdd(n, 1);
        const int64_t boundary = shuffledStep(block.time, stepPosition(static_cast<double>(n), mRate), mGroove);
        mElapsed = position;
        mCountdown = wrappingSubtract(boundary, position);
        // One less than the step wanted, because step adds one before it plays.
        mStep = stepIndexOf(n, mStepCount) - 1;
        mNominal = stepPosition(std::floor(stepsAt(boundary, mRate)), mRate);
    }
    // Retrigger restarts the pattern at its first step but leaves the countdown alone, so that
    // step still falls on the grid.
    if (mRetrigger)
        mStep = -1;
}

// Fills the pool with the held keys and their copies in the octaves above, noting for each the
// held key and channel it comes from. The nearest held key at or below wins: with 60 and 72 held
// and two octaves, the pool is 60, 72 and 84, where 72 is its own source and 84 comes from 72. An
// octave count under 1 leaves the pool empty.
void ArpeggiatorAtomProcessor::rebuildPool() noexcept VANTOR_NONBLOCKING
{
    mPool.clear();
    mPoolSource.fill(kNoKey);
    mPoolChannel.fill(kNoKey);
    if (mHeld.empty())
        return;
    for (int32_t key = 0; key < kKeys; ++key)
        for (int32_t j = 0; j < mOctaves; ++j) {
            const int32_t source = key - 12 * j;
            if (source < 0)
                break;
            if (mHeld.contains(source)) {
                mPool.add(key);
                mPoolSource[static_cast<size_t>(key)] = static_cast<uint8_t>(source);
                mPoolChannel[static_cast<size_t>(key)] = mHeldChannel[static_cast<size_t>(source)];
                break;
            }
        }
}

void ArpeggiatorAtomProcessor::handleNote(Block& block, const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    const int32_t type = event.eventType;
    const int32_t key = event.key;
    const bool keyed = type == NoteEvent::NOTE_ON || type == NoteEvent::NOTE_OFF ||
                       (type >= NoteEvent::TUNING_EXPRESSION && type <= NoteEvent::PRESSURE_EXPRESSION);
    // Events of other types pass through unchanged. Note-ons and note-offs are not passed on: they
    // only change the held keys, and the steps write the notes.
    if (!keyed) {
        writeNote(event);
        return;
    }
    if (!isKey(key))
        return; // a keyed event without a key: nothing to follow
    const auto k = static_cast<size_t>(key);
    switch (type) {
    case NoteEvent::NOTE_ON:
        // The first key starts a new phrase. The countdown of 0 makes the first step sound on the
        // key's own frame, unless the transport is playing, when resynchronise moves it to the
        // grid.
        if (mHeld.empty()) {
            mLastPlayed = -1;
            mStep = -1;
            mTurned = false;
            mCountdown = 0;
            mGateRemaining = 0;
            mElapsed = 0;
            mNominal = 0;
            resynchronise(block, event.time);
        }
        mHeld.add(key);
        mHeldChannel[k] = static_cast<uint8_t>(event.channel & 15);
        rebuildPool();
        // A new press does not take over the expressions of the key's previous one.
        mRamps[k].reset();
        mActiveRamps.add(key);
        break;
    case NoteEvent::NOTE_OFF:
        mHeld.remove(key);
        mHeldChannel[k] = kNoKey;
        rebuildPool();
        // While other keys are held, notes from the released key sound until their gate ends or a
        // step replaces them; the last key's release ends them at once.
        if (mHeld.empty())
            releaseAll(event.time);
        mActiveRamps.remove(key);
        break;
    default: {
        engine::NoteExpressionRamps::setRamp(mRamps.data(), type, key, event.time >> 8, event.value, event.noteId);
        // One held key may sound in several octaves at once, as in the poly mode: with 60 held
        // over two octaves, 60 and 72 each get a copy under their own key and channel.
        for (int32_t i = 0; i < mPlayingCount; ++i) {
            const PlayingNote note = mPlaying[static_cast<size_t>(i)];
            if (mPlayedSource[note.key] != key)
                continue;
            NoteEvent copy = event;
            copy.channel = note.channel;
            copy.key = note.key;
            writeNote(copy);
        }
        break;
    }
    }
}

} // namespace zrv::common_atoms

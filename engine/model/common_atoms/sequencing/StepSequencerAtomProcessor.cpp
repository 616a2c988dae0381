/*
 * Turns a rate into step index events by running a countdown across each block. process cuts the
 * block at most once, at a transport jump, else a transport event, else a reset, and hands the
 * pieces to advance in time order. advance skips a piece in one go when the countdown allows it
 * and otherwise walks it sample by sample, where stepAt writes the next index and scheduleAt adds
 * the length of the following step. The countdown is in beats or samples depending on mSync, so
 * the two must change together.
 */
#include "engine/model/common_atoms/sequencing/StepSequencerAtomProcessor.h"

#include "engine/model/common_atoms/sequencing/StepSequencerAtom.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/FixedPoint.h"

#include <algorithm>
#include <cmath>

namespace zrv::common_atoms {

using engine::BlockTimeInfo;

namespace {

constexpr uint32_t kIntEventCode = 13;
constexpr uint32_t kOutportRoom = 32;

} // namespace

// What one block's steps read.
struct StepSequencerAtomProcessor::Block {
    const BlockTimeInfo& time;
    DelayedTransport transport;
};

StepSequencerAtomProcessor::StepSequencerAtomProcessor(const engine::ProcessorDescription& description)
    : mOut(kIntEventCode, kOutportRoom)
{
    if (const auto* atom = dynamic_cast<const StepSequencerAtom*>(description.atom))
        mDelay = clampAlignmentDelay(atom->getTransportTimeAlignmentDelay());
    // At most one step a sample, a reset and the carried-over index.
    const uint32_t frames = engine::workFrames(description);
    // Reserved here because the audio thread may not allocate. With 512 frames this asks for 514
    // events, with 16 frames for 32 rather than 18.
    if (mOut.buffer() != nullptr)
        mOut.buffer()->reserve(std::min(std::max(frames + 2, kOutportRoom), engine::EventBufferBase::kMaxCapacity));
    mOut.pushIntEvent(0, 0);
}

void StepSequencerAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == step_sequencer_messages::kAlignmentDelayMessage && arguments != nullptr && arguments->getCount() > 0)
        mDelay = clampAlignmentDelay(arguments->getInt(0));
}

engine::ProcessCallback StepSequencerAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOut.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&StepSequencerAtomProcessor::process>(this);
}

float StepSequencerAtomProcessor::rateAt(int32_t frame) const noexcept VANTOR_NONBLOCKING
{
    return engine::channelZeroAt(mRate.buffer(), frame);
}

bool StepSequencerAtomProcessor::syncAt(int32_t frame) const noexcept VANTOR_NONBLOCKING
{
    if (!mSyncIn.isConnected())
        return false;
    const int32_t index = engine::indexOfEventAt(mSyncIn, engine::EventTime::fromSampleOffset(frame));
    return index >= 0 && engine::boolEventValue(mSyncIn, static_cast<uint16_t>(index));
}

bool StepSequencerAtomProcessor::grooveOn() const noexcept VANTOR_NONBLOCKING
{
    // One value serves the whole block, whereas syncAt looks up the value at a frame.
    return engine::lastBoolValue(mGrooveIn);
}

void StepSequencerAtomProcessor::write(int32_t time, int32_t index) noexcept VANTOR_NONBLOCKING
{
    (void)mOut.pushIntEvent(time, index);
}

void StepSequencerAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    mOut.keepLastEventOnly();
    // Read before the early return, so a block without frames still takes up a new count.
    mStepCount = engine::lastIntValue(mStepCountIn, mStepCount);
    const int32_t frames = time->frames;
    // The negated comparison also turns away a sample rate that is NaN.
    if (frames <= 0 || !(time->sampleRate > 0.0))
        return;
    Block block{*time, DelayedTransport(*time, mDelay)};

    int32_t reset = -1;
    if (mReset.isConnected() && mReset.getEventCount() > 0) {
        // Only the last reset counts, and a negative time marks one carried over from an earlier
        // block.
        const int32_t r = *static_cast<const int32_t*>(mReset.lastEvent());
        if (r >= 0)
            reset = r;
    }
    const int32_t jump = block.transport.firstJump();
    const int32_t event = block.transport.firstEvent();
    int32_t split = 0;
    if (jump >= 0) {
        advance(block, 0, jump);
        split = jump;
    } else if (event >= 0) {
        advance(block, 0, event);
        split = event;
    } else if (reset >= 0) {
        // Event times are in 1/256 sample: a reset at 2600 falls in frame 10.
        const int32_t e = std::min(reset >> 8, frames - 1);
        advance(block, 0, e);
        // At index 0 no event is written, but the countdown still restarts below.
        if (mStep != 0) {
            write(reset, 0);
            mStep = 0;
        }
        mCountdown = {};
        scheduleAt(block, e);
        split = e;
    }
    advance(block, split, frames);
}

void StepSequencerAtomProcessor::advance(Block& block, int32_t a, int32_t b) noexcept VANTOR_NONBLOCKING
{
    if (a >= b)
        return;
    const BlockTimeInfo& time = block.time;
    // Jumps are looked for only at the start of a range, which is why process splits the block
    // there.
    if (mSync && block.transport.jumpsAt(a))
        resynchroniseAt(block, a);
    const bool playing = block.transport.playingAt(a);
    // Beats come from the transport while it plays; otherwise each sample counts the same, so 64
    // free samples give 64 x 2^32.
    const int64_t distance = mSync && playing ? time.beatsBetween(engine::EventTime::fromSampleOffset(a),
                                                                  engine::EventTime::fromSampleOffset(b))
                                              : static_cast<int64_t>(b - a) * incrementAt(block, a, playing);
    if (!mCountdown.skip(distance))
        walk(block, a, b, playing);
}

int64_t StepSequencerAtomProcessor::incrementAt(const Block& block, int32_t i,
                                                bool playing) const noexcept VANTOR_NONBLOCKING
{
    if (!mSync)
        return engine::kOneBeat; // one sample in 32.32 samples
    return playing ? beatIncrementAt(block.time, i) : beatsPerSampleAtTempo(block.time);
}

void StepSequencerAtomProcessor::walk(Block& block, int32_t a, int32_t b, bool playing) noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = a; i < b; ++i) {
        // Due with a rate that makes no step: the countdown holds.
        if (mCountdown.due() && !stepAt(block, i))
            continue;
        // A step may have changed the unit (sync): the rest of the range
        // counts in the new one.
        mCountdown.advance(incrementAt(block, i, playing));
    }
}

bool StepSequencerAtomProcessor::stepAt(Block& block, int32_t i) noexcept VANTOR_NONBLOCKING
{
    // Tested before the index moves, so a refused step leaves all state as it was and falls due
    // again at the next sample.
    if (usableRate(static_cast<double>(rateAt(i))) == 0.0)
        return false;
    // With 4 steps, 3 wraps to 0, and so does 6 after the count shrank from 8. A count of 1 stays
    // at 0 and writes nothing, yet the next step is still scheduled.
    const int32_t next = mStep + 1 < std::max(mStepCount, 1) ? mStep + 1 : 0;
    if (next != mStep) {
        write(engine::EventTime::fromSampleOffset(i), next);
        mStep = next;
    }
    scheduleAt(block, i);
    return true;
}

void StepSequencerAtomProcessor::scheduleAt(Block& block, int32_t i) noexcept VANTOR_NONBLOCKING
{
    const bool sync = syncAt(i);
    if (sync != mSync) {
        // What is left in beats means nothing in samples, or the reverse, so it is dropped with
        // the change of unit.
        mCountdown.remaining = 0;
        mSync = sync;
    }
    const double rate = usableRate(static_cast<double>(rateAt(i)));
    if (rate == 0.0)
        return;
    // Added to what is left, so fractions of a sample carry over. At 48000 Hz, 4 steps per second
    // add 12000 x 2^32; a rate of 0.00001 would pass the int64 range and saturates.
    if (!sync)
        mCountdown.add(saturatingInt64(block.time.sampleRate / rate * 4294967296.0));
    else if (grooveOn())
        mCountdown.addShuffled(block.time, block.transport.positionAt(i), stepLengthOf(rate));
    else
        mCountdown.add(stepLengthOf(rate));
}

void StepSequencerAtomProcessor::resynchroniseAt(Block& block, int32_t a) noexcept VANTOR_NONBLOCKING
{
    const double rate = usableRate(static_cast<double>(rateAt(a)));
    if (rate == 0.0)
        return;
    const int64_t n = mCountdown.resynchronise(block.time, block.transport.positionAt(a), rate, grooveOn());
    // Set one short because stepAt moves on before it writes: for index 5 this holds 4, and for
    // index 0 it holds -1 until the next step is due.
    mStep = stepIndexOf(n, mStepCount) - 1;
}

} // namespace zrv::common_atoms

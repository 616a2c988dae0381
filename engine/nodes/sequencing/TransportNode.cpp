// The transport node's block steps.
//
// Order inside processTransport: the groove's values, the synchronisation
// source (MIDI clock slave or Link), the tempo of every sample, the advance
// (exact integer steps with the remainder carried; queued jump, pre-roll
// end, loop wrap, punch and stop-after sample by sample), the stop-after
// request, and last the five histories. The histories are pushed after the
// stop request so that a stop made inside the block (a device that stops at
// once) still leaves its stopped bit at the block's first sample.
//
// What arrives from outside is held to what the arithmetic can take: time
// signatures to usable words (else 4/4), tempi to 1-999 quarter notes per
// minute (NaN keeps the previous tempo), look-backs to the histories, beats
// to the 32.32 range; a loop of length <= 0 is no loop.
#include "engine/nodes/sequencing/TransportNode.h"

#include "engine/nodes/NodeSubtree.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/FixedPoint.h"
#include "engine/graph/NodeOwner.h"
#include "engine/io/audio/Engine.h"
#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/sequencing/MusicalTime.h"

#include "ostrel/core/objects/ModelObject.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace zrv::core {

namespace {

// Besides bounding what is played, the lower limit keeps 60.0 / mTempo[0] in fillTimeInfo finite,
// since fillTempo clamps to this range before storing.
constexpr double kMinTempo = 1.0;
constexpr double kMaxTempo = 999.0;
// One quarter note in 32.32 fixed point. As a power of two it is exact in a double, so scaling by
// it or by its inverse changes the exponent alone and adds no rounding of its own.
constexpr double kBeat = 4294967296.0; // 2^32
constexpr double kInverseBeat = 1.0 / kBeat;

// The result bounds the index into the per-sample member arrays, so a longer block is cut to
// kMaxFrames and a negative count becomes an empty block. mUnwrappedPositions is also written at
// index n and therefore needs kMaxFrames + 1 entries.
int32_t frameCount(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    return std::clamp(time.frames, 0, TransportNode::kMaxFrames);
}

// NaN, infinities and rates below 1 fall back to 48000, so the result can be divided by and can
// size the histories.
double usableSampleRate(double rate) noexcept VANTOR_NONBLOCKING
{
    return std::isfinite(rate) && rate >= 1.0 ? rate : 48000.0;
}

double finiteOr(double value, double fallback) noexcept VANTOR_NONBLOCKING
{
    return std::isfinite(value) ? value : fallback;
}

// The pre-roll distance of bars of the entry: int32(4 x numerator /
// denominator) quarter notes per bar (7/8 counts 3), held to 2^30 beats.
int64_t preRollBeats(int32_t bars, const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING
{
    // In 6/8 a bar counts 4 x 6 / 8 = 3 quarter notes, so two bars give 6 beats. The denominator
    // is raised to 1 against a division by zero.
    const engine::TimeSignature signature{entry.word};
    const int64_t perBar = 4 * int64_t{signature.numerator()} / std::max(signature.denominator(), 1);
    // With at most 2^30 quarter notes, the multiplication by one beat (2^32) stays at 2^62 and
    // fits the signed 64 bits.
    const int64_t quarters = std::min<int64_t>(int64_t{bars} * perBar, int64_t{1} << 30);
    return quarters * engine::kOneBeat;
}

// The Link quantum of the entry in 32.32, at least one unit.
int64_t linkQuantumBeats(const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING
{
    // The callers take remainders by this value, so a quantum of 0 would be a division by zero;
    // the result is held to at least 1.
    const int64_t q = engine::truncateToInt64(std::floor(linkQuantumFromTimeSignature(entry) * kBeat));
    return q > 0 ? q : 1;
}

// x + k x q for the whole k that brings x into [-q, q] from above or below,
// as the loops "while x > q: x -= q" and "while x < -q: x += q" do.
int64_t foldIntoQuantum(int64_t x, int64_t q) noexcept VANTOR_NONBLOCKING
{
    // Takes the place of a loop whose length would grow with x. With q = 4 and x = 10, (10 - 4 -
    // 1) / 4 + 1 = 2 steps give 2; x = 8 takes one step and stays at 4, because the bound q itself
    // counts as inside.
    if (x > q)
        return x - ((x - q - 1) / q + 1) * q;
    if (x < -q) {
        // The mirrored case, done in unsigned arithmetic so that values near INT64_MIN wrap in a
        // defined way. With q = 4 and x = -10 the distance is 6, k = 5 / 4 + 1 = 2, and the result
        // is -2.
        const uint64_t distance = static_cast<uint64_t>(-q) - static_cast<uint64_t>(x);
        const uint64_t k = (distance - 1) / static_cast<uint64_t>(q) + 1;
        return static_cast<int64_t>(static_cast<uint64_t>(x) + k * static_cast<uint64_t>(q));
    }
    return x;
}

} // namespace

// Allocates, so it belongs to construction and not to the block steps. A size below 1 still gives
// one entry, which keeps the ring arithmetic of pushAll valid.
template <typename T>
void TransportNode::History<T>::allocate(int32_t size, T value)
{
    capacity = std::max(size, 1);
    entries = std::make_unique<T[]>(static_cast<size_t>(capacity));
    fill(value);
}

// Leaves writeIndex where it is: with equal entries throughout, it makes no difference where a
// look-back starts.
template <typename T>
void TransportNode::History<T>::fill(T value) noexcept VANTOR_NONBLOCKING
{
    std::fill(entries.get(), entries.get() + capacity, value);
}

// writeIndex names the newest entry, so writing begins one place after it and is split in two
// where the ring ends. With capacity 8, writeIndex 5 and 4 values, two go to places 6 and 7, two
// to 0 and 1, and writeIndex becomes 4 - 2 - 1 = 1.
template <typename T>
void TransportNode::History<T>::pushAll(const T* values, int32_t n) noexcept VANTOR_NONBLOCKING
{
    // Longer than the ring: only the last capacity values stay.
    if (n > capacity) {
        values += n - capacity;
        n = capacity;
    }
    int32_t start = writeIndex + 1 >= capacity ? 0 : writeIndex + 1;
    const int32_t first = std::min(n, capacity - start);
    std::copy(values, values + first, entries.get() + start);
    std::copy(values + first, values + n, entries.get());
    // With n = 0 the formula would give start - 1, which is -1 when start has just wrapped to 0,
    // so an empty push leaves the index alone.
    if (n > 0)
        writeIndex = n > first ? n - first - 1 : start + n - 1;
}

// The histories hold two seconds of samples, 96000 entries at 48 kHz, capped at 2^23. The capacity
// is computed from the settings and not from mSampleRate, so it does not depend on the order in
// which the members are initialised.
TransportNode::TransportNode(engine::NodeOwner* transport, const TransportNodeSettings& settings,
                             const TransportNodeLinks& links)
    : ComponentNode(transport),
      mHistoryCapacity(static_cast<int32_t>(std::min(2.0 * usableSampleRate(settings.sampleRate), 8388608.0))),
      mSampleRate(usableSampleRate(settings.sampleRate)),
      mLinks(links)
{
    mPlaybackStartPosition = beatTimeFromBeats(settings.playbackStartTime, 0);
    mPosition = mPreviousPosition = mPlaybackStartPosition;
    mPlaybackStartSeconds = finiteOr(settings.playbackStartTimeInSeconds, 0.0);
    mStopAfter = beatTimeFromBeats(settings.playbackStopAfterDuration, kNoBeatTime);
    mLoopStartSeconds = finiteOr(settings.loopStartTimeInSeconds, 0.0);
    mPlaying = settings.isPlaying;
    // mStartState is 0 when stopped, 1 while a start waits for the Link session (set in play), and
    // 2 once startPlayback has run.
    mStartState = mPlaying ? 2 : 0;
    // Record set on a stopped transport is kept in mRecordOnStart instead, and takes effect at the
    // start or at the end of the pre-roll.
    mRecording = settings.isPlaying && settings.record;
    mRecordOnStart = settings.record && !settings.isPlaying;
    mOverdubWhenRecording = settings.overdubWhenRecording;
    mOverdubPlayingLauncherClips = settings.overdubPlayingLauncherClips;
    mPunchIn = settings.punchIn;
    mPunchOut = settings.punchOut;
    mWriteArrangerAutomation = settings.writeArrangerAutomation;
    mWriteClipLauncherAutomation = settings.writeClipLauncherAutomation;
    mPreRollBars = settings.preRollBars;
    mAutomationWriteMode = settings.automationWriteMode;
    // A transport built while playing reports a start in its first block, as if startPlayback had
    // run.
    mStarted = settings.isPlaying;
    // The two markers are tested differently in advance: a queued jump waits while mQueuedPosition
    // >= 0, while a pre-roll runs as long as mPreRollEnd differs from kNoBeatTime.
    mQueuedPosition = mPreRollEnd = mJumpFrom = mJumpTo = kNoBeatTime;
    const double tempo = std::clamp(finiteOr(settings.tempo, 110.0), kMinTempo, kMaxTempo);
    mLastTempo = tempo;
    // The entry at index 0 is read before the first block has written any, by startPlayback and by
    // the Link steps, so it has to be usable from the beginning.
    for (engine::TimeSignatureEntry& entry : mTimeSignatures)
        entry.setDefault();
    std::fill(mTempo, mTempo + kMaxFrames, tempo);

    // The rings get their memory here. Later steps overwrite entries in place, which keeps
    // allocation out of the audio thread.
    mPositionHistory.allocate(mHistoryCapacity, mPosition);
    mStepHistory.allocate(mHistoryCapacity, 0);
    mMonotonicHistory.allocate(mHistoryCapacity, 0);
    mFlagHistory.allocate(mHistoryCapacity, mPlaying ? engine::kTransportPlayingFlag : uint8_t{0});
    mTempoHistory.allocate(mHistoryCapacity, tempo);
    // The destructor needs the model object of a child to find that child's subtree, so it is
    // taken from the child's owner now. Children without an owner keep an empty entry.
    for (size_t i = 0; i < TransportNodeLinks::kMaxChildren; ++i)
        if (engine::NodeOwner* owner = mLinks.children[i] != nullptr ? mLinks.children[i]->getNodeOwner() : nullptr)
            mRelatedObjects[i].reset(owner->getModelObject());
}

// The linked children are deleted with this node, so whoever passed them in the links must not
// delete them as well.
TransportNode::~TransportNode()
{
    for (size_t i = 0; i < TransportNodeLinks::kMaxChildren; ++i) {
        // A related node holds the nodes of its object's descendants (the
        // groove's value nodes).
        deleteNodeWithSubtree(mLinks.children[i], mRelatedObjects[i].get());
    }
}

// ---- per block

void TransportNode::processTransport(engine::BlockTimeInfo& engineTime, int32_t latency) noexcept VANTOR_NONBLOCKING
{
    const int32_t n = frameCount(engineTime);
    // advance moves mElapsed, so the value at the block's start is kept for the stop-after test
    // below. The transport is thus asked to stop in the first block that begins at or past the
    // duration, while a recording already ends inside advance at the sample that reaches it.
    const int64_t elapsedAtStart = mElapsed;
    engineTime.playbackStartPosition = mPlaybackStartPosition;
    engineTime.playbackStartSeconds = mPlaybackStartSeconds;
    if (mLinks.groove != nullptr)
        mLinks.groove->processGrooveValues(engineTime);

    // While rendering, neither synchronisation source may start, stop or move the transport.
    if (!mRendering) {
        TransportClockSlave* slave = mLinks.midiClockSlave;
        if (mSyncSource == kSyncMidiClock && slave != nullptr && slave->isSlaveEnabled()) {
            slave->processSlave(engineTime);
            // The song position is taken before the play state and written to the start position
            // too, because play() ends in startPlayback, which reloads mPosition from there. In
            // the other order a start in this block would begin at the old place.
            double quarterNotes = 0.0;
            if (slave->takeSongPosition(quarterNotes)) {
                mPosition = mPlaybackStartPosition = beatTimeFromBeats(quarterNotes, 0);
                post(kReportSongPosition, engine::Arguments::makeInt64(mPosition));
            }
            // Acts on a difference between the slave and this transport, so a clock that keeps
            // running does not restart playback block after block. States other than 0 and 2
            // change nothing.
            const int32_t state = slave->slavePlayState();
            if (state == 2 && !mPlaying)
                play();
            else if (state == 0 && mPlaying)
                stop();
        } else if (mSyncSource == kSyncLink && mLinks.link != nullptr) {
            // The session is synchronised first, because fillTempo and advance read its tempo and
            // positions for this block. A start that play() left waiting is completed here: the
            // session now reports kPlaying, not kIdle, so this second play() goes through to
            // startPlayback.
            mLinks.link->syncTransportToLink(engineTime, latency, mTimeSignatures[0]);
            if (mLinks.link->linkPlayState() == TransportLinkSession::kPlaying && mStartState == 1)
                play();
        }
    }

    // advance derives its steps from mTempo, so the tempo of the block has to be filled in first.
    fillTempo(n);
    advance(engineTime, n);
    if (mPlaying && mStopAfter > 0 && elapsedAtStart >= mStopAfter)
        requestStop();
    pushHistories(n);
}

// NaN stands for "no value" here; fillTempo answers it by keeping the previous tempo.
double TransportNode::valueAt(const engine::AudioBuffer* buffer, int32_t i) noexcept VANTOR_NONBLOCKING
{
    if (buffer == nullptr || buffer->frameCapacity <= 0)
        return std::nan("");
    // A constant buffer carries its one value in the first sample, so the frame index does not
    // apply.
    if (buffer->isConstant())
        return static_cast<double>(buffer->samples()[0]);
    // Past the end of the buffer its last frame is held. The mode serves as the distance between
    // frames, so this reads the first channel.
    const int32_t frame = std::min(i, buffer->frameCapacity - 1);
    return static_cast<double>(buffer->samples()[static_cast<size_t>(frame) * static_cast<size_t>(buffer->mode)]);
}

// Picks one tempo source by priority: the fixed first-block value, the MIDI clock slave, the Link
// session and last the document's tempo value. Everything but the sample index is settled before
// the loop.
void TransportNode::fillTempo(int32_t n) noexcept VANTOR_NONBLOCKING
{
    TransportClockSlave* slave = mLinks.midiClockSlave;
    TransportLinkSession* link = mSyncSource == kSyncLink ? mLinks.link : nullptr;
    const double* slaveTempo =
        !mRendering && mSyncSource == kSyncMidiClock && slave != nullptr && slave->isSlaveEnabled()
            ? slave->slaveTempo()
            : nullptr;
    // processTransport skips the Link synchronisation while rendering, so a render takes the
    // session's single tempo for the whole block instead of the per-sample array.
    const bool renderingLink = link != nullptr && mRendering && link->isSessionEnabled();
    const double* linkTempo = link != nullptr && !mRendering ? link->linkTempo() : nullptr;
    const engine::AudioBuffer* host = mLinks.tempo != nullptr ? mLinks.tempo->valueBuffer() : nullptr;
    for (int32_t i = 0; i < n; ++i) {
        double tempo = 0.0;
        // The tempo buffer is computed by writeSharedMemoryPosition, which also clears
        // mFirstBlock, so the first block cannot rely on it yet.
        if (mFirstBlock && !renderingLink)
            tempo = mQuiet ? 120.0 : 110.0;
        else if (slaveTempo != nullptr)
            tempo = slaveTempo[i];
        else if (renderingLink)
            tempo = link->sessionTempo();
        else if (linkTempo != nullptr)
            tempo = linkTempo[i];
        else
            tempo = valueAt(host, i);
        // NaN has to be tested first, since std::clamp would pass it through. mLastTempo carries
        // over from sample to sample and from block to block, so a gap in the source holds the
        // last good value.
        tempo = std::isnan(tempo) ? mLastTempo : std::clamp(tempo, kMinTempo, kMaxTempo);
        mLastTempo = tempo;
        mTempo[i] = tempo;
    }
}

// Returns 0 when no enabled Link session sets the tempo; callers have to treat that as "none" and
// not as a tempo.
double TransportNode::linkSessionTempo() const noexcept VANTOR_NONBLOCKING
{
    return mSyncSource == kSyncLink && mLinks.link != nullptr && mLinks.link->isSessionEnabled()
               ? mLinks.link->sessionTempo()
               : 0.0;
}

// True also guarantees that mLinks.link and its position array are non-null, which advance relies
// on when it reads them without further checks.
bool TransportNode::linkPhaseUsed() const noexcept VANTOR_NONBLOCKING
{
    return !mRendering && mSyncSource == kSyncLink && mLinks.link != nullptr && mLinks.link->isSessionEnabled() &&
           mLinks.link->linkPositions() != nullptr;
}

// Without a time-signature source, the entry of the block's first sample stays in force.
engine::TimeSignatureEntry TransportNode::currentTimeSignature() const noexcept VANTOR_NONBLOCKING
{
    if (mLinks.timeSignature == nullptr)
        return mTimeSignatures[0];
    return usableTimeSignature(mLinks.timeSignature->currentTimeSignature());
}

// The offset is the sample within the block at which recording begins. fillTimeInfo hands it on
// and then sets it back to -1, meaning no change in the block.
void TransportNode::startRecording(int32_t offset) noexcept VANTOR_NONBLOCKING
{
    mRecording = true;
    mRecordStartOffset = offset;
}

void TransportNode::stopRecording(int32_t offset) noexcept VANTOR_NONBLOCKING
{
    mRecording = false;
    mRecordStopOffset = offset;
}

// Moves the transport through n samples and records position, step, unwrapped and monotonic
// position for each. On return mPosition belongs to the sample after the block. Within a sample
// the order counts: queued jump, pre-roll end, then loop and punch, so that the later tests see
// the position already corrected.
void TransportNode::advance(const engine::BlockTimeInfo& engineTime, int32_t n) noexcept VANTOR_NONBLOCKING
{
    using engine::wrappingAdd;
    using engine::wrappingSubtract;
    mJumpFrom = mJumpTo = 0;
    const bool linkPhase = linkPhaseUsed();
    // Playing n samples reads n + 1 entries, because a sample's step is link[i + 1] - link[i].
    const int64_t* link = linkPhase ? mLinks.link->linkPositions() : nullptr;

    // Lines the document up with the Link session while keeping it near its current place. In
    // beats, with position 10, signature start 0, quantum 4 and link[0] = 9: r = 2, origin = 12,
    // offset = 11, which folds to 3. The origin becomes 12 - 8 = 4 and the position 4 + 9 = 13, at
    // the same phase in the quantum as the session.
    if (linkPhase && mRealignToLink) {
        const engine::TimeSignatureEntry& entry = mTimeSignatures[0];
        const int64_t q = linkQuantumBeats(entry);
        const int64_t r = wrappingSubtract(mPosition, entry.position) % q;
        const int64_t origin = wrappingAdd(q, wrappingSubtract(mPosition, r));
        // Brings origin + L[0] within one quantum of the position.
        const int64_t offset = wrappingSubtract(wrappingAdd(origin, link[0]), mPosition);
        mLinkBarOrigin = wrappingAdd(origin, wrappingSubtract(foldIntoQuantum(offset, q), offset));
        // The move is announced as a jump at sample 0. mJumped also keeps the loop, punch and
        // stop-after steps out of this block.
        mJumpFrom = mPosition;
        mRealignToLink = false;
        mJumped = true;
        mJumpOffset = 0;
        mJumpTo = wrappingAdd(mLinkBarOrigin, link[0]);
    }

    // The unwrapped position starts the block at the real position and then adds steps alone. When
    // a loop from 4 to 8 wraps, the real position returns to 4 while this one runs on past 8.
    mUnwrappedPosition = mPosition;
    // Cleared before the early return below, so that a stopped block reports no ticks.
    mTickCount = 0;

    if (!mPlaying) {
        // A standing transport writes its arrays after a stop, after a move and in the first
        // block; the blocks that follow reuse them. The marks tested here are cleared by
        // fillTimeInfo, so code that moves a stopped transport has to set mJumped, or the arrays
        // keep the old place.
        if (mStopped || mFirstBlock || mJumped) {
            const engine::TimeSignatureEntry entry = currentTimeSignature();
            for (int32_t i = 0; i < n; ++i) {
                mPositions[i] = mUnwrappedPositions[i] = mPosition;
                mSteps[i] = 0;
                mMonotonicPositions[i] = mMonotonicBeats;
                mTimeSignatures[i] = entry;
            }
            mUnwrappedPositions[n] = mPosition;
            mBeatsAdvanced = 0;
        }
        return;
    }

    // Both states are compared again at the end of the block, so the model gets one message for
    // the net change; a recording that stops and starts again within the block sends none.
    const bool recordingAtStart = mRecording;
    const bool writingAtStart = mWriteArrangerAutomation;
    mBeatsAdvanced = 0;
    // A step is tempo x 2^32 / (60 x sample rate). At 120 and 48 kHz, D is 2880000, the quotient
    // 178956 and the rest 2795520: the first sample steps 178956, the second carries over D and
    // steps 178957. After 24000 samples exactly one beat has passed.
    const int64_t divisor =
        static_cast<int64_t>(std::floor(engineTime.sampleRate >= 1.0 ? engineTime.sampleRate : mSampleRate)) * 60;
    TransportLoopRegion* loop = mLoopRegion;
    // step = (floor(tempo x 2^32) + remainder) / D, remainder = the rest:
    // with q, r the quotient and rest of floor(tempo x 2^32) alone (taken
    // again only when the tempo changes) the sum r + remainder stays below
    // 2D, so one comparison replaces the 64-bit division of every sample
    // (it was half of the block's time at a constant tempo).
    if (mTempoRemainder < 0 || mTempoRemainder >= divisor)
        mTempoRemainder = 0; // a rest of another sample rate
    // NaN compares unequal to every tempo, so the first sample computes the quotient and rest.
    double stepTempo = std::nan("");
    int64_t stepQuotient = 0;
    int64_t stepRest = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!(mTempo[i] == stepTempo)) {
            stepTempo = mTempo[i];
            const auto units = static_cast<int64_t>(std::floor(stepTempo * kBeat));
            stepQuotient = units / divisor;
            stepRest = units % divisor;
        }
        int64_t step = stepQuotient;
        // The remainder is a member and survives the block, so rounding does not add up over a
        // long playback.
        mTempoRemainder += stepRest;
        if (mTempoRemainder >= divisor) {
            mTempoRemainder -= divisor;
            ++step;
        }
        // Under Link the session's positions replace the tempo arithmetic; origin + link[i] is the
        // position, and next becomes origin + link[i + 1]. To move the transport in this mode,
        // mLinkBarOrigin has to be shifted, since a change of mPosition alone would be overwritten
        // at the next sample.
        if (linkPhase) {
            mPosition = wrappingAdd(mLinkBarOrigin, link[i]);
            step = wrappingSubtract(link[i + 1], link[i]);
        }
        int64_t next = wrappingAdd(mPosition, step);

        // Queued jump: at once, or at the first sample whose distance to
        // the queued position is a whole launch-quantization step.
        if (mQueuedPosition >= 0 && !mRendering) {
            bool jump = !mQueuedIsQuantized;
            if (!jump) {
                const engine::TimeSignature signature{mTimeSignatures[i].word};
                const int32_t perBeat = signature.unitsPerBeat();
                const int32_t numerator = signature.numerator();
                const int32_t perQuarter = perBeat * signature.denominator() / 4;
                // Guards the divisions and remainders by perBeat and numerator below. A signature
                // that fails here leaves a quantised jump waiting.
                if (perBeat > 0 && numerator > 0 && perQuarter > 0) {
                    // Counts grid units from the queued position at the end and at the start of
                    // this sample; the counts differ when the sample crosses a unit line. With
                    // four units to the beat in 4/4, a jump queued to beat 32 and a transport
                    // reaching beat 36 give 15 and then 16: 16 units are 4 beats, bar 1, beat 0,
                    // unit 0.
                    const int32_t u1 = floorToInt32(
                        perQuarter * static_cast<double>(wrappingSubtract(next, mQueuedPosition)) * kInverseBeat);
                    const int32_t u0 = floorToInt32(
                        perQuarter * static_cast<double>(wrappingSubtract(mPosition, mQueuedPosition)) * kInverseBeat);
                    if (u1 != u0) {
                        // Before the queued position the count is negative, and its size is what
                        // matters. Widening to 64 bits first keeps the negation of INT32_MIN from
                        // overflowing.
                        const int64_t k = u1 < 0 ? -int64_t{u1} : int64_t{u1};
                        const int64_t beats = k / perBeat;
                        const engine::BarBeatPosition candidate{static_cast<int32_t>(beats / numerator),
                                                                static_cast<int16_t>(beats % numerator),
                                                                static_cast<int16_t>(k % perBeat)};
                        jump = isOnLaunchGrid(candidate, kLaunchQuantizationDefault);
                    }
                }
            }
            if (jump) {
                mJumpFrom = mPosition;
                mJumped = true;
                mJumpOffset = i;
                // Shifting the origin by the jump distance makes the following samples, again
                // taken from the session's positions, carry on from the target.
                if (linkPhase)
                    mLinkBarOrigin = wrappingAdd(mLinkBarOrigin, wrappingSubtract(mQueuedPosition, mPosition));
                mPosition = mJumpTo = mQueuedPosition;
                // Cleared so that the jump happens once.
                mQueuedPosition = kNoBeatTime;
                // This sample itself sounds at the target, so the next position is derived anew
                // from there.
                next = wrappingAdd(mPosition, step);
                post(kReportJumpedToQueued, nullptr);
                // Neither a recording nor the writing of arranger automation continues across a
                // queued jump; both end at the jump's sample.
                if (mRecording)
                    stopRecording(i);
                if (mWriteArrangerAutomation) {
                    mWriteArrangerAutomation = false;
                    mAutomationWriteOffset = i;
                }
            }
        }

        // Pre-roll end.
        if (mPreRollEnd != kNoBeatTime && mPreRollEnd <= mPosition && !mRecording) {
            mPreRollEnd = kNoBeatTime;
            mPreRollEndOffset = i;
            if (mRecordOnStart) {
                startRecording(i);
                mRecordOnStart = false;
            }
        }

        // Loop, punch and stop-after, while a loop region is attached and
        // nothing jumped yet in this block.
        if (loop != nullptr && !mJumped) {
            const int64_t start = loop->loopStart();
            const int64_t length = loop->loopLength();
            if (length > 0) {
                const int64_t end = wrappingAdd(start, length);
                // Wraps when the end is crossed between two samples, not whenever the position
                // lies beyond it, so playback started behind the loop runs on. The block of a
                // start and the pre-roll are left out as well.
                if (loop->isLoopOn() && !mRendering && mPosition >= end && mPreviousPosition < end && !mStarted &&
                    mPreRollEnd == kNoBeatTime) {
                    mJumped = mLooped = true;
                    mJumpOffset = i;
                    // Subtracting the length, rather than setting the start, keeps the part of a
                    // sample by which the end was overshot: in a loop from 4 to 8, position
                    // 8.00003 becomes 4.00003. The jump report still names the loop's exact
                    // borders.
                    mPosition = wrappingSubtract(mPosition, length);
                    next = wrappingAdd(mPosition, step);
                    if (linkPhase)
                        mLinkBarOrigin = wrappingSubtract(mLinkBarOrigin, length);
                    mJumpFrom = end;
                    mJumpTo = start;
                    // A wrap lands at the loop start, which is the punch-in point. Punch-out is
                    // not looked at on this path, so a recording carries on through the wraps.
                    if (mPunchIn && !mRecording)
                        startRecording(i);
                } else {
                    // The loop region doubles as the punch range, whether or not looping is on.
                    // The start belongs to the range and the end does not.
                    if (mPunchIn && !mRecording && start <= mPosition && mPosition < end)
                        startRecording(i);
                    if (mPunchOut && mRecording && mPosition >= end)
                        stopRecording(i);
                }
            }
            if (mStopAfter > 0 && mElapsed >= mStopAfter && mRecording)
                stopRecording(i);
        }

        // The sample's own position is stored before the state moves on. mPreviousPosition then
        // gives the next sample, possibly in the next block, the earlier point its crossing test
        // needs.
        mPositions[i] = mPosition;
        mUnwrappedPositions[i] = mUnwrappedPosition;
        mSteps[i] = step;
        mBeatsAdvanced = wrappingAdd(mBeatsAdvanced, step);
        mPreviousPosition = mPosition;
        mPosition = next;
        mUnwrappedPosition = wrappingAdd(mUnwrappedPosition, step);
        // Sums steps and not positions, so the stop-after duration counts played time through
        // loops and jumps.
        mElapsed = wrappingAdd(mElapsed, step);
    }

    // The record passed in is const, while collectBeatTicks writes its tick fields; the copy takes
    // those writes. The ticks themselves stay in mBeatTicks, from where fillTimeInfo publishes
    // them.
    engine::BlockTimeInfo time = engineTime;
    // Has to run before computeAccent and collectBeatTicks, which measure from the time-signature
    // entry of each sample.
    readTimeSignatureEvents(time);
    for (int32_t i = 0; i < n; ++i) {
        // A running sum of the steps, without the breaks that loops and jumps leave in mPositions.
        mMonotonicPositions[i] = mMonotonicBeats;
        mMonotonicBeats = wrappingAdd(mMonotonicBeats, mSteps[i]);
    }
    // The accent comes before the ticks, since each tick copies mAccent at its sample.
    computeAccent(n);
    collectBeatTicks(time, 0);
    mUnwrappedPositions[n] = mUnwrappedPosition;
    if (mRecording != recordingAtStart)
        post(kReportRecord, engine::Arguments::makeBool(mRecording));
    if (mWriteArrangerAutomation != writingAtStart)
        post(kReportWriteArrangerAutomation, engine::Arguments::makeBool(mWriteArrangerAutomation));
}

// The five rings advance by the same n, so that one look-back distance means the same sample in
// each of them. Pushing to one alone would break that.
void TransportNode::pushHistories(int32_t n) noexcept VANTOR_NONBLOCKING
{
    if (n <= 0)
        return;
    // mPlaying is read after the stop request, so a block in which the transport stopped at once
    // is marked as not playing throughout.
    std::fill(mFlags, mFlags + n, mPlaying ? engine::kTransportPlayingFlag : uint8_t{0});
    if (mStarted)
        mFlags[0] |= engine::kTransportStartedFlag;
    if (mStopped)
        mFlags[0] |= engine::kTransportStoppedFlag;
    mFlagHistory.pushAll(mFlags, n);
    mPositionHistory.pushAll(mPositions, n);
    mStepHistory.pushAll(mSteps, n);
    mMonotonicHistory.pushAll(mMonotonicPositions, n);
    mTempoHistory.pushAll(mTempo, n);
}

// The accent is a cosine over the beats since the time signature's start. At rate 1 its period is
// one beat: with amount 0.5 and phase 0 it is 0.5 on the beat and -0.5 half a beat later.
void TransportNode::computeAccent(int32_t n) noexcept VANTOR_NONBLOCKING
{
    const GrooveValues groove = mLinks.groove != nullptr ? mLinks.groove->grooveValues() : GrooveValues{};
    if (!groove.enabled) {
        std::fill(mAccent, mAccent + n, 0.0f);
        return;
    }
    constexpr double pi = std::numbers::pi;
    // Rate 0 spans two beats, 1 one beat and 2 half a beat. Other values give no motion, so the
    // accent stays at amount x cos(phase).
    const double rate = groove.accentRate == 0   ? pi * kInverseBeat
                        : groove.accentRate == 1 ? 2.0 * pi * kInverseBeat
                        : groove.accentRate == 2 ? 4.0 * pi * kInverseBeat
                                                 : 0.0;
    // The phase setting is a fraction of a full turn: 0.5 shifts the cosine by half its period.
    const double phase = 2.0 * pi * static_cast<double>(groove.accentPhase);
    for (int32_t i = 0; i < n; ++i) {
        const double x =
            static_cast<double>(engine::wrappingSubtract(mPositions[i], mTimeSignatures[i].position)) * rate + phase;
        mAccent[i] = static_cast<float>(static_cast<double>(groove.accentAmount) * std::cos(x));
    }
}

void TransportNode::readTimeSignatureEvents(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    TransportTimeSignatureSource* source = mLinks.timeSignature;
    if (source == nullptr)
        return;
    const int32_t n = frameCount(time);
    engine::TimeSignatureEntry entry = usableTimeSignature(source->currentTimeSignature());
    const engine::EventBufferBase* events = source->timeSignatureEvents();
    // A buffer whose records are smaller than a TimeSignatureEvent is treated as empty, because
    // reading its entries would run past each record.
    const uint16_t count =
        events != nullptr && events->getStride() >= sizeof(engine::TimeSignatureEvent) ? events->getCount() : 0;
    const auto eventAt = [events](uint16_t k) noexcept VANTOR_NONBLOCKING {
        return static_cast<const engine::TimeSignatureEvent*>(events->at(k));
    };
    // When the block has events, samples before the first one's time take that event's entry too,
    // and not the source's current one.
    if (count > 0)
        entry = usableTimeSignature(eventAt(0)->entry);
    uint16_t next = 0;
    for (int32_t j = 0; j < n; ++j) {
        // Event times are 24.8 samples, so sample j lies at j x 256: an event at 300 takes effect
        // at sample 2. The events have to be in time order; when several fall due at one sample,
        // the last one wins.
        while (next < count && eventAt(next)->time <= j * 256) {
            entry = usableTimeSignature(eventAt(next)->entry);
            ++next;
        }
        mTimeSignatures[j] = entry;
    }
}

void TransportNode::collectBeatTicks(engine::BlockTimeInfo& time, int32_t pass) noexcept VANTOR_NONBLOCKING
{
    if (!mPlaying)
        return;
    // The second pass, after the time-signature value node's own step,
    // collects the block's ticks afresh.
    if (pass != 0)
        mTickCount = 0;
    // Each pass remembers its last unit separately. With a shared value the second pass would meet
    // the units the first had already counted and find nothing new.
    int32_t& lastUnit = mLastTickUnit[pass == 0 ? 0 : 1];
    const int32_t n = frameCount(time);
    // The word is decoded again only where it changes.
    uint32_t word = engine::TimeSignature::kNone;
    int32_t perQuarter = 0;
    int32_t perBeat = 0;
    int32_t numerator = 0;
    for (int32_t i = 0; i < n; ++i) {
        const engine::TimeSignatureEntry& entry = mTimeSignatures[i];
        if (entry.word != word) {
            word = entry.word;
            const engine::TimeSignature signature{word};
            perQuarter = signature.beatLength() / 4;
            perBeat = signature.unitsPerBeat();
            numerator = signature.numerator();
        }
        // A signature without usable units yields no ticks, which also keeps zero out of the
        // divisions below.
        if (perQuarter <= 0 || perBeat <= 0 || numerator <= 0)
            continue;
        const int64_t position = mPositions[i];
        // Floors rather than truncates, so positions before the entry's start fall into unit -1
        // and not into unit 0.
        const int32_t fromOrigin = floorToInt32(
            perQuarter * static_cast<double>(engine::wrappingSubtract(position, entry.position)) * kInverseBeat);
        const auto unit = static_cast<int32_t>(static_cast<uint32_t>(fromOrigin) + static_cast<uint32_t>(entry.ticks));
        // Still within the unit of the last tick: no grid line was crossed.
        if (unit == lastUnit)
            continue;
        const int32_t k = fromOrigin;
        // The exact position of the line. With 4 units to the quarter note, unit 5 lies 1.25 beats
        // after the entry's start.
        const int64_t line = engine::wrappingAdd(entry.position, int64_t{k} * engine::kOneBeat / perQuarter);
        const int64_t step = mSteps[i];
        if (engine::wrappingSubtract(position, step) > line || line > position)
            continue;
        // Ticks beyond the array's room are dropped, yet lastUnit below still moves on.
        if (mTickCount < kMaxFrames) {
            const int32_t beats = k / perBeat;
            engine::BeatTick& tick = mBeatTicks[mTickCount++];
            tick.position = line;
            // With 4/4 and four units to the beat, unit 21 is 5 beats and 1 unit, so the tick lies
            // one bar after the entry's measure, at beat 1, sub-beat 1.
            tick.bar =
                static_cast<int32_t>(static_cast<uint32_t>(entry.measure) + static_cast<uint32_t>(beats / numerator));
            tick.beat = static_cast<int16_t>(beats % numerator);
            tick.subBeat = static_cast<int16_t>(k % perBeat);
            // The time is in 32.32 samples and at most one sample before i: a line a quarter of a
            // step before sample 10 gets 9.75. At sample 0 the result can therefore be negative. A
            // step of 0 skips the division.
            tick.sampleTime = int64_t{i} << 32;
            if (step != 0)
                tick.sampleTime += engine::truncateToInt64(
                    static_cast<double>(engine::wrappingSubtract(line, position)) * kBeat / static_cast<double>(step));
            tick.accent = mAccent[i];
        }
        lastUnit = unit;
    }
    time.beatTicks = mBeatTicks;
    time.tickCount = mTickCount;
}

// Builds the record the document's nodes read, then clears the marks that last one block. It has
// to run once per block after processTransport: a second call would find the jump, start and stop
// marks gone.
void TransportNode::fillTimeInfo(const engine::BlockTimeInfo& engineTime, engine::BlockTimeInfo& documentTime,
                                 int32_t latency) noexcept VANTOR_NONBLOCKING
{
    engine::BlockTimeInfo& d = documentTime;
    // Copied first, because the fields set below replace those of the engine's record.
    d.copyFrom(engineTime);
    const int32_t n = frameCount(engineTime);
    // While playing, this is already the position after the block; the block's first sample is at
    // positions[0].
    d.position = mPosition;
    d.secondaryPosition = mMonotonicBeats;
    d.transportSeconds = mSeconds;
    d.playbackStartPosition = mPlaybackStartPosition;
    d.playbackStartSeconds = mPlaybackStartSeconds;
    d.tempo = mTempo;
    d.timeSignatures = mTimeSignatures;
    d.secondsPerBeat = 60.0 / mTempo[0];
    // A stop takes precedence: after endRendering, which sets both marks, the record shows the
    // stop and not the change of rendering.
    d.renderingChanged = mRenderingChanged && !mStopped;
    d.playing = mPlaying;
    d.recording = mRecording;
    d.overdubWhenRecording = mOverdubWhenRecording;
    d.overdubPlayingLauncherClips = mOverdubPlayingLauncherClips;
    // Automation is not written during the pre-roll, even though the transport is playing.
    const bool writable = mPlaying && mPreRollEnd == kNoBeatTime;
    d.writingArrangerAutomation = mWriteArrangerAutomation && writable;
    d.writingClipLauncherAutomation = mWriteClipLauncherAutomation && writable;
    d.jumped = mJumped;
    d.looped = mLooped;
    d.started = mStarted;
    d.stopped = mStopped;
    d.inPreRoll = mPreRollEnd != kNoBeatTime;
    d.preRollEndOffset = mPreRollEndOffset;
    d.positions = mPositions;
    d.cumulativePositions = mUnwrappedPositions;
    d.steps = mSteps;
    d.secondaryPositions = mMonotonicPositions;
    d.accent = mAccent;
    d.beatsAdvanced = mBeatsAdvanced;
    d.recordStartOffset = mRecordStartOffset;
    d.recordStopOffset = mRecordStopOffset;
    d.jumpOffset = mJumpOffset;
    d.jumpFrom = mJumpFrom;
    d.jumpTo = mJumpTo;
    if (mLoopRegion != nullptr) {
        const int64_t length = mLoopRegion->loopLength();
        d.loopStart = mLoopRegion->loopStart();
        d.loopEnd = engine::wrappingAdd(d.loopStart, length);
        d.loopOn = mLoopRegion->isLoopOn() && length > 0;
    } else {
        d.loopStart = d.loopEnd = 0;
        d.loopOn = false;
    }
    const GrooveValues groove = mLinks.groove != nullptr ? mLinks.groove->grooveValues() : GrooveValues{};
    if (groove.enabled) {
        d.shuffleRate = groove.shuffleRate == 0 ? 1.0 : groove.shuffleRate == 1 ? 2.0 : 0.0;
        d.shuffleAmount = static_cast<double>(groove.shuffleAmount);
    } else {
        d.shuffleRate = d.shuffleAmount = 0.0;
    }
    d.automationWriteMode = mAutomationWriteMode == 1 || mAutomationWriteMode == 2 ? mAutomationWriteMode : 0;
    d.beatTicks = mBeatTicks;
    d.tickCount = mTickCount;
    d.positionHistory = mPositionHistory.view();
    d.stepHistory = mStepHistory.view();
    d.beatCountHistory = mMonotonicHistory.view();
    d.flagHistory = mFlagHistory.view();
    d.tempoHistory = mTempoHistory.view();
    // The sample position as an unsigned count: nothing below 0, held to
    // the field's range.
    const double samples = mSampleRate * mSeconds;
    // The negated comparison also sends NaN to 0. The upper bound is tested before the cast,
    // because converting a double of 2^63 or more to int64_t is undefined.
    d.samplePosition = !(samples > 0.0)                   ? 0
                       : samples >= 9223372036854775808.0 ? INT64_MAX
                                                          : static_cast<int64_t>(samples);
    // A single rate from the block's first tempo, truncated: 178956 at 120 and 48 kHz. The steps
    // array holds the exact advance of each sample.
    d.beatsPerSample = engine::truncateToInt64((1.0 / mSampleRate) * mTempo[0] * kBeat / 60.0);
    d.latencyOffset = latency;
    d.crossfader = nullptr;
    if (const engine::AudioBuffer* crossfade =
            mLinks.crossfade != nullptr ? mLinks.crossfade->valueBuffer() : nullptr) {
        // A constant value is spread over the block, since readers of the crossfader index it per
        // sample. A plain one-channel buffer with enough frames is used in place; in other cases
        // the pointer stays null.
        if (crossfade->isConstant() && crossfade->frameCapacity > 0) {
            std::fill(mCrossfade, mCrossfade + n, crossfade->samples()[0]);
            d.crossfader = mCrossfade;
        } else if (crossfade->mode == 1 && crossfade->frameCapacity >= n) {
            d.crossfader = crossfade->samples();
        }
    }

    // The time-signature node's step runs on the filled record, before the
    // root reads its events (readTimeSignatureEvents).
    if (mLinks.timeSignature != nullptr)
        mLinks.timeSignature->processTimeSignature(d);

    // The marks now live on in the record alone, so events set from here on belong to the next
    // block.
    mJumped = mLooped = mStarted = mStopped = mRenderingChanged = false;
    mJumpOffset = mRecordStartOffset = mRecordStopOffset = mAutomationWriteOffset = -1;
    // Unlike the offsets above, this one ages: a pre-roll that ended at sample 100 reads -412
    // after a block of 512, then -924. Once past the history's length it becomes INT32_MIN, "long
    // ago", and stays there.
    if (mPreRollEndOffset != INT32_MIN)
        mPreRollEndOffset = mPreRollEndOffset > -mHistoryCapacity ? mPreRollEndOffset - n : INT32_MIN;
}

// Expects the record filled by fillTimeInfo: the members mLooped and mJumped are cleared by then,
// and the seconds below depend on the record's copies.
void TransportNode::writeSharedMemoryPosition(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    // Computed after the transport's own step, so fillTempo reads this result in the next block.
    if (mLinks.tempo != nullptr)
        mLinks.tempo->processValue(time);
    if (mLinks.crossfade != nullptr)
        mLinks.crossfade->processValue(time);
    const int32_t n = frameCount(time);
    // An empty block still gets a valid index.
    const int32_t last = std::max(n - 1, 0);

    double* record = positionRecord();
    if (record != nullptr) {
        const double quantum = linkQuantumFromTimeSignature(mTimeSignatures[last]);
        const engine::TransportHistoryRing<int64_t> history = mPositionHistory.view();
        // The published position is looked up the given latency back in the history. When the
        // history has no such entry, 0 is written.
        const int64_t* heard = history.lookBack(1, 0, time.latencyOffset);
        const double position = heard != nullptr ? static_cast<double>(*heard) * kInverseBeat : 0.0;
        TransportLinkSession* link = mLinks.link;
        const bool fromLink = mSyncSource == kSyncLink && link != nullptr && link->isSessionEnabled() &&
                              link->linkPositions() != nullptr && n > 0;
        const double p = static_cast<double>(fromLink ? link->linkPositions()[last] : mPosition) * kInverseBeat;
        double phase = 0.0;
        // The phase is the fraction of the quantum, in [0, 1). std::fmod keeps the sign, so a
        // position of -1 with quantum 4 first gives -1, then 3, then 0.75.
        if (quantum > 0.0) {
            phase = std::fmod(p, quantum);
            if (phase < 0.0)
                phase += quantum;
            phase /= quantum;
        }
        // Another reader may look at the record meanwhile. The atomic stores rule out half-written
        // doubles, but the two are independent, so a reader can see a new position beside an old
        // phase.
        std::atomic_ref<double>(record[0]).store(position, std::memory_order_relaxed);
        std::atomic_ref<double>(record[1]).store(phase, std::memory_order_relaxed);
    }

    if (mPlaying && n > 0) {
        // A wrap sets both marks, so looped is tested first: with 512 samples and a wrap at 112,
        // the time is the loop start plus 400 samples. After another jump the seconds are
        // recomputed from the position as if the current tempo had held from the beginning.
        if (time.looped)
            mSeconds = mLoopStartSeconds + (n - time.jumpOffset) / mSampleRate;
        else if (time.jumped)
            mSeconds = static_cast<double>(mPositions[last]) * kInverseBeat * 60.0 / mTempo[0];
        else
            mSeconds += n / mSampleRate;
    }
    mFirstBlock = false;
}

// The helper's memory is preferred to the directly linked one. A null or misaligned address gives
// null, because std::atomic_ref requires the alignment of a double.
double* TransportNode::positionRecord() const noexcept VANTOR_NONBLOCKING
{
    void* record = nullptr;
    if (mLinks.sharedMemoryHelper != nullptr)
        record = mLinks.sharedMemoryHelper->dataFor(2 * sizeof(double));
    else if (mLinks.sharedMemory != nullptr)
        record = mLinks.sharedMemory->positionRecord();
    if (record == nullptr || reinterpret_cast<uintptr_t>(record) % alignof(double) != 0)
        return nullptr;
    return static_cast<double*>(record);
}

// ---- play state

void TransportNode::startPlayback() noexcept VANTOR_NONBLOCKING
{
    // With -1 as the last unit, unit 0 counts as new, so a start on the first line gets its tick.
    mLastTickUnit[0] = mLastTickUnit[1] = -1;
    mPosition = mPreviousPosition = mPlaybackStartPosition;
    mSeconds = mPlaybackStartSeconds;
    mElapsed = mTempoRemainder = 0;
    // Without a pre-roll a waiting recording begins at sample 0.
    if (mRecordOnStart && mPreRollBars <= 0) {
        startRecording(0);
        mRecordOnStart = false;
    }
    // The transport starts early and reaches the start position when the pre-roll ends: start 16
    // with two bars of 4/4 begins at 8, with mPreRollEnd at 16. Under Link no pre-roll is made.
    if (mPreRollBars > 0 && mSyncSource != kSyncLink) {
        mPosition = mPreviousPosition =
            engine::wrappingSubtract(mPlaybackStartPosition, preRollBeats(mPreRollBars, mTimeSignatures[0]));
        mPreRollEnd = mPlaybackStartPosition;
    } else {
        mPreRollEnd = kNoBeatTime;
    }
    mStartState = 2;
    mPlaying = mStarted = true;
    if (mWriteArrangerAutomation)
        mAutomationWriteOffset = 0;
    const engine::TimeSignatureEntry& entry = mTimeSignatures[0];
    // The origin is the start of the quantum that holds the position: position 10 with quantum 4
    // and signature start 0 gives 8.
    mLinkBarOrigin = engine::wrappingSubtract(mPosition, engine::wrappingSubtract(mPosition, entry.position) %
                                                             linkQuantumBeats(entry));
    // Look-backs reaching behind the start now find the start position instead of the place played
    // before. This writes the whole ring, two seconds of entries.
    mPositionHistory.fill(mPosition);
    mMonotonicHistory.fill(mMonotonicBeats);
}

void TransportNode::play() noexcept VANTOR_NONBLOCKING
{
    TransportLinkSession* link = mLinks.link;
    // With an idle Link session the start is merely requested; processTransport completes it once
    // the session plays. Nothing is reported to the model until then.
    if (mSyncSource == kSyncLink && link != nullptr && link->linkPlayState() == TransportLinkSession::kIdle) {
        link->setLinkPlayState(TransportLinkSession::kStartRequested);
        mStartState = 1;
        return;
    }
    startPlayback();
    if (!mQuiet)
        post(kReportStarted, nullptr);
}

void TransportNode::locate(double seconds) noexcept VANTOR_NONBLOCKING
{
    // Ignored while playing: moving a running transport goes through the queued position instead.
    if (mPlaying || !std::isfinite(seconds))
        return;
    // Converts at the last known tempo: 2 seconds at 120 are 4 beats. The clamp stays within the
    // 32.32 range, which ends near 2.1e9 beats.
    const double beats = std::clamp(seconds * mLastTempo / 60.0, -1e9, 1e9);
    mPosition = mPreviousPosition = mPlaybackStartPosition = beatTimeFromBeats(beats, 0);
    // Marks the move so that advance rewrites the arrays although the transport stands still.
    mJumped = true;
    mJumpOffset = 0;
    post(kReportSongPosition, engine::Arguments::makeInt64(mPosition));
}

// The position stays where playback ended; the next startPlayback returns it to the start
// position.
void TransportNode::stop() noexcept VANTOR_NONBLOCKING
{
    mPlaying = false;
    mStartState = 0;
    mStopped = true;
    mRecordOnStart = false;
    if (mWriteArrangerAutomation)
        mAutomationWriteOffset = 0;
    // The record-stop offset is set just when a recording was running, so an ordinary stop does
    // not report the end of one.
    if (mRecording)
        mRecordStopOffset = 0;
    mRecording = false;
    mPreRollEnd = kNoBeatTime;
    if (!mQuiet)
        post(kReportStopped, nullptr);
}

void TransportNode::requestStop() noexcept VANTOR_NONBLOCKING
{
    if (!mPlaying)
        return;
    // With a device the decision is left to it, and mPlaying may still be true on return.
    if (engine::IoDevice* target = device())
        target->stopHostTransport(*this);
    else
        stop();
    // Back to idle, so that the next play() asks the session for a new start.
    if (mLinks.link != nullptr)
        mLinks.link->setLinkPlayState(TransportLinkSession::kIdle);
}

void TransportNode::reportStarting() noexcept VANTOR_NONBLOCKING { post(kReportStarting, nullptr); }

void TransportNode::beginRendering(int64_t start) noexcept VANTOR_NONBLOCKING
{
    mRendering = mRenderingChanged = true;
    post(kReportSongPosition, engine::Arguments::makeInt64(start));
    // Has to precede startPlayback, which loads the position from mPlaybackStartPosition.
    mPlaybackStartPosition = mPosition = mPreviousPosition = start;
    mJumped = true;
    mJumpOffset = 0;
    mElapsed = mTempoRemainder = 0;
    if (mLinks.link != nullptr)
        mLinks.link->setLinkPlayState(TransportLinkSession::kIdle);
    // Called directly and not through play(), so a render does not wait for the Link session and
    // does not post kReportStarted.
    startPlayback();
}

void TransportNode::endRendering(int64_t modelStart) noexcept VANTOR_NONBLOCKING
{
    const bool quiet = mQuiet;
    // Silences the stop report for this one call; the former value is put back right after.
    mQuiet = true;
    stop();
    mQuiet = quiet;
    // Set after the stop, which leaves the position at the end of the rendered range.
    mPlaybackStartPosition = mPosition = mPreviousPosition = modelStart;
    mRendering = false;
    mRenderingChanged = true;
}

engine::IoDevice* TransportNode::device() const noexcept VANTOR_NONBLOCKING
{
    // A device set on this node goes before the engine's current one. The result can be null, and
    // both callers then act on the transport directly.
    if (mDevice != nullptr)
        return mDevice;
    engine::Engine* current = engine::Engine::current();
    return current != nullptr ? current->getDevice() : nullptr;
}

void TransportNode::post(int32_t kind, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING
{
    // Reports of a node without a model are dropped, so the callers need no check of their own.
    if (getModel() != nullptr)
        postToModel(kind, std::move(arguments));
}

// ---- messages

void TransportNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // A missing argument pack counts as 0 arguments, so the hasArguments tests also guard against
    // dereferencing null. A message with too few arguments is ignored.
    const int32_t count = arguments != nullptr ? arguments->getCount() : 0;
    const auto hasArguments = [count](int32_t needed) noexcept VANTOR_NONBLOCKING { return count >= needed; };
    switch (id) {
    case kPlaybackStartPosition:
        if (!hasArguments(1))
            return;
        mPlaybackStartPosition = arguments->getInt64(0);
        // A stopped transport moves along with its start position; a playing one uses the new
        // value at its next start.
        if (!mPlaying) {
            mPosition = mPreviousPosition = mPlaybackStartPosition;
            mJumped = true;
            mJumpOffset = 0;
        }
        return;
    case kPlaybackStartSeconds:
        if (!hasArguments(1))
            return;
        mPlaybackStartSeconds = finiteOr(arguments->getDouble(0), mPlaybackStartSeconds);
        if (!mPlaying)
            mSeconds = mPlaybackStartSeconds;
        return;
    case kStopAfter:
        if (hasArguments(1))
            mStopAfter = beatTimeFromBeats(arguments->getDouble(0), kNoBeatTime);
        return;
    case kLoopStartSeconds:
        if (hasArguments(1))
            mLoopStartSeconds = finiteOr(arguments->getDouble(0), mLoopStartSeconds);
        return;
    case kRequestStop: requestStop(); return;
    case kReadyToStart:
        // The counterpart of requestStop: the device, when there is one, decides when playback
        // begins.
        if (engine::IoDevice* target = device())
            target->playHostTransport(*this);
        else
            play();
        return;
    case kPlayOrStop:
        if (!hasArguments(1))
            return;
        if (arguments->getBool(0))
            play();
        else
            stop();
        return;
    case kRecord: {
        if (!hasArguments(1))
            return;
        const bool record = arguments->getBool(0);
        // While playing, the change takes effect at the block's first sample, and repeating the
        // current state leaves the offsets alone. It also ends a running pre-roll. On a stopped
        // transport the wish is kept for the next start.
        if (mPlaying) {
            if (record != mRecording) {
                mRecording = record;
                if (record)
                    mRecordStartOffset = 0;
                else
                    mRecordStopOffset = 0;
            }
            mPreRollEnd = kNoBeatTime;
        } else {
            mRecordOnStart = record;
        }
        return;
    }
    case kOverdubWhenRecording:
        if (hasArguments(1))
            mOverdubWhenRecording = arguments->getBool(0);
        return;
    case kOverdubPlayingLauncherClips:
        if (hasArguments(1))
            mOverdubPlayingLauncherClips = arguments->getBool(0);
        return;
    case kPunchIn:
        if (hasArguments(1))
            mPunchIn = arguments->getBool(0);
        return;
    case kPunchOut:
        if (hasArguments(1))
            mPunchOut = arguments->getBool(0);
        return;
    case kRendering:
        if (hasArguments(1)) {
            // Sets the flag alone; moving and starting the transport for a render is done by
            // beginRendering.
            mRendering = arguments->getBool(0);
            mRenderingChanged = true;
        }
        return;
    case kAutomationWriteMode:
        if (hasArguments(1))
            mAutomationWriteMode = arguments->getInt(0);
        return;
    case kPreRollBars:
        if (hasArguments(1))
            mPreRollBars = arguments->getInt(0);
        return;
    case kWriteArrangerAutomation:
        if (!hasArguments(1))
            return;
        mWriteArrangerAutomation = arguments->getBool(0);
        if (mPlaying)
            mAutomationWriteOffset = 0;
        return;
    case kWriteClipLauncherAutomation:
        if (hasArguments(1))
            mWriteClipLauncherAutomation = arguments->getBool(0);
        return;
    case kQueuedPosition:
        if (!hasArguments(2))
            return;
        // A new request replaces one still waiting. advance carries it out, and a negative
        // position leaves nothing queued.
        mQueuedPosition = beatTimeFromBeats(arguments->getDouble(0), kNoBeatTime);
        mQueuedIsQuantized = arguments->getBool(1);
        return;
    case kSyncToHost: mSyncSource = kSyncHost; return;
    case kSyncToMidiClock: mSyncSource = kSyncMidiClock; return;
    case kSyncToLink:
        mSyncSource = kSyncLink;
        // A running transport has to be aligned with the session in the next advance. A stopped
        // one needs no such step, since startPlayback sets the bar origin itself.
        if (mPlaying) {
            mRealignToLink = true;
            if (mLinks.link != nullptr)
                mLinks.link->setLinkPlayState(TransportLinkSession::kStartRequested);
        }
        return;
    default: ComponentNode::handleMessage(id, arguments); return;
    }
}

} // namespace zrv::core

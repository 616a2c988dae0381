// Two conventions run through this file: command times are 24.8 samples
// into the block (a tick's time rounded up to a whole sample), and every
// position is 32.32 beats, added and subtracted with wrap-around (a
// transport never comes near the ends). A tick of null stands for the
// block start.
#include "engine/nodes/sequencing/TrackSequencer.h"

#include "engine/nodes/sequencing/MusicalTime.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/timeline/MatrixSlotNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"

#include "engine/graph/EngineObjectNode.h"

#include <algorithm>
#include <atomic>

namespace zrv::core {

namespace {

// One beat in 32.32. The same number is one whole sample in 32.32 sample times, which is how the
// rounding of tick times uses it.
constexpr int64_t kOneBeat = int64_t{1} << 32;
// Least time before the follow action of a clip without a loop, so that a start at or past the
// stop marker does not fire at once.
constexpr int64_t kQuarterBeat = int64_t{1} << 30;

int64_t add(int64_t a, int64_t b) noexcept VANTOR_NONBLOCKING
{
    // Signed overflow is undefined in C++, so the sum is formed unsigned, where it wraps.
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t sub(int64_t a, int64_t b) noexcept VANTOR_NONBLOCKING
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// The remainder with the sign of the dividend; 0 for a modulus <= 0.
int64_t modulo(int64_t x, int64_t m) noexcept VANTOR_NONBLOCKING { return m > 0 ? x % m : 0; }

// Rounds toward minus infinity where the built-in division rounds toward zero: for -1 and 4 the
// quotient is 0 with remainder -1, and the result is -1. b must not be zero; the callers here pass
// at least 1.
int64_t floorDiv(int64_t a, int64_t b) noexcept VANTOR_NONBLOCKING
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Whole sub-beats in d beats at k sub-beats per beat (d x k >> 32, without
// overflow).
int64_t subBeatsOf(int64_t d, int64_t k) noexcept VANTOR_NONBLOCKING
{
    // The floor keeps negative distances right: d of -0.5 beats with k = 4 gives whole = -1 and
    // half a beat as fraction, so -4 + 2 = -2 sub-beats.
    const int64_t whole = d >> 32; // floor
    const auto fraction = static_cast<uint64_t>(d) & 0xffffffffu;
    return whole * k + static_cast<int64_t>((fraction * static_cast<uint64_t>(k)) >> 32);
}

// A tick's bar-beat position with n sub-beats added, carried into beats and
// bars under the entry (in 64 bits, held to the fields' ranges).
engine::BarBeatPosition addSubBeats(const engine::BeatTick& tick, int64_t n,
                                    const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING
{
    const engine::TimeSignature sig{entry.word};
    // Both divisors are held to at least 1, so that the divisions below cannot divide by zero.
    const int64_t perBeat = std::max<int32_t>(sig.unitsPerBeat(), 1);
    const int64_t perBar = std::max<int32_t>(sig.numerator(), 1);
    // With 4 sub-beats per beat and 4 beats per bar, bar 2, beat 3, sub-beat 3 plus 1 carries
    // twice and becomes bar 3, beat 0, sub-beat 0. A negative n borrows in the same way, because
    // floorDiv leaves remainders that are not negative.
    int64_t sub = int64_t{tick.subBeat} + n;
    int64_t beat = int64_t{tick.beat} + floorDiv(sub, perBeat);
    sub -= floorDiv(sub, perBeat) * perBeat;
    const int64_t bar = int64_t{tick.bar} + floorDiv(beat, perBar);
    beat -= floorDiv(beat, perBar) * perBar;
    engine::BarBeatPosition g;
    g.bar = static_cast<int32_t>(std::clamp<int64_t>(bar, INT32_MIN, INT32_MAX));
    g.beat = static_cast<int16_t>(beat);
    g.subBeat = static_cast<int16_t>(sub);
    return g;
}

// Sub-beats per quarter note of the block's first signature (u / 4), the
// entry itself usable.
int64_t gridUnitsPerQuarter(const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING
{
    return engine::TimeSignature{entry.word}.beatLength() / 4;
}

engine::BarBeatPosition barBeatOf(const engine::BeatTick& tick) noexcept VANTOR_NONBLOCKING
{
    engine::BarBeatPosition g;
    g.bar = tick.bar;
    g.beat = tick.beat;
    g.subBeat = tick.subBeat;
    return g;
}

// Shared by every track sequencer of the process. recordIntoSlot reads both when a recording
// begins, so a later change does not affect a follow action already scheduled.
std::atomic<int32_t> gPostRecordingAction{0};
std::atomic<double> gPostRecordingTime{0.0};

// Null and nodes of another type both give null, which a launch takes as a request to stop the
// track.
NoteClipEventNode* asClip(engine::EngineNode* node) noexcept VANTOR_NONBLOCKING
{
    return dynamic_cast<NoteClipEventNode*>(node);
}

engine::NodeOwner* modelOf(const NoteClipEventNode* clip) noexcept VANTOR_NONBLOCKING
{
    return clip != nullptr ? clip->getModel() : nullptr;
}

// The early-margin try of a launch: one grid unit ahead of the tick when
// the margin is set. lead-in = unit - margin; a grid of no whole unit per
// quarter note launches on the grid line without margin.
struct Lookahead {
    // The place tested against the launch grid: the tick's own, or one grid unit later when
    // looking ahead.
    engine::BarBeatPosition g;
    int64_t position = 0;
    int64_t leadIn = 0;
    int64_t margin = 0;
};

Lookahead lookAhead(const engine::BlockTimeInfo& time, const engine::BeatTick& tick,
                    int64_t margin) noexcept VANTOR_NONBLOCKING
{
    Lookahead a;
    a.g = barBeatOf(tick);
    a.position = tick.position;
    const engine::TimeSignatureEntry entry = usableTimeSignature(time.timeSignatureAt(0));
    const int64_t k = gridUnitsPerQuarter(entry);
    if (margin == 0 || k == 0)
        return a;
    // With k = 4, a tick at beat 7.75 is tested as beat 8, and leadIn is 0.25 beats minus the
    // margin. leadIn and margin together are always the one unit; the launch takes them off the
    // clip's start, so the clip reaches its reference point exactly at beat 8.
    a.g = addSubBeats(tick, 1, entry);
    a.position = add(tick.position, kOneBeat / k);
    a.leadIn = sub(a.position, tick.position) - margin;
    a.margin = margin;
    return a;
}

} // namespace

// ---- the pending actions

class TrackSequencerProcessor::LaunchClipAction final : public LaunchAction {
public:
    void set(NoteClipEventNode* target, NoteClipEventNode* current) noexcept VANTOR_NONBLOCKING
    {
        mTarget = target;
        mQueuedCurrent = current;
    }
    NoteClipEventNode* target() const noexcept VANTOR_NONBLOCKING { return mTarget; }

    bool isDue(const engine::BlockTimeInfo& time, const engine::BeatTick* tick, bool& flag, bool allowEarly,
               int64_t& leadIn, int64_t& margin) const noexcept VANTOR_NONBLOCKING override
    {
        // The early try comes first. When it matches one unit ahead, the launch is already done by
        // the time the grid line arrives; otherwise the tick itself is tested without a margin.
        return (allowEarly && test(time, tick, true, flag, leadIn, margin)) ||
               test(time, tick, false, flag, leadIn, margin);
    }
    bool isDueAtBlockStart(const NoteClipEventNode* current, bool continuePhaseValid,
                           int64_t& margin) const noexcept VANTOR_NONBLOCKING override
    {
        // A queued stop does not act at the block start; it waits for the grid, or runs while the
        // transport is stopped.
        if (mTarget == nullptr)
            return false;
        // Continuing at once needs a different clip that plays now and a valid phase to take over.
        // Failing that, the launch falls back to its quantization.
        if (current != nullptr && continuePhaseValid && mTarget != current &&
            mTarget->settings().launchMode == kContinueImmediately) {
            margin = launchMargin(mQueuedCurrent, mTarget);
            return true;
        }
        if (mTarget->settings().launchQuantization == kLaunchQuantizationOff) {
            margin = 0;
            return true;
        }
        return false;
    }
    void execute(const engine::BeatTick* tick, TrackSequencerProcessor& p, const engine::BlockTimeInfo&, bool flag,
                 int64_t leadIn, int64_t margin) noexcept VANTOR_NONBLOCKING override
    {
        p.launchClip(tick, mTarget, flag, 0, leadIn, margin, false);
    }
    // While the transport is stopped only a queued stop can run; a queued clip stays pending until
    // playback.
    bool isDueWhileStopped() const noexcept VANTOR_NONBLOCKING override { return mTarget == nullptr; }
    // True tells the caller to drop the whole action because its target is gone. Losing the clip
    // that was current at queueing only clears that pointer, and the launch stays.
    bool forget(const NoteClipEventNode* clip) noexcept VANTOR_NONBLOCKING override
    {
        if (mQueuedCurrent == clip)
            mQueuedCurrent = nullptr;
        return mTarget == clip;
    }

private:
    bool test(const engine::BlockTimeInfo& time, const engine::BeatTick* tick, bool marginOn, bool& flag,
              int64_t& leadIn, int64_t& margin) const noexcept VANTOR_NONBLOCKING
    {
        if (tick == nullptr)
            return false;
        // The flag handed back tells execute whether the clip starts at its loop start (true) or
        // at its start marker (false).
        const bool f = mTarget != nullptr && mTarget->settings().useLoopStartAsQuantizationReference;
        const int64_t m = marginOn ? launchMargin(mQueuedCurrent, mTarget) : 0;
        const Lookahead a = lookAhead(time, *tick, m);
        const int32_t q = mTarget != nullptr ? mTarget->settings().launchQuantization : kLaunchQuantizationDefault;
        if (isOnLaunchGrid(a.g, q)) {
            flag = f;
            leadIn = a.leadIn;
            margin = a.margin;
            return true;
        }
        if (f) {
            // The grid measured from the loop start instead of the start marker.
            const PlayedSettings s = settingsOf(mTarget);
            // Second chance for clips that refer to their loop start: launch from the start marker
            // at a tick from which the loop start will fall on the grid. With the marker at 0, the
            // loop start at 1 beat and a grid of 4-beat bars, a tick at beat 3 shifted by 1 beat
            // lands on the next bar line, so it is due and the flag is false.
            const int64_t d = sub(s.loopStart, s.startMarker);
            const engine::TimeSignatureEntry entry = usableTimeSignature(time.timeSignatureAt(0));
            // addSubBeats reads just bar, beat and subBeat, so only these three are taken from the
            // looked-ahead place.
            engine::BeatTick shifted = *tick;
            shifted.bar = a.g.bar;
            shifted.beat = a.g.beat;
            shifted.subBeat = a.g.subBeat;
            const engine::BarBeatPosition g = addSubBeats(shifted, subBeatsOf(d, gridUnitsPerQuarter(entry)), entry);
            if (isOnLaunchGrid(g, q)) {
                flag = false;
                leadIn = a.leadIn;
                margin = a.margin;
                return true;
            }
        }
        return false;
    }

    NoteClipEventNode* mTarget = nullptr;
    // The clip that was current when the launch was queued, not when it runs; it takes part in
    // choosing the margin.
    NoteClipEventNode* mQueuedCurrent = nullptr;
};

// Launches a clip from a given place inside it. Its quantization asks whether the clip's beat 0
// would have fallen on the grid, not whether the launch itself does.
class TrackSequencerProcessor::LaunchClipFromBeatTimeAction final : public LaunchAction {
public:
    void set(NoteClipEventNode* target, NoteClipEventNode* current, int64_t beatTime,
             bool quantize) noexcept VANTOR_NONBLOCKING
    {
        mTarget = target;
        mQueuedCurrent = current;
        mBeatTime = beatTime;
        mQuantize = quantize;
    }

    bool isDue(const engine::BlockTimeInfo& time, const engine::BeatTick* tick, bool& flag, bool allowEarly,
               int64_t& leadIn, int64_t& margin) const noexcept VANTOR_NONBLOCKING override
    {
        return (allowEarly && test(time, tick, true, flag, leadIn, margin)) ||
               test(time, tick, false, flag, leadIn, margin);
    }
    bool isDueAtBlockStart(const NoteClipEventNode*, bool, int64_t&) const noexcept VANTOR_NONBLOCKING override
    {
        return false;
    }
    void execute(const engine::BeatTick* tick, TrackSequencerProcessor& p, const engine::BlockTimeInfo&, bool,
                 int64_t leadIn, int64_t margin) noexcept VANTOR_NONBLOCKING override
    {
        // The lead-in and margin are taken off so that the wanted place is reached on the grid
        // line: beat time 6 with 0.25 beats ahead starts at 5.75.
        p.launchClipFromBeatTime(tick, mTarget, sub(sub(mBeatTime, leadIn), margin), true, leadIn, margin, false);
    }
    bool isDueWhileStopped() const noexcept VANTOR_NONBLOCKING override { return false; }
    bool forget(const NoteClipEventNode* clip) noexcept VANTOR_NONBLOCKING override
    {
        if (mQueuedCurrent == clip)
            mQueuedCurrent = nullptr;
        return mTarget == clip;
    }

private:
    bool test(const engine::BlockTimeInfo& time, const engine::BeatTick* tick, bool marginOn, bool& flag,
              int64_t& leadIn, int64_t& margin) const noexcept VANTOR_NONBLOCKING
    {
        const int64_t m = marginOn ? launchMargin(mQueuedCurrent, mTarget) : 0;
        // Without quantization the first tick that is tested will do, and there is no grid line to
        // lead in to. The action still needs a tick, because it is not due at the block start.
        if (!mQuantize) {
            flag = false;
            leadIn = 0;
            margin = m;
            return true;
        }
        if (tick == nullptr)
            return false;
        const Lookahead a = lookAhead(time, *tick, m);
        const engine::TimeSignatureEntry entry = usableTimeSignature(time.timeSignatureAt(0));
        engine::BeatTick shifted = *tick;
        shifted.bar = a.g.bar;
        shifted.beat = a.g.beat;
        shifted.subBeat = a.g.subBeat;
        // Moves the tested place back by the beat time. In 4/4 with a bar grid, beat time 5 at bar
        // 3, beat 1 goes back 5 beats to bar 2, beat 0, so the launch is due.
        const engine::BarBeatPosition g =
            addSubBeats(shifted, subBeatsOf(sub(0, mBeatTime), gridUnitsPerQuarter(entry)), entry);
        const int32_t q = mTarget != nullptr ? mTarget->settings().launchQuantization : kLaunchQuantizationDefault;
        if (!isOnLaunchGrid(g, q))
            return false;
        flag = false;
        leadIn = a.leadIn;
        margin = a.margin;
        return true;
    }

    NoteClipEventNode* mTarget = nullptr;
    NoteClipEventNode* mQueuedCurrent = nullptr;
    int64_t mBeatTime = 0;
    bool mQuantize = false;
};

// Holds no data and ignores the grid: while playing it is due at the next tick, while stopped at
// the next block.
class TrackSequencerProcessor::LaunchArrangementAction final : public LaunchAction {
public:
    bool isDue(const engine::BlockTimeInfo&, const engine::BeatTick*, bool&, bool, int64_t&,
               int64_t&) const noexcept VANTOR_NONBLOCKING override
    {
        return true;
    }
    bool isDueAtBlockStart(const NoteClipEventNode*, bool, int64_t&) const noexcept VANTOR_NONBLOCKING override
    {
        return false;
    }
    void execute(const engine::BeatTick* tick, TrackSequencerProcessor& p, const engine::BlockTimeInfo&, bool, int64_t,
                 int64_t) noexcept VANTOR_NONBLOCKING override
    {
        p.launchArrangement(tick);
    }
    bool isDueWhileStopped() const noexcept VANTOR_NONBLOCKING override { return true; }
};

class TrackSequencerProcessor::RecordIntoSlotAction final : public LaunchAction {
public:
    void set(MatrixSlotNode* slot) noexcept VANTOR_NONBLOCKING { mSlot = slot; }
    MatrixSlotNode* slot() const noexcept VANTOR_NONBLOCKING { return mSlot; }

    bool isDue(const engine::BlockTimeInfo& time, const engine::BeatTick* tick, bool&, bool, int64_t&,
               int64_t&) const noexcept VANTOR_NONBLOCKING override
    {
        // Recording waits out the pre-roll and uses the default quantization. allowEarly is
        // ignored and the lead-in and margin are left untouched, so a recording starts on the line
        // and not ahead of it.
        return tick != nullptr && time.inPreRoll == 0 && isOnLaunchGrid(barBeatOf(*tick), kLaunchQuantizationDefault);
    }
    bool isDueAtBlockStart(const NoteClipEventNode*, bool, int64_t&) const noexcept VANTOR_NONBLOCKING override
    {
        return false;
    }
    void execute(const engine::BeatTick* tick, TrackSequencerProcessor& p, const engine::BlockTimeInfo&, bool, int64_t,
                 int64_t) noexcept VANTOR_NONBLOCKING override
    {
        p.recordIntoSlot(tick, mSlot);
    }
    bool isDueWhileStopped() const noexcept VANTOR_NONBLOCKING override { return false; }

private:
    MatrixSlotNode* mSlot = nullptr;
};

// One object of each action, made once with the sequencer. Queueing overwrites the matching
// object, so the audio thread allocates nothing for it; mPendingAction points in here and owns
// nothing.
struct TrackSequencerProcessor::ActionRoom {
    LaunchClipAction launchClip;
    LaunchClipFromBeatTimeAction fromBeatTime;
    LaunchArrangementAction arrangement;
    RecordIntoSlotAction record;
};

// ---- construction and ports

TrackSequencerProcessor::TrackSequencerProcessor() : mOutport(kOutputType, kOutputCapacity), mActions(new ActionRoom) {}

TrackSequencerProcessor::~TrackSequencerProcessor() { delete mActions; }

engine::Outport* TrackSequencerProcessor::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutport : nullptr;
}

engine::ProcessCallback TrackSequencerProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&TrackSequencerProcessor::process>(this);
}

void TrackSequencerProcessor::applyGraphSettings(const GraphSettings& settings) noexcept VANTOR_NONBLOCKING
{
    mState = settings.state;
    mCurrentClip = settings.currentClip;
    mKeepArrangementWhileRecording = settings.keepArrangementWhileRecording;
    mArmed = settings.armed;
    // Writes no command, since the outport is filled in process. The next block sees the flag and,
    // if playing, restarts the output in the new state.
    mResync = true;
}

void TrackSequencerProcessor::setPostRecordingAction(int32_t action, double beats) noexcept
{
    gPostRecordingAction.store(action, std::memory_order_relaxed);
    gPostRecordingTime.store(beats, std::memory_order_relaxed);
}

int32_t TrackSequencerProcessor::postRecordingAction() noexcept VANTOR_NONBLOCKING
{
    return gPostRecordingAction.load(std::memory_order_relaxed);
}

double TrackSequencerProcessor::postRecordingActionTime() noexcept VANTOR_NONBLOCKING
{
    return gPostRecordingTime.load(std::memory_order_relaxed);
}

// ---- the track node's messages

void TrackSequencerProcessor::queueLaunchClip(engine::EngineNode* clip) noexcept VANTOR_NONBLOCKING
{
    // The present current clip is stored along with the target because the margin depends on both.
    mActions->launchClip.set(asClip(clip), mCurrentClip);
    setPending(&mActions->launchClip);
}

void TrackSequencerProcessor::queueLaunchClipFromBeatTime(engine::EngineNode* clip, double beatTime,
                                                          bool shouldQuantize) noexcept VANTOR_NONBLOCKING
{
    mActions->fromBeatTime.set(asClip(clip), mCurrentClip, beatTimeFromBeats(beatTime, 0), shouldQuantize);
    setPending(&mActions->fromBeatTime);
}

void TrackSequencerProcessor::queueRecordIntoSlot(MatrixSlotNode* slot) noexcept VANTOR_NONBLOCKING
{
    mActions->record.set(slot);
    setPending(&mActions->record);
}

void TrackSequencerProcessor::queueLaunchArrangement() noexcept VANTOR_NONBLOCKING
{
    setPending(&mActions->arrangement);
}

void TrackSequencerProcessor::clipRemoved(engine::EngineNode* node) noexcept VANTOR_NONBLOCKING
{
    NoteClipEventNode* clip = asClip(node);
    if (clip == nullptr)
        return;
    // The clip sounds, but a command can only be written in process, so the stop is requested for
    // the next block. A queued launch and the follow action are given up with it.
    if (clip == mCurrentClip && mOutputActive) {
        mStopRequested = true;
        mPendingAction = nullptr;
        postTarget(nullptr);
        mFollowAction = {};
    } else if (clip == mCurrentClip && mState == TrackSequencerState::Clip) {
        // Nothing sounds: the track is stopped without a command.
        mState = TrackSequencerState::Stopped;
    }
    // The pending action must let go of the clip even when that clip was not playing, or it would
    // keep a pointer to a removed node.
    if (mPendingAction != nullptr && mPendingAction->forget(clip))
        mPendingAction = nullptr;
    if (mCurrentClip == clip)
        mCurrentClip = nullptr;
    if (mPreviousClip == clip)
        mPreviousClip = nullptr;
    // Runs after the pointers above are cleared, because the new search for a target reads
    // mCurrentClip and mPreviousClip.
    if (mFollowAction.active && mFollowAction.target == clip)
        performFollowAction();
}

void TrackSequencerProcessor::slotRemoved(MatrixSlotNode* slot) noexcept VANTOR_NONBLOCKING
{
    if (slot == nullptr)
        return;
    if (mPendingAction == &mActions->record && mActions->record.slot() == slot) {
        mPendingAction = nullptr;
        mActions->record.set(nullptr);
    }
    if (slot != mRecordingSlot)
        return;
    mRecordingSlot = nullptr;
    // These two actions start from the recording slot and make no sense without it; any other
    // follow action stays scheduled.
    if (mFollowAction.action == kPlayRecordedClip || mFollowAction.action == kRecordNextSlot)
        mFollowAction = {};
    if (mState != TrackSequencerState::Recording)
        return;
    // A running recording needs a stop command, which only process can write. Without output a
    // change of state is enough.
    if (mOutputActive)
        mRecordStopRequested = true;
    else
        mState = TrackSequencerState::Stopped;
}

// ---- helpers

TrackLauncherFeedback* TrackSequencerProcessor::feedback() noexcept VANTOR_NONBLOCKING
{
    // Null without a host, so each user tests the pointer first.
    return mHost != nullptr ? &mHost->launcherFeedback() : nullptr;
}

void TrackSequencerProcessor::post(int32_t id, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING
{
    if (mHost != nullptr)
        mHost->postToTrackModel(id, std::move(arguments));
}

void TrackSequencerProcessor::postTarget(NoteClipEventNode* target) noexcept VANTOR_NONBLOCKING
{
    post(kFollowActionTargetMessage, engine::Arguments::makeObject(static_cast<engine::EngineNode*>(target)));
}

void TrackSequencerProcessor::report(int32_t kind, engine::NodeOwner* object) noexcept VANTOR_NONBLOCKING
{
    if (mHost != nullptr)
        mHost->launchReports().append(kind, object);
}

// The margin is given only when no clip involved plays instrument notes. From an audio clip to
// nothing, or from nothing to an audio clip, it is kEarlyMargin; with a note clip on either side,
// or with no clip on both, it is 0.
int64_t TrackSequencerProcessor::launchMargin(const NoteClipEventNode* previous,
                                              const NoteClipEventNode* next) noexcept VANTOR_NONBLOCKING
{
    if (previous != nullptr && previous->playsInstrumentNotes())
        return 0;
    if (previous == nullptr && (next == nullptr || next->playsInstrumentNotes()))
        return 0;
    if (next != nullptr && next->playsInstrumentNotes())
        return 0;
    return kEarlyMargin;
}

// Collects the markers that decide how a clip plays. If the clip, its content or its cue markers
// are missing, the remaining fields keep their default values. The content version is filled for
// note content only.
TrackSequencerProcessor::PlayedSettings
TrackSequencerProcessor::settingsOf(const NoteClipEventNode* clip) noexcept VANTOR_NONBLOCKING
{
    PlayedSettings s;
    if (clip == nullptr)
        return s;
    const auto* content = dynamic_cast<const ClipContentTimelineNode*>(clip->contentNode());
    if (content == nullptr)
        return s;
    if (const auto* notes = dynamic_cast<const NoteClipContentTimelineNode*>(content))
        s.contentVersion = notes->getChangeCount();
    const ClipCueMarkerTimelineNode* cues = content->getCueMarkerTimelineNode();
    if (cues == nullptr)
        return s;
    if (const auto* marker = dynamic_cast<const EventNode*>(cues->getStartMarkerNode()))
        s.startMarker = marker->start();
    if (const auto* marker = dynamic_cast<const EventNode*>(cues->getStopMarkerNode()))
        s.stopMarker = marker->start();
    if (const auto* region = dynamic_cast<const EventNode*>(cues->getLoopRegionNode())) {
        s.loopStart = region->start();
        s.loopEnd = add(region->start(), region->duration());
        // A region of no length is no loop.
        s.loopEnabled = cues->isLoopEnabled() && region->duration() > 0;
    }
    return s;
}

int64_t TrackSequencerProcessor::referenceStart(const NoteClipEventNode* clip,
                                                bool useLoopReference) const noexcept VANTOR_NONBLOCKING
{
    if (clip == nullptr)
        return 0;
    const PlayedSettings s = settingsOf(clip);
    // The loop start is used only if both the caller and the clip's setting ask for it.
    return useLoopReference && clip->settings().useLoopStartAsQuantizationReference ? s.loopStart : s.startMarker;
}

void TrackSequencerProcessor::commandPoint(const engine::BeatTick* tick, int32_t& t,
                                           int64_t& p) const noexcept VANTOR_NONBLOCKING
{
    if (tick != nullptr) {
        // Rounds up to a whole sample: 10.25 samples become 11, and t is 11 * 256 = 2816. The
        // position below stays that of the tick itself, so it can lie slightly before the beat
        // position of sample 11.
        const int64_t whole = (tick->sampleTime + kOneBeat - 1) >> 32;
        t = static_cast<int32_t>(whole * 256);
        p = tick->position;
    } else {
        t = 0;
        p = mTime->beatPositionAt(0);
    }
}

// Gives the place on the block's secondary position line, which the continue phase and the launch
// feedback use. At the block start the per-sample array is preferred if there is one.
int64_t TrackSequencerProcessor::monotonicOf(const engine::BeatTick* tick) const noexcept VANTOR_NONBLOCKING
{
    if (tick != nullptr)
        return mTime->mapPosition(tick->position, tick->sampleTime);
    return mTime->secondaryPositions != nullptr ? mTime->secondaryPositions[0] : mTime->secondaryPosition;
}

// The start inside the current clip for a restart at transport position p.
int64_t TrackSequencerProcessor::restartPosition(int64_t p) const noexcept VANTOR_NONBLOCKING
{
    // The beats since the launch are added to the clip's reference start. Launched at beat 8 with
    // the marker at 1, a restart at beat 10 gives 11 - 8 = 3, two beats past the marker. A sum
    // below the launch position is left as it is.
    int64_t start = add(referenceStart(mCurrentClip, true), p);
    if (mCurrentClip != nullptr && start >= mLaunchPosition)
        start = sub(start, mLaunchPosition);
    return start;
}

// ---- command writers

void TrackSequencerProcessor::push(engine::ClipEventKind kind, int32_t t, int64_t p, int64_t start, void* target,
                                   uint8_t fromArrangement) noexcept VANTOR_NONBLOCKING
{
    // Lead-in and margin stay as a new event has them, and mOutputActive is not touched; keeping
    // it right is up to the callers.
    engine::ClipEvent e;
    e.kind = static_cast<int32_t>(kind);
    e.time = t;
    e.position = p;
    e.startPosition = start;
    e.target = target;
    e.fromArrangement = fromArrangement;
    output().push(e);
}

void TrackSequencerProcessor::pushClipStart(int32_t t, int64_t p, NoteClipEventNode* clip, int64_t start,
                                            int64_t leadIn, int64_t margin) noexcept VANTOR_NONBLOCKING
{
    engine::ClipEvent e;
    e.kind = static_cast<int32_t>(engine::ClipEventKind::Start);
    e.time = t;
    e.position = p;
    e.startPosition = start;
    e.leadIn = leadIn;
    e.earlyMargin = margin;
    e.target = static_cast<engine::EngineNode*>(clip);
    output().push(e);
    // pushClipStop takes this count down again, so starts and stops have to be written in pairs.
    ++mActiveClipStarts;
    mOutputActive = true;
}

void TrackSequencerProcessor::pushClipStop(int32_t t, int64_t p, NoteClipEventNode* clip, int64_t leadIn,
                                           int64_t margin) noexcept VANTOR_NONBLOCKING
{
    engine::ClipEvent e;
    e.kind = static_cast<int32_t>(engine::ClipEventKind::Stop);
    e.time = t;
    e.position = p;
    e.leadIn = leadIn;
    e.earlyMargin = margin;
    e.target = static_cast<engine::EngineNode*>(clip);
    output().push(e);
    --mActiveClipStarts;
    mOutputActive = false;
}

void TrackSequencerProcessor::pushArrangementStart(int32_t t, int64_t p) noexcept VANTOR_NONBLOCKING
{
    // The arrangement plays at the transport's own place, so the start position equals the
    // command's position. The target stays null and is filled in by each lane.
    push(engine::ClipEventKind::ArrangementStart, t, p, p, nullptr, 1);
    mOutputActive = true;
}

void TrackSequencerProcessor::pushArrangementStop(int32_t t, int64_t p) noexcept VANTOR_NONBLOCKING
{
    push(engine::ClipEventKind::ArrangementStop, t, p, 0, nullptr, 1);
    mOutputActive = false;
}

void TrackSequencerProcessor::pushRecordStop(int32_t t, int64_t p) noexcept VANTOR_NONBLOCKING
{
    push(engine::ClipEventKind::RecordStop, t, p, 0, nullptr, 0);
    // Any caller that still needs the slot has to read it before the recording is stopped.
    mRecordingSlot = nullptr;
    mOutputActive = false;
}

// Chooses the stop command by mState and mCurrentClip, so it has to run before a launch changes
// either. mState itself is kept, which lets a stopped transport resume the same kind of playback.
void TrackSequencerProcessor::stopOutput(int32_t t, int64_t p, int64_t leadIn,
                                         int64_t margin) noexcept VANTOR_NONBLOCKING
{
    if (!mOutputActive)
        return;
    switch (mState) {
    case TrackSequencerState::Arrangement: pushArrangementStop(t, p); break;
    case TrackSequencerState::Clip: pushClipStop(t, p, mCurrentClip, leadIn, margin); break;
    case TrackSequencerState::Recording: pushRecordStop(t, p); break;
    case TrackSequencerState::Stopped: break;
    }
}

// ---- launches

void TrackSequencerProcessor::launchClip(const engine::BeatTick* tick, NoteClipEventNode* clip, bool useLoopReference,
                                         int64_t extra, int64_t leadIn, int64_t margin,
                                         bool keep) noexcept VANTOR_NONBLOCKING
{
    const int64_t s = referenceStart(clip, useLoopReference);
    const int64_t l = monotonicOf(tick);
    // Starts early by the lead-in and margin, so that the reference point s is reached on the grid
    // line. extra moves the start further in when a playing clip is restarted.
    int64_t start = add(sub(sub(s, leadIn), margin), extra);
    if (clip == nullptr) {
        mContinuePhaseValid = false;
        mContinuePhase = 0;
    } else {
        const PlayedSettings n = settingsOf(clip);
        // A loop of no length is no loop: no phase to keep within it.
        const int64_t ll = std::max<int64_t>(sub(n.loopEnd, n.loopStart), 0);
        const int32_t mode = clip->settings().launchMode;
        // A new phase begins unless a different clip is playing with a valid phase and the new
        // clip is set to continue.
        if (mCurrentClip == nullptr || !mContinuePhaseValid || clip == mCurrentClip ||
            (mode != kContinueWithQuantization && mode != kContinueImmediately)) {
            mContinuePhaseValid = true;
            const int64_t phase = ll > 0 ? sub(modulo(sub(n.loopStart, s), ll), ll) : 0;
            // Stores where the phase began on the secondary position line. A clip with a 4-beat
            // loop from its marker at 0, launched at 8 with start 0, has phase 0 - 4 = -4 and
            // origin -4 - 0 + 8 = 4.
            mContinuePhase = add(sub(phase, start), l);
        } else {
            // Continues from that origin: at 14, lp is 14 - 4 = 10. With the marker and loop start
            // at 0, d is 0 and o is 10; in a 4-beat loop that is 2, the place the earlier clip had
            // reached after 6 beats.
            const int64_t lp = sub(l, mContinuePhase);
            const int64_t d = sub(n.loopStart, s);
            const int64_t o = lp <= d ? lp : sub(lp, d);
            start = add(add(s, ll > 0 ? modulo(o, ll) : o), extra);
        }
    }
    // Withdraws the announced target before the launch below, which may schedule a follow action
    // and announce a new one; in the other order the new target would be wiped out.
    postTarget(nullptr);
    launchClipFromBeatTime(tick, clip, start, true, leadIn, margin, keep);
}

void TrackSequencerProcessor::launchClipFromBeatTime(const engine::BeatTick* tick, NoteClipEventNode* clip,
                                                     int64_t start, bool setLaunchPosition, int64_t leadIn,
                                                     int64_t margin, bool keep) noexcept VANTOR_NONBLOCKING
{
    report(LaunchReportRing::kClipLaunched, modelOf(clip));
    int32_t t = 0;
    int64_t p = 0;
    commandPoint(tick, t, p);
    // The old output is stopped while mState and mCurrentClip still describe it.
    stopOutput(t, p, leadIn, margin);
    // Kept for the follow action below: a clip launched straight out of a recording gets none.
    const TrackSequencerState before = mState;
    mPreviousClip = mCurrentClip;
    mCurrentClip = clip;
    mState = clip != nullptr ? TrackSequencerState::Clip : TrackSequencerState::Stopped;
    if (TrackLauncherFeedback* f = feedback()) {
        if (clip == nullptr)
            *f = {};
        else {
            f->launchState = 1;
            f->launchPosition = monotonicOf(tick);
            f->playCount = 0;
            f->followActionSpan = 0;
        }
    }
    // False when a clip resumes after the transport was stopped; the launch position then stays,
    // and restartPosition goes on counting from it.
    if (setLaunchPosition) {
        mLaunchPosition = p;
        if (clip != nullptr && tick != nullptr && mHost != nullptr && mHost->appliesClipTimeSignatures())
            if (const auto* content = dynamic_cast<const ClipContentTimelineNode*>(clip->contentNode()))
                mHost->applyLauncherClipTimeSignature(*tick, content->getTimeSignature());
    }
    // With the transport stopped only the state is set. The first playing block finds no active
    // output and starts the clip then.
    if (clip != nullptr && mTime->playing != 0) {
        pushClipStart(t, p, clip, start, leadIn, margin);
        const PlayedSettings n = settingsOf(clip);
        int64_t f = beatTimeFromBeats(clip->settings().followActionDelay, 0);
        // The delay counts from the grid line, but the clip is started ahead of it, so the time
        // ahead is added.
        if (f > 0)
            f = add(f, leadIn + margin);
        int64_t limit = f;
        if (!n.loopEnabled) {
            // A clip without a loop ends at its stop marker at the latest. With the marker at 8
            // and a start of -0.25 that is 8.25 beats; a delay of 4, made 4.25 above, comes first
            // and wins. A looped clip with no delay keeps the limit 0 and gets no follow action.
            limit = std::max(sub(n.stopMarker, start), kQuarterBeat);
            if (f > 0 && f < limit)
                limit = f;
        }
        if (limit >= 1 && before != TrackSequencerState::Recording)
            scheduleFollowAction(t, p, clip->settings().followAction, limit);
        else
            mFollowAction = {};
        mPlayed = n;
    } else {
        mFollowAction = {};
        mPlayed = {};
    }
    // A fired follow action passes keep as true, so a launch the user has queued survives it.
    if (!keep)
        mPendingAction = nullptr;
}

void TrackSequencerProcessor::launchArrangement(const engine::BeatTick* tick) noexcept VANTOR_NONBLOCKING
{
    int32_t t = 0;
    int64_t p = 0;
    commandPoint(tick, t, p);
    // Comes before mCurrentClip is cleared, because a clip's stop command names it.
    stopOutput(t, p, 0, 0);
    mPreviousClip = mCurrentClip;
    mCurrentClip = nullptr;
    mState = TrackSequencerState::Arrangement;
    if (mTime->playing != 0)
        pushArrangementStart(t, p);
    // Sent even while the transport is stopped, unlike the start above.
    push(engine::ClipEventKind::ReturnedToArrangement, t, p, 0, nullptr, 0);
    mFollowAction = {};
    mPendingAction = nullptr;
}

// Translates the post-recording setting 1 to 6 into follow-action codes: 1 plays the recorded
// clip, 3 gives code 0 (stop) and 6 gives 7 (a random clip). Entry 0 is not reached, as
// recordIntoSlot sorts that setting out first.
constexpr int32_t kMapped[] = {
    0, TrackSequencerProcessor::kPlayRecordedClip, TrackSequencerProcessor::kRecordNextSlot, 0, 1, 2, 7};

void TrackSequencerProcessor::recordIntoSlot(const engine::BeatTick* tick,
                                             MatrixSlotNode* slot) noexcept VANTOR_NONBLOCKING
{
    int32_t t = 0;
    int64_t p = 0;
    commandPoint(tick, t, p);
    if (mOutputActive) {
        const bool wasRecording = mState == TrackSequencerState::Recording;
        stopOutput(t, p, 0, 0);
        if (wasRecording)
            mState = TrackSequencerState::Stopped;
    }
    mPreviousClip = mCurrentClip;
    mCurrentClip = nullptr;
    report(LaunchReportRing::kRecordingIntoSlot, nullptr);
    if (TrackLauncherFeedback* f = feedback()) {
        f->launchState = 2;
        f->launchPosition = monotonicOf(tick);
        f->playCount = 0;
        f->followActionSpan = 0;
    }
    // No slot to go on with, for instance when a chain of recordings finds no empty next slot: the
    // recording just ends.
    if (slot == nullptr) {
        if (mState == TrackSequencerState::Recording)
            mState = TrackSequencerState::Stopped;
        mFollowAction = {};
        mPendingAction = nullptr;
        return;
    }
    // Set only after the former recording was stopped, because pushRecordStop clears this pointer.
    mRecordingSlot = slot;
    mState = TrackSequencerState::Recording;
    const int32_t action = postRecordingAction();
    const double time = postRecordingActionTime();
    // Written as a negated comparison so that a time that is not a number is refused along with
    // zero and negative ones.
    if (action <= 0 || action > 6 || !(time > 0.0)) {
        mFollowAction = {};
    } else {
        scheduleFollowAction(t, p, kMapped[action], beatTimeFromBeats(time, 0));
    }
    mPendingAction = nullptr;
    if (mTime->playing != 0) {
        // The target travels as a void pointer, so it is cast to the EngineNode base first to give
        // the address of that base.
        push(engine::ClipEventKind::RecordStart, t, p, 0, static_cast<engine::EngineNode*>(slot), 0);
        mOutputActive = true;
    }
}

// ---- follow actions

void TrackSequencerProcessor::scheduleFollowAction(int32_t t, int64_t p, int32_t action,
                                                   int64_t limit) noexcept VANTOR_NONBLOCKING
{
    mFollowAction.active = true;
    // The countdown begins at the whole sample of the command, while p belongs to the exact tick.
    // For a tick at 10.25 samples sent at sample 11, the difference shortens the wait by the 0.75
    // samples already past.
    mFollowAction.remaining = add(sub(p, mTime->beatPositionAt(t >> 8)), limit);
    mFollowAction.earlyMargin = 0;
    mFollowAction.action = action;
    mFollowAction.target = nullptr;
    // The target is looked up before the margin is chosen, since the margin depends on what the
    // target plays.
    performFollowAction();
    mFollowAction.earlyMargin = action == 1 || action == kPlayRecordedClip || action == kRecordNextSlot
                                    ? 0
                                    : launchMargin(mCurrentClip, mFollowAction.target);
}

// Carries nothing out yet: it picks the target and announces it, or announces the stop or the
// return. The random picks are drawn here, so the clip announced is the one that fireFollowAction
// launches.
void TrackSequencerProcessor::performFollowAction() noexcept VANTOR_NONBLOCKING
{
    mFollowAction.target = findFollowActionTarget();
    postTarget(mFollowAction.target);
    if (mFollowAction.action == 0)
        post(kFollowStopMessage, engine::Arguments::makeBool(true));
    else if (mFollowAction.action == 1)
        post(kFollowReturnMessage, engine::Arguments::makeBool(true));
}

// A null result is allowed and stops the track when the action falls due.
NoteClipEventNode* TrackSequencerProcessor::findFollowActionTarget() noexcept VANTOR_NONBLOCKING
{
    if (mHost == nullptr)
        return nullptr;
    ClipSlotNavigator& slots = mHost->clipSlots();
    const engine::EngineNode* c = mCurrentClip;
    switch (mFollowAction.action) {
    case 2: return mPreviousClip;
    case 3: return asClip(slots.findNextSlotClip(c));
    case 4: return asClip(slots.findPreviousSlotClip(c));
    case 5: return asClip(slots.findFirstClip());
    case 6: return asClip(slots.findLastClip());
    case 7: return asClip(slots.pickRandomClip());
    case 8: return asClip(slots.pickOtherClip(c));
    case 9: {
        engine::EngineNode* next = slots.findNextOccupiedClip(c);
        // After the last occupied slot the search wraps round to the first clip; case 14 does the
        // same within the block.
        return asClip(next != nullptr ? next : slots.findFirstClip());
    }
    case 10: return asClip(slots.findFirstClipInBlock(c));
    case 11: return asClip(slots.findLastClipInBlock(c));
    case 12: return asClip(slots.pickRandomClipInBlock(c));
    case 13: return asClip(slots.pickOtherClipInBlock(c));
    case 14: {
        engine::EngineNode* next = slots.findNextSlotClip(c);
        return asClip(next != nullptr ? next : slots.findFirstClipInBlock(c));
    }
    case 15: return asClip(slots.findFirstClipInPreviousBlock(c));
    case 16: return asClip(slots.pickRandomClipInBlock(slots.findFirstClipInPreviousBlock(c)));
    case 17: return asClip(slots.findFirstClipInNextBlock(c));
    case 18: return asClip(slots.pickRandomClipInBlock(slots.findFirstClipInNextBlock(c)));
    case 19: return asClip(slots.pickFirstClipOfOtherBlock(c));
    case 20: return asClip(slots.pickRandomClipInBlock(slots.pickFirstClipOfOtherBlock(c)));
    // The slot may hold no clip yet when this is asked, so fireFollowAction reads the slot again.
    case kPlayRecordedClip: return mRecordingSlot != nullptr ? asClip(mRecordingSlot->getClipNode()) : nullptr;
    default: return nullptr; // stop, return to the arrangement, unknown values
    }
}

void TrackSequencerProcessor::advanceFollowAction(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    // Goes sample by sample over [from, to). A fired launch can schedule a new follow action,
    // which the loop then counts down from the same sample.
    for (int32_t i = from; i < to && mFollowAction.active; ++i) {
        const int64_t left = sub(mFollowAction.remaining, mFollowAction.earlyMargin);
        if (left < 1) {
            engine::BeatTick tick;
            // left is zero or negative here, so adding it moves back from sample i to the exact
            // beat at which the action was due.
            tick.position = add(mTime->beatPositionAt(i), left);
            tick.sampleTime = int64_t{i} << 32;
            fireFollowAction(tick);
        }
        mFollowAction.remaining = sub(mFollowAction.remaining, mTime->beatsBetween(i * 256, (i + 1) * 256));
    }
}

void TrackSequencerProcessor::fireFollowAction(const engine::BeatTick& tick) noexcept VANTOR_NONBLOCKING
{
    // Cleared before the launch, which may schedule the next action; the margin is copied out
    // below for the same reason.
    mFollowAction.active = false;
    const int64_t margin = mFollowAction.earlyMargin;
    switch (mFollowAction.action) {
    case 0: launchClip(&tick, nullptr, true, 0, 0, margin, true); break;
    case 1:
        report(LaunchReportRing::kReturnedToArrangement, nullptr);
        launchArrangement(&tick);
        break;
    case kPlayRecordedClip:
        // The clip is read as an argument, before launchClip stops the recording and thereby
        // clears mRecordingSlot.
        launchClip(&tick, mRecordingSlot != nullptr ? asClip(mRecordingSlot->getClipNode()) : nullptr, true, 0, 0,
                   margin, true);
        break;
    case kRecordNextSlot: {
        MatrixSlotNode* next = nullptr;
        if (mHost != nullptr) {
            ClipSlotNavigator& slots = mHost->clipSlots();
            const int32_t i = slots.indexOfSlotNode(mRecordingSlot);
            // Recording goes on only into an existing, empty next slot. The search has to come
            // before recordIntoSlot, which clears mRecordingSlot.
            if (i >= 0 && i + 1 < slots.slotCount() && slots.clipAt(i + 1) == nullptr)
                next = static_cast<MatrixSlotNode*>(slots.slotNodeAt(i + 1));
        }
        recordIntoSlot(&tick, next);
        break;
    }
    default: launchClip(&tick, mFollowAction.target, true, 0, 0, margin, true); break;
    }
}

void TrackSequencerProcessor::checkPlayingClipSettings(const engine::BeatTick& tick) noexcept VANTOR_NONBLOCKING
{
    if (mState != TrackSequencerState::Clip || mCurrentClip == nullptr)
        return;
    const PlayedSettings now = settingsOf(mCurrentClip);
    // Only settings that are in effect count: the loop bounds while the loop is on, the stop
    // marker while it is off.
    const bool changed = now.loopEnabled != mPlayed.loopEnabled || now.startMarker != mPlayed.startMarker ||
                         (now.loopEnabled && (now.loopStart != mPlayed.loopStart || now.loopEnd != mPlayed.loopEnd)) ||
                         (!now.loopEnabled && now.stopMarker != mPlayed.stopMarker);
    if (changed) {
        const int64_t m = mCurrentClip->playsInstrumentNotes() ? 0 : kEarlyMargin;
        const int64_t kept = mLaunchPosition;
        // Restarts the clip where it would be under the new settings. Launched at 8 and now at 11,
        // extra is 3 + m; launchClip takes m off again, so the start is the reference plus 3.
        launchClip(&tick, mCurrentClip, true, sub(add(tick.position, m), mLaunchPosition), 0, m, false);
        // launchClip has moved the launch position to this tick; the old one is put back so that
        // later restarts still count from the real launch.
        mLaunchPosition = kept;
        mPlayed = settingsOf(mCurrentClip);
    }
    // A restart above has just refreshed mPlayed, so the command is sent only for a clip that
    // plays on with changed notes.
    if (now.contentVersion != mPlayed.contentVersion) {
        int32_t t = 0;
        int64_t p = 0;
        commandPoint(&tick, t, p);
        push(engine::ClipEventKind::ContentChanged, t, p, 0, static_cast<engine::EngineNode*>(mCurrentClip), 0);
        mPlayed.contentVersion = now.contentVersion;
    }
}

void TrackSequencerProcessor::executePending(const engine::BeatTick* tick, bool useLoopReference, int64_t leadIn,
                                             int64_t margin) noexcept VANTOR_NONBLOCKING
{
    // execute may clear mPendingAction, so the action is held here and the pointer is reset
    // afterwards only if it still names this one.
    LaunchAction* action = mPendingAction;
    // Dropped before execute, which may schedule the follow action of the newly launched clip.
    mFollowAction = {};
    action->execute(tick, *this, *mTime, useLoopReference, leadIn, margin);
    if (mPendingAction == action)
        mPendingAction = nullptr;
    post(kActionLaunchedMessage, engine::ArgumentsPtr(new engine::Arguments));
}

// ---- the block

void TrackSequencerProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // The helpers read the block through this pointer, so it must be set before any of them is
    // called.
    mTime = time;
    const engine::BlockTimeInfo& T = *time;
    output().clear();
    TrackSequencerState s = mState;
    const int64_t p0 = T.positions != nullptr ? T.positions[0] : T.position;
    const bool playing = T.playing != 0;

    if (mRecordStopRequested) {
        // The slot recorded into was removed.
        mRecordStopRequested = false;
        if (mOutputActive && s == TrackSequencerState::Recording)
            pushRecordStop(0, p0);
        if (s == TrackSequencerState::Recording)
            mState = s = TrackSequencerState::Stopped;
    }
    if (mStopRequested) {
        // clipRemoved clears mCurrentClip when it makes the request, so the command needs no
        // target.
        pushClipStop(0, p0, mCurrentClip, 0, 0);
        mStopRequested = false;
        mState = s = TrackSequencerState::Stopped;
        mContinuePhaseValid = false;
    }

    // When the transport starts with a launch pending, that launch decides what plays, so the old
    // state is not started first.
    if (mResync && playing && !(T.started != 0 && mPendingAction != nullptr)) {
        if (s == TrackSequencerState::Arrangement) {
            if (mOutputActive)
                pushArrangementStop(0, p0);
            pushArrangementStart(0, p0);
        } else if (s == TrackSequencerState::Clip) {
            if (mOutputActive)
                pushClipStop(0, p0, mCurrentClip, 0, 0);
            if (mCurrentClip != nullptr)
                pushClipStart(0, p0, mCurrentClip, restartPosition(p0), 0, 0);
            // What plays now is the reference of the settings check.
            mPlayed = settingsOf(mCurrentClip);
        }
    } else if (T.stopped != 0 && mOutputActive) {
        // mState survives the stop, so the next start resumes what was playing.
        stopOutput(0, p0, 0, 0);
    } else if (playing && (T.recordStartOffset >= 0 || T.recordStopOffset >= 0)) {
        // A negative offset means that no such event lies in this block. An armed track falls
        // silent in the arrangement from the sample where recording starts, unless it is set to
        // keep playing, and resumes where recording stops.
        if (T.recordStartOffset >= 0) {
            const int32_t r = T.recordStartOffset;
            if (s == TrackSequencerState::Arrangement && mOutputActive && !mKeepArrangementWhileRecording && mArmed)
                pushArrangementStop(r * 256, T.beatPositionAt(r));
        } else {
            const int32_t r = T.recordStopOffset;
            if (s == TrackSequencerState::Arrangement && !mOutputActive)
                pushArrangementStart(r * 256, T.beatPositionAt(r));
        }
    } else if (s == TrackSequencerState::Arrangement && playing && T.recording != 0) {
        // Covers changes made during a recording: arming the track stops its arrangement playback,
        // disarming it starts it again.
        if (mOutputActive && !mKeepArrangementWhileRecording && mArmed)
            pushArrangementStop(0, p0);
        else if (!mOutputActive && (mKeepArrangementWhileRecording || !mArmed))
            pushArrangementStart(0, T.beatPositionAt(0));
    }

    // A jump within the arrangement is a stop at the old place and a start at the new one, both at
    // the same time. A transport that has just started is left out, as its start already uses the
    // position.
    if (T.jumped != 0 && T.started == 0 && mState == TrackSequencerState::Arrangement && mOutputActive) {
        const int32_t t = T.jumpOffset * 256;
        pushArrangementStop(t, T.jumpFrom);
        pushArrangementStart(t, T.jumpTo);
    }
    if (T.jumped != 0 && mState == TrackSequencerState::Arrangement && !playing)
        push(engine::ClipEventKind::Locate, 0, p0, p0, nullptr, 1);

    if (!playing) {
        if (mPendingAction != nullptr && mPendingAction->isDueWhileStopped())
            executePending(nullptr, true, 0, 0);
        else
            mContinuePhaseValid = false;
    } else {
        // Nothing sounds though the transport runs, so the current state is started again. This
        // waits if a launch is pending in a block where the transport or the recording starts,
        // unless in the pre-roll.
        if (!mOutputActive &&
            (mPendingAction == nullptr || T.inPreRoll != 0 || (T.started == 0 && T.recordStartOffset < 0))) {
            if (mState == TrackSequencerState::Arrangement) {
                if (T.recording == 0 || mKeepArrangementWhileRecording || !mArmed)
                    pushArrangementStart(0, T.beatPositionAt(0));
            } else if (mState == TrackSequencerState::Clip && mCurrentClip != nullptr && T.inPreRoll == 0 &&
                       mPendingAction == nullptr) {
                // Keeps the stored launch position, so the clip resumes in step with its original
                // launch.
                launchClipFromBeatTime(nullptr, mCurrentClip, restartPosition(T.beatPositionAt(0)), false, 0, 0, false);
            }
        }
        int64_t margin = 0;
        if (mPendingAction != nullptr && mPendingAction->isDueAtBlockStart(mCurrentClip, mContinuePhaseValid, margin))
            executePending(nullptr, false, 0, margin);

        int32_t prev = 0;
        for (int32_t k = 0; k < T.tickCount; ++k) {
            const engine::BeatTick& tick = T.beatTicks[k];
            const auto o = static_cast<int32_t>((tick.sampleTime + kOneBeat - 1) >> 32);
            // The samples before the tick are handled first, so a follow action due earlier takes
            // effect before a launch at the tick.
            if (mFollowAction.active)
                advanceFollowAction(prev, o);
            if (mPendingAction != nullptr) {
                // Launching ahead of the line is possible only from a clip or from silence, and
                // not in the block where the transport starts.
                const bool allowEarly =
                    (mState == TrackSequencerState::Clip || mState == TrackSequencerState::Stopped) && T.started == 0;
                bool flag = false;
                int64_t leadIn = 0;
                int64_t m = 0;
                if (mPendingAction->isDue(T, &tick, flag, allowEarly, leadIn, m))
                    executePending(&tick, flag, leadIn, m);
            }
            // Changed markers and notes are taken up on whole beats only.
            if (tick.subBeat == 0)
                checkPlayingClipSettings(tick);
            prev = o;
        }
        // The samples after the last tick, or the whole block if it has no ticks.
        if (mFollowAction.active)
            advanceFollowAction(prev, T.frames);
    }

    // Holds for one block even when stopped; a later start goes by mState and needs no resync.
    mResync = false;
    if (TrackLauncherFeedback* f = feedback()) {
        f->followActionPending = mFollowAction.active;
        // The beats left at the end of the block until the action fires, with the margin already
        // taken off.
        f->followActionSpan = mFollowAction.active ? sub(mFollowAction.remaining, mFollowAction.earlyMargin) : 0;
        if (mState == TrackSequencerState::Arrangement || mState == TrackSequencerState::Stopped) {
            f->launchState = 0;
            f->launchPosition = 0;
            f->playCount = 0;
            f->followActionSpan = 0;
        }
    }
}

} // namespace zrv::core

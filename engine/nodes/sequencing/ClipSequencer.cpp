// The clip sequencer's rules that the header leaves out:
// - A player's start picks the other player after a cut on the
//   arrangement, else player 1 for an audio clip while player 0 is in use,
//   else player 0. A stop stops the older of two active players (the one
//   that is not current), else the current one; with no player active it
//   writes nothing.
// - A cut (a clip reached before the playing one ends) keeps the old
//   player sounding and schedules its stop: after the part of the new
//   audio that begins before its clip's position, at once for notes.
// - A stop that must be carried out at once (a second delayed stop, the
//   pending stop at ArrangementStop) is carried out at the command's time,
//   so that the records stay in time order.
// - Every position sum saturates: model positions out of range arrive as
//   INT64_MIN and must not overflow.
#include "engine/nodes/sequencing/ClipSequencer.h"

#include "engine/graph/IllegalState.h"

#include "engine/nodes/sequencing/MusicalTime.h"

#include "engine/processors/ProcessorReports.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <algorithm>

namespace zrv::core {

namespace {

// Positions are fixed-point beats: an eighth is 2^29, so a whole beat is 2^32 and half a beat is
// 2^31.
constexpr int64_t kEighthBeat = int64_t{1} << 29;
constexpr int64_t kQuarterBeat = int64_t{1} << 30;

// A sum can only overflow when both operands have the same sign, so the sign of b alone tells
// which end to saturate to.
int64_t add(int64_t a, int64_t b) noexcept VANTOR_NONBLOCKING
{
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// Not the same as add(a, -b), since INT64_MIN has no negation. An overflow with b below zero went
// upwards: subtract(0, INT64_MIN) gives INT64_MAX.
int64_t subtract(int64_t a, int64_t b) noexcept VANTOR_NONBLOCKING
{
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// x mod n in [0, n); n > 0.
int64_t remainder(int64_t x, int64_t n) noexcept VANTOR_NONBLOCKING
{
    // The C++ remainder takes the sign of x, hence the correction: x = -3 with n = 8 gives -3,
    // then 5.
    const int64_t r = x % n;
    return r < 0 ? r + n : r;
}

// A position held inside the loop by whole lengths, just before the loop
// start when it lies within an eighth of a beat of the loop end (so that
// the pass boundary is crossed at once).
int64_t wrapIntoLoop(int64_t position, int64_t loopStart, int64_t length) noexcept VANTOR_NONBLOCKING
{
    // With a loop of 4 beats from 4, position 9 becomes 5, while 7.95 leaves 0.05 beats and
    // becomes 3.95, just before the start. A loop shorter than an eighth of a beat always takes
    // the second way out.
    const int64_t r = remainder(subtract(position, loopStart), length);
    const int64_t wrapped = add(loopStart, r);
    return length - r < kEighthBeat ? subtract(wrapped, length) : wrapped;
}

// The phase of a clip's content against its position.
int64_t phaseOf(const ClipSequencerProcessor::LoopSettings& loop) noexcept VANTOR_NONBLOCKING
{
    // Two settings of equal phase put the same content under the same position. A clip at 8 with
    // its marker at 1 has phase 7, which a loop from 0 to 4 folds to 3; the same clip at 12 has
    // phase 11 and folds to 3 as well. Only an enabled loop may reach the remainder, because that
    // guarantees a positive length.
    int64_t phase = subtract(loop.clipPosition, loop.startMarker);
    if (loop.enabled && phase >= loop.loopEnd)
        phase = remainder(subtract(phase, loop.loopStart), loop.loopEnd - loop.loopStart);
    return phase;
}

} // namespace

ClipSequencerProcessor::ClipSequencerProcessor()
    : mCommands(kCommandType, kOutputCapacity),
      mAudioPlaying(kFlagType, kOutputCapacity),
      mLoopPasses(kCommandType, kOutputCapacity),
      mReports(engine::processorReports())
{
    // setAudio writes only when the flag changes, so the port needs this first value to stand
    // until an audio clip starts.
    mAudioPlaying.pushBoolEvent(engine::EventTime::kCarriedOver, false);
}

ClipSequencerProcessor::~ClipSequencerProcessor() = default;

engine::Inport* ClipSequencerProcessor::getInport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mInport : nullptr;
}

engine::Outport* ClipSequencerProcessor::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case 0: return &mCommands;
    case 1: return &mAudioPlaying;
    case 2: return &mLoopPasses;
    default: return nullptr;
    }
}

// ---- clips

bool ClipSequencerProcessor::viewOf(void* node, ClipView& view) noexcept VANTOR_NONBLOCKING
{
    // The address is taken as that of an EngineNode before the checked cast, so callers must pass
    // one where an EngineNode begins. Null fails the cast and takes the skip path.
    auto* clip = dynamic_cast<NoteClipEventNode*>(static_cast<engine::EngineNode*>(node));
    auto* content = clip != nullptr ? dynamic_cast<ClipContentTimelineNode*>(clip->contentNode()) : nullptr;
    if (content == nullptr) {
        // One report goes out; while the flag stays set, later skips are silent, so a bad clip met
        // again and again does not flood the reports.
        if (!mSkipReported) {
            mSkipReported = true;
            mReports.enqueue("Clip sequencer: a clip without content (or no clip) was skipped");
        }
        return false;
    }
    view = {clip, content, !clip->playsInstrumentNotes()};
    return true;
}

ClipSequencerProcessor::LoopSettings
ClipSequencerProcessor::loopSettingsOf(const ClipView& view) noexcept VANTOR_NONBLOCKING
{
    LoopSettings loop;
    // Set before the early return: a clip without cue markers still has a position, and its other
    // settings keep their defaults.
    loop.clipPosition = view.clip->start();
    const ClipCueMarkerTimelineNode* cues = view.content->getCueMarkerTimelineNode();
    if (cues == nullptr)
        return loop;
    if (const auto* marker = dynamic_cast<const EventNode*>(cues->getStartMarkerNode()))
        loop.startMarker = marker->start();
    if (const auto* region = dynamic_cast<const EventNode*>(cues->getLoopRegionNode())) {
        loop.loopStart = region->start();
        // The end saturates, so a region near the top of the range can shrink. Testing both the
        // duration and the end makes enabled a promise that loopEnd - loopStart is positive, which
        // the remainder in wrapIntoLoop and phaseOf depends on.
        loop.loopEnd = add(region->start(), region->duration());
        // A region of no or negative length is no loop.
        loop.enabled = cues->isLoopEnabled() && region->duration() > 0 && loop.loopEnd > loop.loopStart;
    }
    return loop;
}

engine::TimeSignatureEntry ClipSequencerProcessor::signatureOf(const ClipView& view) const noexcept VANTOR_NONBLOCKING
{
    return mArrangementMode ? engine::TimeSignatureEntry::empty() : view.content->getTimeSignature();
}

// ---- records

int32_t ClipSequencerProcessor::sampleOf(int64_t distance, int32_t from, int32_t to) const noexcept VANTOR_NONBLOCKING
{
    // Times count 1/256 samples. Clearing the low eight bits rounds down to a whole sample, 0x3ff
    // to 0x300 (sample 3), so a distance above zero can still land on the range's own start;
    // callers compare the result with it.
    return timeInfo()->offsetOfBeat(distance, from, to) & ~0xff;
}

int64_t ClipSequencerProcessor::transportAt(int32_t t) const noexcept VANTOR_NONBLOCKING
{
    return timeInfo()->beatPositionAt(t >> 8);
}

int64_t ClipSequencerProcessor::monotonicAt(int32_t t) const noexcept VANTOR_NONBLOCKING
{
    const engine::BlockTimeInfo& time = *timeInfo();
    const int32_t sample = t >> 8;
    // resyncLoops maps its beat tick through the same function, with the sample in the upper 32
    // bits here too. That is what makes the difference between a start and a later tick usable as
    // elapsed content time.
    return time.mapPosition(time.beatPositionAt(sample), int64_t{sample} << 32);
}

engine::ClipEvent ClipSequencerProcessor::record(engine::ClipEventKind kind, int32_t t, int64_t position,
                                                 int32_t player) const noexcept VANTOR_NONBLOCKING
{
    engine::ClipEvent event;
    event.kind = static_cast<int32_t>(kind);
    event.time = t;
    event.position = position;
    event.playerIndex = player;
    // The mode is read when the record is made, so a mode change must come before the records that
    // belong to the new mode and after those of the old one.
    event.fromArrangement = mArrangementMode ? 1 : 0;
    return event;
}

void ClipSequencerProcessor::gather(const engine::ClipEvent& event) noexcept VANTOR_NONBLOCKING
{
    // A full batch is written out first, so no record is dropped and the array never overruns.
    if (mGatheredCount == kGathered)
        flushGathered();
    mGatheredEvents[mGatheredCount++] = event;
}

void ClipSequencerProcessor::flushGathered() noexcept VANTOR_NONBLOCKING
{
    // A selection of the earliest, the first gathered on ties.
    bool taken[kGathered] = {};
    // Records of equal time must leave in gathered order, because a stop and the start that
    // follows it often share a sample. Gathered times 5, 3, 3 are pushed as the second, the third,
    // then the first.
    for (uint32_t n = 0; n < mGatheredCount; ++n) {
        uint32_t best = kGathered;
        for (uint32_t i = 0; i < mGatheredCount; ++i)
            if (!taken[i] && (best == kGathered || mGatheredEvents[i].time < mGatheredEvents[best].time))
                best = i;
        taken[best] = true;
        commands().push(mGatheredEvents[best]);
    }
    mGatheredCount = 0;
    // A full batch flushed in the middle of a range can hold later records
    // than the next batch: the outport is put back in time order (stable,
    // so records of one time keep their gathered order).
    commands().sortByTime();
}

void ClipSequencerProcessor::setAudio(int32_t player, bool audio, int32_t t) noexcept VANTOR_NONBLOCKING
{
    // The port carries one flag for both players. When one audio clip cuts another, the new player
    // is marked before the old one is cleared, so the flag stays true and nothing is written.
    const bool before = mPlayerIsAudio[0] || mPlayerIsAudio[1];
    mPlayerIsAudio[player] = audio;
    const bool after = mPlayerIsAudio[0] || mPlayerIsAudio[1];
    if (before != after)
        mAudioPlaying.pushBoolEvent(t, after);
}

// ---- players

void ClipSequencerProcessor::startPlayer(int32_t a, int64_t b, const ClipView& clip, int64_t c, int64_t leadIn,
                                         int64_t margin) noexcept VANTOR_NONBLOCKING
{
    const int32_t d = mAlternate ? 1 - mCurrentPlayer : (clip.audio && mPlayerActive[0] ? 1 : 0);
    mCurrentPlayer = d;
    mPlayerActive[d] = true;
    mPlayerLeadIn[d] = leadIn;
    mPlayerMargin[d] = margin;
    mPassCount = 0;
    mPlayerClip[d] = clip.clip;
    mPlayerContent[d] = clip.content;

    // Two copies are kept: mPlayerLoop follows later edits, while mPlayerStartSettings stays as it
    // was at the start, since the offset computed below belongs to that clip position.
    const LoopSettings loop = loopSettingsOf(clip);
    mPlayerLoop[d] = loop;
    mPlayerStartSettings[d] = loop;
    mPlayerFadeTime[d] = clip.audio ? std::max<int64_t>(clip.content->getLoopFadeTime(), 0) : 0;
    mLoopOverride[d] = false;
    mPassStarted[d] = false;

    // Content that begins before the loop plays into it unwrapped. With a loop from 4 to 8 and the
    // marker at 0, c = 2 stays 2 and runs on to 8, whereas c = 9 becomes 5.
    int64_t t = c;
    if (loop.enabled && (c >= loop.loopStart || loop.startMarker >= loop.loopStart))
        t = wrapIntoLoop(c, loop.loopStart, loop.loopEnd - loop.loopStart);
    // The start falls on a whole sample, where the transport may already differ from b. If b is 16
    // and the transport there reads 16.01, the content is 0.01 beats further on.
    mPlayerPosition[d] = add(t, subtract(transportAt(a), b));
    // Ties content to the clock: resyncLoops subtracts this from a later tick to get c plus the
    // time elapsed, free of any loop wrapping.
    mPlayerOffset[d] = subtract(add(monotonicAt(a), loop.startMarker), c);
    setAudio(d, clip.audio, a);

    engine::ClipEvent start = record(engine::ClipEventKind::Start, a, b, d);
    start.startPosition = t;
    start.leadIn = leadIn;
    start.earlyMargin = margin;
    start.target = clip.clip;
    start.timeSignature = signatureOf(clip);
    gather(start);
    // Counts starts and pass starts not yet matched by a stop. It reaches 2 while a crossfade
    // overlaps two passes, which stopPlayer has to know.
    ++mPlayerStarts[d];
    ++mPlayerClipStarts[d];
}

int32_t ClipSequencerProcessor::stoppingPlayer() const noexcept VANTOR_NONBLOCKING
{
    return mPlayerActive[1 - mCurrentPlayer] ? 1 - mCurrentPlayer : mCurrentPlayer;
}

void ClipSequencerProcessor::stopPlayer(int32_t a, int64_t b) noexcept VANTOR_NONBLOCKING
{
    const int32_t p = stoppingPlayer();
    if (!mPlayerActive[p])
        return;
    // Stopped in the middle of a loop crossfade, the player has two passes open. The PassStop ends
    // the old one and the Stop the new one, taking the count from 2 to 0.
    if (mPlayerStarts[p] > 1) {
        engine::ClipEvent passStop = record(engine::ClipEventKind::PassStop, a, b, p);
        passStop.target = mPlayerClip[p];
        passStop.passFlag = mPassStarted[p] ? 1 : 0;
        gather(passStop);
        --mPlayerStarts[p];
    }
    mPassCount = 0;
    mPlayerClip[p] = nullptr;
    mPlayerContent[p] = nullptr;
    gather(record(engine::ClipEventKind::Stop, a, b, p));
    --mPlayerStarts[p];
    --mPlayerClipStarts[p];
    mPlayerMargin[p] = 0;
    mPassStarted[p] = false;
    mPlayerActive[p] = false;
    mLoopOverride[p] = false;
    setAudio(p, false, a);
}

void ClipSequencerProcessor::stopPending(int32_t t, int64_t p) noexcept VANTOR_NONBLOCKING
{
    // kNone means that no stop is waiting; the caller's own command then goes on unchanged.
    if (mPendingStop == kNone)
        return;
    mPendingStop = kNone;
    mPendingStopPoint = kNone;
    stopPlayer(t, p);
}

void ClipSequencerProcessor::scheduleStop(int32_t t, int64_t p, int64_t leadIn,
                                          int64_t margin) noexcept VANTOR_NONBLOCKING
{
    // A second delayed stop: the first is carried out now.
    stopPending(t, p);
    // Both values are distances in beats that processPendingPoints counts down. A lead-in of 1 and
    // a margin of 2 put the StopPoint 1 beat ahead and the stop 3 beats ahead; a lead-in of kNone
    // leaves out the StopPoint.
    mPendingStopPoint = leadIn;
    mPendingStop = leadIn == kNone ? margin : add(leadIn, margin);
    // The request to switch players was used up by the start before this call; left set, it would
    // send the next ordinary start to the other player.
    mAlternate = false;
}

// ---- commands

void ClipSequencerProcessor::handleClipEvent(const engine::ClipEvent& command) noexcept VANTOR_NONBLOCKING
{
    switch (static_cast<engine::ClipEventKind>(command.kind)) {
    case engine::ClipEventKind::Start: {
        ClipView clip;
        if (!viewOf(command.target, clip))
            break;
        // Must run before the launch point is handled, because it chooses mCurrentPlayer, which
        // the LaunchPoint record names.
        startPlayer(command.time, command.position, clip, command.startPosition, command.leadIn, command.earlyMargin);
        const int64_t delay = add(command.leadIn, command.earlyMargin);
        if (delay > 0) {
            // The clip sounds from its start but is launched only after lead-in and margin, so the
            // record waits and carries the content position reached by then: start 4 and delay 1
            // give 5.
            mPendingLaunchPoint = delay;
            mLaunchPointClip = clip.clip;
            mLaunchPointPosition = add(command.startPosition, delay);
        } else {
            mPendingLaunchPoint = kNone;
            mLaunchPointClip = nullptr;
            engine::ClipEvent launch =
                record(engine::ClipEventKind::LaunchPoint, command.time, command.position, mCurrentPlayer);
            launch.startPosition = command.startPosition;
            launch.target = clip.clip;
            gather(launch);
        }
        break;
    }
    case engine::ClipEventKind::Stop:
        // A launch point still waiting is dropped, so that none is written for a clip that has
        // been told to stop.
        mPendingLaunchPoint = kNone;
        mLaunchPointClip = nullptr;
        if (command.earlyMargin > 0) {
            scheduleStop(command.time, command.position, command.leadIn, command.earlyMargin);
        } else {
            // A pending stop is carried out first, then the player after it.
            stopPending(command.time, command.position);
            stopPlayer(command.time, command.position);
        }
        break;
    case engine::ClipEventKind::ArrangementStart: {
        // Set before startAt, so that records made while starting are marked as coming from the
        // arrangement.
        mArrangementMode = true;
        setSource(mArrangementTimeline, nullptr);
        startAt(command.time, command.position, command.position);
        // startAt was given the commanded position; this adds what the transport at that sample
        // has moved beyond it.
        setPosition(add(getPosition(), subtract(transportAt(command.time), command.position)));
        break;
    }
    case engine::ClipEventKind::ArrangementStop:
        stopPending(command.time, command.position);
        if (isPlaying())
            stop(command.time, command.position);
        setSource(nullptr, nullptr);
        // Cleared last, so that the stops written above still carry the arrangement mark.
        mArrangementMode = false;
        break;
    case engine::ClipEventKind::Locate: break;
    default: engine::illegalState("should only have arrangement playback modes here");
    }
    flushGathered();
}

// ---- the template's hooks

void ClipSequencerProcessor::clearOutput() noexcept VANTOR_NONBLOCKING
{
    mCommands.buffer()->clear();
    mLoopPasses.buffer()->clear();
    // The other two ports hold events of one block, but this one holds a state, so its latest
    // value must survive into the next block.
    mAudioPlaying.keepLastEventOnly();
}

void ClipSequencerProcessor::emitValue(int32_t t, EventNode& event) noexcept VANTOR_NONBLOCKING
{
    ClipView clip;
    if (!viewOf(&event, clip))
        return;
    // A clip ending exactly at the current position counts as over and starts nothing.
    const int64_t end = add(event.start(), event.duration());
    if (end <= getPosition())
        return; // over before it is reached
    std::vector<PlayingEvent>& playing = playingEvents();
    const int64_t transport = mInRange ? transportAt(t) : getPosition();
    bool cut = false;
    if (!playing.empty()) {
        // At most one clip plays: it ends first, as a cut when the new one
        // begins before its end.
        const int32_t earliest = getEarliestEndIndex();
        const int32_t old = earliest >= 0 ? earliest : 0;
        // Against a clip ending at 8, a new one at 7 is a cut and one at 8 is not: the old player
        // then stops first and frees its place for the start below.
        cut = EventCursor::sortPosition(event) < playing[static_cast<size_t>(old)].endPosition;
        if (cut)
            mAlternate = true;
        else
            stopPlayer(t, transport);
        // A cut clip leaves the list as well, though its player still sounds. From here on its end
        // comes from the pending stop, not from its end position.
        playing.erase(playing.begin() + old);
    }
    base::core::appendWithinCapacity(playing, PlayingEvent{mNextPlayingId++, &event, false, end, false});
    recomputeEarliestEnd();

    // The part of the clip already passed is measured from the start of the whole range. A clip at
    // 4 met at 6 begins 2 beats past its start marker; one at 8 met in that range begins at the
    // marker.
    const int64_t at = mInRange ? mRangeStartPosition : getPosition();
    const int64_t into = at > event.start() ? subtract(at, event.start()) : 0;
    // The new player has to start before the stop is scheduled: only then is the old one the
    // player that is not current, which stoppingPlayer picks.
    startPlayer(t, transport, clip, add(loopSettingsOf(clip).startMarker, into), 0, 0);
    if (mAlternate) {
        // The cut player stops after the part of the new audio that begins
        // before the clip's position; notes stop it at once.
        const double shift = clip.clip->fadeInTime();
        // A fadeInTime of -0.5 beats stops the old player half a beat later; 0 makes the stop due
        // in the range now being played.
        scheduleStop(t, transport, kNone, beatTimeFromBeats(-shift, 0));
    }
}

void ClipSequencerProcessor::endPlayingEvents(int32_t t, int64_t transport, int64_t) noexcept VANTOR_NONBLOCKING
{
    std::vector<PlayingEvent>& playing = playingEvents();
    // The cut player goes first, as it is in no list entry; then one stop follows for each listed
    // clip. stopPlayer writes nothing once no player is active.
    stopPending(t, transport);
    for (size_t i = 0; i < playing.size(); ++i)
        stopPlayer(t, transport);
    playing.clear();
    recomputeEarliestEnd();
    flushGathered();
}

void ClipSequencerProcessor::endPlayingEvents(int32_t t, int64_t transport, const int32_t* ids,
                                              uint32_t count) noexcept VANTOR_NONBLOCKING
{
    for (uint32_t n = 0; n < count; ++n) {
        const size_t removed =
            std::erase_if(playingEvents(), [&](const PlayingEvent& event) { return event.id == ids[n]; });
        // An id that is not playing removes nothing and must not stop anything, or it would
        // silence another clip.
        if (removed > 0)
            stopPlayer(t, transport);
    }
    recomputeEarliestEnd();
    flushGathered();
}

void ClipSequencerProcessor::restartPlayingEvent(PlayingEvent& event) noexcept VANTOR_NONBLOCKING
{
    event.restart = false;
    ClipView clip;
    if (!viewOf(event.event, clip))
        return;
    const int64_t transport = transportAt(0);
    // Stop before start: the start may pick the same player again, and a stop after it would end
    // the new start.
    stopPlayer(0, transport);
    const int64_t into = getPosition() > clip.clip->start() ? subtract(getPosition(), clip.clip->start()) : 0;
    startPlayer(0, transport, clip, add(loopSettingsOf(clip).startMarker, into), 0, 0);
}

void ClipSequencerProcessor::endEarliest(int32_t t) noexcept VANTOR_NONBLOCKING
{
    std::vector<PlayingEvent>& playing = playingEvents();
    const int32_t index = getEarliestEndIndex();
    if (index < 0)
        return;
    stopPlayer(t, transportAt(t));
    playing.erase(playing.begin() + index);
    recomputeEarliestEnd();
}

void ClipSequencerProcessor::sequenceRange(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    const engine::BlockTimeInfo& time = *timeInfo();
    mInRange = true;
    // Taken once, before the range is split, since the position moves on with each part while
    // emitValue needs the original one.
    mRangeStartPosition = getPosition();
    int32_t a = from;
    while (a < to) {
        const int64_t position = getPosition();
        // Reached when the range's last sample reaches it, as the template
        // emits events.
        const int64_t limit = add(position, time.beatsBetween(a, to - 256));
        int32_t b = to;
        // An end inside the range splits it. The next turn begins at that sample, finds w <= a,
        // ends the clip there and looks again; as the entry is erased, the loop moves on.
        if (getEarliestEndIndex() >= 0 && getEarliestEnd() < limit) {
            const int32_t w = sampleOf(subtract(getEarliestEnd(), position), a, to);
            if (w <= a) {
                endEarliest(a);
                continue;
            }
            b = w;
        }
        // The first clip reached after a cuts the range there, and so does
        // the end of one reached at a.
        EventCursor& events = cursor();
        // Clips must begin at the start of a part, because processPlayers and the pending
        // distances count from there. From 0 to 2560, a clip reached at 1024 gives the parts 0 to
        // 1024 and 1024 to 2560.
        for (int32_t i = events.index() + 1; i < events.size(); ++i) {
            const EventNode& event = *events.at(i);
            const int64_t at = EventCursor::sortPosition(event);
            if (at >= limit)
                break;
            const int32_t w = sampleOf(subtract(std::max(at, position), position), a, to);
            if (w > a) {
                b = std::min(b, w);
                break;
            }
            // This clip is not in the playing list yet, so the earliest end above cannot include
            // its end.
            const int64_t end = add(event.start(), event.duration());
            if (end < limit) {
                const int32_t e = sampleOf(subtract(end, position), a, to);
                if (e > a)
                    b = std::min(b, e);
            }
        }
        // Starts come before the advance: a player started at a holds its position for a and still
        // has to be moved on to b.
        Impl::sequenceRange(a, b);
        processPlayers(a, b);
        a = b;
    }
    mInRange = false;
    flushGathered();
}

void ClipSequencerProcessor::idleRange(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    // Players started by commands, and the pending points, must go on while the arrangement is not
    // being sequenced.
    processPlayers(from, to);
    flushGathered();
}

void ClipSequencerProcessor::afterBeginBlock() noexcept VANTOR_NONBLOCKING
{
    // Some steps, such as restartPlayingEvent, gather records without flushing; this sends what is
    // left.
    flushGathered();
    resyncLoops();
}

// ---- per range

void ClipSequencerProcessor::processPlayers(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    // Both players advance before the pending points are handled. The other way round, a player
    // stopped late in the range would lose its clip, and with it the passes before the stop.
    for (int32_t i = 0; i < 2; ++i)
        if (mPlayerClip[i] != nullptr)
            advancePlayer(i, from, to);
    processPendingPoints(from, to);
}

// Each turn handles at most one pass boundary: an optional early PassStart for the crossfade, then
// the PassStop at the loop end, then the rest of the range from the loop start. mPassStarted
// carries an early start over to the range in which the old pass ends.
void ClipSequencerProcessor::advancePlayer(int32_t i, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    const engine::BlockTimeInfo& time = *timeInfo();
    const ClipView clip{mPlayerClip[i], mPlayerContent[i], mPlayerIsAudio[i]};
    const bool known = clip.content != nullptr;
    int32_t a = from;
    for (int32_t pass = 0;; ++pass) {
        const LoopSettings& loop = mPlayerLoop[i];
        if (!mLoopOverride[i] && !loop.enabled) {
            mPlayerPosition[i] = add(mPlayerPosition[i], time.beatsBetween(a, to));
            return;
        }
        // An override set by resyncLoops replaces the loop for one boundary, even when the new
        // settings have no loop; after that mPlayerLoop applies.
        const int64_t s = mLoopOverride[i] ? mOverrideLoopStart[i] : loop.loopStart;
        const int64_t e = mLoopOverride[i] ? mOverrideLoopEnd[i] : loop.loopEnd;
        const int64_t p = mPlayerPosition[i];
        const int64_t reached = add(p, time.beatsBetween(a, to - 256));
        // The fade is cut to what is left of the pass: 0.1 beats before the end, a fade time of
        // 0.25 becomes 0.1 and starts at once. Notes have no fade.
        const int64_t fade =
            mPlayerIsAudio[i] ? std::clamp<int64_t>(subtract(e, p), 0, std::max<int64_t>(mPlayerFadeTime[i], 0)) : 0;
        // On the arrangement a clip that ends before the pass boundary (its
        // crossfade included) ends instead.
        bool endsFirst = false;
        if (mArrangementMode)
            for (const PlayingEvent& playing : playingEvents())
                if (playing.event == mPlayerClip[i])
                    endsFirst = playing.endPosition < add(transportAt(to - 256), fade);
        const int64_t crossfade = subtract(e, fade);
        if (fade > 0 && crossfade <= reached && !mPassStarted[i] && !endsFirst) {
            const int32_t w = sampleOf(subtract(crossfade, p), a, to);
            engine::ClipEvent start = record(engine::ClipEventKind::PassStart, w, transportAt(w), i);
            // The new pass begins early in the content too, so that it reaches the loop start just
            // as the old one ends. For a loop from 4 to 8 with a fade of 0.25, it starts at 7.75
            // from content position 3.75.
            start.startPosition = subtract(s, fade);
            start.fadeLength = fade;
            start.leadIn = mPlayerLeadIn[i];
            start.earlyMargin = mPlayerMargin[i];
            start.target = mPlayerClip[i];
            if (known)
                start.timeSignature = signatureOf(clip);
            start.passFlag = 1;
            gather(start);
            mPassStarted[i] = true;
            ++mPlayerStarts[i];
        }
        if (e > reached || endsFirst) {
            mPlayerPosition[i] = add(p, time.beatsBetween(a, to));
            return;
        }
        const int32_t w = sampleOf(subtract(e, p), a, to);
        engine::ClipEvent stop = record(engine::ClipEventKind::PassStop, w, transportAt(w), i);
        stop.target = mPlayerClip[i];
        stop.passFlag = mPassStarted[i] ? 1 : 0;
        gather(stop);
        // After a crossfade this goes from 2 to 1; without one it goes to 0 and the start below
        // brings it back to 1.
        --mPlayerStarts[i];
        if (known)
            mPlayerFadeTime[i] = clip.audio ? std::max<int64_t>(clip.content->getLoopFadeTime(), 0) : 0;
        mLoopOverride[i] = false;
        // Reached without a crossfade, so fade is 0 here: a positive one would already have
        // started the pass above.
        if (!mPassStarted[i]) {
            engine::ClipEvent start = record(engine::ClipEventKind::PassStart, w, transportAt(w), i);
            start.startPosition = s;
            start.fadeLength = fade;
            start.leadIn = mPlayerLeadIn[i];
            start.earlyMargin = mPlayerMargin[i];
            start.target = mPlayerClip[i];
            if (known)
                start.timeSignature = signatureOf(clip);
            gather(start);
            ++mPlayerStarts[i];
        }
        if (!mArrangementMode && i == 0 && known) {
            engine::ClipEvent signature = record(engine::ClipEventKind::LoopPassTimeSignature, w, transportAt(w), i);
            signature.target = mPlayerClip[i];
            signature.timeSignature = clip.content->getTimeSignature();
            loopPassSignatures().push(signature);
        }
        mPassStarted[i] = false;
        ++mPassCount;
        mPlayerPosition[i] = s;
        // The rest of the range from the loop start: a loop shorter than
        // the range wraps again, as long as each pass moves on.
        if (w == a && pass > 0) {
            mPlayerPosition[i] = add(s, time.beatsBetween(w, to));
            return;
        }
        a = w;
    }
}

void ClipSequencerProcessor::processPendingPoints(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    const engine::BlockTimeInfo& time = *timeInfo();
    // The pending distances count from the start of this range; each one not yet due is shortened
    // by the range's length.
    const int64_t q = time.beatsBetween(from, to);
    const int64_t base = transportAt(from);
    // The sample a pending distance is reached at, or -1 when not in the range.
    auto due = [&](int64_t pending) noexcept VANTOR_NONBLOCKING -> int32_t {
        if (pending == kNone || pending >= q)
            return -1;
        // A distance just below q can round to the end of the range. It is then left for the next
        // range, where it is slightly negative, which is why the positions below are clamped to
        // the range's start.
        const int32_t w = sampleOf(pending, from, to);
        return w < to ? w : -1;
    };
    auto lapse = [&](int64_t& pending) noexcept VANTOR_NONBLOCKING {
        if (pending != kNone)
            pending = subtract(pending, q);
    };

    // Handled before the stop, while the player is still active and both distances count from the
    // same place: a point at 1 and a stop at 3 give a margin of 2.
    if (const int32_t w = due(mPendingStopPoint); w >= 0) {
        engine::ClipEvent point = record(engine::ClipEventKind::StopPoint, w,
                                         add(base, std::max<int64_t>(mPendingStopPoint, 0)), stoppingPlayer());
        point.earlyMargin = mPendingStop != kNone ? subtract(mPendingStop, mPendingStopPoint) : 0;
        gather(point);
        mPendingStopPoint = kNone;
    } else {
        lapse(mPendingStopPoint);
    }
    if (const int32_t w = due(mPendingStop); w >= 0) {
        const int64_t at = add(base, std::max<int64_t>(mPendingStop, 0));
        mPendingStop = kNone;
        stopPlayer(w, at);
    } else {
        lapse(mPendingStop);
    }
    if (const int32_t w = due(mPendingLaunchPoint); w >= 0) {
        engine::ClipEvent launch = record(engine::ClipEventKind::LaunchPoint, w,
                                          add(base, std::max<int64_t>(mPendingLaunchPoint, 0)), mCurrentPlayer);
        launch.startPosition = mLaunchPointPosition;
        launch.target = mLaunchPointClip;
        gather(launch);
        mPendingLaunchPoint = kNone;
        mLaunchPointClip = nullptr;
        mLaunchPointPosition = 0;
    } else {
        lapse(mPendingLaunchPoint);
    }
}

// ---- block start

void ClipSequencerProcessor::resyncLoops() noexcept VANTOR_NONBLOCKING
{
    const engine::BlockTimeInfo& time = *timeInfo();
    if (!mArrangementMode || time.tickCount <= 0 || time.beatTicks == nullptr)
        return;
    const engine::BeatTick& tick = time.beatTicks[0];
    // The tick's sample, rounded up to a whole one.
    const int64_t up = (tick.sampleTime >> 32) + ((tick.sampleTime & 0xFFFFFFFF) != 0 ? 1 : 0);
    const int32_t sample = static_cast<int32_t>(std::clamp<int64_t>(up, 0, time.frames));
    const int64_t b = time.beatsBetween(0, sample << 8);
    const int64_t tickMonotonic = time.mapPosition(tick.position, tick.sampleTime);
    for (int32_t i = 0; i < 2; ++i) {
        ClipView clip;
        // While an override is waiting for its boundary, further edits are held back; they are
        // compared again once it has been used.
        if (mPlayerClip[i] == nullptr || mLoopOverride[i] || !viewOf(mPlayerClip[i], clip))
            continue;
        const LoopSettings now = loopSettingsOf(clip);
        const LoopSettings& was = mPlayerLoop[i];
        if (phaseOf(now) == phaseOf(was) && now.enabled == was.enabled && now.loopStart == was.loopStart &&
            now.loopEnd == was.loopEnd)
            continue;
        // The current pass ends at the tick (a quarter beat later when an
        // audio crossfade would not fit before it) and goes on where the
        // new settings put the content.
        mLoopOverride[i] = true;
        // With the tick 0.2 beats ahead and a fade time of 0.5, the pass ends 0.45 beats ahead.
        // The target below moves by the same amount, so the content stays in step.
        const int64_t x = mPlayerIsAudio[i] && mPlayerFadeTime[i] > b ? kQuarterBeat : 0;
        mOverrideLoopEnd[i] = add(add(mPlayerPosition[i], b), x);
        mPlayerLoop[i] = now;
        // The sum is the start content position, plus the time since the start, plus any shift of
        // the marker, minus any shift of the clip. Started at 0, with 6 beats passed and the clip
        // moved 1 beat later, it gives 5.
        int64_t target = subtract(mPlayerStartSettings[i].clipPosition, now.clipPosition);
        target = add(add(add(subtract(target, mPlayerOffset[i]), now.startMarker), tickMonotonic), x);
        if (now.enabled && (target >= now.loopStart || now.loopStart <= now.startMarker))
            target = wrapIntoLoop(target, now.loopStart, now.loopEnd - now.loopStart);
        mOverrideLoopStart[i] = target;
    }
}

} // namespace zrv::core

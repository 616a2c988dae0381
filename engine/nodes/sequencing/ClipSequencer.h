// The clip sequencer of a track lane: it turns the lane's clip-level
// commands (TrackLaneSequencer.h) into the start and stop commands of two
// alternating clip players.
//
// It plays either the arrangement (ArrangementStart: every clip event node
// of the lane's arrangement timeline, walked by the event sequencer
// template, at most one clip a playing event at a time) or launcher clips
// (Start, Stop). Two players exist so that a new clip can start while the
// previous one still sounds; a player captures its clip's loop settings at
// its start and repeats a looping clip pass after pass: for audio a
// crossfading PassStart fade-time beats before the loop end (passFlag 1,
// start position loop start - fade) and the PassStop at the end, for notes
// both at one sample. Quantised launches and stops mark their points:
// LaunchPoint after lead-in + early margin, StopPoint after the lead-in and
// the Stop after lead-in + early margin.
//
// Outports: 0 the player commands (ClipEvent, type 22), 1 true while an
// audio clip plays on a player (bool events, type 25; the last one carried
// into the next block), 2 the time signature of each wrap of a launcher
// clip on player 0 (kind LoopPassTimeSignature, type 22). Inport 0: the
// lane's commands.
//
// The records of one range are gathered (16 at a time) and written in time
// order; a range of the arrangement is cut where a clip starts or ends, so
// the players' passes and the clips' starts and stops interleave in time.
// Loop lengths of 0 and below are no loop. A clip whose content has no node
// is skipped (reported once). A command kind other than Start, Stop,
// ArrangementStart, ArrangementStop and Locate ends the process: the lane
// sequencer forwards no other.
//
// Threads: construction, destruction and setArrangementTimeline on the
// thread that builds the graph; everything else on the audio thread, where
// nothing allocates (four playing-event records are reserved, the buffers
// grow from the event-buffer reserve).
#pragma once

#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/sequencing/EventSequencer.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"
#include "base/core/system/Report.h"

#include <cstdint>

namespace zrv::core {

class alignas(64) ClipSequencerProcessor final
    : public BeatTimeEventSequencerProcessor<ClipSequencerProcessor, engine::ClipEvent, engine::ClipEvent, PlayingEvent,
                                             4> {
    using Impl =
        EventSequencerProcessorImpl<ClipSequencerProcessor, engine::ClipEvent, engine::ClipEvent, PlayingEvent, 4>;

public:
    static constexpr uint32_t kCommandType = 22;
    static constexpr uint32_t kFlagType = 25;
    static constexpr uint32_t kOutputCapacity = 32;
    // An absent pending point.
    static constexpr int64_t kNone = INT64_MIN;
    // The records gathered before they are sorted and written.
    static constexpr uint32_t kGathered = 16;

    // A clip's loop as a player captures it: enabled only with a positive
    // length.
    struct LoopSettings {
        bool enabled = false;
        int64_t loopStart = 0;
        int64_t loopEnd = 0;
        int64_t startMarker = 0;
        int64_t clipPosition = 0;

        bool operator==(const LoopSettings&) const = default;
    };

    ClipSequencerProcessor();
    ~ClipSequencerProcessor() override;

    engine::Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override { return 3; }
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}

    // The lane's arrangement timeline node, which ArrangementStart plays
    // (set by the track node), or null.
    void setArrangementTimeline(EventTimelineNode* timeline) noexcept VANTOR_NONBLOCKING
    {
        mArrangementTimeline = timeline;
    }
    EventTimelineNode* getArrangementTimeline() const noexcept VANTOR_NONBLOCKING { return mArrangementTimeline; }

    engine::EventBuffer<engine::ClipEvent>& commands() noexcept VANTOR_NONBLOCKING
    {
        return *static_cast<engine::EventBuffer<engine::ClipEvent>*>(mCommands.buffer());
    }
    engine::EventBuffer<engine::BoolEvent>& audioPlaying() noexcept VANTOR_NONBLOCKING
    {
        return *static_cast<engine::EventBuffer<engine::BoolEvent>*>(mAudioPlaying.buffer());
    }
    engine::EventBuffer<engine::ClipEvent>& loopPassSignatures() noexcept VANTOR_NONBLOCKING
    {
        return *static_cast<engine::EventBuffer<engine::ClipEvent>*>(mLoopPasses.buffer());
    }

    // --- state, for the owner and tests -------------------------------------
    int32_t getCurrentPlayer() const noexcept VANTOR_NONBLOCKING { return mCurrentPlayer; }
    bool isPlayerActive(int32_t i) const noexcept VANTOR_NONBLOCKING { return mPlayerActive[i & 1]; }
    const NoteClipEventNode* getPlayerClip(int32_t i) const noexcept VANTOR_NONBLOCKING { return mPlayerClip[i & 1]; }
    int64_t getPlayerPosition(int32_t i) const noexcept VANTOR_NONBLOCKING { return mPlayerPosition[i & 1]; }
    int32_t getPlayerStarts(int32_t i) const noexcept VANTOR_NONBLOCKING { return mPlayerStarts[i & 1]; }
    int32_t getPlayerClipStarts(int32_t i) const noexcept VANTOR_NONBLOCKING { return mPlayerClipStarts[i & 1]; }
    bool isArrangementMode() const noexcept VANTOR_NONBLOCKING { return mArrangementMode; }
    int64_t getPendingStop() const noexcept VANTOR_NONBLOCKING { return mPendingStop; }
    int64_t getPendingLaunchPoint() const noexcept VANTOR_NONBLOCKING { return mPendingLaunchPoint; }
    int32_t getPassCount() const noexcept VANTOR_NONBLOCKING { return mPassCount; }

    // --- the template's hooks -----------------------------------------------
    engine::EventInport& commandInport() noexcept VANTOR_NONBLOCKING { return mInport; }
    // Outports 0 and 2 emptied, outport 1 down to its last event.
    void clearOutput() noexcept VANTOR_NONBLOCKING;
    // A clip reached on the arrangement (or under the playhead at a start).
    void emitValue(int32_t t, EventNode& event) noexcept VANTOR_NONBLOCKING;
    void emitPlayheadValue(int32_t, bool) noexcept VANTOR_NONBLOCKING {}
    void handleClipEvent(const engine::ClipEvent& command) noexcept VANTOR_NONBLOCKING;
    void endPlayingEvents(int32_t t, int64_t transport, int64_t rest) noexcept VANTOR_NONBLOCKING;
    void endPlayingEvents(int32_t t, int64_t transport, const int32_t* ids, uint32_t count) noexcept VANTOR_NONBLOCKING;
    void restartPlayingEvent(PlayingEvent& event) noexcept VANTOR_NONBLOCKING;
    // A range while the arrangement plays: cut where clips start and end.
    void sequenceRange(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    // A range without arrangement: the players and the pending points.
    void idleRange(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    // The block start's records written, then the loop resync.
    void afterBeginBlock() noexcept VANTOR_NONBLOCKING;

private:
    // What the sequencer reads of a clip event node.
    struct ClipView {
        NoteClipEventNode* clip = nullptr;
        ClipContentTimelineNode* content = nullptr;
        bool audio = false;
    };

    // False (reported once) for a node that is no note clip or whose
    // content has no node.
    bool viewOf(void* node, ClipView& view) noexcept VANTOR_NONBLOCKING;
    static LoopSettings loopSettingsOf(const ClipView& view) noexcept VANTOR_NONBLOCKING;
    // The time signature a player record carries: the content's for
    // launcher clips, none in arrangement mode.
    engine::TimeSignatureEntry signatureOf(const ClipView& view) const noexcept VANTOR_NONBLOCKING;

    void startPlayer(int32_t a, int64_t b, const ClipView& clip, int64_t c, int64_t leadIn,
                     int64_t margin) noexcept VANTOR_NONBLOCKING;
    void stopPlayer(int32_t a, int64_t b) noexcept VANTOR_NONBLOCKING;
    // Carries out a pending delayed stop at once (none: nothing).
    void stopPending(int32_t t, int64_t p) noexcept VANTOR_NONBLOCKING;
    void scheduleStop(int32_t t, int64_t p, int64_t leadIn, int64_t margin) noexcept VANTOR_NONBLOCKING;
    // The older of two active players, else the current one.
    int32_t stoppingPlayer() const noexcept VANTOR_NONBLOCKING;

    void processPlayers(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    void advancePlayer(int32_t i, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    void processPendingPoints(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    void resyncLoops() noexcept VANTOR_NONBLOCKING;
    // The playing event that ends first ends at t.
    void endEarliest(int32_t t) noexcept VANTOR_NONBLOCKING;

    // Whole-sample 24.8 offset in [from, to] at which the transport has
    // moved distance beats on from `from` (from for distances <= 0).
    int32_t sampleOf(int64_t distance, int32_t from, int32_t to) const noexcept VANTOR_NONBLOCKING;
    int64_t transportAt(int32_t t) const noexcept VANTOR_NONBLOCKING;
    int64_t monotonicAt(int32_t t) const noexcept VANTOR_NONBLOCKING;
    engine::ClipEvent record(engine::ClipEventKind kind, int32_t t, int64_t position,
                             int32_t player) const noexcept VANTOR_NONBLOCKING;
    void setAudio(int32_t player, bool audio, int32_t t) noexcept VANTOR_NONBLOCKING;

    void gather(const engine::ClipEvent& event) noexcept VANTOR_NONBLOCKING;
    // The gathered records in time order (the order of gathering within a
    // time) onto outport 0.
    void flushGathered() noexcept VANTOR_NONBLOCKING;

    engine::EventInport mInport;
    engine::EventOutport mCommands;
    engine::DiscreteParameterOutport mAudioPlaying;
    engine::EventOutport mLoopPasses;
    base::core::ReportRing& mReports;

    int32_t mPlayerClipStarts[2] = {};
    EventTimelineNode* mArrangementTimeline = nullptr;
    NoteClipEventNode* mPlayerClip[2] = {};
    LoopSettings mPlayerLoop[2];
    LoopSettings mPlayerStartSettings[2];
    int64_t mPlayerFadeTime[2] = {};
    int32_t mPlayerStarts[2] = {};
    int64_t mPlayerPosition[2] = {};
    int64_t mPlayerOffset[2] = {};
    bool mPassStarted[2] = {};
    int32_t mCurrentPlayer = 0;
    bool mPlayerActive[2] = {};
    bool mAlternate = false;
    bool mLoopOverride[2] = {};
    bool mPlayerIsAudio[2] = {};
    bool mArrangementMode = false;
    int64_t mOverrideLoopStart[2] = {};
    int64_t mOverrideLoopEnd[2] = {};
    int64_t mPlayerLeadIn[2] = {};
    int64_t mPlayerMargin[2] = {};
    int64_t mPendingStop = kNone;
    int64_t mPendingStopPoint = kNone;
    int64_t mPendingLaunchPoint = kNone;
    void* mLaunchPointClip = nullptr;
    int64_t mLaunchPointPosition = 0;
    int32_t mPassCount = 0;

    // While an arrangement range runs: where the sequencer stood at its
    // start (a clip reached inside it starts at its start marker).
    // The content node of each player's clip (a clip keeps its content
    // node while it lives).
    ClipContentTimelineNode* mPlayerContent[2] = {};
    bool mInRange = false;
    int64_t mRangeStartPosition = 0;
    int32_t mNextPlayingId = 0;
    bool mSkipReported = false;
    engine::ClipEvent mGatheredEvents[kGathered];
    uint32_t mGatheredCount = 0;
};

} // namespace zrv::core

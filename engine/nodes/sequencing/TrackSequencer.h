// The track sequencer: decides, block by block, what a track plays (its
// arrangement, one launcher clip, a recording into a launcher slot, or
// nothing) and writes that as clip commands (ClipEvent, type 21) for the
// track lane sequencers. It plays nothing itself.
//
// The launcher's requests wait as one pending launch action until the
// transport reaches the point of the launch grid the clip asks for
// (isOnLaunchGrid under its launch quantization; 0 the document default),
// and are executed at that beat tick. Launches that involve audio take
// effect 0.04 beat early (the early margin): such a launch is executed one
// grid unit before its grid line, with lead-in = one unit - margin. A
// launched clip's follow action (after its delay, else at its stop marker)
// is counted down sample by sample and carried out like a launch, keeping
// a pending launch action alive; a recording into a slot may be followed by
// the document's post-recording action.
//
// The sequencer reports to its track through TrackSequencerHost: messages
// to the track's model object (22 the follow-action target or none, 23 a
// stop follows, 24 a return to the arrangement follows, 25 a pending action
// was executed), entries of the track's launch report ring, the launcher
// values the track feedback node publishes, and the track's clip slots.
//
// Sound behaviour where the plain rules would misbehave: an unusable
// time-signature word counts as the default 4/4 entry; a grid whose note
// value u has u / 4 = 0 launches on the grid line without early margin;
// sub-beat offsets are carried into beats and bars in 64 bits; a loop of no
// length is no loop; beat times from doubles saturate; a removed clip is
// forgotten by every pending action (the clip current when queued
// included), removing the current clip of a stopped transport leaves the
// track stopped, and a resync takes the clip's settings as the ones played
// (no relaunch at its first beat).
//
// Threads: construction, destruction and the host on the thread that
// builds the graph; everything else on the audio thread, where nothing
// allocates but the argument packs of the messages (from the lock-free
// pool): the pending actions live inside the sequencer, one of each kind.
#pragma once

#include "engine/nodes/analysis/TrackFeedbackNode.h"
#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/sequencing/ClipSlotNavigator.h"
#include "engine/nodes/sequencing/EventSequencer.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {
class NodeOwner;
} // namespace engine

namespace zrv::core {

class MatrixSlotNode;

enum class TrackSequencerState : int32_t {
    Arrangement = 0,
    Clip = 1,
    Stopped = 2,
    Recording = 3,
};

// The track's ring of launch reports, read by the track node after the
// block: 128 entries, the write index wrapping (an unread entry is
// overwritten). Audio thread.
class LaunchReportRing {
public:
    static constexpr int32_t kSize = 128;
    static constexpr int32_t kClipLaunched = 4;
    static constexpr int32_t kRecordingIntoSlot = 5;
    static constexpr int32_t kReturnedToArrangement = 8;

    struct Entry {
        int32_t time = 0; // 24.8 samples into the block
        int32_t kind = 0;
        engine::NodeOwner* object = nullptr; // the launched clip's model object, or null
    };

    void append(int32_t kind, engine::NodeOwner* object) noexcept VANTOR_NONBLOCKING
    {
        mEntries[mWrite] = {0, kind, object};
        mWrite = (mWrite + 1) % kSize;
    }
    // An entry due at 24.8 time `time` of the current block (the track
    // node's own reports).
    void appendAt(int32_t time, int32_t kind, engine::NodeOwner* object) noexcept VANTOR_NONBLOCKING
    {
        mEntries[mWrite] = {time, kind, object};
        mWrite = (mWrite + 1) % kSize;
    }
    bool isEmpty() const noexcept VANTOR_NONBLOCKING { return mRead == mWrite; }
    // The unread entries, and the one i places after the oldest.
    int32_t size() const noexcept VANTOR_NONBLOCKING { return (mWrite - mRead + kSize) % kSize; }
    Entry& peek(int32_t i) noexcept VANTOR_NONBLOCKING { return mEntries[(mRead + i) % kSize]; }
    const Entry& peek(int32_t i) const noexcept VANTOR_NONBLOCKING { return mEntries[(mRead + i) % kSize]; }
    // The oldest unread entry, taken out; the ring must not be empty.
    Entry take() noexcept VANTOR_NONBLOCKING
    {
        const Entry e = mEntries[mRead];
        mRead = (mRead + 1) % kSize;
        return e;
    }
    int32_t writeIndex() const noexcept VANTOR_NONBLOCKING { return mWrite; }

private:
    Entry mEntries[kSize];
    int32_t mRead = 0;
    int32_t mWrite = 0;
};

// What the sequencer needs of its track (the track node). The track node
// also calls clipRemoved and slotRemoved before it lets go of a clip or a
// slot node.
class TrackSequencerHost {
public:
    virtual ~TrackSequencerHost() = default;
    // A message to the track's model object (22 to 25 above).
    virtual void postToTrackModel(int32_t id, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING = 0;
    virtual LaunchReportRing& launchReports() noexcept VANTOR_NONBLOCKING = 0;
    virtual TrackLauncherFeedback& launcherFeedback() noexcept VANTOR_NONBLOCKING = 0;
    virtual ClipSlotNavigator& clipSlots() noexcept VANTOR_NONBLOCKING = 0;
    // Whether launcher clips set the track's time signature; when so, a
    // clip launched at a tick hands its content's time signature on.
    virtual bool appliesClipTimeSignatures() const noexcept VANTOR_NONBLOCKING = 0;
    virtual void
    applyLauncherClipTimeSignature(const engine::BeatTick& tick,
                                   const engine::TimeSignatureEntry& clipSignature) noexcept VANTOR_NONBLOCKING = 0;
};

class alignas(64) TrackSequencerProcessor final : public SequencerProcessor {
public:
    static constexpr uint32_t kOutputType = 21;
    static constexpr uint32_t kOutputCapacity = 32;
    // 0.04 beat in 32.32 (2^32 / 25 truncated).
    static constexpr int64_t kEarlyMargin = 171798691;

    // Messages to the track's model object.
    static constexpr int32_t kFollowActionTargetMessage = 22;
    static constexpr int32_t kFollowStopMessage = 23;
    static constexpr int32_t kFollowReturnMessage = 24;
    static constexpr int32_t kActionLaunchedMessage = 25;

    // Follow-action values beyond the model's 0 to 20.
    static constexpr int32_t kPlayRecordedClip = 256;
    static constexpr int32_t kRecordNextSlot = 257;

    // Launch modes.
    static constexpr int32_t kContinueWithQuantization = 1;
    static constexpr int32_t kContinueImmediately = 2;

    struct FollowActionState {
        bool active = false;
        int64_t remaining = 0;   // 32.32 beats
        int64_t earlyMargin = 0; // 32.32 beats
        int32_t action = 0;
        NoteClipEventNode* target = nullptr;
    };

    // What a launch reads of a clip, captured at its launch.
    struct PlayedSettings {
        bool loopEnabled = false;
        int64_t loopStart = 0;
        int64_t loopEnd = 0;
        int64_t startMarker = 0;
        int64_t stopMarker = 0;
        int32_t contentVersion = 0;
    };

    class LaunchAction {
    public:
        virtual ~LaunchAction() = default;
        virtual bool isDue(const engine::BlockTimeInfo& time, const engine::BeatTick* tick, bool& useLoopReference,
                           bool allowEarly, int64_t& leadIn,
                           int64_t& earlyMargin) const noexcept VANTOR_NONBLOCKING = 0;
        virtual bool isDueAtBlockStart(const NoteClipEventNode* current, bool continuePhaseValid,
                                       int64_t& earlyMargin) const noexcept VANTOR_NONBLOCKING = 0;
        virtual void execute(const engine::BeatTick* tick, TrackSequencerProcessor& processor,
                             const engine::BlockTimeInfo& time, bool useLoopReference, int64_t leadIn,
                             int64_t earlyMargin) noexcept VANTOR_NONBLOCKING = 0;
        virtual bool isDueWhileStopped() const noexcept VANTOR_NONBLOCKING = 0;
        // A clip node is going: the action forgets it; true when the action
        // has nothing left to do.
        virtual bool forget(const NoteClipEventNode*) noexcept VANTOR_NONBLOCKING { return false; }
    };

    class LaunchClipAction;
    class LaunchClipFromBeatTimeAction;
    class LaunchArrangementAction;
    class RecordIntoSlotAction;

    TrackSequencerProcessor();
    ~TrackSequencerProcessor() override;

    engine::Inport* getInport(uint32_t) noexcept VANTOR_NONBLOCKING override { return nullptr; }
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override { return 0; }
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}

    // The block.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::EventBuffer<engine::ClipEvent>& output() noexcept VANTOR_NONBLOCKING
    {
        return *static_cast<engine::EventBuffer<engine::ClipEvent>*>(mOutport.buffer());
    }

    // --- set by the track node when it builds the graph ---------------------
    struct GraphSettings {
        TrackSequencerState state = TrackSequencerState::Stopped;
        NoteClipEventNode* currentClip = nullptr;
        bool keepArrangementWhileRecording = false;
        bool armed = false;
    };
    void setHost(TrackSequencerHost* host) noexcept { mHost = host; }
    // The state, its clip and flags; resync set.
    void applyGraphSettings(const GraphSettings& settings) noexcept VANTOR_NONBLOCKING;

    // --- the track node's messages (audio thread) -----------------------------
    // A launch of the clip (null: stop the track).
    void queueLaunchClip(engine::EngineNode* clip) noexcept VANTOR_NONBLOCKING;
    // A launch of the clip from a beat time (beats as a double, saturating).
    void queueLaunchClipFromBeatTime(engine::EngineNode* clip, double beatTime,
                                     bool shouldQuantize) noexcept VANTOR_NONBLOCKING;
    void queueRecordIntoSlot(MatrixSlotNode* slot) noexcept VANTOR_NONBLOCKING;
    void queueLaunchArrangement() noexcept VANTOR_NONBLOCKING;
    void cancelPendingAction() noexcept VANTOR_NONBLOCKING { mPendingAction = nullptr; }
    // The clip node is being removed.
    void clipRemoved(engine::EngineNode* clip) noexcept VANTOR_NONBLOCKING;
    // The slot node is being removed: a recording into it stops (its record
    // stop written at the next block's start), a queued record into it is
    // dropped, and so is a post-recording action that needs it.
    void slotRemoved(MatrixSlotNode* slot) noexcept VANTOR_NONBLOCKING;
    void setArmed(bool armed) noexcept VANTOR_NONBLOCKING { mArmed = armed; }
    // The next block stops and restarts what plays at the current position.
    void requestResync() noexcept VANTOR_NONBLOCKING { mResync = true; }
    bool isResyncRequested() const noexcept VANTOR_NONBLOCKING { return mResync; }
    void setKeepArrangementWhileRecording(bool keep) noexcept VANTOR_NONBLOCKING
    {
        mKeepArrangementWhileRecording = keep;
    }

    // --- the document's post-recording action (model thread writes, any
    // thread reads): 0 off, 1 play recorded, 2 record next free slot, 3 stop,
    // 4 return to arrangement, 5 return to previous clip, 6 play random;
    // time in beats.
    static void setPostRecordingAction(int32_t action, double beats) noexcept;
    static int32_t postRecordingAction() noexcept VANTOR_NONBLOCKING;
    static double postRecordingActionTime() noexcept VANTOR_NONBLOCKING;

    // --- state, for the owner and tests ----------------------------------------
    TrackSequencerState getState() const noexcept VANTOR_NONBLOCKING { return mState; }
    NoteClipEventNode* getCurrentClip() const noexcept VANTOR_NONBLOCKING { return mCurrentClip; }
    NoteClipEventNode* getPreviousClip() const noexcept VANTOR_NONBLOCKING { return mPreviousClip; }
    MatrixSlotNode* getRecordingSlot() const noexcept VANTOR_NONBLOCKING { return mRecordingSlot; }
    const FollowActionState& getFollowAction() const noexcept VANTOR_NONBLOCKING { return mFollowAction; }
    bool hasPendingAction() const noexcept VANTOR_NONBLOCKING { return mPendingAction != nullptr; }
    bool isOutputActive() const noexcept VANTOR_NONBLOCKING { return mOutputActive; }
    int32_t getActiveClipStarts() const noexcept VANTOR_NONBLOCKING { return mActiveClipStarts; }
    int64_t getLaunchPosition() const noexcept VANTOR_NONBLOCKING { return mLaunchPosition; }

    // 0 between instrument clips and from or to one; 0.04 beat when audio
    // is left (audio to audio, audio to stop) or none to audio.
    static int64_t launchMargin(const NoteClipEventNode* previous,
                                const NoteClipEventNode* next) noexcept VANTOR_NONBLOCKING;
    static PlayedSettings settingsOf(const NoteClipEventNode* clip) noexcept VANTOR_NONBLOCKING;

private:
    friend class LaunchClipAction;
    friend class LaunchClipFromBeatTimeAction;
    friend class LaunchArrangementAction;
    friend class RecordIntoSlotAction;

    void launchClip(const engine::BeatTick* tick, NoteClipEventNode* clip, bool useLoopReference, int64_t extra,
                    int64_t leadIn, int64_t margin, bool keep) noexcept VANTOR_NONBLOCKING;
    void launchClipFromBeatTime(const engine::BeatTick* tick, NoteClipEventNode* clip, int64_t start,
                                bool setLaunchPosition, int64_t leadIn, int64_t margin,
                                bool keep) noexcept VANTOR_NONBLOCKING;
    void launchArrangement(const engine::BeatTick* tick) noexcept VANTOR_NONBLOCKING;
    void recordIntoSlot(const engine::BeatTick* tick, MatrixSlotNode* slot) noexcept VANTOR_NONBLOCKING;

    void scheduleFollowAction(int32_t t, int64_t p, int32_t action, int64_t limit) noexcept VANTOR_NONBLOCKING;
    void performFollowAction() noexcept VANTOR_NONBLOCKING;
    NoteClipEventNode* findFollowActionTarget() noexcept VANTOR_NONBLOCKING;
    void advanceFollowAction(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    void fireFollowAction(const engine::BeatTick& tick) noexcept VANTOR_NONBLOCKING;
    void checkPlayingClipSettings(const engine::BeatTick& tick) noexcept VANTOR_NONBLOCKING;
    void executePending(const engine::BeatTick* tick, bool useLoopReference, int64_t leadIn,
                        int64_t margin) noexcept VANTOR_NONBLOCKING;

    void pushClipStart(int32_t t, int64_t p, NoteClipEventNode* clip, int64_t start, int64_t leadIn,
                       int64_t margin) noexcept VANTOR_NONBLOCKING;
    void pushClipStop(int32_t t, int64_t p, NoteClipEventNode* clip, int64_t leadIn,
                      int64_t margin) noexcept VANTOR_NONBLOCKING;
    void pushArrangementStart(int32_t t, int64_t p) noexcept VANTOR_NONBLOCKING;
    void pushArrangementStop(int32_t t, int64_t p) noexcept VANTOR_NONBLOCKING;
    void pushRecordStop(int32_t t, int64_t p) noexcept VANTOR_NONBLOCKING;
    void push(engine::ClipEventKind kind, int32_t t, int64_t p, int64_t start, void* target,
              uint8_t fromArrangement) noexcept VANTOR_NONBLOCKING;
    void stopOutput(int32_t t, int64_t p, int64_t leadIn, int64_t margin) noexcept VANTOR_NONBLOCKING;

    // The command time (24.8) and position of a tick, or of the block start.
    void commandPoint(const engine::BeatTick* tick, int32_t& t, int64_t& p) const noexcept VANTOR_NONBLOCKING;
    int64_t monotonicOf(const engine::BeatTick* tick) const noexcept VANTOR_NONBLOCKING;
    int64_t referenceStart(const NoteClipEventNode* clip, bool useLoopReference) const noexcept VANTOR_NONBLOCKING;
    int64_t restartPosition(int64_t p) const noexcept VANTOR_NONBLOCKING;
    void post(int32_t id, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING;
    void postTarget(NoteClipEventNode* target) noexcept VANTOR_NONBLOCKING;
    void report(int32_t kind, engine::NodeOwner* object) noexcept VANTOR_NONBLOCKING;
    TrackLauncherFeedback* feedback() noexcept VANTOR_NONBLOCKING;
    void setPending(LaunchAction* action) noexcept VANTOR_NONBLOCKING { mPendingAction = action; }

    engine::EventOutport mOutport;
    int32_t mActiveClipStarts = 0;
    LaunchAction* mPendingAction = nullptr; // one of the four below, or null
    FollowActionState mFollowAction;
    TrackSequencerHost* mHost = nullptr;
    NoteClipEventNode* mCurrentClip = nullptr;
    NoteClipEventNode* mPreviousClip = nullptr;
    MatrixSlotNode* mRecordingSlot = nullptr;
    bool mRecordStopRequested = false;
    TrackSequencerState mState = TrackSequencerState::Stopped;
    bool mOutputActive = false;
    bool mResync = true;
    bool mStopRequested = false;
    bool mKeepArrangementWhileRecording = false;
    bool mArmed = false;
    int64_t mLaunchPosition = 0;
    PlayedSettings mPlayed;
    int64_t mContinuePhase = 0;
    bool mContinuePhaseValid = false;
    // The block being processed.
    const engine::BlockTimeInfo* mTime = nullptr;

    // The pending actions' room.
    struct ActionRoom;
    ActionRoom* mActions;
};

} // namespace zrv::core

// The transport node: the audio-thread side of the document's transport.
//
// It is the first thing the document's root node runs in every engine
// block. It decides for every sample of the block whether the transport
// plays, where it stands, how fast it moves and under which time signature,
// and publishes that in the document's BlockTimeInfo, which every sequencer,
// the metronome and the device graph read afterwards. Its source of musical
// time is the tempo value atom (sync source 0, the host), the MIDI clock
// slave (1) or an Ableton Link session (2). It also runs the arranger's
// queued jumps, loop wraps, pre-roll, punch-in and punch-out and
// stop-after-duration, and keeps two seconds of history per sample (position,
// step, monotonic beats, flags, tempo) for consumers that run late.
//
// The root node calls, per block and in this order (the preview transport's
// node calls the first two and the last with a record of its own):
//   processTransport(engine record, latency)       the advance
//   fillTimeInfo(engine record, document record)   the musical fields, then
//                                                  the time-signature value
//                                                  node's step
//   readTimeSignatureEvents, collectBeatTicks(1)   its events per sample
//   writeSharedMemoryPosition(document record)     near the end
// Messages from the model (node messages 0-26) are applied by the node
// manager before the block; reports to the model (0, 5, 6, 7, 10, 11, 23)
// travel through its queue.
//
// Invariants: beat times are 32.32 (engine/graph/FixedPoint.h); the
// per-sample arrays hold 1024 entries, the longest engine block; every
// step is exact integer arithmetic with the remainder carried, every
// conversion from a double floors explicitly (the rounding mode is never
// relied on); a time signature that arrives unusable becomes 4/4, a tempo
// outside 1-999 quarter notes per minute is held to it (NaN keeps the
// previous one), a loop of length <= 0 is no loop.
//
// Threads: construction and the set-up calls marked so run on the model
// thread; everything else on the audio thread, where nothing allocates or
// blocks but the argument packs of reports (from the lock-free pools).
#pragma once

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/TimeSignature.h"
#include "engine/io/audio/IoDevice.h"
#include "engine/nodes/sequencing/TransportSources.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace ostrel::core {
class ModelObject;
} // namespace ostrel::core

namespace zrv::core {

class EngineSharedMemoryHelperNode;

// What the node is built from: the transport's attributes (doubles in
// beats and seconds as the model holds them) and the engine's sample rate.
struct TransportNodeSettings {
    double sampleRate = 48000.0;
    double playbackStartTime = 0.0;
    double playbackStartTimeInSeconds = 0.0;
    double playbackStopAfterDuration = -1.0; // <= 0: none
    double loopStartTimeInSeconds = 0.0;
    bool isPlaying = false;
    bool record = false;
    bool overdubWhenRecording = true;
    bool overdubPlayingLauncherClips = false;
    bool punchIn = false;
    bool punchOut = false;
    bool writeArrangerAutomation = false;
    bool writeClipLauncherAutomation = false;
    int32_t preRollBars = 0;
    int32_t automationWriteMode = 0; // latch 0, touch 1, write 2
    double tempo = 110.0;            // the tempo value atom's current value
};

// The nodes the transport reads; any may be null.
struct TransportNodeLinks {
    TransportValueStream* tempo = nullptr;     // quarter notes per minute
    TransportValueStream* crossfade = nullptr; // -1 (side A) to +1 (side B)
    TransportTimeSignatureSource* timeSignature = nullptr;
    TransportGrooveSource* groove = nullptr;
    TransportClockSlave* midiClockSlave = nullptr;
    TransportLinkSession* link = nullptr;
    // Where the position is published: the shared-memory helper's node (the
    // engine's road), else a record of the caller's own (rigs, benchmarks).
    const EngineSharedMemoryHelperNode* sharedMemoryHelper = nullptr;
    TransportPositionRecord* sharedMemory = nullptr;
    // The related objects' nodes, which the transport node deletes with
    // itself (their objects forget them then).
    static constexpr size_t kMaxChildren = 8;
    engine::EngineNode* children[kMaxChildren] = {};
};

class TransportNode final : public ComponentNode, public engine::HostTransportNode {
public:
    static constexpr int32_t kMaxFrames = 1024;

    // Node messages.
    enum Message : int32_t {
        kPlaybackStartPosition = 0, // int64 beat time
        kPlaybackStartSeconds = 1,  // double
        kStopAfter = 2,             // double beats
        kLoopStartSeconds = 3,      // double
        kRequestStop = 4,
        kReadyToStart = 8,
        kPlayOrStop = 9, // bool
        kRecord = 12,    // bool
        kOverdubWhenRecording = 13,
        kOverdubPlayingLauncherClips = 14,
        kPunchIn = 15,
        kPunchOut = 16,
        kRendering = 17,           // bool
        kAutomationWriteMode = 18, // int32
        kPreRollBars = 19,         // int32
        kWriteArrangerAutomation = 20,
        kWriteClipLauncherAutomation = 21,
        kQueuedPosition = 22, // double beats, bool quantized
        kSyncToHost = 24,
        kSyncToMidiClock = 25,
        kSyncToLink = 26,
    };
    // Reports to the model object.
    enum Report : int32_t {
        kReportSongPosition = 0, // int64 beat time: the new playback start
        kReportStarting = 5,
        kReportStarted = 6,
        kReportStopped = 7,
        kReportRecord = 10,                  // bool
        kReportWriteArrangerAutomation = 11, // bool
        kReportJumpedToQueued = 23,
    };
    enum SyncSource : int32_t { kSyncHost = 0, kSyncMidiClock = 1, kSyncLink = 2 };

    // The five history rings (int(2 x sample rate) entries each) are
    // allocated here; std::bad_alloc when memory runs out. Model thread.
    TransportNode(engine::NodeOwner* transport, const TransportNodeSettings& settings, const TransportNodeLinks& links);
    // Deletes the children of the links; their objects and those objects'
    // descendants forget their nodes first (an object held elsewhere then
    // makes a new node when asked and never disposes of a freed one).
    // Model thread.
    ~TransportNode() override;

    // The loop region (null: none): the document's root node attaches the
    // arrangement's cue-marker timeline node. Model thread before the node
    // joins the graph, or audio thread.
    void setLoopRegion(TransportLoopRegion* loop) noexcept VANTOR_NONBLOCKING { mLoopRegion = loop; }
    // The device whose transport entries the node calls (not owned); null,
    // the default: the current engine's device. Without either the node
    // plays and stops at once, as a device that follows no host transport.
    void setTransportDevice(engine::IoDevice* device) noexcept VANTOR_NONBLOCKING { mDevice = device; }
    // The preview transport's node: no start and stop reports, 120 quarter
    // notes per minute in the first block.
    void setQuiet(bool quiet) noexcept VANTOR_NONBLOCKING { mQuiet = quiet; }
    // The MIDI clock slave's node the transport follows, null for none.
    TransportClockSlave* midiClockSlave() const noexcept VANTOR_NONBLOCKING { return mLinks.midiClockSlave; }

    // --- per block (audio thread)
    void processTransport(engine::BlockTimeInfo& engineTime, int32_t latency) noexcept VANTOR_NONBLOCKING;
    void fillTimeInfo(const engine::BlockTimeInfo& engineTime, engine::BlockTimeInfo& documentTime,
                      int32_t latency) noexcept VANTOR_NONBLOCKING;
    void readTimeSignatureEvents(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    // Appends the grid lines of the block's samples to the beat ticks
    // (pass 1 starts them afresh) and points the record at them; nothing
    // while stopped.
    void collectBeatTicks(engine::BlockTimeInfo& time, int32_t pass) noexcept VANTOR_NONBLOCKING;
    void writeSharedMemoryPosition(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;

    // --- play state (audio thread; play and stop also from a device that
    // follows a host transport)
    void play() noexcept VANTOR_NONBLOCKING override;
    void stop() noexcept VANTOR_NONBLOCKING override;
    void locate(double seconds) noexcept VANTOR_NONBLOCKING override;
    void startPlayback() noexcept VANTOR_NONBLOCKING;
    void requestStop() noexcept VANTOR_NONBLOCKING;
    // Report 5, for the device that follows a host transport.
    void reportStarting() noexcept VANTOR_NONBLOCKING;

    // --- offline rendering (the renderer, while the device plays silence)
    // Rendering on from the start position: report 0 with it, a jump there
    // at sample 0, the Link start request withdrawn, then startPlayback.
    void beginRendering(int64_t start) noexcept VANTOR_NONBLOCKING;
    // Stopped without reports, the positions back at the model's start.
    void endRendering(int64_t modelStart) noexcept VANTOR_NONBLOCKING;

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // --- state, for the engine's own queries and tests
    bool isPlaying() const noexcept VANTOR_NONBLOCKING { return mPlaying; }
    // The tempo of the Link session the transport follows, 0 when it follows
    // none (the engine status record).
    double linkSessionTempo() const noexcept VANTOR_NONBLOCKING;
    bool isRecording() const noexcept VANTOR_NONBLOCKING { return mRecording; }
    int64_t getPosition() const noexcept VANTOR_NONBLOCKING { return mPosition; }
    int64_t getPlaybackStartPosition() const noexcept VANTOR_NONBLOCKING { return mPlaybackStartPosition; }
    int64_t getQueuedPosition() const noexcept VANTOR_NONBLOCKING { return mQueuedPosition; }
    int64_t getStopAfter() const noexcept VANTOR_NONBLOCKING { return mStopAfter; }
    int32_t getSyncSource() const noexcept VANTOR_NONBLOCKING { return mSyncSource; }
    int32_t getStartState() const noexcept VANTOR_NONBLOCKING { return mStartState; }
    int32_t getHistoryCapacity() const noexcept VANTOR_NONBLOCKING { return mHistoryCapacity; }
    double getSeconds() const noexcept VANTOR_NONBLOCKING { return mSeconds; }

private:
    // A history ring: each value pushed advances writeIndex (from -1),
    // wrapping to 0 at the capacity, and is stored there.
    template <typename T>
    struct History {
        int32_t writeIndex = -1;
        int32_t capacity = 0;
        std::unique_ptr<T[]> entries;

        void allocate(int32_t size, T value);
        void fill(T value) noexcept VANTOR_NONBLOCKING;
        // n values pushed at once: at most two contiguous copies.
        void pushAll(const T* values, int32_t n) noexcept VANTOR_NONBLOCKING;
        engine::TransportHistoryRing<T> view() const noexcept VANTOR_NONBLOCKING
        {
            return {writeIndex, capacity, entries.get()};
        }
    };

    void fillTempo(int32_t frames) noexcept VANTOR_NONBLOCKING;
    void advance(const engine::BlockTimeInfo& engineTime, int32_t frames) noexcept VANTOR_NONBLOCKING;
    void pushHistories(int32_t frames) noexcept VANTOR_NONBLOCKING;
    void computeAccent(int32_t frames) noexcept VANTOR_NONBLOCKING;
    // The stream's value at sample i (constant or per sample); NaN without
    // a buffer.
    static double valueAt(const engine::AudioBuffer* buffer, int32_t i) noexcept VANTOR_NONBLOCKING;
    engine::TimeSignatureEntry currentTimeSignature() const noexcept VANTOR_NONBLOCKING;
    bool linkPhaseUsed() const noexcept VANTOR_NONBLOCKING;
    // The published record of two doubles, null while there is none.
    double* positionRecord() const noexcept VANTOR_NONBLOCKING;
    void startRecording(int32_t offset) noexcept VANTOR_NONBLOCKING;
    void stopRecording(int32_t offset) noexcept VANTOR_NONBLOCKING;
    engine::IoDevice* device() const noexcept VANTOR_NONBLOCKING;
    void post(int32_t kind, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING;

    const int32_t mHistoryCapacity;
    const double mSampleRate;
    int32_t mSyncSource = kSyncHost;
    int32_t mStartState = 0; // 0 idle, 1 waiting for the Link session, 2 started
    TransportNodeLinks mLinks;
    // The objects of the links' children, held until those nodes are gone:
    // the node manager destroys the transport's object before it deletes
    // this node, and the objects must forget their nodes first.
    base::core::SmartPtr<ostrel::core::ModelObject> mRelatedObjects[TransportNodeLinks::kMaxChildren];
    TransportLoopRegion* mLoopRegion = nullptr;
    engine::IoDevice* mDevice = nullptr;

    int64_t mPlaybackStartPosition = 0;
    int64_t mElapsed = 0;
    double mPlaybackStartSeconds = 0.0;
    int64_t mStopAfter = 0;
    int64_t mPosition = 0;
    int64_t mPreviousPosition = 0;
    int64_t mMonotonicBeats = 0;
    int64_t mUnwrappedPosition = 0;
    double mSeconds = 0.0;
    double mLoopStartSeconds = 0.0;
    int64_t mTempoRemainder = 0;
    int64_t mQueuedPosition = 0;
    bool mQueuedIsQuantized = true;
    int64_t mJumpFrom = 0;
    int64_t mJumpTo = 0;
    bool mPlaying = false;
    bool mRecording = false;
    bool mOverdubWhenRecording = false;
    bool mOverdubPlayingLauncherClips = false;
    bool mRecordOnStart = false;
    bool mJumped = false;
    bool mLooped = false;
    bool mStarted = false;
    bool mStopped = false;
    bool mFirstBlock = true;
    bool mRendering = false;
    bool mPunchIn = false;
    bool mPunchOut = false;
    bool mRenderingChanged = false;
    bool mWriteArrangerAutomation = false;
    bool mWriteClipLauncherAutomation = false;
    bool mQuiet = false;
    bool mRealignToLink = false;
    int32_t mPreRollBars = 0;
    int64_t mPreRollEnd = 0;
    int32_t mPreRollEndOffset = INT32_MIN;
    int32_t mJumpOffset = -1;
    int32_t mRecordStartOffset = -1;
    int32_t mRecordStopOffset = -1;
    int32_t mAutomationWriteOffset = -1;
    int32_t mAutomationWriteMode = 0;
    int32_t mTickCount = 0;
    int32_t mLastTickUnit[2] = {-1, -1};
    int64_t mBeatsAdvanced = 0;
    int64_t mLinkBarOrigin = 0;
    double mLastTempo = 110.0; // what a NaN tempo keeps

    alignas(64) engine::TimeSignatureEntry mTimeSignatures[kMaxFrames];
    double mTempo[kMaxFrames] = {};
    uint8_t mFlags[kMaxFrames] = {}; // the block's flag bytes, for the history
    float mAccent[kMaxFrames] = {};
    float mCrossfade[kMaxFrames] = {}; // a constant crossfade spread over the block
    int64_t mPositions[kMaxFrames] = {};
    int64_t mUnwrappedPositions[kMaxFrames + 1] = {};
    int64_t mMonotonicPositions[kMaxFrames] = {};
    int64_t mSteps[kMaxFrames] = {};
    engine::BeatTick mBeatTicks[kMaxFrames] = {};

    History<int64_t> mPositionHistory;
    History<int64_t> mStepHistory;
    History<int64_t> mMonotonicHistory;
    History<uint8_t> mFlagHistory;
    History<double> mTempoHistory;
};

} // namespace zrv::core

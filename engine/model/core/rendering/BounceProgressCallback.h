// The transport driver of a bounce, offline or in real time: it puts the
// transport at the range's start before the pre-roll, starts playback,
// reports progress, places a warp marker at every beat tick, decides when
// the render ends and stops the transport afterwards.
//
// The transport itself is reached through BounceTransport (the document's
// render handler supplies it; TransportNodeBounceTransport drives the
// transport node). Offline, the engine calls the RenderFinishedCallback
// operations on the model thread; in a real-time bounce the bounce task
// calls beforePreRoll, startPlayback, advance and stopPlayback on the audio
// thread, where nothing here allocates, locks or blocks (the markers go to
// the task, which posts them).
#pragma once

#include "engine/graph/BlockTimeInfo.h"
#include "engine/io/audio/Engine.h"

#include "base/core/object/Utilities.h"
#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstdint>

namespace engine {
class NodeManager;
} // namespace engine

namespace zrv::core {

class RenderingTask;
class TransportNode;

// What a bounce does to the transport. Positions are 32.32 beats.
class BounceTransport {
public:
    virtual ~BounceTransport() = default;
    // The transport's positions at start, playback stopped.
    virtual void moveTo(int64_t start) noexcept VANTOR_NONBLOCKING = 0;
    // Playback from start: the transport model's playback_start_time
    // becomes start, the positions jump there, playback starts.
    virtual void startPlayback(int64_t start) noexcept VANTOR_NONBLOCKING = 0;
    // Playback stopped, pre-roll cleared, the positions back at the
    // transport model's playback_start_time (a jump).
    virtual void stopPlayback() noexcept VANTOR_NONBLOCKING = 0;
    // Offline only (model thread): delivers the node-to-model messages
    // queued so far.
    virtual void deliverNodeMessages() = 0;
};

// Over the transport node of the document's engine (its beginRendering and
// endRendering); the node manager delivers the messages.
class TransportNodeBounceTransport final : public BounceTransport {
public:
    // playbackStart: the transport model's playback_start_time (32.32), read
    // on the model thread when the bounce is set up.
    TransportNodeBounceTransport(TransportNode& node, engine::NodeManager* nodeManager, int64_t playbackStart)
        : mNode(node), mNodeManager(nodeManager), mPlaybackStart(playbackStart)
    {
    }
    void moveTo(int64_t start) noexcept VANTOR_NONBLOCKING override;
    void startPlayback(int64_t start) noexcept VANTOR_NONBLOCKING override;
    void stopPlayback() noexcept VANTOR_NONBLOCKING override;
    void deliverNodeMessages() override;

private:
    TransportNode& mNode;
    engine::NodeManager* mNodeManager;
    int64_t mPlaybackStart;
};

// Shared with the caller, which shows the progress and may cancel. Any thread.
struct BounceProgress {
    std::atomic<double> progress{0.0}; // 0 .. 1
    std::atomic<bool> cancel{false};
};

// Where a real-time bounce takes the beat ticks' markers (audio thread).
class RealtimeBounceMarkers {
public:
    virtual void addWarpMarker(double beats, double seconds) noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~RealtimeBounceMarkers() = default;
};

class BounceProgressCallback final : public engine::Engine::RenderFinishedCallback,
                                     public base::core::NonCopyable,
                                     public base::core::NonMovable {
public:
    static constexpr int32_t PROGRESS_PERIOD_BLOCKS = 32;

    // task: the rendering task (its range and sub-tasks); time: the
    // document's block-time information, read after every block; progress:
    // null for none. Model thread.
    BounceProgressCallback(RenderingTask& task, const engine::BlockTimeInfo& time, BounceTransport& transport,
                           BounceProgress* progress);

    // A real-time bounce: its task takes the markers (set before it runs).
    void setRealtimeTask(RealtimeBounceMarkers* task) noexcept { mRealtimeTask = task; }

    // ---- the bounce's steps
    void beforePreRoll() noexcept VANTOR_NONBLOCKING;
    void startPlayback() noexcept VANTOR_NONBLOCKING;
    void stopPlayback() noexcept VANTOR_NONBLOCKING;
    // After a block: its frames to take, the index of its first frame at or
    // past the end once the end is reached, or -1 when the render is over
    // (no sub-tasks, or cancelled). Offline it also places the markers on
    // the task and delivers the node messages (model thread); in real time
    // it allocates nothing.
    int32_t advance(const engine::BlockTimeInfo& time);

    // ---- engine::Engine::RenderFinishedCallback (offline, model thread)
    int32_t framesInRange() override { return advance(mTime); }
    void preRollStarts() override { beforePreRoll(); }
    void preRollDone() override { startPlayback(); }
    void renderingDone() override { stopPlayback(); }

    int64_t getFramesRendered() const noexcept VANTOR_NONBLOCKING { return mFramesRendered; }
    int64_t startPosition() const noexcept VANTOR_NONBLOCKING { return mStart; }
    int64_t endPosition() const noexcept VANTOR_NONBLOCKING { return mEnd; }
    RenderingTask& renderingTask() const noexcept { return mTask; }

private:
    RenderingTask& mTask;
    const int32_t mSubTaskCount;
    RealtimeBounceMarkers* mRealtimeTask = nullptr;
    const engine::BlockTimeInfo& mTime;
    BounceTransport& mTransport;
    BounceProgress* mProgress;
    const int64_t mStart;
    const int64_t mEnd;
    int32_t mBlockCounter = 0;
    int64_t mFramesRendered = 0;
};

} // namespace zrv::core

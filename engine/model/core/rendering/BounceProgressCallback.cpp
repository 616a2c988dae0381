/*
 * Steers the transport through a bounce and tells the renderer after each block how many of its
 * frames belong to the range. The calls come in the order beforePreRoll, startPlayback, advance
 * per block, stopPlayback. Whether mRealtimeTask is set decides where advance sends the markers
 * and whether it drains node messages.
 */
#include "engine/model/core/rendering/BounceProgressCallback.h"

#include "engine/model/core/rendering/RenderingTask.h"

#include "engine/graph/FixedPoint.h"
#include "engine/graph/NodeManager.h"
#include "engine/nodes/sequencing/TransportNode.h"

namespace zrv::core {

void TransportNodeBounceTransport::moveTo(int64_t start) noexcept VANTOR_NONBLOCKING { mNode.endRendering(start); }

void TransportNodeBounceTransport::startPlayback(int64_t start) noexcept VANTOR_NONBLOCKING
{
    mNode.beginRendering(start);
}

// Goes back to the position kept since set-up, because startPlayback has made the range's start
// the model's playback_start_time.
void TransportNodeBounceTransport::stopPlayback() noexcept VANTOR_NONBLOCKING { mNode.endRendering(mPlaybackStart); }

void TransportNodeBounceTransport::deliverNodeMessages()
{
    if (mNodeManager != nullptr)
        mNodeManager->drainOnModelThread();
}

// The range and the sub-task count are copied here, so later edits to the task do not move a
// running bounce. Beats become 32.32 fixed point: 1.5 is stored as 6442450944.
BounceProgressCallback::BounceProgressCallback(RenderingTask& task, const engine::BlockTimeInfo& time,
                                               BounceTransport& transport, BounceProgress* progress)
    : mTask(task),
      mSubTaskCount(static_cast<int32_t>(task.getSubTaskCount())),
      mTime(time),
      mTransport(transport),
      mProgress(progress),
      mStart(engine::truncateToInt64(task.getStartBeatTime() * 4294967296.0)),
      mEnd(engine::truncateToInt64(task.getEndBeatTime() * 4294967296.0))
{
}

void BounceProgressCallback::beforePreRoll() noexcept VANTOR_NONBLOCKING { mTransport.moveTo(mStart); }

void BounceProgressCallback::startPlayback() noexcept VANTOR_NONBLOCKING { mTransport.startPlayback(mStart); }

void BounceProgressCallback::stopPlayback() noexcept VANTOR_NONBLOCKING { mTransport.stopPlayback(); }

int32_t BounceProgressCallback::advance(const engine::BlockTimeInfo& time)
{
    if (mSubTaskCount == 0)
        return -1;
    const int32_t frames = time.frames;
    const int64_t position = frames > 0 ? time.beatPositionAt(frames - 1) : time.position;
    const double rate = time.sampleRate > 0.0 ? time.sampleRate : 1.0;
    for (int32_t i = 0; i < time.tickCount && time.beatTicks != nullptr; ++i) {
        const engine::BeatTick& tick = time.beatTicks[i];
        const double beats = static_cast<double>(tick.position - mStart) / 4294967296.0;
        // Tick times are 32.32 frames within the block: with 48000 frames rendered before it, a
        // tick at frame 240 and 48000 Hz give 1.005 seconds.
        const double seconds =
            (static_cast<double>(mFramesRendered) + static_cast<double>(tick.sampleTime) / 4294967296.0) / rate;
        if (mRealtimeTask != nullptr)
            mRealtimeTask->addWarpMarker(beats, seconds);
        else
            mTask.addWarpMarker(beats, seconds);
    }
    // The test mEnd > mStart also keeps the division below from a zero length. Values outside 0 to
    // 1 are dropped, not clamped.
    if (mProgress != nullptr && mBlockCounter % PROGRESS_PERIOD_BLOCKS == 0 && mEnd > mStart) {
        const double progress = static_cast<double>(position - mStart) / static_cast<double>(mEnd - mStart);
        if (progress >= 0.0 && progress <= 1.0)
            mProgress->progress.store(progress, std::memory_order_relaxed);
    }
    ++mBlockCounter;
    // In real time this runs on the audio thread, where the model thread's drain must not be
    // called.
    if (mRealtimeTask == nullptr)
        mTransport.deliverNodeMessages();
    // position is that of the block's last frame, so the end is noticed in the block that crosses
    // it. For a block wholly past the end the result is 0, not -1, which lets a real-time bounce
    // go on to collect its latency tail.
    if (position >= mEnd) {
        for (int32_t j = 0; j < frames; ++j)
            if (time.beatPositionAt(j) >= mEnd)
                return j;
        return frames;
    }
    if (mProgress != nullptr && mProgress->cancel.load(std::memory_order_relaxed))
        return -1;
    mFramesRendered += frames;
    return frames;
}

} // namespace zrv::core

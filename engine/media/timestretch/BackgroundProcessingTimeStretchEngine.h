// The stretch engine of a clip's audio player: all stretching runs in tasks
// on the engine's deadline pool, one look-ahead ahead of the audio thread.
//
// Each block (process, audio thread) the engine
//   1. checks that the task whose output is due has finished: a due stamp
//      that completedStamp has not reached is an underrun (the stream's
//      read underrun is reported, the engine stops itself, the ring is
//      zeroed and the block answers false without output); before any task
//      has completed nothing counts as due;
//   2. schedules a render task (after a configure task when the sample, the
//      warp mode or the start changed) with the block counter plus the
//      look-ahead in blocks as its deadline and stamp, writing the frames
//      the block will need lookaheadFrames later into a ring of 16384
//      floats (8192 stereo frames);
//   3. copies, or adds, the frames written lookaheadFrames ago into out.
// Tasks of one engine run strictly in submission order (each depends on
// the one before); the pool runs the earliest deadline first. Worker
// creation, kit-instance acquisition and sample priming happen in tasks,
// never on the audio thread. Offline (the engine's state 4) each task runs
// at once on the calling thread.
//
// The audio thread allocates nothing: tasks come from a pool of kTaskCount
// made with the engine (exhaustion counts as an underrun) and stamps go
// into a fixed ring of kStampCapacity. completedStamp is published only by
// render and clear jobs, after their frames are in the ring, and read with
// an acquire load. Every task holds a reference to the engine, so an engine
// its player has released lives until its last task is gone; the tasks'
// memory lives until the last of them and the engine have let go.
//
// Threads: every operation on the audio thread (the constructor on the
// model thread); the jobs on pool threads, one at a time. The worker, the
// reader and the prime location are touched only by jobs.
#pragma once

#include "engine/media/timestretch/TimeStretchEngineReader.h"
#include "engine/media/timestretch/TimeStretchHost.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/threads/DeadlineThreadPool.h"
#include "engine/media/MediaQueue.h"
#include "engine/media/SamplePrimeLocation.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>

namespace zrv::core {

class BackgroundProcessingTimeStretchEngine final : public AbstractTimeStretchEngine {
public:
    static constexpr int32_t kRingFloats = 16384;
    static constexpr int32_t kRingMask = kRingFloats - 1;
    static constexpr int32_t kTaskCount = 256;
    static constexpr int32_t kStampCapacity = 512;
    static constexpr int32_t kDefaultElastiqueSetting = 128;
    // The prime window around the read position.
    static constexpr int64_t kPrimeBefore = 4096;
    static constexpr int64_t kPrimeAfter = 65536;

    class StretchTask;
    class TaskPool;

    // The engine sample rate; host: block size, offline state and task pool
    // (not owned; must outlive the engine); mediaQueue: where the prime
    // location lives. Throws std::bad_alloc when the ring or the tasks
    // cannot be had. Model thread.
    explicit BackgroundProcessingTimeStretchEngine(float engineSampleRate, TimeStretchHost& host = currentEngineHost(),
                                                   engine::MediaQueue& mediaQueue = engine::processMediaQueue());
    ~BackgroundProcessingTimeStretchEngine() override;

    void setWarpMode(int32_t warpMode, int32_t grainOption) noexcept VANTOR_NONBLOCKING override;
    void setSample(engine::SampleStream* stream, bool reverse, int32_t unused1, int32_t unused2, float endSeconds,
                   float fadeSeconds) noexcept VANTOR_NONBLOCKING override;
    void setSliceOptions(const StretchOnsetSource* onsetSource, int32_t preserveTransients, int32_t transientRate,
                         bool warpOptionFlag) noexcept VANTOR_NONBLOCKING override;
    void setPitch(float semitones, float slope) noexcept VANTOR_NONBLOCKING override;
    void setFormant(float semitones, float slope) noexcept VANTOR_NONBLOCKING override;
    void setStart(double seconds, double secondsPerBeat) noexcept VANTOR_NONBLOCKING override;
    void setEnd(float seconds) noexcept VANTOR_NONBLOCKING override;
    void setFormantRelativeToPitch(bool relative) noexcept VANTOR_NONBLOCKING override;
    void setElastiqueSetting(int32_t setting) noexcept VANTOR_NONBLOCKING override;
    void setVolume(float value, float slope) noexcept VANTOR_NONBLOCKING override;
    void setGain(float value, float slope) noexcept VANTOR_NONBLOCKING override;
    void setPan(float value, float slope) noexcept VANTOR_NONBLOCKING override;
    // Held below 8192 frames minus the engine block, so the ring keeps what
    // is still to be played apart from what the tasks write.
    void setLookahead(uint32_t frames) noexcept VANTOR_NONBLOCKING override;
    bool process(const engine::BlockTimeInfo& block, float* out, uint32_t start, uint32_t end,
                 bool add) noexcept VANTOR_NONBLOCKING override;
    bool isBusy() const noexcept VANTOR_NONBLOCKING override { return mPlaying || mPendingFrames > 0; }
    void stop(const engine::BlockTimeInfo& block) noexcept VANTOR_NONBLOCKING override;
    void setSourceStart(int64_t frame) noexcept VANTOR_NONBLOCKING override { mSourceStart = frame; }

    // State for tests and diagnostics (audio thread).
    bool playing() const noexcept { return mPlaying; }
    int64_t sourceStart() const noexcept { return mSourceStart; }
    int64_t position() const noexcept { return mPosition; }
    int64_t endPosition() const noexcept { return mEndPosition; }
    int64_t fadeLength() const noexcept { return mFadeLength; }
    uint32_t lookaheadFrames() const noexcept { return mLookaheadFrames; }
    uint32_t lookaheadBlocks() const noexcept { return mLookaheadBlocks; }
    int64_t pendingFrames() const noexcept { return mPendingFrames; }
    int64_t completedStamp() const noexcept { return mCompletedStamp.load(std::memory_order_acquire); }
    int32_t pendingStampCount() const noexcept { return mStampCount; }
    // Underruns seen (late tasks, and tasks or stamps that found no room).
    int64_t underruns() const noexcept { return mUnderruns; }
    int64_t exhaustions() const noexcept { return mExhaustions; }
    // The 32.32 rate handed to the last render task.
    int64_t lastRate() const noexcept { return mLastRate; }
    bool resetPending() const noexcept { return mResetPending.load(std::memory_order_acquire); }
    const float* ring() const noexcept { return mRing; }
    // The worker and what it was made for, as the last job left them: read
    // only while no task runs (tests).
    const TimeStretchWorker* workerForTests() const noexcept { return mWorker.get(); }
    int32_t workerWarpModeForTests() const noexcept { return mWorkerWarpMode; }
    const engine::SimpleSamplePrimeLocation& primeLocationForTests() const noexcept { return *mPrimeLocation; }
    // Tests: a hook every render job calls first (on the pool thread).
    void setRenderHookForTests(void (*hook)(void* context), void* context) noexcept
    {
        mRenderHook = hook;
        mRenderHookContext = context;
    }

private:
    struct Ramp {
        float value = 0.0f;
        float slope = 0.0f;
    };
    struct ConfigureJob {
        engine::SampleStream* stream;
        bool reverse;
        int32_t warpMode;
        int64_t endPosition;
        int64_t fadeLength;
        int64_t sourceStart;
        int32_t preserveTransients;
        int32_t transientRate;
        bool warpOptionFlag;
        const StretchOnsetSource* onsets;
        int32_t grainOption;
        int32_t elastiqueSetting;
    };
    struct RenderJob {
        int64_t stamp;
        engine::SampleStream* stream;
        bool reverse;
        int32_t writeIndex;
        int32_t frameCount;
        int64_t rate;
        float pitchRatio;
        float formant;
        Ramp volume, gain, pan;
        int64_t beatPosition;
        int64_t beatsPerSample;
        int64_t end; // relative to the source start; -1: unchanged
        int64_t sourceStart;
    };
    struct ClearJob {
        int64_t stamp;
    };
    using Job = std::variant<std::monostate, ConfigureJob, RenderJob, ClearJob>;

    // Audio thread.
    bool submit(int64_t deadline, const Job& job) noexcept VANTOR_NONBLOCKING;
    // Stops after an underrun or a task that found no room.
    void underrun() noexcept VANTOR_NONBLOCKING;
    void writeRingSilence(int32_t index, int32_t frames) noexcept VANTOR_NONBLOCKING;
    int64_t sampleLength() const noexcept VANTOR_NONBLOCKING;

    // Pool threads (the jobs).
    void configure(const ConfigureJob& job);
    void render(const RenderJob& job);
    void clear(const ClearJob& job);
    // Binds the prime location and moves its window around a playback frame
    // (a failure is reported; playback goes on, reading what is loaded).
    void primeAround(engine::SampleStream* stream, bool reverse, int64_t frame);
    void bindPrimeWindow(engine::SampleStream* stream, bool reverse, int64_t frame);

    engine::SampleStream* mStream = nullptr;
    bool mFormantRelativeToPitch = false;
    int32_t mElastiqueSetting = kDefaultElastiqueSetting;
    bool mReverse = false;
    float mEngineSampleRate;
    float mSourceSampleRate = 0.0f;
    int64_t mEndPosition = 0;
    int64_t mFadeLength = 0;
    bool mEndChanged = false;
    double mSecondsPerBeat = 0.0;
    bool mPlaying = false;
    int64_t mPosition = 0;
    bool mProcessingStarted = false;
    int32_t mPreserveTransients = 0;
    int32_t mTransientRate = 0;
    const StretchOnsetSource* mOnsetSource = nullptr;
    bool mWarpOptionFlag = false;
    int32_t mGrainOption = 1;
    int32_t mRingCount = kRingFloats;
    base::core::SmartPtr<StretchTask> mLastTask;
    int32_t mWarpMode = 0;
    bool mConfigureNeeded = true;
    int64_t mSourceStart = 0;
    uint32_t mLookaheadFrames = 0;
    uint32_t mLookaheadBlocks = 0;
    int32_t mWriteIndex = 0;
    float* mRing = nullptr;
    float mRateRatio = 0.0f;
    int64_t mPendingFrames = 0;
    Ramp mVolume, mGain, mPan, mPitch, mFormant;
    // The stamps of scheduled tasks, oldest first: a ring of kStampCapacity.
    int64_t mStamps[kStampCapacity] = {};
    int32_t mStampFirst = 0;
    int32_t mStampCount = 0;
    alignas(64) std::atomic<int64_t> mCompletedStamp{0};
    std::atomic<bool> mResetPending{false};
    int64_t mUnderruns = 0;
    int64_t mExhaustions = 0;
    int64_t mLastRate = 0;
    TimeStretchHost& mHost;
    base::core::SmartPtr<TaskPool> mTasks;
    void (*mRenderHook)(void*) = nullptr;
    void* mRenderHookContext = nullptr;

    // Touched only by jobs.
    std::unique_ptr<TimeStretchWorker> mWorker;
    std::unique_ptr<Reader> mReader;
    base::core::SmartPtr<engine::SimpleSamplePrimeLocation> mPrimeLocation;
    int32_t mWorkerWarpMode = -1;
};

} // namespace zrv::core

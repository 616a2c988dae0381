// Task memory: each engine owns a TaskPool of kTaskCount blocks, handed out
// through a lock-free free list. A block starts with its pool's address, so
// a task's class-specific operator delete (reached from the reference count
// wherever the last reference drops: a pool thread, the audio thread, the
// pool's teardown) gives the block back without a lookup; every block out
// holds a reference to the pool, so the pool outlives the engine as long as
// one of its tasks does.
//
// Ordering: a job writes its frames into the ring, then publishes its stamp
// with a release exchange; the audio thread reads frames only after an
// acquire load has shown their stamp completed (or before the first
// completion, when nothing is due). The ring's floats are relaxed atomics
// on both sides, since a late job may still write while the audio thread
// zeroes the ring after an underrun.
#include "engine/media/timestretch/BackgroundProcessingTimeStretchEngine.h"

#include "engine/media/timestretch/StretchMath.h"
#include "engine/media/timestretch/TimeStretchWorkerFactory.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "base/core/text/String.h"
#include "base/core/threads/ConcurrentQueue.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

namespace zrv::core {
namespace {

using stretch_detail::wholeFramesOf;

using stretch_detail::loadRing;
using stretch_detail::storeRing;

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

// ------------------------------------------------------------------ tasks

class BackgroundProcessingTimeStretchEngine::StretchTask final : public base::core::DeadlineThreadPool::Task {
public:
    StretchTask(uint64_t deadline, Task* predecessor, const Job& job, BackgroundProcessingTimeStretchEngine* engine)
        : Task(deadline, predecessor), mJob(job), mEngine(engine)
    {
    }
    // Drops the engine reference (when run has not) and the job.
    ~StretchTask() override = default;

    // Runs the job, then lets go of the engine: the engine holds its last
    // task, so a reference kept until the task's end would keep both alive
    // once the player has let go. The engine may end here; the task lives
    // on until the pool releases it.
    void run() override
    {
        std::visit(Overloaded{[](const std::monostate&) { throw std::bad_function_call(); },
                              [this](const ConfigureJob& job) { mEngine->configure(job); },
                              [this](const RenderJob& job) { mEngine->render(job); },
                              [this](const ClearJob& job) { mEngine->clear(job); }},
                   mJob);
        mEngine = nullptr;
    }
    // A task the pool lets go unrun (its end) lets go of the engine too,
    // which may hold it as its last task.
    void discarded() noexcept override { mEngine = nullptr; }

    // Tasks live only in their engine's pool.
    static void* operator new(size_t) = delete;
    static void operator delete(void* memory) noexcept;

private:
    Job mJob;
    base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> mEngine;
};

class BackgroundProcessingTimeStretchEngine::TaskPool final : public base::core::RefCountable {
public:
    struct Block {
        TaskPool* owner;
        alignas(StretchTask) unsigned char bytes[sizeof(StretchTask)];
    };

    TaskPool() : mBlocks(new Block[kTaskCount]), mFree(kTaskCount)
    {
        for (int32_t i = 0; i < kTaskCount; ++i) {
            mBlocks[i].owner = this;
            (void)mFree.push(&mBlocks[i]);
        }
    }

    // Memory for one task, or null when every block is out. Any thread.
    void* take() noexcept VANTOR_NONBLOCKING
    {
        auto* block = static_cast<Block*>(mFree.popRealtime());
        if (block == nullptr)
            return nullptr;
        incrementRefCount();
        return block->bytes;
    }

    // Any thread; the pool may go with its last block (never on the audio
    // thread: the engine holds the pool while it plays).
    static void giveBack(void* memory) noexcept
    {
        auto* block = reinterpret_cast<Block*>(static_cast<unsigned char*>(memory) - offsetof(Block, bytes));
        TaskPool* pool = block->owner;
        (void)pool->mFree.push(block); // room for every block
        pool->decrementRefCount();
    }

private:
    std::unique_ptr<Block[]> mBlocks;
    base::core::ConcurrentQueue mFree;
};

void BackgroundProcessingTimeStretchEngine::StretchTask::operator delete(void* memory) noexcept
{
    TaskPool::giveBack(memory);
}

// ----------------------------------------------------------------- engine

BackgroundProcessingTimeStretchEngine::BackgroundProcessingTimeStretchEngine(float engineSampleRate,
                                                                             TimeStretchHost& host,
                                                                             engine::MediaQueue& mediaQueue)
    : mEngineSampleRate(engineSampleRate),
      mHost(host),
      mTasks(new TaskPool),
      mReader(std::make_unique<Reader>()),
      mPrimeLocation(new engine::SimpleSamplePrimeLocation(mediaQueue))
{
    // 32-byte aligned, the float count a multiple of 8.
    mRing = static_cast<float*>(std::aligned_alloc(32, sizeof(float) * static_cast<size_t>(kRingFloats)));
    if (mRing == nullptr)
        throw std::bad_alloc();
    std::fill_n(mRing, kRingFloats, 0.0f);
}

BackgroundProcessingTimeStretchEngine::~BackgroundProcessingTimeStretchEngine()
{
    mPrimeLocation->dispose();
    mWorker.reset();
    mReader.reset();
    std::free(mRing);
    mLastTask = nullptr;
}

void BackgroundProcessingTimeStretchEngine::setWarpMode(int32_t warpMode,
                                                        int32_t grainOption) noexcept VANTOR_NONBLOCKING
{
    mWarpMode = warpMode;
    mGrainOption = grainOption;
}

int64_t BackgroundProcessingTimeStretchEngine::sampleLength() const noexcept VANTOR_NONBLOCKING
{
    return mStream != nullptr ? mStream->getFrameCount() : 0;
}

void BackgroundProcessingTimeStretchEngine::setSample(engine::SampleStream* stream, bool reverse, int32_t, int32_t,
                                                      float endSeconds, float fadeSeconds) noexcept VANTOR_NONBLOCKING
{
    mStream = stream;
    mReverse = reverse;
    mSourceSampleRate = stream != nullptr ? stream->getSampleRate() : 0.0f;
    const float rate = mSourceSampleRate;
    const auto length = static_cast<float>(sampleLength());
    // Computed in float, as the player's seconds are.
    mEndPosition = wholeFramesOf(static_cast<double>(reverse ? length - endSeconds * rate : endSeconds * rate));
    mFadeLength = wholeFramesOf(static_cast<double>(fadeSeconds * rate));
    mSecondsPerBeat = 0.0;
    mPosition = 0;
    mProcessingStarted = false;
    mRateRatio = mEngineSampleRate > 0.0f ? mSourceSampleRate / mEngineSampleRate : 0.0f;
    mPitch = {};
    mFormant = {};
    mPendingFrames = 0;
    mPlaying = true;
    mConfigureNeeded = true;
}

void BackgroundProcessingTimeStretchEngine::setSliceOptions(const StretchOnsetSource* onsetSource,
                                                            int32_t preserveTransients, int32_t transientRate,
                                                            bool warpOptionFlag) noexcept VANTOR_NONBLOCKING
{
    mOnsetSource = onsetSource;
    mPreserveTransients = preserveTransients;
    mTransientRate = transientRate;
    mWarpOptionFlag = warpOptionFlag;
}

void BackgroundProcessingTimeStretchEngine::setPitch(float semitones, float slope) noexcept VANTOR_NONBLOCKING
{
    mPitch = {semitones, slope};
}

void BackgroundProcessingTimeStretchEngine::setFormant(float semitones, float slope) noexcept VANTOR_NONBLOCKING
{
    mFormant = {semitones, slope};
}

void BackgroundProcessingTimeStretchEngine::setStart(double seconds, double secondsPerBeat) noexcept VANTOR_NONBLOCKING
{
    mSecondsPerBeat = secondsPerBeat;
    if (mProcessingStarted)
        return;
    const double offset = seconds * static_cast<double>(mSourceSampleRate);
    const double s = mReverse ? static_cast<double>(static_cast<uint64_t>(sampleLength())) - offset - 1.0 : offset;
    mPosition = wholeFramesOf(s);
    setSourceStart(wholeFramesOf(s));
}

void BackgroundProcessingTimeStretchEngine::setEnd(float seconds) noexcept VANTOR_NONBLOCKING
{
    const float rate = mSourceSampleRate;
    mEndPosition = wholeFramesOf(
        static_cast<double>(mReverse ? static_cast<float>(sampleLength()) - seconds * rate : seconds * rate));
    mEndChanged = true;
}

void BackgroundProcessingTimeStretchEngine::setFormantRelativeToPitch(bool relative) noexcept VANTOR_NONBLOCKING
{
    mFormantRelativeToPitch = relative;
}

void BackgroundProcessingTimeStretchEngine::setElastiqueSetting(int32_t setting) noexcept VANTOR_NONBLOCKING
{
    mElastiqueSetting = setting;
}

void BackgroundProcessingTimeStretchEngine::setVolume(float value, float slope) noexcept VANTOR_NONBLOCKING
{
    mVolume = {value, slope};
}

void BackgroundProcessingTimeStretchEngine::setGain(float value, float slope) noexcept VANTOR_NONBLOCKING
{
    mGain = {value, slope};
}

void BackgroundProcessingTimeStretchEngine::setPan(float value, float slope) noexcept VANTOR_NONBLOCKING
{
    mPan = {value, slope};
}

void BackgroundProcessingTimeStretchEngine::setLookahead(uint32_t frames) noexcept VANTOR_NONBLOCKING
{
    const int32_t block = std::max(mHost.blockSize(), 0);
    const auto most = static_cast<uint32_t>(std::max(kRingFloats / 2 - block - 1, 0));
    mLookaheadFrames = std::min(frames, most);
    mLookaheadBlocks = block > 0 ? mLookaheadFrames / static_cast<uint32_t>(block) : 0;
}

void BackgroundProcessingTimeStretchEngine::writeRingSilence(int32_t index, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < frames; ++i) {
        storeRing(mRing, (index + 2 * i) & kRingMask, 0.0f);
        storeRing(mRing, (index + 2 * i + 1) & kRingMask, 0.0f);
    }
}

void BackgroundProcessingTimeStretchEngine::underrun() noexcept VANTOR_NONBLOCKING
{
    ++mUnderruns;
    if (mStream != nullptr)
        mStream->getQueue().statistics().reportReadUnderrun();
    mStampFirst = 0;
    mStampCount = 0;
    mResetPending.store(true, std::memory_order_release);
    for (int32_t i = 0; i < kRingFloats; ++i)
        storeRing(mRing, i, 0.0f);
}

bool BackgroundProcessingTimeStretchEngine::process(const engine::BlockTimeInfo& block, float* out, uint32_t start,
                                                    uint32_t end, bool add) noexcept VANTOR_NONBLOCKING
{
    if (end < start)
        end = start;
    const auto n = static_cast<int32_t>(std::min<uint32_t>(end - start, kRingFloats / 2));
    mProcessingStarted = true;
    const int32_t w0 = mWriteIndex;

    // Is the task whose output is due now done?
    if (mStampCount > 0) {
        const int64_t completed = mCompletedStamp.load(std::memory_order_acquire);
        while (mStampCount > 0 && mStamps[mStampFirst] <= completed) {
            mStampFirst = (mStampFirst + 1) % kStampCapacity;
            --mStampCount;
        }
        if (completed != 0 && mStampCount > 0 && mStamps[mStampFirst] <= block.blockCounter &&
            completed < mStamps[mStampFirst]) {
            stop(block);
            underrun();
            return false;
        }
    }

    if (mPlaying) {
        const int64_t stamp = block.blockCounter + static_cast<int64_t>(mLookaheadBlocks);
        const bool configureNow = mConfigureNeeded;
        mConfigureNeeded = false;
        const int64_t e = configureNow || mEndChanged ? mEndPosition : -1;
        mEndChanged = false;
        bool scheduled = mStampCount < kStampCapacity;
        if (scheduled) {
            mStamps[(mStampFirst + mStampCount) % kStampCapacity] = stamp;
            ++mStampCount;
        }
        if (scheduled && configureNow) {
            ConfigureJob job{mStream,         mReverse,     mWarpMode,           e,
                             mFadeLength,     mSourceStart, mPreserveTransients, mTransientRate,
                             mWarpOptionFlag, mOnsetSource, mGrainOption,        mElastiqueSetting};
            scheduled = submit(stamp, Job(job));
        }
        if (scheduled) {
            const float pitchRatio = std::exp2(mPitch.value / 12.0f) * mRateRatio;
            const float formant = mFormantRelativeToPitch ? mFormant.value - mPitch.value : mFormant.value;
            const int64_t beatPosition = block.beatPositionAt(static_cast<int32_t>(start));
            int64_t beatsPerSample = block.playing ? block.beatsPerSample : 0;
            if (block.steps != nullptr && block.frames > 0)
                beatsPerSample =
                    block.steps[std::min(static_cast<int32_t>(start), block.frames - 1) >> block.arrayStep];
            int64_t rate = 0;
            if (mSecondsPerBeat != 0.0 && n > 0) {
                const int64_t beats =
                    block.playing ? block.beatsBetween(static_cast<int32_t>(start << 8), static_cast<int32_t>(end << 8))
                                  : int64_t{n} * block.beatsPerSample;
                rate = wholeFramesOf(std::fabs(mSecondsPerBeat) * static_cast<double>(mSourceSampleRate) *
                                     static_cast<double>(beats) / n);
                if (std::fabs(static_cast<double>(rate) * 0x1p-32 - 1.0) < 1e-5)
                    rate = kStretchUnity;
            }
            mLastRate = rate;
            RenderJob job{stamp,
                          mStream,
                          mReverse,
                          w0,
                          n,
                          rate,
                          pitchRatio,
                          formant,
                          mVolume,
                          mGain,
                          mPan,
                          beatPosition,
                          beatsPerSample,
                          e >= 0 ? e - mSourceStart : -1,
                          mSourceStart};
            scheduled = submit(stamp, Job(job));
        }
        if (!scheduled) {
            // No room for the task or its stamp: the frames will be missing.
            ++mExhaustions;
            stop(block);
            underrun();
            return false;
        }
    } else {
        writeRingSilence(w0, n);
        mPendingFrames = std::max<int64_t>(mPendingFrames - n, 0);
    }

    const int32_t r0 = (w0 - 2 * static_cast<int32_t>(mLookaheadFrames)) & kRingMask;
    mWriteIndex = (w0 + 2 * n) & kRingMask;
    float* frames = out + 2 * static_cast<size_t>(start);
    if (add) {
        for (int32_t i = 0; i < 2 * n; ++i)
            frames[i] += loadRing(mRing, (r0 + i) & kRingMask);
    } else {
        for (int32_t i = 0; i < 2 * n; ++i)
            frames[i] = loadRing(mRing, (r0 + i) & kRingMask);
    }

    if (block.playing) {
        const int64_t beats =
            start == 0 && static_cast<int32_t>(end) == block.frames
                ? block.beatsAdvanced
                : block.beatsBetween(static_cast<int32_t>(start << 8), static_cast<int32_t>(end << 8));
        const auto advanced = static_cast<float>(static_cast<double>(beats) * 0x1p-32);
        for (Ramp* ramp : {&mVolume, &mGain, &mPan, &mPitch, &mFormant})
            ramp->value += ramp->slope * advanced;
    }
    mPosition += n;
    return true;
}

void BackgroundProcessingTimeStretchEngine::stop(const engine::BlockTimeInfo& block) noexcept VANTOR_NONBLOCKING
{
    for (Ramp* ramp : {&mVolume, &mGain, &mPan, &mPitch, &mFormant})
        ramp->slope = 0.0f;
    if (!mPlaying)
        return;
    mPlaying = false;
    mPendingFrames = mLookaheadFrames;
    const int64_t deadline = block.blockCounter + static_cast<int64_t>(mLookaheadBlocks);
    // Without room for the task the worker stays until the next
    // configuration replaces it.
    (void)submit(deadline, Job(ClearJob{deadline}));
}

bool BackgroundProcessingTimeStretchEngine::submit(int64_t deadline, const Job& job) noexcept VANTOR_NONBLOCKING
{
    void* memory = mTasks->take();
    if (memory == nullptr)
        return false;
    const bool offline = mHost.renderingOffline();
    // Offline, the previous task is dropped once the pool has let it go;
    // while it is still out, the order goes through it as usual.
    if (offline && mLastTask && mLastTask->getRefCount() == 1)
        mLastTask = nullptr;
    base::core::SmartPtr<StretchTask> task(
        ::new (memory) StretchTask(static_cast<uint64_t>(deadline), mLastTask.get(), job, this));
    if (offline && !mLastTask) {
        // The caller is the model thread's offline render loop, not an audio
        // thread: the job may allocate.
        base::core::RealtimeChecksOff checksOff;
        try {
            task->run();
        } catch (const std::exception& e) {
            base::core::report(base::core::String("Exception in an offline stretch task: ") +
                               base::core::String(e.what()));
        }
        return true;
    }
    base::core::DeadlineThreadPool* pool = mHost.taskPool();
    if (pool == nullptr)
        return false;
    pool->submit(task.get());
    mLastTask = std::move(task);
    return true;
}

// ------------------------------------------------------------------- jobs

void BackgroundProcessingTimeStretchEngine::primeAround(engine::SampleStream* stream, bool reverse, int64_t frame)
{
    try {
        bindPrimeWindow(stream, reverse, frame);
    } catch (const std::exception& e) {
        base::core::report(base::core::String("Time-stretch priming failed: ") + base::core::String(e.what()));
    }
}

void BackgroundProcessingTimeStretchEngine::bindPrimeWindow(engine::SampleStream* stream, bool reverse, int64_t frame)
{
    engine::SimpleSamplePrimeLocation& location = *mPrimeLocation;
    location.setStream(stream);
    if (stream == nullptr)
        return;
    int64_t low = std::max<int64_t>(frame - kPrimeBefore, 0);
    int64_t high = frame + kPrimeAfter;
    if (reverse) {
        const int64_t last = stream->getFrameCount() - 1;
        const int64_t mirroredLow = std::max<int64_t>(last - high, 0);
        high = last - low;
        low = mirroredLow;
    }
    const auto first = static_cast<int32_t>(low >> 16);
    const auto lastBlock = static_cast<int32_t>((high + 65535) >> 16);
    if (!location.isEnabled() || first != location.getFirstBlock() || lastBlock != location.getLastBlock())
        location.set(true, low, high, first, lastBlock);
}

void BackgroundProcessingTimeStretchEngine::configure(const ConfigureJob& job)
{
    // Only render and clear jobs publish completedStamp: a configuration
    // writes no frames.
    if (job.stream == nullptr) {
        mWorker.reset();
        mWorkerWarpMode = -1;
    } else if (!mWorker || job.warpMode != mWorkerWarpMode) {
        mWorkerWarpMode = job.warpMode;
        TimeStretchWorker* made = nullptr;
        try {
            made = createTimeStretchWorker(
                job.warpMode, static_cast<int32_t>(job.stream->getChannelCount()),
                static_cast<int32_t>(job.stream->getSampleRate()), static_cast<int32_t>(mEngineSampleRate),
                static_cast<float>(job.endPosition - job.sourceStart), static_cast<float>(job.fadeLength),
                job.preserveTransients, job.warpOptionFlag, job.grainOption, job.elastiqueSetting);
        } catch (const std::exception& e) {
            base::core::report(base::core::String("Time-stretch worker could not be made: ") +
                               base::core::String(e.what()));
        } catch (const base::core::Exception& e) {
            base::core::report(base::core::String("Time-stretch worker could not be made: ") + e.getMessage());
        }
        mWorker.reset(made); // the old worker goes after the new one exists
    }
    primeAround(job.stream, job.reverse, job.sourceStart);
    mResetPending.store(false, std::memory_order_release);
    if (mWorker)
        mWorker->reset();
    std::vector<int64_t> onsets;
    if (job.onsets != nullptr && job.stream != nullptr) {
        const double rate = static_cast<double>(job.stream->getSampleRate());
        for (int64_t position : job.onsets->firstOnsetList())
            onsets.push_back(
                wholeFramesOf(static_cast<double>(position) * 0x1p-32 * rate - static_cast<double>(job.sourceStart)));
        std::sort(onsets.begin(), onsets.end()); // the reader searches them
    }
    mReader = std::make_unique<Reader>(job.stream, job.reverse, job.sourceStart, job.transientRate, std::move(onsets));
}

void BackgroundProcessingTimeStretchEngine::render(const RenderJob& job)
{
    if (mRenderHook != nullptr)
        mRenderHook(mRenderHookContext);
    StretchOutputWriter writer{mRingCount,     job.writeIndex, mRing,         job.volume.value, job.volume.slope,
                               job.gain.value, job.gain.slope, job.pan.value, job.pan.slope,    job.beatsPerSample};
    if (mResetPending.load(std::memory_order_acquire) || !mWorker || job.stream == nullptr) {
        writer.writeSilence(job.frameCount);
    } else {
        primeAround(job.stream, job.reverse, mReader->position());
        mReader->setBlock(job.beatPosition, job.beatsPerSample, job.rate);
        engine::SampleStream::ReadScope keep(*job.stream);
        if (job.end >= 0)
            mWorker->setEnd(job.end);
        mWorker->process(*mReader, writer, job.frameCount, job.rate, job.pitchRatio, job.formant, job.beatsPerSample);
    }
    mCompletedStamp.exchange(job.stamp, std::memory_order_acq_rel);
}

void BackgroundProcessingTimeStretchEngine::clear(const ClearJob& job)
{
    mWorker.reset();
    mWorkerWarpMode = -1;
    mReader = std::make_unique<Reader>();
    mPrimeLocation->setStream(nullptr);
    mResetPending.store(false, std::memory_order_release);
    mCompletedStamp.exchange(job.stamp, std::memory_order_acq_rel);
}

} // namespace zrv::core

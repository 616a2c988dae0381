/*
 * Opens an audio device for the engine and renders its buffers. On the model thread, open takes
 * rate and block size from the device, publishes them for processors built afterwards and rebuilds
 * the worker pools. On the audio thread, processBlock cuts a host buffer into engine blocks, and
 * the state word decides whether each one runs the graph, writes silence or answers a pause
 * request. The threads coordinate through the atomic state, semaphores and a block sequence that
 * is odd while a buffer is being processed.
 */
#include "engine/io/audio/Engine.h"

#include "engine/io/audio/EngineStatics.h"
#include "engine/io/audio/IoDevice.h"

#include "engine/dsp/ProcessorProbe.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/Ports.h"
#include "engine/graph/Processable.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/io/midi/MidiProvider.h"
#include "engine/media/MediaQueue.h"

#include "base/core/system/Clock.h"
#include "base/core/threads/FloatMode.h"
#include "base/core/threads/Thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace engine {

namespace {

// The engine constructed last. An engine clears it on destruction only if it is still the one
// stored here.
std::atomic<Engine*> gCurrent{nullptr};
std::atomic<bool> gRunning{false};
std::once_flag gFirstEngine;

constexpr int32_t kMaxAudioThreads = 28;

int64_t wallMillis() noexcept VANTOR_NONBLOCKING { return base::core::currentTimeMillis(); }

// The calling thread's own thread pointer: tells threads apart without a
// call or a thread-local.
const void* callingThreadPointer() noexcept VANTOR_NONBLOCKING { return __builtin_thread_pointer(); }

// ---- the curve table

alignas(64) float gCurveStorage[kCurveRows * kCurveColumns];
// Null until the table is complete. The release store and the acquire load in curveTable make sure
// that a reader who sees the pointer also sees the filled values.
std::atomic<const float*> gCurveTable{nullptr};
std::once_flag gCurveBuilt;

void fillCurveTable()
{
    for (int32_t j = 0; j < kCurveRows; ++j) {
        const double f = j * 0.0008797653958944282; // 0.9 j / 1023
        const double e = j * 0.0017595307917888563; // 1.8 j / 1023
        for (int32_t i = 0; i < kCurveColumns; ++i) {
            const double x = i * 0.015873015873015872; // i / 63
            double value;
            // Each row passes through f + 0.05 at x = 0.5. For row 0, -1.4427 x ln 0.05 is about
            // 4.32, and 0.5 to that power is about 0.05. Rows past the straight middle one use the
            // mirrored form, which ends at 1 - 0.05 = 0.95 for f = 0.9.
            if (e < 0.9)
                value = std::pow(x, -1.4427 * std::log(f + 0.04999999999999999));
            else if (e == 0.9)
                value = std::clamp(x, 0.0, 1.0);
            else
                value = 1.0 - std::pow(1.0 - x, -1.4427 * std::log(0.5 - (f - 0.45)));
            gCurveStorage[j * kCurveColumns + i] = static_cast<float>(value);
        }
    }
}

} // namespace

void buildCurveTable()
{
    std::call_once(gCurveBuilt, [] {
        fillCurveTable();
        gCurveTable.store(gCurveStorage, std::memory_order_release);
    });
}

const float* curveTable() noexcept VANTOR_NONBLOCKING { return gCurveTable.load(std::memory_order_acquire); }

// ---- life

MidiServiceSignal& Engine::serviceMidiSignal() noexcept
{
    class ServiceSignal final : public MidiServiceSignal {
    public:
        void releaseAfterBlock() noexcept VANTOR_NONBLOCKING override { MidiSystem::releaseServiceSemaphores(); }
    };
    // With constinit the object is ready before any code runs, so fetching it needs no
    // initialisation guard. All engines share it.
    static constinit ServiceSignal signal;
    return signal;
}

Engine::Engine(IoDevice* device, MediaQueueControl* mediaQueue)
    : mTime(std::make_unique<BlockTimeInfo>()),
      mDevice(device),
      mMediaQueue(mediaQueue),
      mMidiSignal(&serviceMidiSignal())
{
    mTime->clear();
    // Start-up does this before any engine; here for the engines of tests.
    std::call_once(gFirstEngine, [] {
        checkCpuFeatures();
        initialiseEngineStatics();
    });
    gCurrent.store(this, std::memory_order_release);
}

Engine::~Engine()
{
    // A copy is needed because a failed exchange overwrites the expected value. If a newer engine
    // has taken over, the exchange fails and that engine's block size and rate stay in place.
    Engine* self = this;
    if (gCurrent.compare_exchange_strong(self, nullptr, std::memory_order_release)) {
        setCurrentEngineBlockSize(0);
        setCurrentEngineSampleRate(0.0);
    }
    // The audio pool joins its threads as it goes, so its workers have ended before the render
    // hook and the graph are released.
    mAudioPool.reset();
    mTaskPool.reset();
    mRenderHook.reset();
    mDevice = nullptr;
    mRootNode.reset();
}

Engine* Engine::current() noexcept VANTOR_NONBLOCKING { return gCurrent.load(std::memory_order_acquire); }

int32_t Engine::sampleRateInt() noexcept VANTOR_NONBLOCKING
{
    const Engine* engine = current();
    return engine ? static_cast<int32_t>(engine->getSampleRate()) : 0;
}

int32_t Engine::blockSize() noexcept VANTOR_NONBLOCKING
{
    const Engine* engine = current();
    return engine ? engine->getEngineBlockSize() : 0;
}

bool Engine::isRunning() noexcept VANTOR_NONBLOCKING { return gRunning.load(std::memory_order_acquire); }

void Engine::setRunning(bool running) noexcept { gRunning.store(running, std::memory_order_release); }

// Takes ownership of the hook and deletes the one held before.
void Engine::setRenderHook(RealtimeRenderTask* hook) { mRenderHook.reset(hook); }

void Engine::setRootNode(RootNode* root)
{
    // Resetting to the pointer already held would delete the node and keep a dangling pointer, so
    // the same root is left alone.
    if (root != mRootNode.get())
        mRootNode.reset(root);
}

// ---- open (model thread)

void Engine::open()
{
    const double sampleRate = mDevice->getSampleRate();
    const int32_t deviceBlockSize = mDevice->getBlockSize();
    const int32_t engineBlockSize = internalBlockSize(deviceBlockSize);
    mDeviceBlockSize = deviceBlockSize;
    mEngineBlockSize = engineBlockSize;
    mTime->sampleRate = sampleRate;
    // A rate of 0 gives a reciprocal of 0 instead of infinity.
    mTime->sampleRateReciprocal = sampleRate != 0.0 ? 1.0 / sampleRate : 0.0;
    mTime->outputLatency = mDevice->getOutputLatency();
    // What processors built from now on size their outports and filters by.
    setCurrentEngineBlockSize(engineBlockSize);
    setCurrentEngineSampleRate(sampleRate);

    const int32_t processors = base::core::getNumberOfProcessors();
    const bool realTime = mDevice->isRealTime();
    mDeviceRealTime.store(realTime, std::memory_order_relaxed);
    // The old pool goes (and joins) before the new one starts.
    mAudioPool.reset();
    mAudioPoolScheduling = workerScheduling(mDevice->getCallbackScheduling());
    mAudioPool =
        std::make_unique<base::core::ThreadPool>(base::core::String("audio"), audioPoolSize(), mAudioPoolScheduling);
    if (mMediaQueue != nullptr) {
        // The media queue thread runs only for a real-time device. Checking isRunning first allows
        // open to be called again without starting or stopping it twice.
        if (realTime && !mMediaQueue->isRunning())
            mMediaQueue->startThread();
        else if (!realTime && mMediaQueue->isRunning())
            mMediaQueue->stopThread();
    }
    mTaskPool.reset();
    mTaskPool = std::make_unique<base::core::DeadlineThreadPool>(base::core::String("Audio Task"), processors);
}

void Engine::replaceAudioPool(const base::core::ThreadScheduling& scheduling)
{
    // Read before the reset, since the count comes from the old pool, which must have joined
    // before its replacement starts.
    const int32_t threads = mAudioPool ? mAudioPool->getThreadCount() : audioPoolSize();
    mAudioPool.reset();
    mAudioPoolScheduling = scheduling;
    mAudioPool = std::make_unique<base::core::ThreadPool>(base::core::String("audio"), threads, scheduling);
}

// Puts the workers one step below a real-time callback: priority 10 gives 9 and 2 gives 1. At 1 no
// step is left, so they get default scheduling. A callback that is not real-time passes its
// scheduling on unchanged.
base::core::ThreadScheduling Engine::workerScheduling(const base::core::ThreadScheduling& callback) noexcept
{
    if (!callback.realtime)
        return callback;
    if (callback.priority >= 2)
        return {true, callback.priority - 1};
    return {};
}

int32_t Engine::audioPoolSize() noexcept
{
    // 8 processors give 7 threads, 1 still gives 1, and 64 are capped at 28.
    return std::clamp(base::core::getNumberOfProcessors() - 1, 1, kMaxAudioThreads);
}

// ---- the audio thread

void Engine::beginBlock() noexcept VANTOR_NONBLOCKING
{
    mTime->timeStamp = static_cast<int64_t>(base::core::currentTimeNanos(true));
}

// Waits for the buffer in progress to end, not for the audio thread to stay idle: any change of
// the sequence is enough, even if the next buffer has already begun. A caller that wants the graph
// left alone has to change the state first. It sleeps between polls, so it does not belong on the
// audio thread.
bool Engine::waitOutsideBlock(int64_t timeoutMillis) const
{
    const uint32_t inside = getBlockSequence();
    if ((inside & 1u) == 0)
        return true;
    const int64_t start = wallMillis();
    while (getBlockSequence() == inside) {
        if (wallMillis() - start >= timeoutMillis)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Engine::processBlock(int32_t frames, int64_t hostTime) noexcept VANTOR_NONBLOCKING
{
    // Entry before the state word is read (both sequentially consistent).
    mBlockSequence.fetch_add(1, std::memory_order_seq_cst);
    if (const void* self = callingThreadPointer(); self != mAudioThreadPointer) {
        // A new audio thread: its kernel id, asked once (gettid, a system
        // call that returns at once).
        mAudioThreadPointer = self;
        uint32_t id = 0;
        VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, id = base::core::currentThreadId(););
        mAudioThreadId.store(id, std::memory_order_relaxed);
    }
    // The time information is the graph's: only a buffer that runs it may
    // write it (an offline render reads it on the model thread meanwhile).
    if (const int32_t state = getState(); state == kEngineRunning || state == kEngineRunningWithHook) {
        mTime->hostFrames = frames;
        mTime->hostTime = hostTime;
    }
    // The block size decides the cuts: 1000 frames at 256 are rendered as 256, 256, 256 and 232.
    // If it is 0, nothing is rendered.
    const int32_t block = mEngineBlockSize;
    if (block > 0)
        for (int32_t offset = 0; offset < frames; offset += block)
            renderSubBlock(std::min(block, frames - offset), offset);
    if (mMediaQueue != nullptr)
        mMediaQueue->releaseWakeUp();
    // Makes the sequence even again, after all work on the buffer, which lets waitOutsideBlock
    // return.
    mBlockSequence.fetch_add(1, std::memory_order_release);
}

void Engine::setState(int32_t state) noexcept VANTOR_NONBLOCKING
{
    mState.store(state, std::memory_order_release);
    // In any state but the two running ones, the node manager is told that no block will enter the
    // graph.
    if (NodeManager* nodes = NodeManager::ofEngine())
        nodes->setBlocksStopped(state != kEngineRunning && state != kEngineRunningWithHook);
}

void Engine::renderSubBlock(int32_t frames, int32_t offset) noexcept VANTOR_NONBLOCKING
{
    setLastBlockTime(wallMillis());
    setStallStart(0);
    switch (getState()) {
    case kEngineRunning: renderFull(frames, offset, false); break;
    case kEngineRunningWithHook: renderFull(frames, offset, true); break;
    case kEngineOfflineElsewhere: writeSilence(frames, offset); break;
    case kEnginePauseRequested:
        // The state changes before the semaphore is released, so the thread woken by it already
        // finds the engine paused. Later blocks of the same host buffer fall through to the
        // default case.
        setState(kEnginePaused);
        mPauseSemaphore.release(1);
        break;
    default: break;
    }
    // Sent after each engine block in every state, so MIDI service goes on while the graph is
    // paused.
    if (mMidiSignal != nullptr)
        mMidiSignal->releaseAfterBlock();
}

void Engine::renderFull(int32_t frames, int32_t offset, bool withHook) noexcept VANTOR_NONBLOCKING
{
    // The model thread may still be applying what was committed while the
    // blocks were stopped: this block leaves the graph to it.
    NodeManager* nodes = NodeManager::ofEngine();
    // A refused entry must not be followed by leaveBlock, hence the early return; only an entered
    // block is left again below.
    if (nodes != nullptr && !nodes->enterBlock()) {
        writeSilence(frames, offset);
        return;
    }
    renderGraph(frames, offset, withHook);
    if (nodes != nullptr)
        nodes->leaveBlock();
}

void Engine::renderGraph(int32_t frames, int32_t offset, bool withHook) noexcept VANTOR_NONBLOCKING
{
    // The thread belongs to the device, so its floating-point mode is saved here and restored at
    // the end. In between, exceptions are masked and the cleared rounding bits select rounding to
    // nearest.
    mSavedMxcsr = base::core::readFloatMode();
    base::core::writeFloatMode((mSavedMxcsr | mMxcsrMode | kFloatExceptionMasks) & ~kFloatRoundingBits);
    if (mRootNode)
        mRootNode->beginBlock();
    beginBlock();
    BlockTimeInfo& time = *mTime;
    time.frames = frames;
    // The loop in processBlock passes at least one frame, so this never divides by zero.
    time.framesReciprocal = 1.0f / static_cast<float>(frames);
    time.hostOffset = offset;
    RealtimeRenderTask* hook = withHook ? mRenderHook.get() : nullptr;
    if (hook != nullptr)
        hook->prepare(time);
    if (mRootNode)
        ProcessCallback::invoke(mRootNode->processable().processCallback(), &time);
    // A false result ends the hooked run. The state goes back to plain running before the waiting
    // thread is woken, and the hook itself stays owned by the engine.
    if (hook != nullptr && !hook->finish(time)) {
        setState(kEngineRunning);
        mHookSemaphore.release(1);
    }
    // Advanced only after the graph has run, so during a block it holds the number of frames
    // rendered before it.
    time.totalFrames += frames;
    base::core::writeFloatMode(mSavedMxcsr);
}

void Engine::writeSilence(int32_t frames, int32_t offset) noexcept VANTOR_NONBLOCKING
{
    // The shared silent ports must have been created by now; asking for one earlier is an illegal
    // state.
    const AudioBuffer& silence = *AudioOutport::silentPort(2)->buffer();
    const int32_t outputs = mDevice->getOutputChannelCount();
    // Outputs are written in stereo pairs, so four channels get the pairs 0, 1 and 2, 3.
    for (int32_t left = 0; left + 1 < outputs; left += 2) {
        const int32_t pair[2] = {left, left + 1};
        mDevice->writeOutputs(silence, pair, 2, frames, offset);
    }
}

} // namespace engine

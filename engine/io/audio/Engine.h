// The engine object: what an audio device calls once per host buffer.
//
// processBlock cuts the host buffer into engine blocks of the size chosen at
// open (at most 1024 frames, equal blocks where the divisor search finds
// them) and runs each by the state word:
//   0 idle           nothing but the per-block releases
//   1 running        the full block
//   2 pause asked    becomes 3; the pause semaphore is released once
//   3 paused         nothing
//   4 offline render silence to every output pair of the device
//   7 running + hook the full block between the render hook's prepare and
//                    finish; a finish answering false returns the word to 1
//                    and releases the hook semaphore once
// A full block runs with flush-to-zero, denormals-are-zero, every exception
// masked and round to nearest; the thread's own mode is back afterwards.
// After every engine block the MIDI service's semaphores are released (the
// MidiServiceSignal hook), after every host buffer the media queue's.
//
// Threads: processBlock and renderSubBlock run on the device's audio thread
// (they take no lock and allocate nothing); open, the setters of the hooks
// and destruction run on the model thread. The state word, the last block
// time and the stall start are atomics both sides use.
//
// One engine exists at a time: the constructor makes it the current engine,
// the destructor clears that. The first construction in the process also
// probes the processor and runs the ordered initialisation of the
// process-wide objects (EngineStatics.h) for engines made without start-up.
//
// Offline rendering (renderOffline, renderOfflineBlock, renderToFileForTest)
// runs the graph on the model thread while the state word (4) has the audio
// thread play silence; OfflineRendering.h has the outputs' and the test
// render writer's interfaces.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/BlockTimeInfo.h"

#include "base/core/object/Object.h"
#include "base/core/object/Utilities.h"
#include "base/core/threads/DeadlineThreadPool.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/ThreadPool.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace engine {

class HostTransportModel;
class IoDevice;
class OfflineRenderingTask;
class MediaQueueControl;
class Processable;

// The engine's states (the state word).
enum EngineState : int32_t {
    kEngineIdle = 0,
    kEngineRunning = 1,
    kEnginePauseRequested = 2,
    kEnginePaused = 3,
    kEngineOfflineElsewhere = 4,
    kEngineRunningWithHook = 7,
};

// What the engine needs of the document's root node.
class RootNode {
public:
    virtual ~RootNode() = default;
    // The processable whose cached process callback is the whole block.
    virtual Processable& processable() noexcept VANTOR_NONBLOCKING = 0;
    // Applies the node manager's committed transactions. Audio thread, at
    // the start of every full block.
    virtual void beginBlock() noexcept VANTOR_NONBLOCKING = 0;
    // The overload report lasts while the countdown is positive (lowered once
    // per user-interface tick). Audio thread.
    virtual void setOverloadCountdown(int32_t blocks) noexcept VANTOR_NONBLOCKING = 0;
};

// A task that runs beside the blocks while the state word is 7 (a real-time
// bounce). Audio thread.
class RealtimeRenderTask {
public:
    virtual ~RealtimeRenderTask() = default;
    virtual void prepare(BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING = 0;
    // false: the task is finished.
    virtual bool finish(BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING = 0;
};

// The MIDI service client's sender and client semaphores, released after
// every engine block. Audio thread.
class MidiServiceSignal {
public:
    virtual void releaseAfterBlock() noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~MidiServiceSignal() = default;
};

// What a real-time bounce task is made from: the bounce outputs the
// document prepared, the render-finished callback and the sample-format
// settings. Defined by the bounce.
struct RealtimeBounceRequest;

class Engine : public base::core::NonCopyable, public base::core::NonMovable {
public:
    // MXCSR bits: the mode ORed in per block, the exception masks and the
    // rounding field cleared.
    static constexpr uint32_t kFloatModeBits = 0x8040;
    static constexpr uint32_t kFloatExceptionMasks = 0x1F80;
    static constexpr uint32_t kFloatRoundingBits = 0x6000;

    // Holds one reference to the device. The media queue (not owned; null:
    // none) is the one the engine starts, stops and wakes. Model thread.
    explicit Engine(IoDevice* device, MediaQueueControl* mediaQueue = nullptr);
    // The caller has detached the engine from the device and set state 0.
    virtual ~Engine();

    // Reads the device's format, chooses the engine block, fills the time
    // information and replaces the "audio" and "Audio Task" pools (the
    // former's workers scheduled after the device's audio thread); starts
    // or stops the media queue's thread as the device is real-time or not.
    // Raises base::core::IOException from the device or the block choice;
    // the state word is left as it was. Model thread.
    virtual void open();
    // A new real-time bounce task for this engine (the caller owns it).
    virtual RealtimeRenderTask* createRealtimeBounceTask(const RealtimeBounceRequest& request) = 0;
    // The engine block for a device buffer; raises base::core::IOException.
    virtual int32_t internalBlockSize(int32_t deviceBlockSize) = 0;
    // Writes the transport's 32.32 beat position into cell and returns it.
    virtual int64_t* transportPosition(int64_t* cell) noexcept VANTOR_NONBLOCKING = 0;
    double getDouble() const noexcept VANTOR_NONBLOCKING { return mDouble; }
    void setDouble(double value) noexcept VANTOR_NONBLOCKING { mDouble = value; }
    // The engine ran late. Audio thread.
    virtual void overloadNotice() noexcept VANTOR_NONBLOCKING = 0;
    // Per full block, after the root node's: stamps the block (wall clock).
    virtual void beginBlock() noexcept VANTOR_NONBLOCKING;
    // The transport model object of the engine's project, for a device that
    // follows a host transport; null: none. Model thread, while the device
    // attaches the engine.
    virtual HostTransportModel* getHostTransportModel() noexcept { return nullptr; }

    // The device's entry: one host buffer of `frames` frames stamped
    // hostTime (nanoseconds). Audio thread.
    void processBlock(int32_t frames, int64_t hostTime) noexcept VANTOR_NONBLOCKING;
    // One engine block at `offset` in the host buffer. Audio thread.
    void renderSubBlock(int32_t frames, int32_t offset) noexcept VANTOR_NONBLOCKING;

    // The reads, exchanges and compare-and-sets of the word are sequentially
    // consistent with the block sequence: a model thread that changed the
    // word and then finds no block running knows every later block reads
    // the new word.
    int32_t getState() const noexcept VANTOR_NONBLOCKING { return mState.load(std::memory_order_seq_cst); }
    // Also tells the engine's node manager whether blocks run the graph
    // (NodeManager::setBlocksStopped).
    void setState(int32_t state) noexcept VANTOR_NONBLOCKING;
    // Exchanges the state word; the previous value.
    int32_t exchangeState(int32_t state) noexcept VANTOR_NONBLOCKING
    {
        return mState.exchange(state, std::memory_order_seq_cst);
    }
    // Sets desired when the word is expected; whether it was.
    bool compareAndSetState(int32_t expected, int32_t desired) noexcept VANTOR_NONBLOCKING
    {
        return mState.compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
    }
    // Raised once as processBlock starts and once as it returns: odd while
    // a host buffer is inside the engine. Any thread.
    uint32_t getBlockSequence() const noexcept VANTOR_NONBLOCKING
    {
        return mBlockSequence.load(std::memory_order_seq_cst);
    }
    bool isInBlock() const noexcept VANTOR_NONBLOCKING { return (getBlockSequence() & 1u) != 0; }
    // After a change of the state word: waits until the host buffer inside
    // the engine now (which may have read the earlier word) has returned;
    // what it did happens before this returns. true at once when none is;
    // false after timeoutMillis with that buffer still inside. Model thread.
    bool waitOutsideBlock(int64_t timeoutMillis) const;
    base::core::Semaphore& pauseSemaphore() noexcept { return mPauseSemaphore; }
    base::core::Semaphore& hookSemaphore() noexcept { return mHookSemaphore; }

    // Takes the hook (null: none) and deletes the previous one. Model
    // thread, while the state word is not 7.
    void setRenderHook(RealtimeRenderTask* hook);
    RealtimeRenderTask* getRenderHook() const noexcept { return mRenderHook.get(); }
    // Takes the root node and deletes a different previous one. Model
    // thread, while no block runs it.
    void setRootNode(RootNode* root);
    RootNode* getRootNode() const noexcept VANTOR_NONBLOCKING { return mRootNode.get(); }
    // Not owned; null: none. Model thread, before the device is attached.
    // An engine starts with serviceMidiSignal().
    void setMidiServiceSignal(MidiServiceSignal* signal) noexcept { mMidiSignal = signal; }
    // Releases the control-surface service client's semaphores
    // (MidiProvider.h). Any thread.
    static MidiServiceSignal& serviceMidiSignal() noexcept;

    BlockTimeInfo& timeInfo() noexcept VANTOR_NONBLOCKING { return *mTime; }
    IoDevice* getDevice() const noexcept VANTOR_NONBLOCKING { return mDevice.get(); }
    MediaQueueControl* getMediaQueue() const noexcept { return mMediaQueue; }
    double getSampleRate() const noexcept VANTOR_NONBLOCKING { return mTime->sampleRate; }
    int32_t getDeviceBlockSize() const noexcept VANTOR_NONBLOCKING { return mDeviceBlockSize; }
    // Whether the device runs in real time, as it answered at the last
    // open (true before one). Recording with a device that does not waits
    // for the sample writer. Any thread.
    bool isDeviceRealTime() const noexcept VANTOR_NONBLOCKING
    {
        return mDeviceRealTime.load(std::memory_order_relaxed);
    }
    int32_t getEngineBlockSize() const noexcept VANTOR_NONBLOCKING { return mEngineBlockSize; }
    bool isParallel() const noexcept VANTOR_NONBLOCKING { return mParallel; }
    void setParallel(bool parallel) noexcept { mParallel = parallel; }
    // The kernel id of the thread that last called processBlock.
    uint32_t getAudioThreadId() const noexcept { return mAudioThreadId.load(std::memory_order_relaxed); }
    base::core::ThreadPool* getAudioPool() const noexcept { return mAudioPool.get(); }
    base::core::DeadlineThreadPool* getTaskPool() const noexcept { return mTaskPool.get(); }
    // Replaces the "audio" pool by one of as many threads (audioPoolSize()
    // when there is none) with the scheduling; the old pool is joined first.
    // Model thread, while no block runs the graph (paused, or an offline
    // render elsewhere).
    void replaceAudioPool(const base::core::ThreadScheduling& scheduling);
    // The scheduling of the "audio" pool's workers; ordinary without a pool.
    base::core::ThreadScheduling getAudioPoolScheduling() const noexcept
    {
        return mAudioPool ? mAudioPoolScheduling : base::core::ThreadScheduling{};
    }
    // The workers' scheduling under a device audio thread scheduled so: one
    // real-time priority below it (ordinary below priority 2), or, for an
    // ordinary thread, its nice value: never above the thread whose blocks
    // they run.
    static base::core::ThreadScheduling workerScheduling(const base::core::ThreadScheduling& callback) noexcept;
    // The "audio" pool's threads: one fewer than the processors in the
    // process's affinity mask (the device's thread takes one), at least 1,
    // at most 28.
    static int32_t audioPoolSize() noexcept;

    // Wall-clock milliseconds at the start of the latest engine block, and
    // the start of the stall being timed (0: none). Any thread.
    int64_t getLastBlockTime() const noexcept { return mLastBlockTime.load(std::memory_order_relaxed); }
    void setLastBlockTime(int64_t millis) noexcept { mLastBlockTime.store(millis, std::memory_order_relaxed); }
    int64_t getStallStart() const noexcept { return mStallStart.load(std::memory_order_relaxed); }
    void setStallStart(int64_t millis) noexcept { mStallStart.store(millis, std::memory_order_relaxed); }

    // ---- offline rendering (model thread)

    // The range controller of an offline render.
    class RenderFinishedCallback {
    public:
        virtual ~RenderFinishedCallback() = default;
        // After each rendered block: how many of its frames belong to the
        // range (0 once it has ended), or -1 to cancel.
        virtual int32_t framesInRange() = 0;
        virtual void preRollStarts() = 0;
        // The range starts with the next block.
        virtual void preRollDone() = 0;
        virtual void renderingDone() = 0;
    };

    static constexpr int32_t kOfflineRollFrames = 65536;
    static constexpr int32_t kOfflineMaxBlock = 1024;

    // Renders the range into the outputs, each shifted by its start
    // offset: state 4 (the device plays silence), the outputs opened in
    // order, a pre-roll of at least 65536 frames, blocks of
    // min(engine block, 1024) converted to interleaved stereo floats (clipped
    // unless sampleFormat is 4, dithered when dither is set and sampleFormat
    // is an integer format) until every output has its last frame, the
    // controller's rendering-done, the post-roll, the outputs finished in
    // order, state 3. A write error stops the rendering but not what
    // follows it, and is raised afterwards as base::core::IOException with
    // its message; an exception from open or finish leaves at once. The
    // state word is 3 whenever this returns or throws after it set 4.
    // IOException when the engine is not open.
    void renderOffline(std::span<OfflineRenderingTask* const> outputs, RenderFinishedCallback& controller,
                       int32_t sampleFormat, bool dither);
    // One engine block of frames (at most the engine block) outside the
    // audio thread, in the block's floating-point mode.
    void renderOfflineBlock(int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Runs the attached device's blocks through processBlock and writes
    // them to a 16-bit file at path through the device's test-render
    // writer, until the transport passes the end beat. Answers false when
    // it ended otherwise: the transport stopped advancing, or it ran past
    // twice the frames the range needed plus a second. Nothing for an empty
    // path. The device must not be started (nothing else calls
    // processBlock meanwhile). IOException from the writer, or when the
    // device has no test-render writer.
    bool renderToFileForTest(const base::core::String& path, double start, double end);

    // The current engine, or null. Any thread.
    static Engine* current() noexcept VANTOR_NONBLOCKING;
    // The current engine's sample rate as an integer and its engine block
    // size; 0 without an engine.
    static int32_t sampleRateInt() noexcept VANTOR_NONBLOCKING;
    static int32_t blockSize() noexcept VANTOR_NONBLOCKING;
    // The engine-running flag: set by open of the project's engine, cleared
    // by the stall watchdog and the project client's teardown. Any thread.
    static bool isRunning() noexcept VANTOR_NONBLOCKING;
    static void setRunning(bool running) noexcept;

private:
    // A running state's sub-block: the graph's, unless the node manager's
    // gate is held by the model thread (NodeManager::enterBlock).
    void renderFull(int32_t frames, int32_t offset, bool withHook) noexcept VANTOR_NONBLOCKING;
    void renderGraph(int32_t frames, int32_t offset, bool withHook) noexcept VANTOR_NONBLOCKING;
    void writeSilence(int32_t frames, int32_t offset) noexcept VANTOR_NONBLOCKING;

    std::unique_ptr<BlockTimeInfo> mTime;
    std::unique_ptr<RootNode> mRootNode;
    std::atomic<int32_t> mState{kEngineIdle};
    std::atomic<uint32_t> mBlockSequence{0};
    std::atomic<int64_t> mLastBlockTime{0};
    std::atomic<int64_t> mStallStart{0};
    int32_t mDeviceBlockSize = 0;
    std::atomic<bool> mDeviceRealTime{true};
    int32_t mEngineBlockSize = 0;
    base::core::SmartPtr<IoDevice> mDevice;
    MediaQueueControl* mMediaQueue;
    MidiServiceSignal* mMidiSignal;
    double mDouble = 0.0;
    uint32_t mSavedMxcsr = 0;
    uint32_t mMxcsrMode = kFloatModeBits;
    bool mParallel = true;
    base::core::Semaphore mPauseSemaphore;
    base::core::Semaphore mHookSemaphore;
    std::unique_ptr<RealtimeRenderTask> mRenderHook;
    std::unique_ptr<base::core::DeadlineThreadPool> mTaskPool;
    std::unique_ptr<base::core::ThreadPool> mAudioPool;
    base::core::ThreadScheduling mAudioPoolScheduling;
    std::atomic<uint32_t> mAudioThreadId{0};
    // The thread pointer of the thread that set mAudioThreadId (audio thread).
    const void* mAudioThreadPointer = nullptr;
};

// The curve table of curved automation: 1024 rows of 64 floats, row-major;
// row j bends x^(4.32) (j = 0) through a line (j = 511) to
// 1 - (1 - x)^(4.32) (j = 1023). Null before the first engine is made.
inline constexpr int32_t kCurveRows = 1024;
inline constexpr int32_t kCurveColumns = 64;
const float* curveTable() noexcept VANTOR_NONBLOCKING;
// Builds the table once; later calls do nothing. Any thread.
void buildCurveTable();

} // namespace engine

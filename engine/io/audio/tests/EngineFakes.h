// Test doubles around the engine object: an engine with the plain block
// choice, a root node that records every block it runs, and a device that
// records what the engine writes to it. Records go into storage sized before
// the first block, so the audio thread never allocates.
#pragma once

#include "engine/io/audio/BlockSizes.h"
#include "engine/io/audio/Engine.h"
#include "engine/io/audio/IoDevice.h"

#include "engine/graph/Ports.h"
#include "engine/graph/Processable.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace audiotest {

inline int64_t monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

inline uint32_t readMxcsr()
{
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

inline void writeMxcsr([[maybe_unused]] uint32_t value)
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(value);
#endif
}

// One block as the root node saw it.
struct BlockRecord {
    int32_t frames = 0;
    int32_t offset = 0;
    uint32_t mxcsr = 0;
    uint8_t uiTick = 0;
    int64_t monotonic = 0;
    int64_t hostTime = 0;
};

// A root node of its own processable, without inports or messages, whose
// block is Derived::process(BlockTimeInfo*); a root with an output overrides
// getOutport.
template <typename Derived>
class PlainRoot : public engine::Processable, public engine::RootNode {
public:
    engine::Processable& processable() noexcept VANTOR_NONBLOCKING override { return *this; }
    void beginBlock() noexcept VANTOR_NONBLOCKING override {}
    void setOverloadCountdown(int32_t) noexcept VANTOR_NONBLOCKING override {}
    engine::Outport* getOutport(uint32_t) noexcept VANTOR_NONBLOCKING override { return nullptr; }
    void connectInport(uint32_t, engine::Outport*) noexcept VANTOR_NONBLOCKING override {}
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&Derived::process>(static_cast<Derived*>(this));
    }
};

class RecordingRoot final : public PlainRoot<RecordingRoot> {
public:
    explicit RecordingRoot(size_t capacity = 8192) : mRecords(capacity) {}

    void beginBlock() noexcept VANTOR_NONBLOCKING override { mBegins.fetch_add(1, std::memory_order_relaxed); }
    void setOverloadCountdown(int32_t blocks) noexcept VANTOR_NONBLOCKING override
    {
        mOverload.store(blocks, std::memory_order_relaxed);
    }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        mInside.store(true, std::memory_order_release);
        const int64_t hold = mHoldNanos.load(std::memory_order_relaxed);
        if (hold > 0) {
            const int64_t until = monotonicNanos() + hold;
            while (monotonicNanos() < until) {}
        }
        const size_t index = mCount.load(std::memory_order_relaxed);
        if (index < mRecords.size()) {
            BlockRecord& record = mRecords[index];
            record.frames = time->frames;
            record.offset = time->hostOffset;
            record.mxcsr = readMxcsr();
            record.uiTick = time->uiTick;
            record.monotonic = monotonicNanos();
            record.hostTime = time->hostTime;
        }
        mCount.store(index + 1, std::memory_order_release);
        mInside.store(false, std::memory_order_release);
    }

    // Each block busy-waits this long before it records (0: none).
    void holdBlocks(int64_t nanos) { mHoldNanos.store(nanos); }
    bool inside() const { return mInside.load(std::memory_order_acquire); }

    size_t count() const { return mCount.load(std::memory_order_acquire); }
    const BlockRecord& record(size_t i) const { return mRecords.at(i); }
    int64_t begins() const { return mBegins.load(); }
    int32_t overload() const { return mOverload.load(); }

private:
    std::vector<BlockRecord> mRecords;
    std::atomic<size_t> mCount{0};
    std::atomic<int64_t> mBegins{0};
    std::atomic<int32_t> mOverload{0};
    std::atomic<int64_t> mHoldNanos{0};
    std::atomic<bool> mInside{false};
};

// A song at 120 quarter notes a minute while it plays (the per-sample beat
// positions follow the tempo from the position at the block's start), and
// one stereo outport on which both channels count the frames played so far,
// / 65536. Audio thread; playing and position are set by whoever drives it
// on that thread.
class SongRoot final : public PlainRoot<SongRoot> {
public:
    explicit SongRoot(int32_t capacity = 1024) : mOutput(static_cast<uint32_t>(capacity), 2)
    {
        mOutput.buffer()->mode = 2;
    }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        time->tempo = &mTempo;
        time->playing = playing ? 1 : 0;
        time->position = position;
        float* samples = mOutput.buffer()->samples();
        for (int32_t j = 0; j < time->frames; ++j)
            samples[2 * j] = samples[2 * j + 1] = static_cast<float>(mFrame + (playing ? j : 0)) / 65536.0f;
        if (playing) {
            position = time->beatPositionAt(time->frames);
            mFrame += time->frames;
        }
        blocks.fetch_add(1, std::memory_order_relaxed);
    }
    engine::AudioOutport* output() { return &mOutput; }

    bool playing = false;
    int64_t position = 0;
    std::atomic<int64_t> blocks{0};

private:
    double mTempo = 120.0;
    int64_t mFrame = 0;
    engine::AudioOutport mOutput;
};

// The transport model object and its node in one, counting what it is told.
class CountingTransport final : public engine::HostTransportNode, public engine::HostTransportModel {
public:
    void stop() noexcept VANTOR_NONBLOCKING override { stops.fetch_add(1); }
    void play() noexcept VANTOR_NONBLOCKING override { plays.fetch_add(1); }
    void locate(double) noexcept VANTOR_NONBLOCKING override { locates.fetch_add(1); }
    void transportStarting() noexcept VANTOR_NONBLOCKING override { starts.fetch_add(1); }
    engine::HostTransportNode* findTransportNode() noexcept VANTOR_NONBLOCKING override { return this; }
    std::atomic<int32_t> stops{0}, plays{0}, starts{0}, locates{0};
};

class TestEngine : public engine::Engine {
public:
    using engine::Engine::Engine;

    // The transport model a device finds when it attaches the engine.
    void setHostTransportModel(engine::HostTransportModel* transport) { mTransport = transport; }
    engine::HostTransportModel* getHostTransportModel() noexcept override { return mTransport; }

    engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest&) override
    {
        return nullptr;
    }
    int32_t internalBlockSize(int32_t deviceBlockSize) override
    {
        return engine::chooseInternalBlockSize(deviceBlockSize);
    }
    int64_t* transportPosition(int64_t* cell) noexcept VANTOR_NONBLOCKING override
    {
        *cell = 0;
        return cell;
    }
    void overloadNotice() noexcept VANTOR_NONBLOCKING override {}

private:
    engine::HostTransportModel* mTransport = nullptr;
};

// A device that the test drives itself (no thread): its format is set by
// the test, its output writes are recorded as the first channel of each.
class ScriptedDevice final : public zrv::preferences::AudioHostApiIoDevice {
public:
    ScriptedDevice(double sampleRate, int32_t blockSize, int32_t outputs = 2)
        : mSampleRate(sampleRate), mBlockSize(blockSize), mOutputs(outputs)
    {
        mWrites.reserve(1024);
    }

    void setRealTime(bool realTime) { mRealTime = realTime; }
    void setStallTolerated(bool tolerated) { mStallTolerated = tolerated; }

    void open() override { mOpen = true; }
    void start() override {}
    void attachEngine(engine::Engine* engine) override { mEngine.attach(engine); }
    void stop() override {}
    void close() override { mOpen = false; }
    bool isOpen() const override { return mOpen; }
    bool isRealTime() const override { return mRealTime; }
    int32_t getKind() const override { return 0; }
    base::core::String getIdentifier() const override { return base::core::String("scripted"); }
    base::core::String getName() const override { return base::core::String("scripted"); }
    double getSampleRate() const noexcept VANTOR_NONBLOCKING override { return mSampleRate; }
    int32_t getBlockSize() const noexcept VANTOR_NONBLOCKING override { return mBlockSize; }
    bool includesOutputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    int32_t getInputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override { return 0; }
    int32_t getOutputLatency() const noexcept VANTOR_NONBLOCKING override { return 32; }
    void readInputs(engine::AudioBuffer&, const int32_t*, int32_t, int32_t,
                    int32_t) noexcept VANTOR_NONBLOCKING override
    {
    }
    void writeOutputs(const engine::AudioBuffer& source, const int32_t* channels, int32_t count, int32_t frames,
                      int32_t offset) noexcept VANTOR_NONBLOCKING override
    {
        if (mWrites.size() < mWrites.capacity())
            mWrites.push_back({&source, count > 0 ? channels[0] : -1, count > 1 ? channels[1] : -1, frames, offset});
    }
    int32_t getInputChannelCount() const noexcept VANTOR_NONBLOCKING override { return 2; }
    int32_t getOutputChannelCount() const noexcept VANTOR_NONBLOCKING override { return mOutputs; }
    bool isStallTolerated() const override
    {
        ++mStallQuestions;
        return mStallTolerated;
    }

    // Runs one host buffer through the attached engine, as a callback would.
    bool callback(int32_t frames, int64_t stamp)
    {
        return mEngine.withEngine([&](engine::Engine& engine) { engine.processBlock(frames, stamp); });
    }

    struct Write {
        const engine::AudioBuffer* source;
        int32_t first;
        int32_t second;
        int32_t frames;
        int32_t offset;
    };
    std::vector<Write> mWrites;
    mutable int32_t mStallQuestions = 0;

private:
    engine::EngineSlot mEngine;
    double mSampleRate;
    int32_t mBlockSize;
    int32_t mOutputs;
    bool mOpen = false;
    bool mRealTime = false;
    bool mStallTolerated = true;
};

} // namespace audiotest

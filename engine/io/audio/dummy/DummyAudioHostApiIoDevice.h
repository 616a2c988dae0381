// The dummy device: no hardware, a thread of its own that calls the engine
// once per block.
//
// The thread paces itself on absolute CLOCK_MONOTONIC deadlines, one period
// (the block's duration divided by the speed) apart: the first block runs at
// start, the first sleep ends two periods after it, and late blocks follow
// each other without sleeping until the schedule is met again. A stop wakes
// the sleeping thread at once, however long the period. A device
// that is not real-time runs without pacing while the transport plays. The
// stamps follow the host-clock smoothing, advancing by one period per block.
//
// Threads: open, start, stop, close and attachEngine come from the model
// thread; the host-transport slots from the audio thread inside a block; the
// device thread runs run(). The sleep's stop flag and transportRunning are
// atomics read once per block.
#pragma once

#include "engine/io/audio/IoDevice.h"
#include "engine/io/audio/TestRenderCapture.h"

#include "base/core/threads/StoppableSleep.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace zrv::preferences {

class DummyAudioHostApiIoDevice final : public AudioHostApiIoDevice {
public:
    // A block size below 16 becomes 256; a rate below 44100 becomes 44100.
    DummyAudioHostApiIoDevice(int32_t sampleRate, int32_t blockSize);
    // Stops and joins a thread that still runs.
    ~DummyAudioHostApiIoDevice() override;

    // Set by the host interface (or the render mode) before open.
    void setRealTime(bool realTime) { mRealTime = realTime; }
    void setSpeed(double speed) { mSpeed = speed; }
    void setErrorOnOpen(bool error) { mErrorOnOpen = error; }
    void setErrorOnStartProcessing(bool error) { mErrorOnStartProcessing = error; }
    double getSpeed() const { return mSpeed; }
    bool isThreadRunning() const { return mThread.joinable(); }
    bool isTransportRunning() const { return mTransportRunning.load(std::memory_order_relaxed); }
    // The pacing period in nanoseconds.
    int64_t getPeriodNanos() const;

    void open() override;
    void start() override;
    void attachEngine(engine::Engine* engine) override;
    // From the device thread itself only asks the thread to end.
    void stop() override;
    void close() override;
    bool isOpen() const override { return mOpen; }
    // Real time here means paced; the thread itself is scheduled as the one
    // that started it (an ordinary thread, normally).
    bool isRealTime() const override { return mRealTime; }
    // The scheduling of the thread that called start, which the device's
    // thread inherits (before start, the calling thread's).
    base::core::ThreadScheduling getCallbackScheduling() const override;
    int32_t getKind() const override { return engine::kIoDeviceDummy; }
    base::core::String getIdentifier() const override;
    base::core::String getName() const override;
    double getSampleRate() const noexcept VANTOR_NONBLOCKING override { return mSampleRate; }
    int32_t getBlockSize() const noexcept VANTOR_NONBLOCKING override { return mBlockSize; }
    bool includesOutputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override { return false; }
    int32_t getInputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override { return 0; }
    int32_t getOutputLatency() const noexcept VANTOR_NONBLOCKING override { return 0; }
    // Constant silence: mode 0 and eight zero lanes.
    void readInputs(engine::AudioBuffer& destination, const int32_t* deviceChannels, int32_t count, int32_t frames,
                    int32_t offset) noexcept VANTOR_NONBLOCKING override;
    // Discarded, or copied into the test render's capture while one is set.
    void writeOutputs(const engine::AudioBuffer& source, const int32_t* deviceChannels, int32_t count, int32_t frames,
                      int32_t offset) noexcept VANTOR_NONBLOCKING override;
    int32_t getInputChannelCount() const noexcept VANTOR_NONBLOCKING override { return 16; }
    int32_t getOutputChannelCount() const noexcept VANTOR_NONBLOCKING override { return 16; }
    bool isStallTolerated() const override { return true; }
    void stopHostTransport(engine::HostTransportNode& transport) noexcept VANTOR_NONBLOCKING override;
    // The test render writes WAV/RF64 files unless another writer is set.
    engine::SampleFileWriter* getTestRenderWriter() override { return mTestRender.writer(); }
    void setTestRenderWriter(std::unique_ptr<engine::SampleFileWriter> writer)
    {
        mTestRender.setWriter(std::move(writer));
    }
    void setTestRenderCapture(engine::SampleData* capture) override { mTestRender.setCapture(capture); }
    void playHostTransport(engine::HostTransportNode& transport) noexcept VANTOR_NONBLOCKING override;

private:
    void run() noexcept;
    void processOneBlock(int64_t stamp) noexcept VANTOR_NONBLOCKING;

    engine::EngineSlot mEngine;
    bool mErrorOnOpen = false;
    bool mErrorOnStartProcessing = false;
    std::thread mThread;
    double mSampleRate;
    int32_t mBlockSize;
    bool mOpen = false;
    base::core::StoppableSleep mSleep;
    bool mRealTime = true;
    base::core::ThreadScheduling mCallbackScheduling;
    double mSpeed = 1.0;
    std::atomic<bool> mTransportRunning{false};
    engine::TestRenderCapture mTestRender;
};

} // namespace zrv::preferences

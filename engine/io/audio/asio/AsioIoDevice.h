// The ASIO device: the loaded driver's double buffers, converted to and from
// the engine's floats inside Engine::processBlock, which runs once per
// buffer switch on the driver's thread.
//
// One device exists at a time, and the driver's callbacks carry no user
// pointer: they find the device through the process-wide current device,
// published by the constructor (before ASIOStart) and cleared by close and
// the destructor (after ASIOStop and ASIODisposeBuffers).
//
// Buffer switch (bufferSwitch or bufferSwitchTimeInfo): the half and the
// driver's sample position (the running frame count when the driver gives
// none; a first position other than 0 becomes the count's base, reported
// once as misbehaviour), then processBuffer: the smoothed stamp (the driver
// clock's, or, with override-driver-timing, the host clock's), the engine
// block under the engine lock, then the zeroing of outputs: with no engine
// every output's half, else each output that held data in this half and was
// not written in this switch. Three bit sets, sized to the driver's output
// count, track written-in-this-switch and holding-data per half; only the
// driver's thread touches them.
//
// Failures: construction, open and start raise base::core::IOException
// with the Part's messages. A failed open or start disposes the buffers and
// unloads the driver and clears the current device before it raises, so
// the host interface can probe and load another driver at once; close and
// the destructor do the same for a device still holding the driver.
//
// Threads: construction, open, start, stop, close and attachEngine on the
// model thread; the callbacks, readInputs and writeOutputs on the driver's
// thread. The misbehaviour line is logged on the model thread by stop and
// close (the audio thread does not log).
#pragma once

#include "engine/io/audio/IoDevice.h"
#include "engine/io/audio/asio/AsioConversions.h"

#include "platform/asio/Asio.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zrv::preferences {

// What the device reports to its model device and to the engine
// configuration.
class AsioDeviceModel : public base::core::Object {
public:
    // open: the driver's latencies. Model thread.
    virtual void setActiveLatencies(int32_t input, int32_t output) = 0;
    // kAsioResetRequest: restart the engine. The driver's thread (not an
    // audio callback).
    virtual void requestEngineRestart() = 0;
};

// What the device copies from its model device.
struct AsioDeviceSettings {
    base::core::String identifier;
    base::core::String name;
    double sampleRate = 0.0;
    int32_t blockSize = 0;
    bool overrideDriverTiming = false;
};

class ASIOIoDevice final : public AudioHostApiIoDevice {
public:
    // With the driver loaded and initialised: the channel counts, and the
    // device becomes the current one. A failing ASIOGetChannels raises
    // "ASIOGetChannels returned error code: " + name (the driver stays as
    // the caller left it).
    ASIOIoDevice(const AsioDeviceSettings& settings, AsioDeviceModel* model);
    // Closes a device that still holds the driver.
    ~ASIOIoDevice() override;

    // The current device, or null. Any thread.
    static ASIOIoDevice* current() noexcept VANTOR_NONBLOCKING;

    void open() override;
    void start() override;
    void attachEngine(engine::Engine* engine) override;
    void stop() override;
    void close() override;
    bool isOpen() const override { return mOpen; }
    bool isRealTime() const override { return true; }
    int32_t getKind() const override { return engine::kIoDeviceAsio; }
    base::core::String getIdentifier() const override { return mIdentifier; }
    base::core::String getName() const override { return mName; }
    double getSampleRate() const noexcept VANTOR_NONBLOCKING override { return mSampleRate; }
    int32_t getBlockSize() const noexcept VANTOR_NONBLOCKING override { return mBlockSize; }
    bool includesOutputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    int32_t getInputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override { return mInputLatency; }
    int32_t getOutputLatency() const noexcept VANTOR_NONBLOCKING override { return mOutputLatency; }
    // Buffer channel i (below count and the buffer's channels) from device
    // input deviceChannels[i]; the buffer's mode becomes its channel count.
    // Channels outside the driver's inputs, or of a type without an input
    // conversion, are left as they were.
    void readInputs(engine::AudioBuffer& destination, const int32_t* deviceChannels, int32_t count, int32_t frames,
                    int32_t offset) noexcept VANTOR_NONBLOCKING override;
    // Buffer channel i into device output deviceChannels[i], marked written
    // and holding data in this half; channels outside the driver's outputs,
    // or of a type without an output conversion, are skipped.
    void writeOutputs(const engine::AudioBuffer& source, const int32_t* deviceChannels, int32_t count, int32_t frames,
                      int32_t offset) noexcept VANTOR_NONBLOCKING override;
    int32_t getInputChannelCount() const noexcept VANTOR_NONBLOCKING override { return mInputCount; }
    int32_t getOutputChannelCount() const noexcept VANTOR_NONBLOCKING override { return mOutputCount; }
    bool isStallTolerated() const override { return true; }

    bool supportsOutputReady() const { return mOutputReadySupported; }
    int64_t getFrameCounter() const { return mFrameCounter.load(std::memory_order_relaxed); }
    // Logs the misbehaviour line once the driver thread has found it. Model
    // thread (stop and close call it).
    void flushReports();

    // The driver's callbacks (ASIOCallbacks).
    static void bufferSwitch(int32_t doubleBufferIndex,
                             platform::asio::ASIOBool directProcess) noexcept VANTOR_NONBLOCKING;
    static platform::asio::ASIOTime*
    bufferSwitchTimeInfo(platform::asio::ASIOTime* params, int32_t doubleBufferIndex,
                         platform::asio::ASIOBool directProcess) noexcept VANTOR_NONBLOCKING;
    static void sampleRateDidChange(platform::asio::ASIOSampleRate rate);
    static int32_t asioMessage(int32_t selector, int32_t value, void* message, double* opt);

private:
    // The common step of both switch callbacks.
    void processBuffer(int32_t half, int64_t position) noexcept VANTOR_NONBLOCKING;
    // The switch's position: the driver's, else the running count; a first
    // position other than 0 rebases the count.
    void switchTo(int32_t half, bool havePosition, int64_t position) noexcept VANTOR_NONBLOCKING;
    void zeroHalf(int32_t output, int32_t half) noexcept VANTOR_NONBLOCKING;
    // Disposes the buffers, unloads the driver and stops being current,
    // once; the arrays go too.
    void releaseDriver();
    [[noreturn]] void failOpen(const char* operation, platform::asio::ASIOError code);

    base::core::String mIdentifier;
    base::core::String mName;
    double mSampleRate;
    int32_t mBlockSize;
    int32_t mInputCount = 0;
    int32_t mOutputCount = 0;
    int32_t mInputLatency = 0;
    int32_t mOutputLatency = 0;
    bool mOpen = false;
    bool mOverrideDriverTiming;
    bool mHoldsDriver = true;
    bool mBuffersCreated = false;
    bool mOutputReadySupported = false;
    engine::EngineSlot mEngine;
    base::core::SmartPtr<AsioDeviceModel> mModel;

    std::vector<platform::asio::ASIOBufferInfo> mBufferInfos; // inputs, then outputs
    std::vector<platform::asio::ASIOChannelInfo> mChannelInfos;
    std::vector<engine::asio::SampleFormat> mFormats; // same order
    int32_t mHalf = 0;
    engine::HostClockState mClock;
    int64_t mLastPosition = 0;
    std::atomic<int64_t> mFrameCounter{0};
    // Bit c: output c. Sized to the output count at open.
    std::vector<uint64_t> mWritten;
    std::vector<uint64_t> mHolding[2];
    // The misbehaving first position, published by the driver's thread.
    std::atomic<bool> mMisbehaved{false};
    int64_t mMisbehavingPosition = 0;
};

} // namespace zrv::preferences

// The WASAPI device: the engine's output played through an event-driven
// render stream to the host interface's selected output device; no inputs.
//
// - open negotiates the format (the first of nine stereo candidates the
//   endpoint supports; in shared mode else the mix format) and the period
//   (IAudioClient3's shared engine period where the endpoint has it, else
//   IAudioClient::Initialize in shared or exclusive mode, retried once with
//   the endpoint's aligned size), and fixes the engine block, the latency
//   and the clock.
// - start writes one block of silence and runs the "WASAPI callback" thread:
//   on every buffer event it fills, under the engine lock, as many whole
//   blocks as the free buffer space holds, each by one Engine::processBlock
//   (silence while no engine is attached).
// - An endpoint that goes away (device invalidated) or a failing wait ends
//   the thread and reports audio_backend_died("Device made unavailable")
//   once, through the document's object manager; so does an exception that
//   reaches the thread's edge, after it has been reported.
//
// Threads: open, start, stop, close and attachEngine come from the model
// thread; writeOutputs and the queries marked VANTOR_NONBLOCKING from the
// callback thread inside a block.
#pragma once

#include "engine/io/audio/IoDevice.h"
#include "engine/io/audio/wasapi/WasapiSupport.h"

#include "platform/wasapi/Wasapi.h"

#include "ostrel/core/manager/ObjectManager.h"

#include "base/core/object/Object.h"
#include "base/core/object/Utilities.h"
#include "base/core/threads/Thread.h"

#include <atomic>
#include <cstdint>

namespace zrv::preferences {

class AudioIoDevice;
class WasapiAudioHostApi;

class WindowsAudioIoDevice final : public AudioHostApiIoDevice {
public:
    static constexpr const char* kUnavailableReason = "Device made unavailable";

    WindowsAudioIoDevice(WasapiAudioHostApi& hostApi, AudioIoDevice& output, AudioIoDevice* input, bool exclusive,
                         bool overrideDriverTiming);
    // Closes, ends the callback thread, releases every interface.
    ~WindowsAudioIoDevice() override;

    void open() override;
    void start() override;
    void attachEngine(engine::Engine* engine) override;
    void stop() override;
    void close() override;
    bool isOpen() const override { return mOpen; }
    bool isRealTime() const override { return true; }
    int32_t getKind() const override { return engine::kIoDeviceWasapi; }
    base::core::String getIdentifier() const override;
    base::core::String getName() const override;
    double getSampleRate() const noexcept VANTOR_NONBLOCKING override { return mSampleRate; }
    int32_t getBlockSize() const noexcept VANTOR_NONBLOCKING override { return mBlockSize; }
    bool includesOutputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    int32_t getInputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override { return 0; }
    int32_t getOutputLatency() const noexcept VANTOR_NONBLOCKING override { return mOutputLatency; }
    // Constant silence: mode 0 and eight zero lanes.
    void readInputs(engine::AudioBuffer& destination, const int32_t* deviceChannels, int32_t count, int32_t frames,
                    int32_t offset) noexcept VANTOR_NONBLOCKING override;
    // Into the render buffer held between GetBuffer and ReleaseBuffer, in
    // the negotiated format; nothing while none is held.
    void writeOutputs(const engine::AudioBuffer& source, const int32_t* deviceChannels, int32_t count, int32_t frames,
                      int32_t offset) noexcept VANTOR_NONBLOCKING override;
    int32_t getInputChannelCount() const noexcept VANTOR_NONBLOCKING override { return 0; }
    int32_t getOutputChannelCount() const noexcept VANTOR_NONBLOCKING override { return mFormat.Format.nChannels; }
    bool isStallTolerated() const override { return true; }

    // What open settled on (tests).
    int32_t getBufferSize() const { return mBufferSize; }
    const platform::wasapi::WAVEFORMATEXTENSIBLE& getFormat() const { return mFormat; }
    bool isStarted() const { return mStarted; }
    // Whether the callback thread runs (tests).
    bool isCallbackRunning() const { return mCallbackRunning.load(std::memory_order_acquire); }

    // What one buffer pass ends in.
    enum class Pass : int32_t { GO_ON, UNAVAILABLE, BUFFER_TOO_LARGE, FAILED };
    // One buffer pass under the engine lock: every whole block the free
    // buffer space holds. A failing call's result is left in `failure` and
    // `failedCall`. Callback thread.
    Pass processBuffer() noexcept VANTOR_NONBLOCKING;

private:
    class WasapiCallbackThread;
    friend class WasapiCallbackThread;

    // The format search at a rate: a candidate in the share mode, or in
    // shared mode the mix format; false when exclusive mode finds none. A
    // refused mix format throws.
    bool findFormat(uint32_t rate);
    void initializeStream(int32_t selectedBlockSize);
    int64_t blockStamp() noexcept VANTOR_NONBLOCKING;
    // Posts audio_backend_died with the reason. Callback thread.
    void reportUnavailable();
    // The callback thread's body.
    void run(platform::wasapi::HANDLE bufferEvent, platform::wasapi::HANDLE stopEvent);

    int32_t mSampleRate = 0;
    int32_t mBlockSize = 0;
    int32_t mBufferSize = 0;
    int32_t mOutputLatency = 0;
    // The attached engine and the lock every buffer pass holds.
    engine::Engine* mEngine = nullptr;
    base::core::SpinLock mEngineLock{16};
    engine::ComRef<platform::wasapi::IMMDevice> mEndpoint;
    engine::ComRef<platform::wasapi::IAudioClient> mClient;
    engine::ComRef<platform::wasapi::IAudioClient3> mClient3;
    engine::ComRef<platform::wasapi::IAudioRenderClient> mRenderClient;
    engine::ComRef<platform::wasapi::IAudioSessionControl> mSession;
    engine::ComRef<platform::wasapi::IAudioClock> mClock;
    uint64_t mClockFrequency = 1;
    uint64_t mTicksPerFrame = 1;
    engine::ComRef<platform::wasapi::IAudioClock2> mClock2;
    bool mOpen = false;
    bool mStarted = false;
    const bool mExclusive;
    const bool mOverrideDriverTiming;
    uint64_t mFramesWritten = 0;
    uint64_t mLastClockPosition = 0;
    base::core::SmartPtr<AudioIoDevice> mOutput;
    base::core::SmartPtr<AudioIoDevice> mInput;
    platform::wasapi::HANDLE mBufferEvent = nullptr;
    base::core::SmartPtr<base::core::Thread> mThread;
    std::atomic<bool> mCallbackRunning{false};
    platform::wasapi::BYTE* mRenderBuffer = nullptr;
    platform::wasapi::DWORD mBufferFlags = 0;
    platform::wasapi::WAVEFORMATEXTENSIBLE mFormat{};
    engine::WasapiSampleKind mSampleKind = engine::WasapiSampleKind::NONE;
    base::core::SmartPtr<WasapiAudioHostApi> mHostApi;
    // Where the callback thread reports: the host interface's manager, found
    // at start on the model thread.
    base::core::SmartPtr<ostrel::core::ObjectManager> mManager;
    engine::HostClockState mHostClock;
    // The last failing call of a pass (callback thread).
    const char* mFailedCall = nullptr;
    platform::wasapi::HRESULT mFailure = platform::wasapi::S_OK;
};

} // namespace zrv::preferences

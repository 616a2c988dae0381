/*
 * Plays the engine's audio through a WASAPI render endpoint. open activates the client, settles
 * format, block size and latency, and fetches the services; start queues one silent block and
 * launches the callback thread. That thread waits for the buffer event, and processBuffer then
 * hands free space to the engine in whole blocks, which writeOutputs fills through mRenderBuffer.
 * Failures on the thread do not leave it: they become an action posted to the object manager found
 * in start. The thread uses the clients, the clock and the event handle unguarded, so it must have
 * ended before these are released; mEngineLock covers just the engine pointer.
 */
#include "engine/model/preferences/WindowsAudioIoDevice.h"

#include "engine/model/preferences/AudioIoDevice.h"
#include "engine/model/preferences/WasapiAudioHostApi.h"

#include "engine/io/audio/Engine.h"

#include "engine/dsp/AudioBuffer.h"

#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"

#include <cstring>
#include <memory>
#include <string>

namespace zrv::preferences {

using namespace platform::wasapi;

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Sends audio_backend_died on the model thread.
class BackendDiedAction final : public ostrel::core::ObjectManagerAction {
public:
    explicit BackendDiedAction(WasapiAudioHostApi* hostApi) : mHostApi(hostApi) {}
    void execute(ostrel::core::ObjectManager*) override
    {
        mHostApi->audioBackendDied(base::core::String(WindowsAudioIoDevice::kUnavailableReason));
    }

private:
    // Holds a reference because the action runs some time after the callback thread posted it,
    // when the device that created it may be gone.
    base::core::SmartPtr<WasapiAudioHostApi> mHostApi;
};

} // namespace

// The callback thread: the device, its own stop event and the device's
// buffer event.
class WindowsAudioIoDevice::WasapiCallbackThread final : public base::core::Thread {
public:
    // The stop event is manual-reset and starts unsignalled: once set it stays set, so a stop
    // requested before run reaches its wait still ends the loop. The buffer event is borrowed from
    // the device, which closes it after this thread has ended.
    WasapiCallbackThread(WindowsAudioIoDevice& device, HANDLE bufferEvent)
        : base::core::Thread(base::core::String("WASAPI callback"), 1),
          mDevice(device),
          mStopEvent(CreateEventW(nullptr, 1, 0, nullptr)),
          mBufferEvent(bufferEvent)
    {
    }
    ~WasapiCallbackThread() override
    {
        // The join comes first because run still waits on mStopEvent and calls into mDevice. It
        // returns once run has ended, so whoever drops the thread calls requestStop beforehand;
        // otherwise the join could wait for as long as the stream keeps playing.
        join();
        CloseHandle(mStopEvent);
    }
    void requestStop() { SetEvent(mStopEvent); }
    void run() override { mDevice.run(mBufferEvent, mStopEvent); }

private:
    WindowsAudioIoDevice& mDevice;
    HANDLE mStopEvent;
    HANDLE mBufferEvent;
};

WindowsAudioIoDevice::WindowsAudioIoDevice(WasapiAudioHostApi& hostApi, AudioIoDevice& output, AudioIoDevice* input,
                                           bool exclusive, bool overrideDriverTiming)
    : mExclusive(exclusive),
      mOverrideDriverTiming(overrideDriverTiming),
      mOutput(&output),
      mInput(input),
      mHostApi(&hostApi)
{
}

WindowsAudioIoDevice::~WindowsAudioIoDevice()
{
    // Ends the thread before anything it calls through is released. close does nothing while mOpen
    // is false, so the interfaces are also reset here, which covers an open that failed halfway.
    if (mThread) {
        static_cast<WasapiCallbackThread*>(mThread.get())->requestStop();
        mThread = nullptr;
    }
    close();
    mClock2.reset();
    mClock.reset();
    mSession.reset();
    mRenderClient.reset();
    mClient3.reset();
    mClient.reset();
}

base::core::String WindowsAudioIoDevice::getIdentifier() const { return mOutput->getIdentifier(); }

base::core::String WindowsAudioIoDevice::getName() const { return mOutput->getName(); }

void WindowsAudioIoDevice::attachEngine(engine::Engine* engine)
{
    // processBuffer holds the same lock for its whole pass. When this returns, the callback thread
    // is therefore no longer inside the previous engine, and a caller that attached null may go on
    // to destroy that engine. The price is that the caller spins until a running pass is over.
    base::core::SpinLockGuard guard(mEngineLock);
    mEngine = engine;
}

// Sets mFormat and returns true on success. The two modes fail differently: exclusive mode returns
// false when no candidate fits, while shared mode goes on to the mix format and raises if that is
// refused too. For a rate other than 0, false therefore means exclusive mode.
bool WindowsAudioIoDevice::findFormat(uint32_t rate)
{
    if (rate == 0)
        return false;
    const AUDCLNT_SHAREMODE mode = mExclusive ? AUDCLNT_SHAREMODE_EXCLUSIVE : AUDCLNT_SHAREMODE_SHARED;
    for (int32_t i = 0; i < engine::kWasapiCandidateCount; ++i) {
        const WAVEFORMATEXTENSIBLE candidate = engine::wasapiCandidateFormat(i, rate);
        if (mClient->IsFormatSupported(mode, &candidate.Format, nullptr) == S_OK) {
            mFormat = candidate;
            return true;
        }
    }
    // An exclusive stream bypasses the system mixer, so the mix format is no fallback for it. The
    // caller may try another rate instead.
    if (mExclusive)
        return false;

    WAVEFORMATEX* mix = nullptr;
    if (const HRESULT hr = mClient->GetMixFormat(&mix); FAILED(hr))
        VANTOR_RAISE_WASAPI("IAudioClient::GetMixFormat", hr);
    // The record holds the extensible part; a longer mix format keeps its
    // first 40 bytes and is asked for as the extensible record it starts with.
    WAVEFORMATEXTENSIBLE record{};
    // Limits the copy to what the system allocated. A plain WAVEFORMATEX is shorter than the
    // extensible record, and copying the record's full size would read past its end; the bytes not
    // copied stay zero.
    const size_t length = sizeof(WAVEFORMATEX) + mix->cbSize;
    std::memcpy(&record, mix, length < sizeof record ? length : sizeof record);
    if (record.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && record.Format.cbSize > kExtensibleExtraBytes)
        record.Format.cbSize = kExtensibleExtraBytes;
    WAVEFORMATEX* closest = nullptr;
    const HRESULT supported = mClient->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &record.Format, &closest);
    // S_FALSE is also a success code, but it means that just a similar format is supported, so the
    // test is for S_OK and not SUCCEEDED. In the other case the closest match goes into the error
    // text, and both records are freed once they have been described.
    if (supported == S_OK) {
        CoTaskMemFree(mix);
        CoTaskMemFree(closest);
        mFormat = record;
        return true;
    }
    std::string message = "Couldn't find compatible format with AudioClient.\n\nGetMixFormat returned:\n";
    engine::describeWasapiFormat(message, *mix);
    CoTaskMemFree(mix);
    if (closest != nullptr) {
        message += "\n\nIsFormatSupported returned closest match:\n";
        engine::describeWasapiFormat(message, *closest);
        CoTaskMemFree(closest);
    }
    throw base::core::IOException(base::core::String(message.c_str()));
}

// Initializes the client for mFormat, so findFormat must have succeeded and mSampleRate must hold
// the rate of that format. With IAudioClient3 the engine period is chosen here and becomes
// mBlockSize; on the older path open derives the block size from the buffer afterwards.
void WindowsAudioIoDevice::initializeStream(int32_t selectedBlockSize)
{
    const double rate = mSampleRate;
    if (mClient3) {
        WAVEFORMATEX* mix = nullptr;
        UINT32 defaultPeriod = 0;
        UINT32 fundamental = 0;
        UINT32 minimum = 0;
        UINT32 maximum = 0;
        HRESULT hr = mClient3->GetMixFormat(&mix);
        if (SUCCEEDED(hr))
            hr = mClient3->GetSharedModeEnginePeriod(mix, &defaultPeriod, &fundamental, &minimum, &maximum);
        CoTaskMemFree(mix);
        if (FAILED(hr))
            VANTOR_RAISE_WASAPI("IAudioClient3::GetSharedModeEnginePeriod", hr);
        // Picks a period the engine accepts: the default when nothing is selected, otherwise the
        // selection held within the limits and rounded up to a multiple of the fundamental period.
        // With a fundamental of 32, a selection of 500 gives (500 + 31) / 32 = 16 steps, or 512
        // frames. The test for 0 keeps the division valid.
        UINT32 period = 0;
        const auto selected = static_cast<UINT32>(selectedBlockSize < 0 ? 0 : selectedBlockSize);
        if (selected == 0)
            period = defaultPeriod;
        else if (selected < minimum)
            period = minimum;
        else if (selected > maximum)
            period = maximum;
        else if (fundamental == 0)
            period = selected;
        else
            period = (selected + fundamental - 1) / fundamental * fundamental;
        hr = mClient3->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK, period, &mFormat.Format, nullptr);
        if (hr == AUDCLNT_E_INVALID_DEVICE_PERIOD) {
            std::string message =
                "WASAPI error calling IAudioClient::InitializeSharedAudioStream\nInvalid device period\n\n";
            engine::describeWasapiFormat(message, mFormat.Format);
            throw base::core::IOException(base::core::String(message.c_str()));
        }
        if (FAILED(hr))
            VANTOR_RAISE_WASAPI("IAudioClient::InitializeSharedAudioStream", hr);
        mBlockSize = static_cast<int32_t>(period);
        return;
    }

    const AUDCLNT_SHAREMODE mode = mExclusive ? AUDCLNT_SHAREMODE_EXCLUSIVE : AUDCLNT_SHAREMODE_SHARED;
    // Durations count units of 100 ns, and 0 leaves the sizing of a shared stream to the system.
    // In exclusive mode 480 selected frames at 48000 Hz give 100000, which is 10 ms.
    REFERENCE_TIME duration = 0;
    if (mExclusive && selectedBlockSize >= 1) {
        duration = static_cast<REFERENCE_TIME>(selectedBlockSize * 1e7 / rate + 0.5);
    } else if (mExclusive) {
        REFERENCE_TIME defaultPeriod = 0;
        REFERENCE_TIME minimumPeriod = 0;
        if (const HRESULT hr = mClient->GetDevicePeriod(&defaultPeriod, &minimumPeriod); FAILED(hr))
            VANTOR_RAISE_WASAPI("IAudioClient::GetDevicePeriod", hr);
        // Without a selection the device's minimum period is turned into frames, rounded up to a
        // multiple of 8 and enlarged by 128 frames. At 44100 Hz a minimum of 30000 is 132 frames,
        // rounded to 136; with the addition that makes 264 frames, or a duration of 59864.
        auto frames = static_cast<int64_t>(static_cast<double>(minimumPeriod) * rate * 1e-7);
        frames = (frames + 7) / 8 * 8;
        duration = static_cast<REFERENCE_TIME>(static_cast<double>(frames + 128) * 1e7 / rate + 0.5);
    }
    HRESULT hr =
        mClient->Initialize(mode, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration, duration, &mFormat.Format, nullptr);
    // The device wants an aligned buffer. After this error GetBufferSize reports the next aligned
    // size, and the duration is computed again from it: 448 frames at 44100 Hz give 101587. WASAPI
    // requires a newly activated client for the second Initialize, so the size has to be read
    // before the old client is released.
    if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
        UINT32 frames = 0;
        if (const HRESULT sized = mClient->GetBufferSize(&frames); FAILED(sized))
            VANTOR_RAISE_WASAPI("IAudioClient::GetBufferSize", sized);
        mClient3.reset();
        mClient.reset();
        duration = static_cast<REFERENCE_TIME>(1e7 / rate * frames + 0.5);
        if (const HRESULT activated = mEndpoint->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, mClient.putVoid());
            FAILED(activated))
            VANTOR_RAISE_WASAPI("Activate", activated);
        if (!mClient)
            throw base::core::IOException(base::core::String("Could not aquire AudioClient for output device."));
        hr = mClient->Initialize(mode, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration, duration, &mFormat.Format, nullptr);
    }
    if (FAILED(hr))
        VANTOR_RAISE_WASAPI("IAudioClient::Initialize", hr);
}

// The order follows WASAPI: buffer size, event handle and services can be asked for once the
// stream is initialized. A failure raises base::core::IOException or the WASAPI error and leaves
// what was acquired so far to a later open, close or the destructor.
void WindowsAudioIoDevice::open()
{
    try {
        mHostApi->openEndpoint(mOutput.get(), mEndpoint.put());
    } catch (const base::core::IOException&) {
        mEndpoint.reset();
    }
    if (!mEndpoint)
        throw base::core::IOException(base::core::String("Could not aquire MMDevice for output device."));

    mClient3.reset();
    mClient.reset();
    const HRESULT activated = mEndpoint->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, mClient.putVoid());
    if (activated == AUDCLNT_E_DEVICE_INVALIDATED)
        throw base::core::IOException(base::core::String("Output device ") + mOutput->getName() +
                                      base::core::String(" unavailable."));
    if (FAILED(activated))
        VANTOR_RAISE_WASAPI("Activate", activated);
    if (!mClient)
        throw base::core::IOException(base::core::String("Could not aquire AudioClient for output device."));
    // Where the system has no IAudioClient3, mClient3 stays empty and the older Initialize path is
    // taken.
    mClient.query(IID_IAudioClient3, mClient3);

    mSampleRate = static_cast<int32_t>(mOutput->getSelectedSampleRate());
    const int32_t selectedBlockSize = mOutput->getSelectedBlockSize();

    bool found = findFormat(static_cast<uint32_t>(mSampleRate < 0 ? 0 : mSampleRate));
    // A selected rate of 0 leaves the choice to the device. In shared mode the first call either
    // succeeds, perhaps with the mix format's own rate, or raises, so 48000 is tried in exclusive
    // mode only.
    if (!found && mSampleRate == 0) {
        found = findFormat(44100);
        if (!found)
            found = findFormat(48000);
    }
    if (!found)
        throw base::core::IOException(base::core::String("Couldn't find compatible format with AudioClient."));
    // Read back because the mix format may differ from the request: asking for 44100 can end with
    // 48000. Durations, latency and ticks per frame below rely on the real rate.
    mSampleRate = static_cast<int32_t>(mFormat.Format.nSamplesPerSec);
    mSampleKind = engine::wasapiSampleKind(mFormat);

    initializeStream(selectedBlockSize);

    if (const HRESULT hr = mClient->GetService(IID_IAudioSessionControl, mSession.putVoid()); FAILED(hr))
        VANTOR_RAISE_WASAPI("GetService", hr);
    mSession->SetDisplayName(u"Vantor Studio", nullptr);

    if (mBufferEvent != nullptr)
        CloseHandle(mBufferEvent);
    // Auto-reset, so a wait that returns for this event also clears it and the thread sleeps until
    // WASAPI signals again. The event of an earlier open is closed above, before its handle is
    // overwritten.
    mBufferEvent = CreateEventW(nullptr, 0, 0, nullptr);
    if (mBufferEvent == nullptr)
        throw base::core::IOException(base::core::String("CreateEvent failed."));
    if (const HRESULT hr = mClient->SetEventHandle(mBufferEvent); FAILED(hr))
        VANTOR_RAISE_WASAPI("IAudioClient::SetEventHandle", hr);

    UINT32 bufferFrames = 0;
    if (const HRESULT hr = mClient->GetBufferSize(&bufferFrames); FAILED(hr))
        VANTOR_RAISE_WASAPI("IAudioClient::GetBufferSize", hr);
    mBufferSize = static_cast<int32_t>(bufferFrames);
    // Without IAudioClient3 the block must divide the buffer evenly, so that whole blocks can fill
    // it. Exclusive mode uses the full buffer. Shared mode takes the first fitting divisor of 2,
    // 3, 5 and 7: 1056 frames give blocks of 528, 1323 give 441. If none fits, the block is the
    // whole buffer.
    if (!mClient3) {
        if (mExclusive)
            mBlockSize = mBufferSize;
        else if (mBufferSize % 2 == 0)
            mBlockSize = mBufferSize / 2;
        else if (mBufferSize % 3 == 0)
            mBlockSize = mBufferSize / 3;
        else if (mBufferSize % 5 == 0)
            mBlockSize = mBufferSize / 5;
        else if (mBufferSize % 7 == 0)
            mBlockSize = mBufferSize / 7;
        else
            mBlockSize = mBufferSize;
    }

    if (const HRESULT hr = mClient->GetService(IID_IAudioRenderClient, mRenderClient.putVoid()); FAILED(hr))
        VANTOR_RAISE_WASAPI("GetService", hr);
    // Set before the remaining calls, so that close also releases the clients and the event when
    // one of those calls raises.
    mOpen = true;

    // Takes the stream's own latency if it reports one, then the current engine period, and
    // otherwise assumes two blocks. The reported value is in units of 100 ns: 30000 at 44100 Hz is
    // 132 frames. currentFormat stays null unless the second way filled it, and CoTaskMemFree
    // accepts null.
    REFERENCE_TIME latency = 0;
    UINT32 currentPeriod = 0;
    WAVEFORMATEX* currentFormat = nullptr;
    if (SUCCEEDED(mClient->GetStreamLatency(&latency)) && latency != 0)
        mOutputLatency = static_cast<int32_t>(static_cast<double>(latency) * mSampleRate * 1e-7);
    else if (mClient3 && SUCCEEDED(mClient3->GetCurrentSharedModeEnginePeriod(&currentFormat, &currentPeriod)))
        mOutputLatency = static_cast<int32_t>(currentPeriod);
    else
        mOutputLatency = 2 * mBlockSize;
    CoTaskMemFree(currentFormat);
    mOutput->setActiveOutputLatency(mOutputLatency);

    if (const HRESULT hr = mClient->GetService(IID_IAudioClock, mClock.putVoid()); FAILED(hr))
        VANTOR_RAISE_WASAPI("GetService", hr);
    if (const HRESULT hr = mClock->GetFrequency(&mClockFrequency); FAILED(hr))
        VANTOR_RAISE_WASAPI("GetFrequency", hr);
    mTicksPerFrame = mClockFrequency / static_cast<uint64_t>(mSampleRate);
    mClock.query(IID_IAudioClock2, mClock2);
    if (!mClock2)
        base::core::report(base::core::String("WASAPI: failed to get IAudioClock2 service"));
}

// Needs a successful open. One silent block is queued before the stream runs, so the device has
// something to play until the thread delivers its first block; mFramesWritten counts that block
// because blockStamp measures against it.
void WindowsAudioIoDevice::start()
{
    mHostClock.firstCall = true;
    mStarted = true;
    BYTE* data = nullptr;
    const auto frames = static_cast<UINT32>(mBlockSize);
    if (const HRESULT hr = mRenderClient->GetBuffer(frames, &data); FAILED(hr))
        VANTOR_RAISE_WASAPI("IAudioRenderClient::GetBuffer", hr);
    if (const HRESULT hr = mRenderClient->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT); FAILED(hr))
        VANTOR_RAISE_WASAPI("IAudioRenderClient::ReleaseBuffer", hr);
    mLastClockPosition = 0;
    mFramesWritten = frames;
    mManager =
        base::core::SmartPtr<ostrel::core::ObjectManager>(ostrel::core::ObjectManager::forObject(mHostApi.get()));
    // The earlier thread has ended (stop, or its own end) before this one.
    mThread = nullptr;
    // Stored before the thread starts. Afterwards, it could overwrite the false that a quickly
    // failing run stores at its end, and the callback would seem to run forever.
    mCallbackRunning.store(true, std::memory_order_release);
    mThread = base::core::SmartPtr<base::core::Thread>(new WasapiCallbackThread(*this, mBufferEvent));
    mThread->start();
}

// Body of the callback thread. It starts the client itself and loops until the stop event, a lost
// device or an error ends it. processBuffer is noexcept and just returns a code; the exceptions
// are raised here, after its lock is released.
void WindowsAudioIoDevice::run(HANDLE bufferEvent, HANDLE stopEvent)
{
    DWORD taskIndex = 0;
    const HANDLE task = AvSetMmThreadCharacteristicsW(u"Pro Audio", &taskIndex);
    AvSetMmThreadPriority(task, AVRT_PRIORITY_CRITICAL);
    const HANDLE events[2] = {bufferEvent, stopEvent};
    try {
        if (const HRESULT hr = mClient->Start(); FAILED(hr))
            VANTOR_RAISE_WASAPI("IAudioClient::Start", hr);
        bool running = true;
        while (running) {
            // When both events are signalled, the wait reports the lower index, so a pending
            // buffer is served first and the stop is seen by a following wait.
            const DWORD woken = WaitForMultipleObjects(2, events, 0, INFINITE);
            if (woken == WAIT_OBJECT_0) {
                switch (processBuffer()) {
                case Pass::GO_ON: break;
                case Pass::UNAVAILABLE:
                    reportUnavailable();
                    running = false;
                    break;
                case Pass::BUFFER_TOO_LARGE:
                    throw base::core::IOException(base::core::String("AUDCLNT_E_BUFFER_TOO_LARGE"));
                case Pass::FAILED: VANTOR_RAISE_WASAPI(mFailedCall, mFailure);
                }
            } else if (woken == WAIT_OBJECT_0 + 1) {
                running = false;
            } else {
                reportUnavailable();
                running = false;
            }
        }
    } catch (const base::core::Exception& e) {
        // Nothing leaves the thread: the failure is reported and the stream
        // counts as gone.
        const base::core::IOException wrapped(base::core::String("Exception thrown in WASAPI callback thread"), e);
        base::core::report(wrapped.getMessage() + base::core::String(": ") + e.getMessage());
        reportUnavailable();
    } catch (...) {
        base::core::report(base::core::String("Unknown exception thrown in WASAPI callback thread."));
        reportUnavailable();
    }
    mCallbackRunning.store(false, std::memory_order_release);
}

void WindowsAudioIoDevice::reportUnavailable()
{
    if (mManager)
        mManager->post(std::make_unique<BackendDiedAction>(mHostApi.get()));
}

// Returns the host time in nanoseconds at which the coming block should be heard. It must run
// before mFramesWritten takes that block in, since the distance is measured to the block's first
// frame.
int64_t WindowsAudioIoDevice::blockStamp() noexcept VANTOR_NONBLOCKING
{
    // Driver positions are ignored here: the clock advances by exactly one block, with the sample
    // rate as its frequency.
    if (mOverrideDriverTiming)
        return engine::smoothHostTime(mHostClock, static_cast<uint64_t>(mBlockSize),
                                      static_cast<uint64_t>(mSampleRate));
    // A failed reading keeps the last position.
    UINT64 position = mLastClockPosition;
    if (FAILED(mClock->GetPosition(&position, nullptr)))
        position = mLastClockPosition;
    const int64_t t = engine::smoothHostTime(mHostClock, position - mLastClockPosition, mClockFrequency);
    // Clock ticks between the playing position and the end of what was written, turned into
    // nanoseconds. With 384000 ticks per second at 48000 Hz a frame is 8 ticks; 960 frames written
    // and a position of 3840 leave 3840 ticks, so the block is stamped 10 ms after t.
    const uint64_t ahead = mFramesWritten * mTicksPerFrame - position;
    const uint64_t stamp = static_cast<uint64_t>(t) + ahead * static_cast<uint64_t>(kNanosPerSecond) /
                                                          (mClockFrequency == 0 ? 1 : mClockFrequency);
    mLastClockPosition = position;
    return static_cast<int64_t>(stamp);
}

// Fills the free part of the buffer with whole blocks and returns how the pass ended; mFailedCall
// and mFailure are set just for Pass::FAILED. With a buffer of 1056, a padding of 100 and blocks
// of 528, 956 frames are free: one block is written and the other 428 wait for a later event.
WindowsAudioIoDevice::Pass WindowsAudioIoDevice::processBuffer() noexcept VANTOR_NONBLOCKING
{
    base::core::SpinLockGuard guard(mEngineLock);
    UINT32 padding = 0;
    if (const HRESULT hr = mClient->GetCurrentPadding(&padding); hr == AUDCLNT_E_DEVICE_INVALIDATED)
        return Pass::UNAVAILABLE;
    else if (FAILED(hr))
        padding = 0;
    const auto frames = static_cast<UINT32>(mBlockSize);
    // Signed and 64 bits wide, so a padding above the buffer size gives a negative count and skips
    // the loop instead of wrapping to a huge one.
    int64_t available = static_cast<int64_t>(mBufferSize) - padding;
    while (available >= mBlockSize) {
        mBufferFlags = 0;
        const HRESULT got = mRenderClient->GetBuffer(frames, &mRenderBuffer);
        if (got == AUDCLNT_E_DEVICE_INVALIDATED)
            return Pass::UNAVAILABLE;
        if (got == AUDCLNT_E_BUFFER_TOO_LARGE)
            return Pass::BUFFER_TOO_LARGE;
        if (FAILED(got)) {
            mFailedCall = "IAudioRenderClient::GetBuffer";
            mFailure = got;
            return Pass::FAILED;
        }
        const int64_t stamp = blockStamp();
        // Without an engine the silent flag tells WASAPI to ignore the buffer's contents, which
        // nobody has written.
        if (mEngine != nullptr)
            mEngine->processBlock(mBlockSize, stamp);
        else
            mBufferFlags = AUDCLNT_BUFFERFLAGS_SILENT;
        mFramesWritten += frames;
        const HRESULT released = mRenderClient->ReleaseBuffer(frames, mBufferFlags);
        // The memory belongs to WASAPI again after ReleaseBuffer. The null makes a later
        // writeOutputs return without writing.
        mRenderBuffer = nullptr;
        if (FAILED(released)) {
            mFailedCall = "IAudioRenderClient::ReleaseBuffer";
            mFailure = released;
            return Pass::FAILED;
        }
        available -= mBlockSize;
    }
    return Pass::GO_ON;
}

void WindowsAudioIoDevice::readInputs(engine::AudioBuffer& destination, const int32_t*, int32_t, int32_t,
                                      int32_t) noexcept VANTOR_NONBLOCKING
{
    // open acquires the output endpoint alone, so there is no captured audio to hand over and the
    // destination gets silence.
    engine::readConstantSilence(destination);
}

void WindowsAudioIoDevice::writeOutputs(const engine::AudioBuffer& source, const int32_t* deviceChannels, int32_t count,
                                        int32_t frames, int32_t offset) noexcept VANTOR_NONBLOCKING
{
    // Writes are possible only while processBuffer holds a buffer. A range that passes the end of
    // the block is dropped whole, not shortened: with blocks of 480, offset 240 takes 240 frames
    // but not 256.
    if (mRenderBuffer == nullptr || offset + frames > mBlockSize)
        return;
    engine::writeWasapiFrames(mRenderBuffer, mFormat, mSampleKind, source, deviceChannels, count, frames, offset);
}

void WindowsAudioIoDevice::stop()
{
    if (!mClient)
        throw base::core::IOException(base::core::String("No outputAudioClient set."));
    // Stopping the client first ends the buffer events, so the thread soon sees its stop event.
    // The result is kept and raised last, so that a failed Stop still joins the thread and clears
    // mStarted.
    const HRESULT hr = mClient->Stop();
    if (mThread) {
        static_cast<WasapiCallbackThread*>(mThread.get())->requestStop();
        mThread = nullptr; // joins
    }
    mStarted = false;
    if (FAILED(hr))
        VANTOR_RAISE_WASAPI("IAudioClient::Stop", hr);
}

void WindowsAudioIoDevice::close()
{
    if (!mOpen)
        return;
    // The thread waits on mBufferEvent and calls through both clients, so it is joined before they
    // are released and the handle is closed. A second close returns at the mOpen test.
    if (mThread) {
        static_cast<WasapiCallbackThread*>(mThread.get())->requestStop();
        mThread = nullptr;
    }
    mRenderClient.reset();
    mClient.reset();
    if (mBufferEvent != nullptr) {
        CloseHandle(mBufferEvent);
        mBufferEvent = nullptr;
    }
    mOpen = false;
}

} // namespace zrv::preferences

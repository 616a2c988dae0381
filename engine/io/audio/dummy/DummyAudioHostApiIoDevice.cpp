/*
 * Runs the engine without hardware: start launches a thread that loops in run, handing the engine
 * one block at a time with a smoothed wall-clock stamp and then waiting for a deadline taken from
 * a separate clock. A stop from another thread raises the sleep's stop flag, joins the thread and
 * detaches the engine; the flag stays up until the next start rearms it. The transport slots,
 * called inside a block, set the flag that decides whether a device that is not real-time waits at
 * all.
 */
#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"

#include "engine/io/audio/Engine.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/samples/SampleData.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"

#include <algorithm>

namespace zrv::preferences {

namespace {

constexpr int32_t kSmallestBlock = 16;
constexpr int32_t kDefaultBlock = 256;
constexpr double kLowestRate = 44100.0;

// Deadlines are built from this clock and stamps from wallNanos, so a change of the system time
// shifts the stamps but not the pacing.
int64_t monotonicNanos() noexcept VANTOR_NONBLOCKING { return static_cast<int64_t>(base::core::currentTimeNanos()); }

int64_t wallNanos() noexcept VANTOR_NONBLOCKING { return static_cast<int64_t>(base::core::currentTimeNanos(true)); }

} // namespace

DummyAudioHostApiIoDevice::DummyAudioHostApiIoDevice(int32_t sampleRate, int32_t blockSize)
    : mSampleRate(static_cast<double>(sampleRate) >= kLowestRate ? static_cast<double>(sampleRate) : kLowestRate),
      mBlockSize(blockSize < kSmallestBlock ? kDefaultBlock : blockSize)
{
}

DummyAudioHostApiIoDevice::~DummyAudioHostApiIoDevice()
{
    // Has to precede the join, which would otherwise wait for a thread that nothing tells to end.
    mSleep.stop();
    if (mThread.joinable()) {
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
    }
}

int64_t DummyAudioHostApiIoDevice::getPeriodNanos() const
{
    // 256 frames at 48000 Hz and speed 1 give 5333333 ns, the fraction cut off; speed 2 gives
    // 2666666 ns.
    return static_cast<int64_t>(static_cast<double>(mBlockSize) * 1e9 / (mSampleRate * mSpeed));
}

base::core::String DummyAudioHostApiIoDevice::getIdentifier() const { return base::core::String("dummy"); }

base::core::String DummyAudioHostApiIoDevice::getName() const { return base::core::String("dummy"); }

void DummyAudioHostApiIoDevice::open()
{
    if (mErrorOnOpen)
        throw base::core::IOException(base::core::String("Dummy error opening device"));
    mOpen = true;
}

void DummyAudioHostApiIoDevice::start()
{
    // Checked before a running thread is touched, so this failure leaves it going.
    if (mErrorOnStartProcessing)
        throw base::core::IOException(base::core::String("Dummy error starting processing"));
    // Assigning to a joinable std::thread would terminate the process. This stop also detaches the
    // engine, so a restart needs attachEngine again afterwards.
    if (mThread.joinable())
        stop();
    // Must come before the thread exists: with the flag of an earlier stop still up, run would
    // return before its first block.
    mSleep.rearm();
    mCallbackScheduling = base::core::getThreadScheduling();
    mThread = std::thread([this] { run(); });
}

base::core::ThreadScheduling DummyAudioHostApiIoDevice::getCallbackScheduling() const
{
    return mThread.joinable() ? mCallbackScheduling : base::core::getThreadScheduling();
}

void DummyAudioHostApiIoDevice::attachEngine(engine::Engine* engine) { mEngine.attach(engine); }

void DummyAudioHostApiIoDevice::stop()
{
    mSleep.stop();
    if (!mThread.joinable() || mThread.get_id() == std::this_thread::get_id())
        return;
    mThread.join();
    // Only after the join, when the device thread can no longer be inside a block.
    mEngine.attach(nullptr);
}

void DummyAudioHostApiIoDevice::close()
{
    // The thread and the attached engine are left alone here; ending them is the work of stop.
    mOpen = false;
    mTransportRunning.store(false, std::memory_order_relaxed);
}

void DummyAudioHostApiIoDevice::readInputs(engine::AudioBuffer& destination, const int32_t*, int32_t, int32_t,
                                           int32_t) noexcept VANTOR_NONBLOCKING
{
    engine::readConstantSilence(destination);
}

void DummyAudioHostApiIoDevice::writeOutputs(const engine::AudioBuffer& source, const int32_t* deviceChannels,
                                             int32_t count, int32_t frames, int32_t offset) noexcept VANTOR_NONBLOCKING
{
    (void)mTestRender.write(source, deviceChannels, count, frames, offset,
                            static_cast<int32_t>(engine::SampleData::MAX_CHANNELS));
}

void DummyAudioHostApiIoDevice::stopHostTransport(engine::HostTransportNode& transport) noexcept VANTOR_NONBLOCKING
{
    transport.stop();
    mTransportRunning.store(false, std::memory_order_relaxed);
}

void DummyAudioHostApiIoDevice::playHostTransport(engine::HostTransportNode& transport) noexcept VANTOR_NONBLOCKING
{
    transport.play();
    mTransportRunning.store(true, std::memory_order_relaxed);
}

void DummyAudioHostApiIoDevice::processOneBlock(int64_t stamp) noexcept VANTOR_NONBLOCKING
{
    mEngine.withEngine([&](engine::Engine& engine) { engine.processBlock(mBlockSize, stamp); });
}

void DummyAudioHostApiIoDevice::run() noexcept
{
    // Period and step are computed once per thread, so a later setSpeed takes effect at the next
    // start.
    const int64_t period = getPeriodNanos();
    // The stamp step: the divisor is the truncated product.
    const auto divisor = static_cast<uint64_t>(mSampleRate * mSpeed);
    // A rate times speed below 1 truncates to 0; the step is then 0 rather than a division by
    // zero.
    const uint64_t step = divisor == 0 ? 0 : static_cast<uint64_t>(mBlockSize) * 1'000'000'000ull / divisor;
    int64_t deadline = monotonicNanos() + period;
    int64_t stamp = wallNanos();
    if (mSleep.isStopped())
        return;
    for (;;) {
        processOneBlock(stamp);
        stamp = static_cast<int64_t>(static_cast<uint64_t>(engine::pullTowardsClock(stamp, wallNanos())) + step);
        // A play or stop made inside the block just processed already counts here.
        if (mRealTime || !mTransportRunning.load(std::memory_order_relaxed)) {
            deadline += period;
            // Cut short by stop, however long the period.
            if (!mSleep.sleepUntil(deadline))
                return;
        } else {
            // Unpaced blocks move the schedule along, so that pacing resumes
            // from now rather than running the missed periods back to back.
            deadline = monotonicNanos();
        }
        // The unpaced branch never sleeps, so this check is its only way out.
        if (mSleep.isStopped())
            return;
    }
}

} // namespace zrv::preferences

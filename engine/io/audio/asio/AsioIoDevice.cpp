/*
 * Runs the loaded ASIO driver as an audio device: open settles sample rate and block size and
 * creates the double buffers, after which the driver calls back for each half. Both forms of the
 * buffer callback end in switchTo and processBuffer, which runs the attached engine; readInputs
 * and writeOutputs work on the half that is current then. The callbacks carry no object, so they
 * find the device through one process-wide atomic. A driver must be loaded before construction,
 * and open comes before start. A wrong start position seen on the driver's thread is only noted
 * there and printed by stop or close.
 */
#include "engine/io/audio/asio/AsioIoDevice.h"

#include "engine/io/audio/Engine.h"
#include "engine/io/audio/asio/AsioDrivers.h"

#include "engine/dsp/AudioBuffer.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zrv::preferences {

using namespace platform::asio;
using namespace engine::asio;

namespace {

// Not an owning pointer. The device constructed last is the one the callbacks reach.
std::atomic<ASIOIoDevice*> gCurrent{nullptr};

// Static storage keeps the table valid for as long as the driver holds the pointer given to
// ASIOCreateBuffers.
const ASIOCallbacks kCallbacks = {
    &ASIOIoDevice::bufferSwitch,
    &ASIOIoDevice::sampleRateDidChange,
    &ASIOIoDevice::asioMessage,
    &ASIOIoDevice::bufferSwitchTimeInfo,
};

[[noreturn]] void raise(const char* operation, ASIOError code)
{
    throw base::core::IOException(base::core::String(operation) + base::core::String(" returned error code: ") +
                                  base::core::String(errorName(code)));
}

void println(const char* line) { base::core::getOutputStream().println(base::core::String(line)); }

// Bit 70 is bit 6 of word 1 (70 >> 6 = 1, 70 & 63 = 6). There is no range check, so bit must lie
// within the words of the set.
bool testBit(const std::vector<uint64_t>& set, int32_t bit) noexcept VANTOR_NONBLOCKING
{
    return (set[static_cast<size_t>(bit) >> 6] >> (bit & 63)) & 1u;
}

} // namespace

ASIOIoDevice::ASIOIoDevice(const AsioDeviceSettings& settings, AsioDeviceModel* model)
    : mIdentifier(settings.identifier),
      mName(settings.name),
      mSampleRate(settings.sampleRate),
      mBlockSize(settings.blockSize),
      mOverrideDriverTiming(settings.overrideDriverTiming),
      mModel(model)
{
    // A throw here comes before gCurrent is set, so no callback can find a half-built device. The
    // destructor does not run in that case, so this object does not unload the driver.
    const ASIOError result = ASIOGetChannels(&mInputCount, &mOutputCount);
    if (result != ASE_OK)
        raise("ASIOGetChannels", result);
    // A driver's counts are outside input.
    mInputCount = std::max(mInputCount, 0);
    mOutputCount = std::max(mOutputCount, 0);
    gCurrent.store(this, std::memory_order_release);
}

ASIOIoDevice::~ASIOIoDevice()
{
    // If a newer device has taken gCurrent, the loaded driver serves that one, and stopping or
    // releasing it from here would cut it off.
    if (mHoldsDriver && gCurrent.load(std::memory_order_acquire) == this) {
        ASIOStop();
        releaseDriver();
    }
}

ASIOIoDevice* ASIOIoDevice::current() noexcept VANTOR_NONBLOCKING { return gCurrent.load(std::memory_order_acquire); }

void ASIOIoDevice::releaseDriver()
{
    // Buffers go first, while the driver is still loaded; after ASIOExit the dispose call would
    // only answer ASE_NotPresent. The flags make a second call harmless.
    if (mBuffersCreated)
        ASIODisposeBuffers();
    mBuffersCreated = false;
    mBufferInfos.clear();
    mChannelInfos.clear();
    mFormats.clear();
    if (mHoldsDriver) {
        ASIOExit();
        mHoldsDriver = false;
    }
    // The exchange clears gCurrent only if it still names this device. It needs a local variable
    // because a failed exchange overwrites the expected value.
    ASIOIoDevice* self = this;
    gCurrent.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

// Does not return, since raise throws. The driver is given up first, so a later open() on the same
// device stops at its mHoldsDriver check.
void ASIOIoDevice::failOpen(const char* operation, ASIOError code)
{
    releaseDriver();
    raise(operation, code);
}

void ASIOIoDevice::open()
{
    if (!mHoldsDriver)
        throw base::core::IOException(base::core::String("ASIO driver is no longer loaded"));
    // Asked once here; the answer decides whether processBuffer signals the end of each buffer.
    mOutputReadySupported = ASIOOutputReady() == ASE_OK;

    // For the log only, with no effect on opening. ASIOGetClockSources holds the count to the 16
    // passed in, which keeps the loop inside the array.
    ASIOClockSource clocks[16];
    int32_t clockCount = 16;
    if (ASIOGetClockSources(clocks, &clockCount) == ASE_OK && clockCount > 0) {
        // One entry: the heading, then a line per source (its last line
        // break is println's).
        base::core::StringBuilder text;
        text.append(base::core::String("ASIO ClockSources:"));
        for (int32_t i = 0; i < clockCount; ++i) {
            clocks[i].name[sizeof clocks[i].name - 1] = '\0';
            text.append(base::core::String("\n - ")).append(base::core::String(clocks[i].name));
        }
        base::core::getOutputStream().println(base::core::String(text));
    }

    // A requested rate is imposed, and a refusal ends the open. Without a request the driver's
    // present rate is adopted as it is; only if that is unusable are the two candidates tried, in
    // order, and the first accepted one is set.
    if (mSampleRate > 0.0) {
        if (const ASIOError result = ASIOSetSampleRate(mSampleRate))
            failOpen("ASIOSetSampleRate", result);
    } else {
        ASIOSampleRate rate = 0.0;
        if (ASIOGetSampleRate(&rate) == ASE_OK)
            mSampleRate = rate;
        if (!(mSampleRate > 0.0)) {
            for (const double candidate : {44100.0, 48000.0})
                if (ASIOCanSampleRate(candidate) == ASE_OK) {
                    mSampleRate = candidate;
                    if (const ASIOError result = ASIOSetSampleRate(mSampleRate))
                        failOpen("ASIOSetSampleRate", result);
                    break;
                }
        }
    }
    // Also catches the case where neither candidate was accepted. 20000 passes and 19999 does not;
    // the negated comparison makes NaN fail too.
    if (!(mSampleRate >= 20000.0)) {
        releaseDriver();
        throw base::core::IOException(base::core::String("invalid sample-rate in ASIO::open"));
    }

    // 0 asks for the driver's preferred size. Another positive size is not compared with the
    // driver's limits here: ASIOCreateBuffers accepts it or ends the open.
    if (mBlockSize == 0) {
        int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
        if (const ASIOError result = ASIOGetBufferSize(&minSize, &maxSize, &preferred, &granularity))
            failOpen("ASIOGetBufferSize", result);
        mBlockSize = preferred;
    }
    if (mBlockSize <= 0) {
        releaseDriver();
        throw base::core::IOException(base::core::String("invalid buffer size in ASIO::open"));
    }

    // Inputs come first, then outputs, in all three per-channel tables. With 2 inputs and 4
    // outputs, index 3 is output channel 1; zeroHalf and writeOutputs rely on this layout.
    const int32_t channels = mInputCount + mOutputCount;
    mBufferInfos.assign(static_cast<size_t>(channels), ASIOBufferInfo{});
    for (int32_t i = 0; i < channels; ++i) {
        mBufferInfos[i].isInput = i < mInputCount ? ASIOTrue : ASIOFalse;
        mBufferInfos[i].channelNum = i < mInputCount ? i : i - mInputCount;
    }
    if (const ASIOError result = ASIOCreateBuffers(mBufferInfos.data(), channels, mBlockSize, &kCallbacks))
        failOpen("ASIOCreateBuffers", result);
    mBuffersCreated = true;

    mChannelInfos.assign(static_cast<size_t>(channels), ASIOChannelInfo{});
    mFormats.assign(static_cast<size_t>(channels), SampleFormat{0, nullptr, nullptr});
    for (int32_t i = 0; i < channels; ++i) {
        // Channel and direction are the question put to the driver; the type in its answer picks
        // the conversions.
        mChannelInfos[i].channel = mBufferInfos[i].channelNum;
        mChannelInfos[i].isInput = mBufferInfos[i].isInput;
        if (const ASIOError result = ASIOGetChannelInfo(&mChannelInfos[i]))
            failOpen("ASIOGetChannelInfo", result);
        mFormats[i] = sampleFormat(mChannelInfos[i].type);
        // A channel the driver gave no buffers converts nothing.
        if (mBufferInfos[i].buffers[0] == nullptr || mBufferInfos[i].buffers[1] == nullptr)
            mFormats[i] = SampleFormat{0, nullptr, nullptr};
    }
    // Both halves start silent, as the driver may play one before the engine has written it. This
    // needs mFormats, from which zeroHalf takes the sample size.
    for (int32_t c = 0; c < mOutputCount; ++c) {
        zeroHalf(c, 0);
        zeroHalf(c, 1);
    }

    if (const ASIOError result = ASIOGetLatencies(&mInputLatency, &mOutputLatency))
        failOpen("ASIOGetLatencies", result);

    // One bit per output, rounded up to whole words: 64 outputs need 1 word, 65 need 2. Sizing the
    // sets here spares the driver's thread any allocation.
    const size_t words = (static_cast<size_t>(mOutputCount) + 63) / 64;
    mWritten.assign(words, 0);
    mHolding[0].assign(words, 0);
    mHolding[1].assign(words, 0);
    // The buffer callbacks return early until this is set, so it follows the tables they use.
    mOpen = true;
    if (mModel)
        mModel->setActiveLatencies(mInputLatency, mOutputLatency);
}

void ASIOIoDevice::start()
{
    // Reset before ASIOStart, because the driver may switch buffers before that call returns. A
    // frame counter of 0 is also how switchTo recognises the first switch.
    mClock = engine::HostClockState{};
    mFrameCounter.store(0, std::memory_order_relaxed);
    mLastPosition = 0;
    if (const ASIOError result = ASIOStart()) {
        ASIOStop();
        mOpen = false;
        failOpen("ASIOStart", result);
    }
}

void ASIOIoDevice::attachEngine(engine::Engine* engine) { mEngine.attach(engine); }

void ASIOIoDevice::stop()
{
    if (mHoldsDriver)
        ASIOStop();
    // Flushed after the driver was told to stop, so that a report from its last switches is
    // included.
    flushReports();
}

void ASIOIoDevice::close()
{
    flushReports();
    releaseDriver();
    mOpen = false;
    mBlockSize = 0;
}

void ASIOIoDevice::flushReports()
{
    // The exchange clears the flag, so one report is printed once. Its acquire side pairs with the
    // release store in switchTo and makes mMisbehavingPosition readable here.
    if (!mMisbehaved.exchange(false, std::memory_order_acq_rel))
        return;
    char position[32];
    std::snprintf(position, sizeof position, "%lld", static_cast<long long>(mMisbehavingPosition));
    base::core::getOutputStream().println(
        base::core::String("ASIO Driver (") + mName +
        base::core::String(") is misbehaving: device samplePosition was not reset to 0 after ASIOStart, taking ") +
        base::core::String(position) + base::core::String(" as initial device samplePosition"));
}

// ---- the driver's thread --------------------------------------------------------

void ASIOIoDevice::bufferSwitch(int32_t doubleBufferIndex, ASIOBool) noexcept VANTOR_NONBLOCKING
{
    ASIOIoDevice* device = current();
    if (device == nullptr || !device->mOpen)
        return;
    ASIOSamples position = 0;
    ASIOTimeStamp stamp = 0;
    // If the driver gives no position, switchTo falls back on the device's own frame count.
    const bool have = ASIOGetSamplePosition(&position, &stamp) == ASE_OK;
    device->switchTo(doubleBufferIndex, have, position);
}

ASIOTime* ASIOIoDevice::bufferSwitchTimeInfo(ASIOTime* params, int32_t doubleBufferIndex,
                                             ASIOBool) noexcept VANTOR_NONBLOCKING
{
    ASIOIoDevice* device = current();
    if (device == nullptr || !device->mOpen)
        return nullptr;
    // The position in params counts only when the driver has flagged it as valid.
    const bool have = params != nullptr && (params->timeInfo.flags & kSamplePositionValid) != 0;
    device->switchTo(doubleBufferIndex, have, have ? params->timeInfo.samplePosition : 0);
    return nullptr;
}

void ASIOIoDevice::switchTo(int32_t half, bool havePosition, int64_t position) noexcept VANTOR_NONBLOCKING
{
    // Any nonzero index becomes 1, because mHalf indexes pairs of buffers.
    mHalf = half != 0 ? 1 : 0;
    const int64_t counter = mFrameCounter.load(std::memory_order_relaxed);
    if (!havePosition) {
        position = counter;
    } else if (counter == 0 && position != 0) {
        // A first position of 4096 is noted for the report and becomes the counter's start, so
        // counter and position agree in processBuffer and do not stay 4096 frames apart. The
        // position is written before the flag that announces it.
        mMisbehavingPosition = position;
        mMisbehaved.store(true, std::memory_order_release);
        mFrameCounter.store(position, std::memory_order_relaxed);
    }
    processBuffer(mHalf, position);
}

void ASIOIoDevice::processBuffer(int32_t half, int64_t position) noexcept VANTOR_NONBLOCKING
{
    const auto rate = static_cast<uint64_t>(mSampleRate);
    int64_t stamp;
    if (mOverrideDriverTiming) {
        // Ignores the driver's position and advances the clock by one block per switch.
        stamp = engine::smoothHostTime(mClock, static_cast<uint64_t>(mBlockSize), rate);
    } else {
        // A position that did not advance (the first switch after start)
        // counts as one buffer.
        const int64_t advanced = position - mLastPosition;
        stamp = engine::smoothHostTime(mClock, static_cast<uint64_t>(advanced > 0 ? advanced : mBlockSize), rate);
        // Frames from the driver's position to the moment this buffer is heard. With counter and
        // position both 960, a latency of 480 and a rate of 48000, ahead is 480 and the stamp
        // moves by 480 * 1000000000 / 48000 = 10000000 ns, or 10 ms. Multiplying first keeps the
        // fraction that an early integer division would lose.
        const int64_t ahead = mFrameCounter.load(std::memory_order_relaxed) + mOutputLatency - position;
        if (rate > 0)
            stamp += ahead * 1000000000 / static_cast<int64_t>(rate);
    }
    mLastPosition = position;

    // Cleared before the engine runs, since writeOutputs sets the bits during processBlock.
    std::fill(mWritten.begin(), mWritten.end(), 0);
    const bool attached = mEngine.withEngine([&](engine::Engine& e) { e.processBlock(mBlockSize, stamp); });

    // Each half remembers which outputs still hold sound from its last use. If output 3 was
    // written into half 0 and is not written the next time half 0 comes round, it is zeroed once;
    // the copy below then drops its bit, so later rounds leave it alone. With no engine run, every
    // output is zeroed.
    std::vector<uint64_t>& holding = mHolding[half];
    for (int32_t c = 0; c < mOutputCount; ++c)
        if (!attached || (testBit(holding, c) && !testBit(mWritten, c)))
            zeroHalf(c, half);
    std::copy(mWritten.begin(), mWritten.end(), holding.begin());

    // Comes after all writing and zeroing, because it tells the driver that the half is complete.
    if (mOutputReadySupported)
        ASIOOutputReady();
    // Advanced last, so during the run the counter stands at this buffer's first frame.
    mFrameCounter.fetch_add(mBlockSize, std::memory_order_relaxed);
}

void ASIOIoDevice::zeroHalf(int32_t output, int32_t half) noexcept VANTOR_NONBLOCKING
{
    // Outputs follow the inputs in the tables. A sample size of 0 marks a channel without a usable
    // format or buffers, which is left alone.
    const size_t i = static_cast<size_t>(mInputCount + output);
    if (i >= mBufferInfos.size() || mFormats[i].bytes == 0)
        return;
    if (void* buffer = mBufferInfos[i].buffers[half])
        std::memset(buffer, 0, static_cast<size_t>(mFormats[i].bytes) * static_cast<size_t>(mBlockSize));
}

void ASIOIoDevice::readInputs(engine::AudioBuffer& destination, const int32_t* deviceChannels, int32_t count,
                              int32_t frames, int32_t offset) noexcept VANTOR_NONBLOCKING
{
    const auto channels = static_cast<int32_t>(destination.channels);
    // Set even when nothing is read. writeOutputs uses mode as the distance between frames, so
    // this marks the data as interleaved over all channels.
    destination.mode = channels;
    // Written as a subtraction so that offset + frames cannot overflow. In a block of 512, 128
    // frames fit at offset 384 but not at 385.
    if (frames <= 0 || offset < 0 || offset > mBlockSize - frames)
        return;
    const int32_t n = std::min(count, channels);
    float* samples = destination.samples();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t device = deviceChannels[i];
        // A skipped channel keeps the samples the destination already had; nothing is cleared
        // here.
        if (device < 0 || device >= mInputCount)
            continue;
        const SampleFormat& format = mFormats[static_cast<size_t>(device)];
        if (format.input == nullptr)
            continue;
        const auto* half = static_cast<const uint8_t*>(mBufferInfos[static_cast<size_t>(device)].buffers[mHalf]);
        // Channel i starts at samples + i and steps by the channel count. offset counts frames, so
        // 100 frames of a 3-byte type skip 300 bytes.
        format.input(half + static_cast<std::ptrdiff_t>(offset) * format.bytes, samples + i, channels, frames);
    }
}

void ASIOIoDevice::writeOutputs(const engine::AudioBuffer& source, const int32_t* deviceChannels, int32_t count,
                                int32_t frames, int32_t offset) noexcept VANTOR_NONBLOCKING
{
    if (frames <= 0 || offset < 0 || offset > mBlockSize - frames)
        return;
    const int32_t n = std::min(count, static_cast<int32_t>(source.channels));
    const float* samples = source.samples();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t output = deviceChannels[i];
        if (output < 0 || output >= mOutputCount)
            continue;
        const size_t slot = static_cast<size_t>(mInputCount + output);
        const SampleFormat& format = mFormats[slot];
        if (format.output == nullptr)
            continue;
        auto* half = static_cast<uint8_t*>(mBufferInfos[slot].buffers[mHalf]);
        // mode is the source stride, so a mode of 0 repeats one frame over the whole range.
        format.output(samples + i, source.mode, half + static_cast<std::ptrdiff_t>(offset) * format.bytes, frames);
        // Marks the output as written so that processBuffer does not zero it after the run. The
        // bit stands for the whole output: writing part of the block sets it too.
        const uint64_t bit = uint64_t{1} << (output & 63);
        mWritten[static_cast<size_t>(output) >> 6] |= bit;
        mHolding[mHalf][static_cast<size_t>(output) >> 6] |= bit;
    }
}

// ---- messages -------------------------------------------------------------------

void ASIOIoDevice::sampleRateDidChange(ASIOSampleRate) { println("ASIO sampleRateDidChange"); }

int32_t ASIOIoDevice::asioMessage(int32_t selector, int32_t value, void*, double*)
{
    switch (selector) {
    case kAsioSelectorSupported:
        // Announces the selectors this device wants to receive; others get 0 here even if a case
        // below handles them.
        return value == kAsioSelectorSupported || value == kAsioEngineVersion || value == kAsioResetRequest ||
                       value == kAsioBufferSizeChange || value == kAsioOverload
                   ? 1
                   : 0;
    case kAsioEngineVersion: return 2;
    case kAsioResetRequest:
        println("ASIO reset request");
        // The restart is only requested from the model, so the driver is not closed from inside
        // its own call.
        if (ASIOIoDevice* device = current(); device != nullptr && device->mModel)
            device->mModel->requestEngineRestart();
        return 1;
    case kAsioBufferSizeChange: println("ASIO kAsioBufferSizeChange"); return 1;
    case kAsioResyncRequest: println("ASIO kAsioResyncRequest"); return 0;
    case kAsioSupportsTimeInfo: return 1;
    case kAsioOverload:
        // withEngine passes the notice on only while an engine is attached.
        if (ASIOIoDevice* device = current())
            device->mEngine.withEngine([](engine::Engine& e) { e.overloadNotice(); });
        return 0;
    default: return 0;
    }
}

} // namespace zrv::preferences

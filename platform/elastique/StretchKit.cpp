// The stretch kit over Rubber Band.
//
// The stretcher's own output buffer is not the FIFO: Rubber Band grows its
// input buffer (allocating) when process is called while its output is not
// retrieved, so every process call here drains it completely into the
// instance's FIFO, and the start delay is dropped on the way. What does not
// fit the FIFO stays in the stretcher and counts as held output.
//
// Priming (the start pad) waits for the first frames-needed or process after
// creation or a reset, so that the pad and the delay dropped for it are
// taken at the stretch and pitch the first block really uses.
//
// Rubber Band allocates when it reconfigures: the R2 engine when a change of
// stretch x pitch moves it to another window size, both engines' resamplers
// when a new pitch needs larger tables. That happens on the stretch thread
// (a deadline-pool worker, never an audio thread) and only on such changes;
// steady processing allocates nothing, which the real-time tests count in
// the builds with the test kit's allocation counters. The RealtimeSanitizer
// checks are lifted around the calls into Rubber Band for that reason, and
// only around them.
#include "platform/elastique/StretchKit.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace platform::elastique {
namespace {

using RubberBand::RubberBandStretcher;

// The FIFO holds this many frames per channel (a power of two).
constexpr int32_t kFifoFrames = 8192;
constexpr int32_t kFifoMask = kFifoFrames - 1;
// Output kept ready beyond each request: the stretcher makes its output in
// hops, so a block may bring less than its share.
constexpr int64_t kReserveFrames = 1024;
// Input added to the measured look-ahead.
constexpr int64_t kLookaheadMargin = 1024;
// A bound on the stretcher calls of one drain.
constexpr int32_t kMaxDrainRounds = 256;

// Rubber Band's messages stay out of the engine's error stream.
class SilentLogger final : public RubberBandStretcher::Logger {
public:
    void log(const char*) override {}
    void log(const char*, double) override {}
    void log(const char*, double, double) override {}
};

// The R2 engine resamples for pitch; its resampler grows its phase tables
// (allocating) on pitch changes in the high-consistency method, so the R2
// modes take the high-quality one, which keeps its tables.
RubberBandStretcher::Options optionsFor(int32_t mode)
{
    const RubberBandStretcher::Options realtime =
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever;
    const RubberBandStretcher::Options finer =
        realtime | RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionPitchHighConsistency;
    const RubberBandStretcher::Options faster =
        realtime | RubberBandStretcher::OptionEngineFaster | RubberBandStretcher::OptionPitchHighQuality;
    switch (mode) {
    case kKitModePro: return finer;
    case kKitModeStandard: return faster;
    case kKitModeEco: return faster | RubberBandStretcher::OptionWindowShort;
    default: // solo, both values
        return finer | RubberBandStretcher::OptionWindowShort;
    }
}

class RubberBandInstance final : public CElastiqueProV3If {
public:
    RubberBandInstance(int32_t channelCount, float sampleRate, int32_t mode, float minimumStretch)
        : mStretcher(static_cast<size_t>(sampleRate), static_cast<size_t>(channelCount),
                     std::make_shared<SilentLogger>(), optionsFor(mode)),
          mChannels(channelCount),

          mMinimumStretch(minimumStretch),
          mFifo(static_cast<size_t>(channelCount) * kFifoFrames, 0.0f),
          mScratch(static_cast<size_t>(channelCount) * kMaxInputFrames, 0.0f)
    {
        mStretcher.setMaxProcessSize(kMaxInputFrames);
        mFiner = mStretcher.getEngineVersion() == 3;
        measureLookahead();
    }

    void setUp(const void*) noexcept override {}

    void reset() noexcept override
    {
        mStretcher.reset();
        mFifoRead = mFifoWrite = 0;
        mFed = 0;
        mMadeInput = 0.0;
        mHandedInput = 0.0;
        mDrop = 0;
        mPrimed = false;
        mHold = false;
    }

    void setIntegerSetting(int32_t value) noexcept VANTOR_NONBLOCKING override { mIntegerSetting = value; }
    int32_t framesConsumed() const noexcept VANTOR_NONBLOCKING override
    {
        return static_cast<int32_t>(static_cast<int64_t>(mHandedInput));
    }
    int64_t framesHandedIn() const noexcept override { return mFed; }

    void setStretchAndPitch(float stretch, const float* pitch, int32_t) noexcept VANTOR_NONBLOCKING override
    {
        mHold = false;
        if (stretch > 0.0f)
            mWantedStretch = std::max(static_cast<double>(stretch), static_cast<double>(mMinimumStretch));
        if (pitch != nullptr && *pitch > 0.0f)
            mWantedPitch = static_cast<double>(*pitch);
    }

    void setStandstill(bool on, float) noexcept VANTOR_NONBLOCKING override { mHold = on; }

    void setEnvelopeFactor(float factor) noexcept VANTOR_NONBLOCKING override
    {
        if (factor > 0.0f)
            mWantedEnvelope = static_cast<double>(factor);
    }

    int32_t framesNeeded(int32_t outputFrames) noexcept VANTOR_NONBLOCKING override
    {
        mRequested = std::clamp(outputFrames, 0, kMaxFramesPerCall);
        if (mHold)
            return 0;
        const base::core::RealtimeChecksOff stretcherCalls; // see the file comment
        applySettings();
        prime();
        drain();
        const int64_t have = fifoCount() + std::max(mStretcher.available(), 0);
        const int64_t missing = mRequested + kReserveFrames - have;
        if (missing <= 0)
            return 0;
        // What makes the missing output at the current stretch, plus what
        // the stretcher keeps back as its look-ahead.
        const auto byRatio =
            static_cast<int64_t>(std::ceil(static_cast<double>(std::max<int64_t>(missing, 0)) / mStretch));
        const int64_t held = mFed - static_cast<int64_t>(mMadeInput);
        const int64_t needed = byRatio + std::max<int64_t>(mLookahead - held, 0);
        return static_cast<int32_t>(std::clamp<int64_t>(needed, 0, kMaxInputFrames));
    }

    int32_t process(const float* const* input, int32_t inputFrames,
                    float* const* output) noexcept VANTOR_NONBLOCKING override
    {
        if (input == nullptr || output == nullptr || inputFrames < 0 || inputFrames > kMaxInputFrames)
            return kKitBadArgument;
        const int32_t n = mRequested;
        if (mHold) {
            for (int32_t c = 0; c < mChannels; ++c)
                std::fill_n(output[c], n, 0.0f);
            return kKitOk;
        }
        const base::core::RealtimeChecksOff stretcherCalls; // see the file comment
        applySettings();
        prime();
        if (inputFrames > 0) {
            mStretcher.process(input, static_cast<size_t>(inputFrames), false);
            mFed += inputFrames;
        }
        drain();
        const auto ready = static_cast<int32_t>(std::min<int64_t>(fifoCount(), n));
        const auto at = static_cast<int32_t>(mFifoRead & kFifoMask);
        const int32_t first = std::min(ready, kFifoFrames - at);
        for (int32_t c = 0; c < mChannels; ++c) {
            const float* channel = mFifo.data() + static_cast<size_t>(c) * kFifoFrames;
            std::memcpy(output[c], channel + at, sizeof(float) * static_cast<size_t>(first));
            std::memcpy(output[c] + first, channel, sizeof(float) * static_cast<size_t>(ready - first));
            std::fill(output[c] + ready, output[c] + n, 0.0f);
        }
        double standsFor = 0.0;
        for (int32_t i = 0; i < ready; ++i)
            standsFor += static_cast<double>(mInputPerFrame[static_cast<size_t>((at + i) & kFifoMask)]);
        mHandedInput += standsFor;
        mFifoRead += ready;
        if (ready < n) {
            // The look-ahead estimate was short (it is measured at unity):
            // ask for the missing input with the next blocks.
            mShortfall += n - ready;
            mLookahead += static_cast<int64_t>(std::ceil(static_cast<double>(n - ready) / mStretch));
        }
        return kKitOk;
    }

    int64_t shortfallFrames() const noexcept override { return mShortfall; }
    int32_t integerSetting() const noexcept override { return mIntegerSetting; }
    int32_t engineVersion() const noexcept override { return mFiner ? 3 : 2; }

private:
    int64_t fifoCount() const noexcept { return mFifoWrite - mFifoRead; }

    // Hands the stretcher the settings that changed. Only when output is
    // made: a standstill's stretch never reaches it (the R2 engine
    // reconfigures, allocating, on a jump that changes its window).
    void applySettings() noexcept VANTOR_NONBLOCKING
    {
        if (mWantedStretch != mStretch) {
            mStretch = mWantedStretch;
            mStretcher.setTimeRatio(mStretch);
        }
        if (mWantedPitch != mPitch) {
            mPitch = mWantedPitch;
            mStretcher.setPitchScale(mPitch);
        }
        if (mWantedEnvelope != mEnvelope) {
            mEnvelope = mWantedEnvelope;
            applyEnvelope();
        }
    }

    void applyEnvelope() noexcept VANTOR_NONBLOCKING
    {
        if (!mFiner)
            return;
        // Rubber Band's formant scale is relative to the pitch-shifted
        // output, as the envelope factor is; 0 is its "follow the pitch".
        if (mEnvelope == 1.0) {
            mStretcher.setFormantOption(RubberBandStretcher::OptionFormantShifted);
            mStretcher.setFormantScale(0.0);
        } else {
            mStretcher.setFormantOption(RubberBandStretcher::OptionFormantPreserved);
            mStretcher.setFormantScale(1.0 / mEnvelope);
        }
    }

    // Feeds the start pad once after creation or a reset.
    void prime() noexcept VANTOR_NONBLOCKING
    {
        if (mPrimed)
            return;
        mPrimed = true;
        std::array<const float*, kMaxChannels> zeros{};
        for (int32_t c = 0; c < mChannels; ++c)
            zeros[static_cast<size_t>(c)] = mZeros.data();
        auto pad = static_cast<int64_t>(mStretcher.getPreferredStartPad());
        mDrop = static_cast<int64_t>(mStretcher.getStartDelay());
        while (pad > 0) {
            const auto chunk = static_cast<int32_t>(std::min<int64_t>(pad, kMaxInputFrames));
            mStretcher.process(zeros.data(), static_cast<size_t>(chunk), false);
            pad -= chunk;
            drain();
        }
    }

    // The input the stretcher keeps back ahead of its output: silence fed
    // in small steps after the pad until the first frame after the start
    // delay comes out. Creation only; the instance is reset afterwards.
    void measureLookahead()
    {
        constexpr int32_t kStep = 32;
        std::array<const float*, kMaxChannels> zeros{};
        for (int32_t c = 0; c < mChannels; ++c)
            zeros[static_cast<size_t>(c)] = mZeros.data();
        prime();
        while (fifoCount() == 0 && mFed < kMaxInputFrames) {
            mStretcher.process(zeros.data(), kStep, false);
            mFed += kStep;
            drain();
        }
        // With a margin for other stretches, whose hops differ.
        mLookahead = mFed - fifoCount() + kLookaheadMargin;
        reset();
    }

    // Moves everything the stretcher has made into the FIFO, dropping what
    // remains of the start delay first; stops when the FIFO is full. The R2
    // engine runs a few hops per process call and leaves the rest of its
    // input for later calls (its samples-required count does not tell): it
    // is called again without new input until it makes nothing more.
    void drain() noexcept VANTOR_NONBLOCKING
    {
        std::array<float*, kMaxChannels> targets{};
        std::array<const float*, kMaxChannels> none{};
        for (int32_t c = 0; c < mChannels; ++c)
            none[static_cast<size_t>(c)] = mZeros.data();
        for (int32_t rounds = 0; rounds < kMaxDrainRounds; ++rounds) {
            const int available = mStretcher.available();
            if (available <= 0) {
                if (fifoCount() == kFifoFrames)
                    return;
                mStretcher.process(none.data(), 0, false);
                if (mStretcher.available() <= 0)
                    return;
                continue;
            }
            if (mDrop > 0) {
                const auto take = static_cast<int32_t>(std::min<int64_t>({mDrop, available, kMaxInputFrames}));
                for (int32_t c = 0; c < mChannels; ++c)
                    targets[static_cast<size_t>(c)] = mScratch.data() + static_cast<size_t>(c) * kMaxInputFrames;
                mDrop -= static_cast<int64_t>(mStretcher.retrieve(targets.data(), static_cast<size_t>(take)));
                continue;
            }
            const auto at = static_cast<int32_t>(mFifoWrite & kFifoMask);
            const auto space = static_cast<int32_t>(kFifoFrames - fifoCount());
            const int32_t take = std::min({available, space, kFifoFrames - at});
            if (take <= 0)
                return;
            for (int32_t c = 0; c < mChannels; ++c)
                targets[static_cast<size_t>(c)] = mFifo.data() + static_cast<size_t>(c) * kFifoFrames + at;
            const size_t got = mStretcher.retrieve(targets.data(), static_cast<size_t>(take));
            if (got == 0)
                return;
            // Made at the current stretch: each frame stands for 1 / s input frames.
            const auto perFrame = static_cast<float>(1.0 / mStretch);
            std::fill_n(mInputPerFrame.begin() + at, got, perFrame);
            mMadeInput += static_cast<double>(got) / mStretch;
            mFifoWrite += static_cast<int64_t>(got);
        }
    }

    RubberBandStretcher mStretcher;
    int32_t mChannels;
    float mMinimumStretch;
    bool mFiner = false;
    std::vector<float> mFifo;    // mChannels x kFifoFrames
    std::vector<float> mScratch; // mChannels x kMaxInputFrames: the dropped delay
    std::vector<float> mZeros = std::vector<float>(kMaxInputFrames, 0.0f);
    int64_t mFifoRead = 0;
    int64_t mFifoWrite = 0;
    // Beside each FIFO frame, the input frames it stands for.
    std::vector<float> mInputPerFrame = std::vector<float>(kFifoFrames, 0.0f);
    int64_t mDrop = 0;
    int64_t mFed = 0;          // input frames handed in
    double mMadeInput = 0.0;   // input frames that the output made so far stands for
    double mHandedInput = 0.0; // ... that the output handed out stands for
    int64_t mLookahead = 0;
    int32_t mRequested = 0;
    // The settings asked for, and those the stretcher has.
    double mWantedStretch = 1.0, mStretch = 1.0;
    double mWantedPitch = 1.0, mPitch = 1.0;
    double mWantedEnvelope = 1.0, mEnvelope = 1.0;
    bool mPrimed = false;
    bool mHold = false;
    int32_t mIntegerSetting = 0;
    int64_t mShortfall = 0;
};

} // namespace

int32_t CElastiqueProV3If::createInstance(CElastiqueProV3If*& instance, int32_t maxFramesPerCall, int32_t channelCount,
                                          float sampleRate, int32_t mode, float minimumStretchFactor)
{
    instance = nullptr;
    if (maxFramesPerCall < 1 || maxFramesPerCall > kMaxFramesPerCall || !(minimumStretchFactor > 0.0f) ||
        mode < kKitModePro || mode > kKitModeSoloAlternative)
        return kKitBadArgument;
    if (!(sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate))
        return kKitBadSampleRate;
    if (channelCount < 1 || channelCount > kMaxChannels)
        return kKitBadChannelCount;
    try {
        instance = new RubberBandInstance(channelCount, sampleRate, mode, minimumStretchFactor);
    } catch (const std::bad_alloc&) {
        return kKitOutOfMemory;
    }
    return kKitOk;
}

void CElastiqueProV3If::destroyInstance(CElastiqueProV3If* instance) { delete instance; }

} // namespace platform::elastique

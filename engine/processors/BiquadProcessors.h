// Biquad filtering as two processors joined by an event port.
//
// BiquadCoeffProcessor turns a filter type (integer events, inport 0), a
// frequency in Hz, a linear gain and a Q (audio signals, inports 1 to 3)
// into BiquadEvent records (outport 0, code 26). It checks its inputs once
// per updateInterval + 1 samples and sends a record only when one of them
// changed; the first record applies at once, later ones glide over
// updateInterval samples. Constant inputs equal to the last ones cost one
// comparison per block.
//
// IIRProcessor filters one or more channels (inport 0) with the last record
// of its coefficient inport (inport 1), gliding linearly to new coefficients
// over the record's ramp length, in double precision (transposed direct
// form II). An optional boolean inport 2 enables it; disabled, or at the
// identity record (0, 0, 1, 0, 0) with no glide left, it copies its input.
//
// Coefficients follow the audio-EQ cookbook biquads; some types correct Q by
// w0 / sin(w0). Frequency, Q and gain are floored at small positive values
// (NaN included) before the design, so every input gives finite
// coefficients; an unknown type gives the identity record and is reported
// once per processor.
//
// Built on the thread that builds the graph; the callbacks and
// handleMessage on the audio thread.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/processors/ProcessorSupport.h"

#include "base/core/system/Report.h"

#include <cstdint>

namespace engine {

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2], every
// coefficient divided by a0.
struct BiquadCoefficients {
    double a1 = 0.0;
    double a2 = 0.0;
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;

    static constexpr BiquadCoefficients identity() noexcept { return {}; }
    bool isIdentity() const noexcept VANTOR_NONBLOCKING
    {
        return a1 == 0.0 && a2 == 0.0 && b0 == 1.0 && b1 == 0.0 && b2 == 0.0;
    }
    friend bool operator==(const BiquadCoefficients&, const BiquadCoefficients&) = default;
};

// The internal filter types of the design.
enum BiquadFilterType : int32_t {
    biquad_lowpass = 0,
    biquad_highpass = 1,
    biquad_bandpass = 2, // 0 dB peak
    biquad_allpass = 3,
    biquad_peak = 4,
    biquad_peak_same = 5, // as 4
    biquad_notch = 6,
    biquad_low_shelf = 7,
    biquad_high_shelf = 8,
};

class alignas(64) BiquadCoeffProcessor : public DynamicPortsProcessor {
public:
    static constexpr int32_t kDefaultUpdateInterval = 512;
    // The floors of the design's inputs.
    static constexpr double kMinimumFrequency = 1.0; // Hz
    static constexpr double kMinimumQ = 1.0e-3;
    static constexpr double kMinimumGain = 1.0e-6; // -120 dB

    // Ports from the description: 24, 0, 0, 0 in; 26 out.
    explicit BiquadCoeffProcessor(const ProcessorDescription& description);

    // The coefficients of one design. A type outside 0 to 8 gives the
    // identity (callers report it).
    static BiquadCoefficients computeCoefficients(double frequency, double gain, double q, int32_t type,
                                                  double sampleRate) noexcept VANTOR_NONBLOCKING;

    // The internal type (0 to 8) of a value of the type inport; values
    // outside 0 to 8 are unknown types. Owners that number types otherwise
    // (the model's enumeration) override it. Audio thread.
    virtual int32_t mapFilterType(int32_t value) const noexcept VANTOR_NONBLOCKING { return value; }

    // Samples between a check and the countdown of the next (at least 0).
    // The thread that runs the graph.
    void setUpdateInterval(int32_t samples) noexcept VANTOR_NONBLOCKING { mUpdateInterval = samples > 0 ? samples : 0; }
    int32_t updateInterval() const noexcept VANTOR_NONBLOCKING { return mUpdateInterval; }
    int32_t countdown() const noexcept VANTOR_NONBLOCKING { return mCountdown; }

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    // The last design's inputs all equal these constant buffers and the type.
    bool inputsUnchanged(const AudioBuffer& frequency, const AudioBuffer& gain, const AudioBuffer& q,
                         int32_t type) const noexcept VANTOR_NONBLOCKING;
    // The type for the block: the mapping of the type inport's last event,
    // else the last type.
    int32_t blockType() const noexcept VANTOR_NONBLOCKING;

    base::core::ReportRing& mReports;
    AudioOutport* mSilence;
    int32_t mUpdateInterval = kDefaultUpdateInterval;
    int32_t mCountdown = 0;
    float mLastFrequency = -1.0f;
    float mLastQ = -1.0f;
    float mLastGain = -1.0f;
    int32_t mLastType = 0;
    bool mFirst = true;
    bool mReportedUnknownType = false;
    bool mLayoutValid = false;
};

class alignas(64) IIRProcessor : public FixedPortsProcessor<IIRProcessor> {
public:
    static constexpr uint32_t kMaxChannels = 8;

    // Inport codes: audio, 26, 25; outport code: audio.
    explicit IIRProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override { return index == 2; }
    // The stereo callback for two channels, else the mono one (which also
    // serves 4 and 8 channels, each with its own state).
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<Inport*, 3> inports() noexcept VANTOR_NONBLOCKING { return {&mSignal, &mCoefficients, &mEnable}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processMono(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // What the audio thread holds; for tests and owners on that thread.
    const BiquadCoefficients& coefficients() const noexcept VANTOR_NONBLOCKING { return mCurrent; }
    int32_t remainingRamp() const noexcept VANTOR_NONBLOCKING { return mRemaining; }
    bool isEnabled() const noexcept VANTOR_NONBLOCKING { return mEnabled; }
    uint32_t channelCount() const noexcept VANTOR_NONBLOCKING { return mChannels; }

private:
    template <uint32_t Channels>
    void process(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    // Steps 1 to 3 of a block: the enable and coefficient events, then the
    // bypass. true when the block was bypassed (output written).
    bool beginBlock(int32_t frames) noexcept VANTOR_NONBLOCKING;
    // The output becomes the input (any channel layout).
    void bypass(int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Frames of the block that the output can hold.
    int32_t blockFrames(const BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING;

    AudioInport mSignal;
    DiscreteParameterInport mCoefficients;
    DiscreteParameterInport mEnable;
    AudioOutport mOutport;
    AudioOutport* mSilence;
    uint32_t mChannels;
    // Transposed direct form II state per channel.
    double mS1[kMaxChannels] = {};
    double mS2[kMaxChannels] = {};
    BiquadCoefficients mCurrent{0.0, 0.0, 0.0, 0.0, 0.0};
    BiquadCoefficients mTarget{0.0, 0.0, 0.0, 0.0, 0.0};
    BiquadCoefficients mIncrement{0.0, 0.0, 0.0, 0.0, 0.0};
    bool mIdentity = false;
    bool mEnabled = true;
    int32_t mRemaining = 0;
};

} // namespace engine

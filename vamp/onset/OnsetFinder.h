// OnsetFinder: the Vamp plug-in that finds the onsets (transients) of a mono
// signal. OnsetDetector turns the signal into detection values, OnsetPicker
// picks their rises; each onset is one feature of the output "transients"
// with its time stamp and its strength (at most 2.0).
//
// Blocks: the first min(step size, block size) samples of each block are
// analysed (a step size of 0 means the block size), as one stretch of signal
// with the analysed samples of the blocks before. The features of a block are
// returned by the next process call or by getRemainingFeatures.
//
// The host's thread; one call at a time (the Vamp contract).
#pragma once

#include "vamp/onset/OnsetDetector.h"
#include "vamp/onset/OnsetPicker.h"

#include <vamp-sdk/Plugin.h>

#include <memory>
#include <string>

namespace vamp::onset {

class OnsetFinder final : public Vamp::Plugin {
public:
    static constexpr size_t kPreferredBlockSize = 65536;
    static constexpr float kMinThreshold = 0.0f;
    static constexpr float kMaxThreshold = 100.0f;
    static constexpr float kMinNoiseFloor = -100.0f;
    static constexpr float kMaxNoiseFloor = -20.0f;

    explicit OnsetFinder(float inputSampleRate);
    ~OnsetFinder() override;

    unsigned int getVampApiVersion() const override { return 2; }
    std::string getIdentifier() const override { return "OnsetFinder"; }
    std::string getName() const override { return "Onset Finder"; }
    std::string getDescription() const override { return "Detect transients"; }
    std::string getMaker() const override;
    std::string getCopyright() const override;
    int getPluginVersion() const override { return 2; }

    ParameterList getParameterDescriptors() const override;
    // "RaiseThreshold" (percent) and "NoiseFloor" (dB); 0 for other identifiers.
    float getParameter(std::string identifier) const override;
    // Clamped to the parameter's range; NaN and other identifiers are ignored.
    void setParameter(std::string identifier, float value) override;

    // The noise floor as a linear amplitude: 10^(dB / 20).
    float noiseFloorAmplitude() const noexcept { return mNoiseFloorAmplitude; }

    std::string getType() const override { return "Feature Extraction Plugin"; }
    // Resets, then accepts exactly one channel and a block size of at least 1.
    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    // Back to the state right after initialise: signal history, envelopes,
    // averages, the last onset and the features not yet returned.
    void reset() override;
    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredBlockSize() const override { return kPreferredBlockSize; }
    size_t getPreferredStepSize() const override { return 0; }
    size_t getMinChannelCount() const override { return 1; }
    size_t getMaxChannelCount() const override { return 1; }
    OutputList getOutputDescriptors() const override;
    FeatureSet process(const float* const* inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override;

private:
    void analyse(const float* block, const Vamp::RealTime& timestamp, FeatureList& onsets);

    unsigned int mRate;         // the input rate truncated, for time conversions
    size_t mAnalysedLength = 0; // 0 until initialised
    std::unique_ptr<OnsetDetector> mDetector;
    OnsetPicker mPicker;
    float mNoiseFloorDb = -60.0f;
    float mNoiseFloorAmplitude = 0.001f;
    Vamp::RealTime mLastOnset;
    FeatureSet mPending; // the last block's features
};

} // namespace vamp::onset

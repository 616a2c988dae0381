/*
 * Finds onsets block by block for a Vamp host. The analysed start of each block runs through the
 * detector, the picker turns detection values into candidates, and those later than the last
 * accepted onset become features. Results are held back by one block, so the host must call
 * getRemainingFeatures after the last process call to get them all. Parameters can be set before
 * or after initialise, which builds the detector.
 */
#include "vamp/onset/OnsetFinder.h"

#include "base/core/system/Report.h"

#include <cmath>
#include <limits>

namespace vamp::onset {

namespace {

constexpr const char* kThresholdId = "RaiseThreshold";
constexpr const char* kNoiseFloorId = "NoiseFloor";

// NaN fails both comparisons and would come back unchanged, so callers must filter it first.
float clamped(float value, float lo, float hi) noexcept { return value < lo ? lo : (value > hi ? hi : value); }

unsigned int truncatedRate(float rate) noexcept
{
    // Rates outside 1 ... 2^32 cannot be converted; initialise refuses them.
    if (!(rate >= 1.0f && rate < 4294967296.0f))
        return 0;
    return static_cast<unsigned int>(rate);
}

// For example, -60 dB gives 10^-3 = 0.001, the value the members start with.
float amplitudeOfDb(float db) noexcept { return static_cast<float>(std::pow(10.0, static_cast<double>(db) * 0.05)); }

} // namespace

// The last onset starts one frame before time zero so that an onset at exactly 0 still passes the
// strict comparison in analyse. The fallback rate of 1 avoids converting with a rate of 0.
OnsetFinder::OnsetFinder(float inputSampleRate)
    : Plugin(inputSampleRate),
      mRate(truncatedRate(inputSampleRate)),
      mLastOnset(-Vamp::RealTime::frame2RealTime(1, mRate ? mRate : 1))
{
}

OnsetFinder::~OnsetFinder() = default;

std::string OnsetFinder::getMaker() const { return "Vantor"; }

std::string OnsetFinder::getCopyright() const { return "Copyright Vantor. All rights reserved."; }

OnsetFinder::ParameterList OnsetFinder::getParameterDescriptors() const
{
    // Strings moved in: GCC 12 warns falsely (-Wrestrict) on assigning literals.
    auto parameter = [](std::string identifier, std::string name, std::string description, std::string unit,
                        float minValue, float maxValue, float defaultValue) {
        ParameterDescriptor p;
        p.identifier = std::move(identifier);
        p.name = std::move(name);
        p.description = std::move(description);
        p.unit = std::move(unit);
        p.minValue = minValue;
        p.maxValue = maxValue;
        p.defaultValue = defaultValue;
        p.isQuantized = false;
        return p;
    };
    return {parameter(kThresholdId, "Attack Threshold", "", "%", kMinThreshold, kMaxThreshold, 12.0f),
            parameter(kNoiseFloorId, "Noise Floor",
                      "Level in decibels required for an onset to be considered as detected.", "dB", kMinNoiseFloor,
                      kMaxNoiseFloor, -60.0f)};
}

float OnsetFinder::getParameter(std::string identifier) const
{
    if (identifier == kThresholdId)
        return mPicker.threshold();
    if (identifier == kNoiseFloorId)
        return mNoiseFloorDb;
    return 0.0f;
}

void OnsetFinder::setParameter(std::string identifier, float value)
{
    if (std::isnan(value))
        return;
    if (identifier == kThresholdId) {
        mPicker.setThreshold(clamped(value, kMinThreshold, kMaxThreshold));
    } else if (identifier == kNoiseFloorId) {
        mNoiseFloorDb = clamped(value, kMinNoiseFloor, kMaxNoiseFloor);
        // Kept here as well as in the detector, which may not exist yet; initialise passes the
        // stored value on.
        mNoiseFloorAmplitude = amplitudeOfDb(mNoiseFloorDb);
        if (mDetector)
            mDetector->envelopes().setFloor(mNoiseFloorAmplitude);
    }
}

bool OnsetFinder::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    // Cleared before any check, so that after a refused or throwing initialise process reports an
    // error instead of using an old setup.
    mAnalysedLength = 0;
    mDetector.reset();
    reset();
    // The block size limit keeps history plus piece within 32 bits, as the detector adds them in
    // uint32_t.
    if (channels != 1 || blockSize < 1 || blockSize > std::numeric_limits<uint32_t>::max() - OnsetDetector::kHistory ||
        mRate == 0)
        return false;
    // With a block of 1024, a step of 512 analyses 512 samples, so overlapping samples are not fed
    // twice; steps of 0 or 2048 analyse all 1024.
    const size_t step = stepSize == 0 ? blockSize : stepSize;
    const size_t analysed = step < blockSize ? step : blockSize;
    // The filters are designed for the exact rate; the truncated one serves only time conversions.
    mDetector = std::make_unique<OnsetDetector>(getInputSampleRate(), static_cast<uint32_t>(analysed));
    mDetector->envelopes().setFloor(mNoiseFloorAmplitude);
    mAnalysedLength = analysed;
    return true;
}

void OnsetFinder::reset()
{
    if (mDetector)
        mDetector->reset();
    mPicker.reset();
    mLastOnset = -Vamp::RealTime::frame2RealTime(1, mRate ? mRate : 1);
    mPending.clear();
}

OnsetFinder::OutputList OnsetFinder::getOutputDescriptors() const
{
    OutputDescriptor d;
    d.identifier = std::string("transients");
    d.name = std::string("Transients");
    d.description = std::string("The locations of transients");
    d.hasFixedBinCount = true;
    d.binCount = 1;
    d.hasKnownExtents = false;
    d.minValue = 0.0f;
    d.maxValue = OnsetPicker::kMaxStrength;
    d.isQuantized = false;
    // Onsets come at irregular times, so each feature carries its own time stamp.
    d.sampleType = OutputDescriptor::VariableSampleRate;
    d.sampleRate = getInputSampleRate();
    d.hasDuration = false;
    return {d};
}

OnsetFinder::FeatureSet OnsetFinder::process(const float* const* inputBuffers, Vamp::RealTime timestamp)
{
    if (mAnalysedLength == 0) {
        base::core::report("ERROR: OnsetFinder::process: OnsetFinder has not been initialised");
        return {};
    }
    FeatureSet found;
    analyse(inputBuffers[0], timestamp, found[0]);
    // Indexing with 0 created an entry even without onsets; clearing it makes the returned set
    // truly empty.
    if (found[0].empty())
        found.clear();
    // The first call after a reset returns nothing, the second returns the first block's onsets,
    // and so on.
    FeatureSet previous = std::move(mPending);
    mPending = std::move(found);
    return previous;
}

OnsetFinder::FeatureSet OnsetFinder::getRemainingFeatures()
{
    FeatureSet last = std::move(mPending);
    // A moved-from container has no guaranteed content; clearing makes a second call return
    // nothing.
    mPending.clear();
    return last;
}

void OnsetFinder::analyse(const float* block, const Vamp::RealTime& timestamp, FeatureList& onsets)
{
    mDetector->detect(block, static_cast<uint32_t>(mAnalysedLength), [&](uint32_t offset, float d) {
        OnsetCandidate candidate;
        if (!mPicker.push(d, candidate))
            return;
        // At 44100 Hz, a block at 1 s with offset 8820 and samplesBefore 1764 gives 1 + 0.2 - 0.04
        // = 1.16 s.
        const Vamp::RealTime t = timestamp + Vamp::RealTime::frame2RealTime(offset, mRate);
        const Vamp::RealTime at = t - Vamp::RealTime::frame2RealTime(candidate.samplesBefore, mRate);
        // Drops candidates dated at or before the last accepted onset, so reported times strictly
        // increase, across blocks too.
        if (!(at > mLastOnset))
            return;
        mLastOnset = at;
        Feature feature;
        feature.hasTimestamp = true;
        feature.timestamp = at;
        feature.hasDuration = false;
        feature.values.push_back(candidate.strength);
        onsets.push_back(std::move(feature));
    });
}

} // namespace vamp::onset

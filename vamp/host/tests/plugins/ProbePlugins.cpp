// Test plug-ins that show the analysis host what they were given.
//
// "probe1" takes one channel, "probe2" exactly two. Outputs:
// - "frames": per frame of each block one feature with its own time stamp
//   (block time + frame) and the channels' samples as values, padding too;
// - "blocks": per block one feature without time stamp, with a duration of
//   one block, the block's number as its value and label "block N of M"
//   (M the step size from initialise); getRemainingFeatures adds "end".
// Parameter "refuse" (0 or 1): initialise fails when it is above 0.5.
#include <vamp-sdk/Plugin.h>
#include <vamp-sdk/PluginAdapter.h>
#include <vamp/vamp.h>

#include <string>

namespace {

class ProbePlugin : public Vamp::Plugin {
public:
    ProbePlugin(float rate, size_t channels) : Plugin(rate), mChannelCount(channels) {}

    std::string getIdentifier() const override { return mChannelCount == 1 ? "probe1" : "probe2"; }
    std::string getName() const override { return mChannelCount == 1 ? "Mono probe" : "Stereo probe"; }
    std::string getDescription() const override { return "Shows the host what it was given"; }
    std::string getMaker() const override { return "Vantor tests"; }
    std::string getCopyright() const override { return "none"; }
    int getPluginVersion() const override { return 1; }
    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getMinChannelCount() const override { return mChannelCount; }
    size_t getMaxChannelCount() const override { return mChannelCount; }

    ParameterList getParameterDescriptors() const override
    {
        ParameterDescriptor refuse;
        refuse.identifier = "refuse";
        refuse.name = "Refuse to initialise";
        refuse.minValue = 0.0f;
        refuse.maxValue = 1.0f;
        refuse.defaultValue = 0.0f;
        return {refuse};
    }
    float getParameter(std::string id) const override { return id == "refuse" ? mRefuse : 0.0f; }
    void setParameter(std::string id, float value) override
    {
        if (id == "refuse")
            mRefuse = value;
    }

    OutputList getOutputDescriptors() const override
    {
        OutputDescriptor frames;
        frames.identifier = "frames";
        frames.name = "Frames";
        frames.hasFixedBinCount = true;
        frames.binCount = mChannelCount;
        frames.sampleType = OutputDescriptor::VariableSampleRate;
        frames.sampleRate = getInputSampleRate();
        OutputDescriptor blocks;
        blocks.identifier = "blocks";
        blocks.name = "Blocks";
        blocks.hasFixedBinCount = true;
        blocks.binCount = 1;
        blocks.sampleType = OutputDescriptor::OneSamplePerStep;
        blocks.hasDuration = true;
        return {frames, blocks};
    }

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override
    {
        if (channels != mChannelCount || mRefuse > 0.5f)
            return false;
        mStepSize = stepSize;
        mBlockSize = blockSize;
        return true;
    }
    void reset() override { mBlocks = 0; }

    FeatureSet process(const float* const* inputs, Vamp::RealTime timestamp) override
    {
        FeatureSet set;
        const auto rate = static_cast<unsigned int>(getInputSampleRate());
        for (size_t i = 0; i < mBlockSize; ++i) {
            Feature f;
            f.hasTimestamp = true;
            f.timestamp = timestamp + Vamp::RealTime::frame2RealTime(static_cast<long>(i), rate);
            for (size_t c = 0; c < mChannelCount; ++c)
                f.values.push_back(inputs[c][i]);
            set[0].push_back(f);
        }
        Feature b;
        b.hasDuration = true;
        b.duration = Vamp::RealTime::frame2RealTime(static_cast<long>(mBlockSize), rate);
        b.values.push_back(static_cast<float>(mBlocks));
        b.label = "block " + std::to_string(mBlocks) + " of " + std::to_string(mStepSize);
        set[1].push_back(b);
        ++mBlocks;
        return set;
    }

    FeatureSet getRemainingFeatures() override
    {
        FeatureSet set;
        Feature end;
        end.label = "end";
        set[1].push_back(end);
        return set;
    }

private:
    size_t mChannelCount;
    size_t mStepSize = 0;
    size_t mBlockSize = 0;
    size_t mBlocks = 0;
    float mRefuse = 0.0f;
};

class MonoProbe final : public ProbePlugin {
public:
    explicit MonoProbe(float rate) : ProbePlugin(rate, 1) {}
};

class StereoProbe final : public ProbePlugin {
public:
    explicit StereoProbe(float rate) : ProbePlugin(rate, 2) {}
};

Vamp::PluginAdapter<MonoProbe> monoAdapter;
Vamp::PluginAdapter<StereoProbe> stereoAdapter;

} // namespace

extern "C" const VampPluginDescriptor* vampGetPluginDescriptor(unsigned int version, unsigned int index)
{
    if (version < 1)
        return nullptr;
    switch (index) {
    case 0: return monoAdapter.getDescriptor();
    case 1: return stereoAdapter.getDescriptor();
    default: return nullptr;
    }
}

// The Debian zam-plugins (scripts/deps.sh installs them): ZamComp as VST 3
// and as VST 2, each through its adapter with its default parameters,
// processes one signal (a sweep plus noise) to near-identical output, and
// the VST 3 latency restart flag asks the engine for a restart. Skipped when
// the package is absent.
#include "pluginhost/vst3/tests/Vst3InstanceTestSupport.h"

#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/vst2/Vst2Plugin.h"
#include "pluginhost/vst3/Vst3Host.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

using namespace pluginhost;

// Renders one generated signal through two builds of the same compressor and compares the results
// sample by sample, then checks separately that a latency change reported to the VST 3 host
// becomes a restart request. openWith() brings an instance to the point where it can process, and
// render() feeds it block by block and collects its first output channel. Each test looks for the
// plug-in files before opening anything and destroys its instances at the end.
constexpr const char* ZAM_VST3 = "/usr/lib/vst3/ZamComp.vst3";
constexpr const char* ZAM_VST2 = "/usr/lib/vst/ZamComp-vst.so";
constexpr int32_t RENDERED_BLOCKS = 64;

class Vst3ZamTest : public vst3_test::Vst3InstanceHost {
protected:
    base::core::SmartPtr<PluginInstance> openWith(int32_t api, const char* path, int32_t id)
    {
        auto instance = host.createPluginInstance(id, api, base::core::String(path), {});
        instance->setHandler(handler);
        instance->rebuildParameterList();
        instance->refreshIOState();
        instance->onInstanceReady();
        return instance;
    }

    // The signal through the instance, block by block: a sweep from 50 Hz
    // to 12 kHz plus noise from a fixed generator, on every input channel.
    std::vector<float> render(PluginInstance& instance)
    {
        PluginAudioContext& context = contextOf(instance);
        std::vector<float> output;
        // Generator and phase start afresh on each call, so both plug-ins receive exactly the same
        // samples.
        uint32_t noise = 12345;
        double phase = 0.0;
        for (int32_t block = 0; block < RENDERED_BLOCKS; ++block) {
            EXPECT_TRUE(context.beginProcessing(0));
            // Needed once per render, inside the first block; beginProcessing() and
            // endProcessing() pair up around every block.
            if (block == 0)
                context.startProcessing();
            PluginTimeInfo time{};
            time.tempo = 120.0;
            time.transportValue1 = -1;
            time.transportValue2 = -1;
            *context.mTimeInfo = time;
            *context.mParameterChangeCount = 0;
            *context.mInputEventCount = 0;
            for (int32_t i = 0; i < BLOCK_SIZE; ++i) {
                const double t = static_cast<double>(block * BLOCK_SIZE + i) / (RENDERED_BLOCKS * BLOCK_SIZE);
                // The phase is summed up sample by sample so that the sine stays continuous while
                // its frequency rises. Halfway, at block 32, t is 0.5 and the frequency 6025 Hz.
                phase += 2.0 * M_PI * (50.0 + 11950.0 * t) / 48000.0;
                // Unsigned overflow wraps by definition, which keeps the sequence the same on
                // every run.
                noise = noise * 1664525u + 1013904223u;
                // The shift leaves 24 bits, and dividing by 2 to the 24th gives 0 up to just under
                // 1, so the noise is centred on zero. With the sine at 0.5 and the noise at 0.05
                // the input stays within 0.55.
                const double white = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
                const auto sample = static_cast<float>(0.5 * std::sin(phase) + 0.1 * white);
                for (float* input : context.mInputs)
                    input[i] = sample;
            }
            context.process(BLOCK_SIZE, true, true);
            output.insert(output.end(), context.mOutputs[0], context.mOutputs[0] + BLOCK_SIZE);
            context.endProcessing();
        }
        return output;
    }
};

TEST_F(Vst3ZamTest, ZamCompAsVst3AndVst2ProcessOneSignalAlike)
{
    if (!std::filesystem::exists(ZAM_VST3) || !std::filesystem::exists(ZAM_VST2))
        GTEST_SKIP() << "zam-plugins is not installed";
    vst2::Vst2PluginApi::install();
    auto vst3 = openWith(PluginApi::VST3, ZAM_VST3, 1);
    auto vst2 = openWith(PluginApi::VST2, ZAM_VST2, 2);
    const std::vector<float> a = render(*vst3);
    const std::vector<float> b = render(*vst2);
    ASSERT_EQ(a.size(), b.size());
    float peak = 0.0f;
    float difference = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) {
        // A NaN would vanish in the maxima below, because std::max keeps its first argument when
        // the comparison is false.
        ASSERT_TRUE(std::isfinite(a[i]));
        peak = std::max(peak, std::fabs(a[i]));
        difference = std::max(difference, std::fabs(a[i] - b[i]));
    }
    // Two silent outputs would also agree, so the signal must really have come through.
    EXPECT_GT(peak, 0.01f);
    // The largest deviation must stay below 0.0001 of full scale, which is -80 dB. The floor keeps
    // the logarithm away from zero: identical outputs give about -240 dB.
    EXPECT_LT(20.0 * std::log10(static_cast<double>(std::max(difference, 1e-12f))), -80.0) << difference;
    vst3->destroyPlugin();
    vst2->destroyPlugin();
}

TEST_F(Vst3ZamTest, TheLatencyRestartFlagOfZamCompAsksForARestart)
{
    if (!std::filesystem::exists(ZAM_VST3))
        GTEST_SKIP() << "zam-plugins is not installed";
    auto instance = openWith(PluginApi::VST3, ZAM_VST3, 3);
    auto& vst3 = static_cast<Vst3PluginInstance&>(*instance);
    // The test makes the call a plug-in would make on its host, then runs idle() before it looks
    // for the request.
    EXPECT_EQ(vst3.getVst3Host().restartComponent(vst3::kLatencyChanged), vst3::kResultOk);
    instance->idle();
    EXPECT_TRUE(instance->isRestartRequested());
    instance->destroyPlugin();
}

} // namespace

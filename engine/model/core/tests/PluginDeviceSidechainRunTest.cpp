// The plug-in device contents node feeding a real plug-in's second input bus
// from its sidechain node, in a graph on the dummy device: the installed dpf
// AmplitudeImposer imposes the amplitude of its second bus on its first. The
// main input is a 440 Hz tone, the sidechain node a 1 kHz sine whose level
// the test sets; the plug-in's output follows that level and falls silent
// with a silent sidechain. In the engine's process and through the host
// program (the sidechain then crosses the shared plug-in audio memory).
#include "engine/model/core/tests/PluginDeviceRunRig.h"

#include "engine/model/core/plugin/PluginInstanceBuses.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>

namespace {

using namespace zrv::core_test::plugin_run;

constexpr const char* kImposer = "/usr/lib/vst/AmplitudeImposer-vst.so";
constexpr float kToneLevel = 0.5f;

class ImposerOnTheDummyDevice : public ::testing::TestWithParam<Where>,
                                protected PluginInstanceRig,
                                protected DummyDeviceRig {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kImposer))
            GTEST_SKIP() << kImposer << " is not installed";
        ASSERT_NO_FATAL_FAILURE(loadPlugin(kImposer, GetParam().inProcess));
        ASSERT_GE(mIOState->mInputBuses.size(), 2u) << "no second input bus";
        ASSERT_EQ(mIOState->mInputBuses[1]->mChannels.size(), 2u);
        // As the contents do for a sidechain with a source: the bus is in
        // use, its channels go to the node, the node has its sidechain node.
        mProxy->setAudioInputBusActiveState(mInstanceId, zrv::core::PluginInstanceBuses::kSidechainInputBus, true);
        sendInputChannels();
        ASSERT_EQ(mNode->sidechainChannels(), (std::array<int32_t, 2>{mIOState->mInputBuses[1]->mChannels[0],
                                                                      mIOState->mInputBuses[1]->mChannels[1]}));
        mSidechain.refreshProcessCallback();
        mSidechain.setParent(mNode.get());
        mNode->setSidechainNode(&mSidechain);

        startDummyDevice(*mNode, &mTone);
    }

    void TearDown() override
    {
        stopDummyDevice();
        releasePlugin();
    }

    // The largest output peak over `blocks` blocks, after `settle` blocks
    // for the plug-in's envelope to follow a change.
    float steadyPeak(int64_t settle = 40, int64_t blocks = 40)
    {
        EXPECT_TRUE(mRoot->runBlocks(settle));
        (void)mRoot->takeMaxPeak();
        EXPECT_TRUE(mRoot->runBlocks(blocks));
        return mRoot->takeMaxPeak();
    }

    SineNode mTone{440.0};
    SineNode mSidechain{1000.0};
};

TEST_P(ImposerOnTheDummyDevice, TheOutputFollowsTheSidechainsLevelAndASilentSidechainSilencesIt)
{
    // The imposer scales the tone by the sidechain's envelope: a peak of
    // the tone's level times the sidechain's.
    mTone.setLevel(kToneLevel);
    mSidechain.setLevel(0.5f);
    const float loud = steadyPeak();
    EXPECT_NEAR(loud, kToneLevel * 0.5f, 0.1f * kToneLevel * 0.5f);

    mSidechain.setLevel(0.25f);
    const float half = steadyPeak();
    EXPECT_NEAR(half, kToneLevel * 0.25f, 0.1f * kToneLevel * 0.25f);

    mSidechain.setLevel(0.0f);
    EXPECT_TRUE(mRoot->waitForSilence(40)) << "the tone still passes with a silent sidechain";

    mSidechain.setLevel(0.5f);
    EXPECT_NEAR(steadyPeak(), loud, 0.1f * loud) << "back to the first level";
    EXPECT_FALSE(mRoot->nonFinite());
}

// The sidechain alone: without the main tone nothing is imposed on.
TEST_P(ImposerOnTheDummyDevice, ASidechainWithoutAMainInputGivesSilence)
{
    mSidechain.setLevel(0.5f);
    EXPECT_TRUE(mRoot->waitForSilence(40));
    mTone.setLevel(kToneLevel);
    EXPECT_TRUE(mRoot->waitForSound()) << "the tone arrives";
}

INSTANTIATE_TEST_SUITE_P(InAndOutOfProcess, ImposerOnTheDummyDevice,
                         ::testing::Values(Where{"InProcess", true}, Where{"HostProgram", false}), whereName);

} // namespace

#include "platform/elastique/StretchKit.h"

#include "StretchKitSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace platform::elastique;
using namespace kittest;

constexpr int32_t kModes[] = {kKitModePro, kKitModeStandard, kKitModeEco, kKitModeSolo, kKitModeSoloAlternative};

TEST(StretchKit, CreateChecksItsArgumentsInOrder)
{
    struct Case {
        int32_t frames, channels;
        float rate;
        int32_t mode;
        float minimum;
        int32_t expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1025, 2, 48000, 0, 0.115f, kKitBadArgument},
        {0, 2, 48000, 0, 0.115f, kKitBadArgument},
        {512, 2, 48000, 0, 0.0f, kKitBadArgument},
        {512, 2, 48000, 0, nan, kKitBadArgument},
        {512, 2, 48000, 5, 0.115f, kKitBadArgument},
        {512, 2, 48000, -1, 0.115f, kKitBadArgument},
        {512, 2, 7999, 0, 0.115f, kKitBadSampleRate},
        {512, 2, 384001, 1, 0.115f, kKitBadSampleRate},
        {512, 2, nan, 1, 0.115f, kKitBadSampleRate},
        {512, 0, 48000, 1, 0.115f, kKitBadChannelCount},
        {512, 49, 48000, 2, 0.115f, kKitBadChannelCount},
        // The first fault found is the one answered.
        {2048, 0, 1000, 0, 0.115f, kKitBadArgument},
        {512, 0, 1000, 0, 0.115f, kKitBadSampleRate},
    };
    for (const Case& c : cases) {
        CElastiqueProV3If* instance = reinterpret_cast<CElastiqueProV3If*>(&instance);
        EXPECT_EQ(CElastiqueProV3If::createInstance(instance, c.frames, c.channels, c.rate, c.mode, c.minimum),
                  c.expected)
            << c.frames << " frames, " << c.channels << " channels, " << c.rate << " Hz, mode " << c.mode;
        EXPECT_EQ(instance, nullptr);
    }
    CElastiqueProV3If::destroyInstance(nullptr);
}

TEST(StretchKit, ModesChooseTheirEngine)
{
    const int32_t engines[] = {3, 2, 2, 3, 3};
    for (int32_t mode : kModes) {
        KitPtr kit = makeKit(mode, 1);
        ASSERT_TRUE(kit);
        EXPECT_EQ(kit->engineVersion(), engines[mode]) << "mode " << mode;
    }
    // The edges of the accepted ranges.
    for (int32_t channels : {1, 48}) {
        CElastiqueProV3If* raw = nullptr;
        EXPECT_EQ(CElastiqueProV3If::createInstance(raw, 1024, channels, 8000, kKitModeEco, 0.115f), kKitOk);
        CElastiqueProV3If::destroyInstance(raw);
    }
}

// A click at input 0 leaves at output 0, in every mode, and after a reset
// too. At unity a later click keeps its place; at a stretch of 2 it lands
// within 12 ms of twice its place (Rubber Band's start delay is exact at
// unity only; the short window's is 256 frames early at 2).
TEST(StretchKit, ClickAtInputZeroLeavesAtOutputZero)
{
    std::vector<float> click(48000, 0.0f);
    click[0] = 1.0f;
    click[12000] = 1.0f;
    for (int32_t mode : kModes) {
        for (double stretch : {1.0, 2.0}) {
            KitPtr kit = makeKit(mode, 1);
            for (int32_t pass = 0; pass < 2; ++pass) {
                Puller puller(*kit, {click});
                puller.run(30000, static_cast<float>(stretch), 1.0f);
                const std::vector<float>& out = puller.output();
                EXPECT_LE(std::abs(peakIndex(out, 0, 6000)), stretch == 1.0 ? 48 : 288)
                    << "mode " << mode << ", stretch " << stretch;
                const int64_t second = peakIndex(out, 6000, 30000);
                EXPECT_NEAR(static_cast<double>(second), 12000.0 * stretch, stretch == 1.0 ? 48.0 : 576.0)
                    << "mode " << mode << ", stretch " << stretch;
                EXPECT_EQ(kit->shortfallFrames(), 0) << "mode " << mode << ", stretch " << stretch;
                kit->reset();
                EXPECT_EQ(kit->framesConsumed(), 0);
            }
        }
    }
}

// Output frames per input frame follow the stretch; the pitch factor moves
// a sine; two channels stay two.
TEST(StretchKit, StretchAndPitchAreFollowed)
{
    const std::vector<float> tone = sine(440.0, 10 * kRate);
    for (int32_t mode : kModes) {
        for (double stretch : {0.5, 1.0, 2.0}) {
            KitPtr kit = makeKit(mode, 2);
            Puller puller(*kit, {tone, tone});
            puller.run(4 * kRate, static_cast<float>(stretch), 1.0f);
            // The output handed out stands for exactly the input consumed;
            // what was handed in is ahead by the look-ahead and the reserve.
            EXPECT_NEAR(kit->framesConsumed() + static_cast<double>(kit->shortfallFrames()) / stretch,
                        4.0 * kRate / stretch, 1.0)
                << "mode " << mode << ", stretch " << stretch;
            EXPECT_EQ(kit->framesHandedIn(), puller.inputPosition());
            EXPECT_GT(kit->framesHandedIn(), kit->framesConsumed());
            EXPECT_LT(kit->framesHandedIn(), kit->framesConsumed() + 4096 + 4096 / stretch);
            // At most the first block falls short while the look-ahead
            // estimate (measured at unity) settles.
            EXPECT_LE(kit->shortfallFrames(), 512) << "mode " << mode << ", stretch " << stretch;
            // The R2 engine's phase resets move the crossings a little.
            EXPECT_NEAR(crossingFrequency(puller.output(0), kRate, 3 * kRate), 440.0, 9.0) << "mode " << mode;
            EXPECT_NEAR(crossingFrequency(puller.output(1), kRate, 3 * kRate), 440.0, 9.0) << "mode " << mode;
        }
        for (double pitch : {0.5, 1.5}) {
            KitPtr kit = makeKit(mode, 1);
            Puller puller(*kit, {tone});
            puller.run(3 * kRate, 1.0f, static_cast<float>(pitch));
            EXPECT_NEAR(crossingFrequency(puller.output(), kRate, 3 * kRate), 440.0 * pitch, 9.0) << "mode " << mode;
            EXPECT_NEAR(rms(puller.output(), kRate, 3 * kRate), 0.5 / std::sqrt(2.0), 0.1) << "mode " << mode;
        }
    }
}

TEST(StretchKit, StandstillHoldsTheOutputUntilTheNextStretch)
{
    const std::vector<float> tone = sine(440.0, 4 * kRate);
    for (int32_t mode : kModes) {
        KitPtr kit = makeKit(mode, 1);
        Puller puller(*kit, {tone});
        puller.run(kRate, 1.0f, 1.0f);
        const int32_t consumed = kit->framesConsumed();
        const float pitch = 1.0f;
        kit->setStretchAndPitch(6.0f, &pitch, 0);
        kit->setStandstill(true, 0.0f);
        EXPECT_EQ(kit->framesNeeded(512), 0);
        std::vector<float> out(512, 7.0f);
        float* outputs[] = {out.data()};
        const float* inputs[] = {tone.data()};
        EXPECT_EQ(kit->process(inputs, 0, outputs), kKitOk);
        EXPECT_EQ(out, std::vector<float>(512, 0.0f));
        EXPECT_EQ(kit->framesConsumed(), consumed);
        // The next stretch call ends the hold; the tone goes on.
        puller.run(kRate, 1.0f, 1.0f);
        EXPECT_GT(kit->framesConsumed(), consumed);
        EXPECT_NEAR(rms(puller.output(), kRate + 4096, 2 * kRate), 0.5 / std::sqrt(2.0), 0.05) << "mode " << mode;
        EXPECT_EQ(kit->shortfallFrames(), 0);
    }
}

TEST(StretchKit, ShortInputIsPaddedAndCountedAndBadBuffersAreRefused)
{
    const std::vector<float> tone = sine(440.0, kRate);
    KitPtr kit = makeKit(kKitModeStandard, 1);
    const float pitch = 1.0f;
    kit->setStretchAndPitch(1.0f, &pitch, 0);
    const int32_t needed = kit->framesNeeded(512);
    ASSERT_GT(needed, 0);
    std::vector<float> out(512, 7.0f);
    float* outputs[] = {out.data()};
    const float* inputs[] = {tone.data()};
    EXPECT_EQ(kit->process(inputs, 0, outputs), kKitOk); // nothing handed in
    EXPECT_EQ(out, std::vector<float>(512, 0.0f));
    EXPECT_EQ(kit->shortfallFrames(), 512);

    EXPECT_EQ(kit->process(nullptr, 10, outputs), kKitBadArgument);
    EXPECT_EQ(kit->process(inputs, 10, nullptr), kKitBadArgument);
    EXPECT_EQ(kit->process(inputs, -1, outputs), kKitBadArgument);
    EXPECT_EQ(kit->process(inputs, kMaxInputFrames + 1, outputs), kKitBadArgument);
    EXPECT_EQ(kit->framesConsumed(), 0);
    // Requests beyond the instance's maximum are held to it.
    EXPECT_LE(kit->framesNeeded(100000), kMaxInputFrames);
}

TEST(StretchKit, IntegerSettingIsStoredAndChangesNothing)
{
    const std::vector<float> tone = sine(300.0, kRate);
    std::vector<float> outputs[2];
    for (int32_t i = 0; i < 2; ++i) {
        KitPtr kit = makeKit(kKitModePro, 1);
        kit->setIntegerSetting(i == 0 ? 128 : 7);
        EXPECT_EQ(kit->integerSetting(), i == 0 ? 128 : 7);
        Puller puller(*kit, {tone});
        puller.run(kRate / 2, 1.3f, 1.1f);
        outputs[i] = puller.output();
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// Envelope factors other than 1 change the sound in the R3 modes and are
// ignored in the R2 modes.
TEST(StretchKit, EnvelopeFactorActsInTheFinerModesOnly)
{
    std::vector<float> voice = sine(220.0, kRate);
    const std::vector<float> overtone = sine(1760.0, kRate, 0.2);
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] += overtone[i];
    for (int32_t mode : {kKitModePro, kKitModeStandard, kKitModeEco, kKitModeSolo}) {
        std::vector<float> outputs[2];
        for (int32_t i = 0; i < 2; ++i) {
            KitPtr kit = makeKit(mode, 1);
            kit->setEnvelopeFactor(i == 0 ? 1.0f : 0.5f);
            kit->setEnvelopeFactor(std::numeric_limits<float>::quiet_NaN()); // ignored
            Puller puller(*kit, {voice});
            puller.run(kRate / 2, 1.0f, 1.2f);
            outputs[i] = puller.output();
        }
        if (mode == kKitModePro || mode == kKitModeSolo)
            EXPECT_NE(outputs[0], outputs[1]) << "mode " << mode;
        else
            EXPECT_EQ(outputs[0], outputs[1]) << "mode " << mode;
    }
}

} // namespace

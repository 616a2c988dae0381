// Once created and settled, a kit instance processes without allocating,
// freeing, locking or blocking: in every mode through gradual changes of
// stretch and pitch (tempo and pitch automation) and at near standstill,
// and in the R3 modes through wide sweeps and jumps between far-apart
// settings too (the R2 engine reconfigures, allocating, when the stretch
// crosses one of its window sizes' bounds).
#include "platform/elastique/StretchKit.h"

#include "StretchKitSupport.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace platform::elastique;
using namespace kittest;

TEST(Realtime, KitProcessingIsRealtimeSafe)
{
    for (int32_t mode : {kKitModePro, kKitModeStandard, kKitModeEco, kKitModeSolo}) {
        KitPtr kit = makeKit(mode, 2);
        std::vector<float> in[2] = {sine(440.0, kMaxInputFrames), std::vector<float>(kMaxInputFrames)};
        std::vector<float> out[2] = {std::vector<float>(512), std::vector<float>(512)};
        const float* inputs[] = {in[0].data(), in[1].data()};
        float* outputs[] = {out[0].data(), out[1].data()};
        const auto pass = [&](float stretch, float pitch, float envelope) {
            kit->setStretchAndPitch(stretch, &pitch, 0);
            kit->setEnvelopeFactor(envelope);
            const int32_t needed = kit->framesNeeded(512);
            EXPECT_EQ(kit->process(inputs, needed, outputs), kKitOk);
        };
        const bool finer = mode == kKitModePro || mode == kKitModeSolo;
        // A slow sweep of stretch (0.5 to 2; 0.8 to 1.25 in the R2 modes)
        // and pitch (0.7 to 1.4) and back.
        const double depth = finer ? 1.0 : 0.32; // octaves of stretch
        const auto sweep = [&] {
            for (int32_t k = 0; k < 400; ++k) {
                const double phase = depth * std::sin(static_cast<double>(k) * 0.0157);
                pass(static_cast<float>(std::pow(2.0, phase)), static_cast<float>(std::pow(1.4, -phase)),
                     k > 200 ? 0.8f : 1.0f);
            }
        };
        const float stretches[] = {1.0f, 0.125f, 3.0f, 0.8f};
        const float pitches[] = {1.0f, 4.0f, 0.25f, 1.3f};
        const auto jumps = [&] {
            for (int32_t i = 0; i < 4; ++i)
                for (int32_t k = 0; k < 20; ++k)
                    pass(stretches[i], pitches[i], i == 2 ? 0.5f : 1.0f);
        };
        // The first pass lets the stretcher settle its buffers.
        sweep();
        if (finer)
            jumps();
        const std::string what = "the stretch kit's blocks in mode " + std::to_string(mode);
        realtime_kit::RealtimeScope scope(what);
        sweep();
        if (finer)
            jumps();
        const float unity = 1.0f;
        kit->setStretchAndPitch(6.0f, &unity, 0);
        kit->setStandstill(true, 0.0f);
        EXPECT_EQ(kit->process(inputs, kit->framesNeeded(512), outputs), kKitOk);
    }
}

} // namespace

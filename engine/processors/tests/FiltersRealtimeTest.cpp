// The filters' block paths (designs, glides, bypasses, unknown types and
// their report, every ladder layout, the all-pass rings) neither allocate,
// free, lock nor block once built.
#include "engine/processors/AllpassDelay.h"
#include "engine/processors/BiquadProcessors.h"
#include "engine/processors/LadderFilterProcessors.h"
#include "engine/processors/ProcessorReports.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "testing/realtime/RealtimeKit.h"

#include "gtest/gtest.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace processor_harness;

// One coefficient design feeds three IIR filters; two ladder types in four channel layouts and two
// all-pass delays run beside them. All of it is built before the RealtimeScope opens, and inside
// it 40 blocks vary type, enable, frequency and cutoff.
TEST(FiltersRealtime, FilterBlocksAreRealtimeSafe)
{
    Harness h;
    EventOutport& type = h.events(24);
    EventOutport& enable = h.events(25);
    AudioOutport& frequency = h.audio(1);
    AudioOutport& gain = h.audio(1);
    AudioOutport& q = h.audio(1);
    AudioOutport& mono = h.audio(1);
    AudioOutport& stereo = h.audio(2);
    AudioOutport& quad = h.audio(4);
    AudioOutport& octo = h.audio(8);
    AudioOutport& cutoff = h.audio(1);
    AudioOutport& resonance = h.audio(1);
    AudioOutport& weight = h.audio(1);
    setFrames(mono, 256, [](int32_t i, uint32_t) { return std::sin(0.1f * static_cast<float>(i)); });
    setFrames(stereo, 256, [](int32_t i, uint32_t c) { return std::sin(0.05f * static_cast<float>(i * (c + 1))); });
    setFrames(quad, 256, [](int32_t i, uint32_t c) { return static_cast<float>((i + c) % 9) * 0.1f; });
    setFrames(octo, 256, [](int32_t i, uint32_t c) { return static_cast<float>((i * (c + 1)) % 7) * 0.2f; });
    setConstant(gain, {2.0f});
    setConstant(q, {0.9f});
    setConstant(resonance, {0.8f});
    setConstant(weight, {0.5f});
    pushInt(type, 0, 0);
    pushBool(enable, 0, true);

    auto design = h.build<BiquadCoeffProcessor>({24, 0, 0, 0}, {26});
    design->setUpdateInterval(100);
    h.connect(*design, 0, type);
    h.connect(*design, 1, frequency);
    h.connect(*design, 2, gain);
    h.connect(*design, 3, q);
    auto iirMono = h.build<IIRProcessor>({0, 26, 25}, {0});
    auto iirStereo = h.build<IIRProcessor>({1, 26, 25}, {1});
    auto iirQuad = h.build<IIRProcessor>({2, 26, 25}, {2});
    for (auto* iir : {iirMono.get(), iirStereo.get(), iirQuad.get()})
        h.connect(*iir, 1, design->getOutport(0));
    h.connect(*iirMono, 0, mono);
    h.connect(*iirStereo, 0, stereo);
    // Only the stereo filter gets an enable source; the other two must also run with inport 2
    // unconnected.
    h.connect(*iirStereo, 2, enable);
    h.connect(*iirQuad, 0, quad);

    std::vector<std::unique_ptr<Processor>> ladders;
    const struct {
        uint32_t code;
        AudioOutport* in;
    } layouts[] = {{0, &mono}, {1, &stereo}, {2, &quad}, {3, &octo}};
    for (const auto& layout : layouts) {
        auto moog = h.build<MoogFilterProcessor>({layout.code, 0, 0}, {layout.code});
        h.connect(*moog, 0, *layout.in);
        h.connect(*moog, 1, cutoff);
        h.connect(*moog, 2, resonance);
        // The connections are made before the move, because moog is null afterwards.
        ladders.push_back(std::move(moog));
        auto multimode = h.build<MultimodeFilterProcessor>({layout.code, 0, 0, 0, 0, 0, 0, 0}, {layout.code});
        h.connect(*multimode, 0, *layout.in);
        h.connect(*multimode, 1, cutoff);
        h.connect(*multimode, 2, resonance);
        for (uint32_t w = 3; w < 8; ++w)
            h.connect(*multimode, w, weight);
        ladders.push_back(std::move(multimode));
    }

    // The delays are given raw pointers into the rings, which therefore must outlive them. The
    // delay lengths stay below the ring sizes: 300 of 512, 700 and 90 of 1024.
    AlignedFloatArray ring = makeAllpassRing(512);
    AlignedFloatArray ringA = makeAllpassRing(1024);
    AlignedFloatArray ringB = makeAllpassRing(1024);
    AllpassDelay allpass{ring.data(), 512, 300, 0};
    NestedAllpassDelay nested{ringA.data(), ringB.data(), 1024, 700, 90, 0};
    AudioBufferPtr allpassOut = AudioBuffer::create(256, 1);
    AudioBufferPtr nestedOut = AudioBuffer::create(256, 1);

    (void)processorReports().drain([](const base::core::String&) {});
    {
        realtime_kit::RealtimeScope scope("the filters' block path");
        for (int32_t block = 0; block < 40; ++block) {
            h.beginBlock();
            // The type changes every fifth block and runs through 0, 5, 1, 6, 12, 7, 3, 8. Block
            // 20 would give 20 % 9 = 2 but sends the unknown 12, which stays in effect until block
            // 25.
            if (block % 5 == 0)
                pushInt(type, at(3), block == 20 ? 12 : block % 9);
            // Fires at blocks 3, 10, 17, 24, 31 and 38 with alternating false and true, so the
            // enable input switches at frame 100, in mid-block.
            if (block % 7 == 3)
                pushBool(enable, at(100), block % 2 == 0);
            // Constant and per-sample buffers alternate here and for the cutoff, with periods of 3
            // and 4 blocks, so all four combinations occur.
            if (block % 3 == 0)
                setConstant(frequency, {200.0f + 50.0f * static_cast<float>(block)});
            else
                setFrames(frequency, 256, [&](int32_t i, uint32_t) { return 1000.0f + static_cast<float>(i + block); });
            if (block % 4 == 0)
                setConstant(cutoff, {60.0f});
            else
                setFrames(cutoff, 256, [&](int32_t i, uint32_t) { return 40.0f + 0.2f * static_cast<float>(i); });
            // design goes first so that the three IIR filters read this block's coefficients. A
            // false from run() ends the test, so a block that does not run cannot pass unnoticed.
            ASSERT_TRUE(h.run(*design));
            for (auto* iir : {iirMono.get(), iirStereo.get(), iirQuad.get()})
                ASSERT_TRUE(h.run(*iir));
            for (auto& ladder : ladders)
                ASSERT_TRUE(h.run(*ladder));
            // Passes 256, 255 or 254 frames in turn, so the position in the 512-float ring does
            // not come back to the same place every two blocks.
            AllpassDelay::process(allpass, *weight.buffer(), *mono.buffer(), *allpassOut, 256 - block % 3);
            NestedAllpassDelay::process(nested, *mono.buffer(), *nestedOut, *weight.buffer(), *resonance.buffer(), 256);
        }
    }
    // The reports were drained before the loop, so the count covers this run alone. Type 12 was in
    // effect for five blocks, 20 to 24, and yet must be reported once. Both drains stay outside
    // the scope.
    int32_t reports = 0;
    (void)processorReports().drain([&](const base::core::String&) { ++reports; });
    EXPECT_EQ(reports, 1) << "the unknown type, once";
}

} // namespace

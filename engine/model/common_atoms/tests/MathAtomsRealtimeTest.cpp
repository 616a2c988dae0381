// The math, logic and shaping atoms' processors on the audio thread: once
// built and connected, their blocks, messages and callback choices
// allocate, free, lock and block nothing.
#include "engine/model/common_atoms/math/LogicAtomProcessors.h"
#include "engine/model/common_atoms/math/MathAtomProcessors.h"
#include "engine/model/common_atoms/shaping/ShapingAtomProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "engine/dsp/SincTables.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::common_atoms;

// Each processor is built, checked and wired before the realtime scope opens, since that work may
// allocate. Inside the scope a block is three steps in order: a message, a fresh callback choice,
// then the run, so a switch of callback is measured along with the processing itself.
TEST(MathAtomsRealtime, BlocksAllocateNothing)
{
    // Declared before the processors, so it is destroyed after them and the outports they are
    // connected to stay alive. Its 128 frames match the length written to each source below. The
    // table call after it drops its result and is made here so that its work falls outside the
    // scope.
    AtomBench bench(128);
    (void)engine::createSincInterpolationTable();
    std::vector<std::unique_ptr<Processor>> processors;
    // Two operands and a result of one shared width, the shape the arithmetic, comparison and
    // two-input logic processors take.
    const auto two = [](uint32_t channels) {
        return DescriptionBuilder().in(audioCode(channels), 2).out(audioCode(channels));
    };
    // A processor can pick its layout from its port widths, so a mono, a stereo and a wider set
    // are built for each of the ten classes; one width would leave the other paths unmeasured.
    for (uint32_t c : {1u, 2u, 8u}) {
        processors.push_back(two(c).makeWith<AddProcessor>());
        processors.push_back(two(c).makeWith<SubtractProcessor>());
        processors.push_back(two(c).makeWith<MultiplyProcessor>());
        processors.push_back(two(c).makeWith<DivideAtomProcessor>());
        processors.push_back(two(c).makeWith<MinProcessor>());
        processors.push_back(two(c).makeWith<MaxProcessor>());
        processors.push_back(two(c).makeWith<CompareProcessor>());
        processors.push_back(two(c).makeWith<AndAtomProcessor>());
        processors.push_back(two(c).makeWith<OrAtomProcessor>());
        processors.push_back(two(c).makeWith<XorAtomProcessor>());
    }
    // One description serves eight processors, as building from it leaves it unchanged.
    const auto one = DescriptionBuilder().in(audioCode(2)).out(audioCode(2));
    processors.push_back(one.makeWith<AbsProcessor>());
    processors.push_back(one.makeWith<ReciprocalProcessor>());
    processors.push_back(one.makeWith<ExponentialProcessor>());
    processors.push_back(one.makeWith<LogarithmProcessor>());
    processors.push_back(one.makeWith<SineProcessor>());
    processors.push_back(one.makeWith<TanhProcessor>());
    processors.push_back(one.makeWith<NotAtomProcessor>());
    processors.push_back(one.makeWith<DomainConverterAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(audioCode(2), 3).out(audioCode(2)).makeWith<LimitRangeProcessor>());
    processors.push_back(DescriptionBuilder().in(audioCode(2), 3).out(audioCode(2)).makeWith<SelectAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(audioCode(2), 7).out(audioCode(2)).makeWith<MultiplyAddProcessor>());
    // These three mix a signal of varying width with mono control inports, so the signal path
    // changes with c while the controls stay at one channel.
    for (uint32_t c : {1u, 2u, 4u}) {
        processors.push_back(DescriptionBuilder()
                                 .in(audioCode(c))
                                 .in(audioCode(1), 3)
                                 .out(audioCode(c))
                                 .makeWith<AudioDelayProcessor>());
        processors.push_back(DescriptionBuilder()
                                 .in(audioCode(c))
                                 .in(audioCode(1), 2)
                                 .out(audioCode(c))
                                 .makeWith<EnvelopeFollowerProcessor>());
        processors.push_back(
            DescriptionBuilder().in(audioCode(c), 2).in(audioCode(1)).out(audioCode(c)).makeWith<MixAtomProcessor>());
    }
    processors.push_back(DescriptionBuilder().in(audioCode(2), 2).out(audioCode(2)).makeWith<BendCurveAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(audioCode(1), 2).out(audioCode(2)).makeWith<PanAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(audioCode(2), 2).out(audioCode(2)).makeWith<SlewRateProcessor>());
    // Every inport fed per-sample audio of its own width (control inputs
    // wider than one channel read their channel 0).
    std::vector<AudioOutport*> sources;
    for (auto& p : processors) {
        // A processor without a callback would leave nothing to measure, so the test stops here
        // instead of passing on idle blocks.
        ASSERT_FALSE(p->processCallback().isEmpty());
        for (uint32_t i = 0; i < p->getInportCount(); ++i) {
            // Inport 0 follows the width of outport 0 and later inports get two channels, so a
            // mono control inport is handed a stereo buffer.
            const uint32_t channels = i == 0 ? resolve(p->getOutport(0))->channels : 2;
            AudioOutport& audio = bench.audio(channels);
            // The samples rise from 0.002 at frame 0 to 0.130 at frame 127 of channel 1. They are
            // never zero and differ from frame to frame, so the first blocks are not constant
            // input.
            setFrames(audio, 128, [](int32_t k, uint32_t c) { return 0.001f * static_cast<float>(k + c) + 0.002f; });
            bench.connect(*p, i, audio);
            sources.push_back(&audio);
        }
    }
    // Made before the scope and shared by all the processors, so sending it in the loop needs no
    // new pack.
    const ArgumentsPtr mode = Arguments::makeInt(1);
    // Being the last of these locals, the scope is destroyed first, so freeing the pack, the
    // processors and the bench happens after it has ended.
    const realtime_kit::RealtimeScope scope("the math, logic and shaping atoms' blocks");
    for (int block = 0; block < 8; ++block) {
        // Blocks 0 to 3 run on varying samples and blocks 4 to 7 on constant buffers. The change
        // is made before the callbacks are refreshed, so a choice that depends on constant input
        // sees it in the same block.
        if (block == 4)
            for (AudioOutport* s : sources)
                AudioBuffer::setConstantFrame(*s->buffer(), s->buffer()->samples());
        for (auto& p : processors) {
            p->handleMessage(0, mode.get());
            p->refreshProcessCallback();
            // Deactivation falls between the callback choice and the run, so blocks 6 and 7 also
            // measure a processor picking up again from the state it leaves.
            if (block == 6)
                p->deactivate();
            EXPECT_TRUE(bench.run(*p));
        }
    }
}

} // namespace

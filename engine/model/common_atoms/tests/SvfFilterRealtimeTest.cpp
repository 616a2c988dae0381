// The state-variable filter on the audio thread: once built and connected,
// its blocks (every type, factor and limiting in every layout, inputs
// narrower than the output among them), messages, callback choices, activation and every coefficient
// preparation allocate, free, lock and block nothing.
#include "engine/model/common_atoms/filter/SvfFilterAtom.h"
#include "engine/model/common_atoms/filter/SvfFilterAtomProcessor.h"
#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"

#include "testing/atoms/AtomBench.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using zrv::common_atoms::SvfFilterAtom;
using zrv::common_atoms::SvfFilterAtomProcessor;
namespace svf = zrv::common_atoms::svf;

TEST(SvfFilterRealtime, BlocksMessagesAndPreparationsAllocateNothing)
{
    AtomBench bench(128);
    std::vector<std::unique_ptr<SvfFilterAtomProcessor>> filters;
    struct Widths {
        uint32_t in, out;
    };
    // The first four pairs keep the width; the last two spread a mono input over two channels and
    // a stereo input over eight.
    const Widths widths[] = {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {1, 2}, {2, 8}};
    for (const Widths w : widths)
        filters.push_back(DescriptionBuilder()
                              .in(audioCode(w.in))
                              .in(24)
                              .in(0, 3)
                              .in(25)
                              .out(audioCode(w.out))
                              .make<SvfFilterAtomProcessor>());
    EventOutport& type = bench.events(24);
    EventOutport& enable = bench.events(25);
    std::vector<AudioOutport*> controls;
    for (int i = 0; i < 3; ++i) {
        controls.push_back(&bench.audio(1));
        // Control i ramps from 100(i + 1), so the first runs from 100 to 227 over the block.
        // Values that change per sample keep the controls from being constant, so coefficients are
        // needed frame by frame.
        setFrames(*controls.back(), 128, [i](int32_t k, uint32_t) { return 100.0f * (i + 1) + static_cast<float>(k); });
    }
    for (size_t i = 0; i < filters.size(); ++i) {
        auto& f = filters[i];
        AudioOutport& in = bench.audio(widths[i].in);
        setFrames(in, 128, [](int32_t k, uint32_t c) { return 0.001f * static_cast<float>(k + c); });
        bench.connect(*f, 0, in);
        bench.connect(*f, 1, type);
        for (uint32_t k = 0; k < 3; ++k)
            bench.connect(*f, 2 + k, *controls[k]);
        bench.connect(*f, 5, enable);
    }
    const ArgumentsPtr factors[] = {Arguments::makeInt(1), Arguments::makeInt(2), Arguments::makeInt(3),
                                    Arguments::makeInt(4)};
    const ArgumentsPtr plain = Arguments::makeInt(0);
    const ArgumentsPtr limited = Arguments::makeInt(SvfFilterAtomProcessor::kSoftLimit);
    const ArgumentsPtr gain = Arguments::makeFloat(2.0f);
    const ArgumentsPtr mode = Arguments::makeInt(1);
    // The scope lasts to the end of the test. Ports, connections and message arguments are made
    // above it so that their own allocations are not counted; anything new the loop needs has to
    // be built up there too.
    const realtime_kit::RealtimeScope scope("the state-variable filter's blocks");
    // Every type (13 bypass) at every factor, plain then limited.
    for (int block = 0; block < 112; ++block) {
        bench.beginBlock();
        // 14 types times 4 factors times 2 limit settings give the 112 blocks. Block 75 pushes
        // type 75 % 14 = 5 at frame 525 % 128 = 13, with factors[5 % 4], which is 2, and the limit
        // on. Since 7 and 128 share no factor, no two blocks put the type event on the same frame.
        type.pushIntEvent(at((block * 7) % 128), block % 14);
        // Blocks 28, 57 and 86 switch the filters off and the block after each switches them on
        // again, so both transitions happen inside the scope.
        enable.pushBoolEvent(at(3), block % 29 != 28);
        for (auto& f : filters) {
            f->handleMessage(SvfFilterAtom::kInternalOversamplingMessage, factors[(block / 14) % 4].get());
            f->handleMessage(SvfFilterAtom::kNonlinearityMessage, (block >= 56 ? limited : plain).get());
            f->handleMessage(SvfFilterAtom::kClipGainMessage, gain.get());
            f->handleMessage(SvfFilterAtom::kResonanceModeMessage, mode.get());
            // Activation in the middle of the run, with messages already handled and blocks
            // already processed.
            if (block == 5)
                f->activate();
            EXPECT_TRUE(bench.run(*f));
        }
        svf::CoefficientBlocks blocks;
        // The controls are read from the record of the block just run. The three calls below then
        // prepare one variant of each coefficient family directly, apart from any kernel, into
        // blocks that live on the stack.
        const svf::Controls c = filters.front()->controls(bench.time().record());
        svf::prepareCoefficients<svf::Family::twoPole, 4, true>(c, 0, 128, blocks);
        svf::prepareCoefficients<svf::Family::bell, 1, true>(c, 0, 128, blocks);
        svf::prepareCoefficients<svf::Family::shelf, 3, false>(c, 0, 128, blocks);
    }
}

} // namespace

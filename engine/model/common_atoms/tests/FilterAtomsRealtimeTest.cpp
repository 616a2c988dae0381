// The filter atoms' processors on the audio thread: once built and
// connected, their blocks, messages, activation and callback choices
// allocate, free, lock and block nothing.
#include "engine/model/common_atoms/filter/FilterAtomProcessors.h"
#include "engine/model/common_atoms/filter/WindowFilterProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "engine/processors/BiquadProcessors.h"
#include "engine/processors/LadderFilterProcessors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::common_atoms;

// Building, connecting, filling the sources and making the message arguments all come before the
// realtime scope opens. Eight blocks of 128 frames then run under it, each passing every processor
// through message, callback choice and run.
TEST(FilterAtomsRealtime, BlocksAllocateNothing)
{
    AtomBench bench(128);
    std::vector<std::unique_ptr<Processor>> processors;
    processors.push_back(DescriptionBuilder().in(0, 3).out(0).makeWith<AllpassFilterAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0, 5).out(0).makeWith<NestedAllpassFilterAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(1).in(0).out(1).makeWith<HighCutAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(3).in(0).out(3).makeWith<LowCutAtomProcessor>());
    // This processor must stay at index 4: the connection loop below takes the IIR filter's
    // coefficients from processors[4]. It also has to come before the IIR filter, because the
    // block loop runs the list in order and the coefficients of a block must be written before
    // they are read.
    processors.push_back(DescriptionBuilder().in(24).in(0, 3).out(26).makeWith<BiquadCoefficientAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0).in(26).in(25).out(0).makeWith<IIRProcessor>());
    processors.push_back(DescriptionBuilder().in(1).in(0, 2).out(1).makeWith<MoogFilterProcessor>());
    processors.push_back(DescriptionBuilder().in(0, 8).out(0).makeWith<MultimodeFilterProcessor>());
    processors.push_back(DescriptionBuilder().in(2).out(0).makeWith<MovingAverageFilterAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0).out(0).makeWith<MovingMaximumFilterAtomProcessor>());
    // The IIR filter reads the coefficient processor; the other inports a
    // source of their kind, per-sample audio.
    std::vector<EventOutport*> types;
    for (auto& p : processors) {
        for (uint32_t i = 0; i < p->getInportCount(); ++i) {
            Inport* inport = p->getInport(i);
            // Port 1 of the IIR filter takes the coefficient processor's output, and its port 2
            // stays unconnected.
            if (dynamic_cast<IIRProcessor*>(p.get()) != nullptr && i > 0) {
                if (i == 1)
                    bench.connect(*p, i, processors[4]->getOutport(0));
                continue;
            }
            if (dynamic_cast<EventInport*>(inport) != nullptr) {
                types.push_back(&bench.events(24));
                bench.connect(*p, i, *types.back());
                continue;
            }
            // Port 0 gets as many channels as the processor's own output buffer, or one when there
            // is no out-port or it resolves to no audio buffer. Later audio ports are mono.
            const uint32_t channels = i == 0 && p->getOutport(0) != nullptr && resolve(p->getOutport(0)) != nullptr
                                          ? resolve(p->getOutport(0))->channels
                                          : 1;
            // The moving average has different codes for its input (2) and output (0), so the
            // output's channel count can't size the source, and four channels are given outright.
            AudioOutport& audio =
                bench.audio(i == 0 && dynamic_cast<MovingAverageFilterAtomProcessor*>(p.get()) ? 4 : channels);
            // Sources are filled once, so each block reads the same samples. Port 1 ramps from
            // 0.001 to 0.00227 over the 128 frames; the other ports get a sine of amplitude 0.3,
            // each channel 7 frames ahead of the one before.
            setFrames(audio, 128, [i](int32_t k, uint32_t c) {
                return i == 1 ? 0.001f + 0.00001f * static_cast<float>(k) // delays, cutoffs and frequencies
                              : 0.3f * std::sin(0.05f * static_cast<float>(k + 7 * c));
            });
            bench.connect(*p, i, audio);
        }
    }
    const ArgumentsPtr poles = Arguments::makeInt(3);
    // Declared last, so it is destroyed first: the processors and arguments are freed after the
    // scope has ended.
    const realtime_kit::RealtimeScope scope("the filter atoms' blocks");
    for (int block = 0; block < 8; ++block) {
        bench.beginBlock();
        // The event moves through the block as the loop goes on: block 0 puts value 0 at frame 0,
        // block 7 puts value 7 at frame 91.
        for (EventOutport* type : types)
            type->pushIntEvent(at(block * 13 % 128), block % 9);
        for (auto& p : processors) {
            // Each processor gets the pole count message, not just the two cut filters, so the
            // others' handling of it is covered too.
            p->handleMessage(low_or_high_cut_messages::kPoleCountMessage, poles.get());
            // One restart in the middle of the run puts deactivation and activation under the
            // scope. The callback is chosen again afterwards, before the block runs.
            if (block == 5) {
                p->deactivate();
                p->activate();
            }
            p->refreshProcessCallback();
            EXPECT_TRUE(bench.run(*p));
        }
    }
}

} // namespace

// The channel atoms' processors on the audio thread: once built and
// connected, their blocks, messages and callback choices allocate, free,
// lock and block nothing.
#include "engine/model/common_atoms/ChannelAtomProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "engine/processors/AudioSwitcherProcessor.h"
#include "engine/processors/BoolExpressionProcessor.h"
#include "engine/processors/MixerModuleProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::common_atoms;

// Runs ten processors through eight blocks under a realtime scope. Everything that may allocate
// happens first: building the processors, making and connecting their sources, filling the audio
// and creating the invert argument. Only then does the scope open, and the loop pushes events,
// sends messages, refreshes callbacks and runs blocks.
TEST(ChannelAtomsRealtime, BlocksAllocateNothing)
{
    // Declared before the processors, so it is destroyed after them; they stay connected to its
    // outports until the end.
    AtomBench bench(128);
    std::vector<std::unique_ptr<Processor>> processors;
    processors.push_back(DescriptionBuilder().in(1).in(0, 2).in(24).out(1).makeWith<MixerModuleProcessor>());
    processors.push_back(DescriptionBuilder().in(1, 2).in(25).out(1).makeWith<FadingAudioSwitcherProcessor>());
    processors.push_back(DescriptionBuilder().in(3).in(25).out(3).makeWith<MuteAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(25, 2).out(25).makeWith<BoolAndProcessor>());
    processors.push_back(DescriptionBuilder().in(25, 2).out(25).makeWith<BoolOrProcessor>());
    processors.push_back(DescriptionBuilder().in(0, 2).out(1).makeWith<InterleaveProcessor>());
    processors.push_back(DescriptionBuilder().in(2).out(0, 4).makeWith<DeinterleaveProcessor>());
    processors.push_back(DescriptionBuilder().in(24).in(1, 3).out(1).makeWith<MultiplexerAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(1, 2).out(1).makeWith<StereoWidthAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(1).in(0, 2).out(1).makeWith<VelocityAmpMultiplierAtomProcessor>());
    // Every inport fed by a source of its kind, per-sample audio.
    std::vector<std::pair<EventOutport*, uint32_t>> gates;
    for (auto& p : processors) {
        for (uint32_t i = 0; i < p->getInportCount(); ++i) {
            Inport* inport = p->getInport(i);
            if (dynamic_cast<EventInport*>(inport) != nullptr) {
                // The code is stored beside the outport because the block loop picks the event
                // type from it: 24 gets integers, anything else booleans.
                const uint32_t code = dynamic_cast<MultiplexerAtomProcessor*>(p.get()) ? 24 : 25;
                EventOutport& events = bench.events(code);
                gates.emplace_back(&events, code);
                bench.connect(*p, i, events);
            } else {
                const uint32_t channels = dynamic_cast<MuteAtomProcessor*>(p.get())       ? 8
                                          : dynamic_cast<DeinterleaveProcessor*>(p.get()) ? 4
                                                                                          : 2;
                // Only inport 0 gets the wide source; later audio inports get one channel. The
                // multiplexer's inport 0 takes events, so its audio inports are all mono.
                AudioOutport& audio = bench.audio(i == 0 ? channels : 1);
                // A ramp that differs per frame and channel, from 0 up to 0.128 at frame 127 of
                // channel 1. It is written once and reused by all eight blocks.
                setFrames(audio, 128, [](int32_t k, uint32_t c) { return 0.001f * static_cast<float>(k + c); });
                bench.connect(*p, i, audio);
            }
        }
    }
    // Made before the scope opens, and held here because the messages are handed only the raw
    // pointer.
    const ArgumentsPtr invert = Arguments::makeBool(true);
    // Declared last, so it closes first: the processors and the bench are torn down outside it and
    // may free memory.
    const realtime_kit::RealtimeScope scope("the channel atoms' blocks");
    for (int block = 0; block < 8; ++block) {
        bench.beginBlock();
        for (const auto& [gate, code] : gates) {
            // The offset moves by 13 frames a block, from 0 to 91 in block 7, so events land
            // inside the 128 frames. The integer cycles through 0, 1, 2.
            if (code == 24)
                gate->pushIntEvent(at(block * 13 % 128), block % 3);
            else
                gate->pushBoolEvent(at(block * 13 % 128), block % 2 == 0);
        }
        for (auto& p : processors) {
            // Every processor gets the mute's message id, not just the mute, so each message
            // handler runs inside the scope.
            p->handleMessage(MuteAtomProcessor::kInvertMessage, invert.get());
            // Repeated each block so that choosing the callback is measured too, after the message
            // and before the run.
            p->refreshProcessCallback();
            EXPECT_TRUE(bench.run(*p));
        }
    }
}

} // namespace

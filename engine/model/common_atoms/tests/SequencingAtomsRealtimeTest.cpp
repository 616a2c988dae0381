// The step sequencer's and the LFO atoms' processors on the audio thread:
// once built and connected, their blocks and messages allocate, free, lock
// and block nothing, with busy inputs, jumps, play changes, delays past the
// history and nonsense rates included.
#include "engine/model/common_atoms/sequencing/LfoAtomProcessors.h"
#include "engine/model/common_atoms/sequencing/StepSequencerAtomProcessor.h"

#include "TransportRig.h"

#include "testing/atoms/AtomBench.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::common_atoms;
using transport_rig::beats;
using transport_rig::TransportRig;

// Whatever may allocate is done first: building, connecting, scheduling the transport and making
// the arguments. Only then does the watched part begin.
TEST(SequencingAtomsRealtime, BlocksAllocateNothing)
{
    AtomBench bench(128);
    TransportRig transport(48000.0, 133.0);
    std::vector<std::unique_ptr<Processor>> processors;
    processors.push_back(
        DescriptionBuilder().in(0).in(25).in(25).in(24).in(8).out(24).makeWith<StepSequencerAtomProcessor>());
    processors.push_back(
        DescriptionBuilder().in(0).in(24).in(8).in(25).in(0).in(25).out(0).makeWith<LfoAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0).in(24).in(0).out(0, 8).makeWith<MultiphaseLfoAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0).out(0).makeWith<TriangleLfoProcessor>());

    // An event port with the kind of event it carries, so that the block loop can fill it without
    // casting again.
    struct Source {
        EventOutport* port;
        uint32_t code;
    };
    std::vector<Source> sources;
    AudioOutport& controls = bench.audio(1);
    for (auto& p : processors)
        for (uint32_t i = 0; i < p->getInportCount(); ++i) {
            Inport* inport = p->getInport(i);
            if (dynamic_cast<EventInport*>(inport) == nullptr) {
                // All inputs that take no events share this one port, so a single fill per block
                // drives every rate and control at once.
                bench.connect(*p, i, controls);
                continue;
            }
            // Finds the kind of each event input again from the lists above: 8 is a trigger, 24 an
            // integer and 25 a boolean. The integer is input 3 on the step sequencer and input 1
            // on the others. A change to those lists has to be repeated here.
            const uint32_t code = dynamic_cast<DiscreteParameterInport*>(inport) == nullptr ? 8
                                  : (dynamic_cast<StepSequencerAtomProcessor*>(p.get()) && i == 3) ||
                                          (!dynamic_cast<StepSequencerAtomProcessor*>(p.get()) && i == 1)
                                      ? 24
                                      : 25;
            EventOutport& events = bench.events(code);
            sources.push_back({&events, code});
            bench.connect(*p, i, events);
        }
    // Steps of 300 frames against blocks of 128 put the changes at shifting places in the block.
    // Play is off in every third step, and the jumps go to between -3.1 and 2.9 beats, so
    // positions before zero come up too.
    for (int64_t s = 0; s < 128 * 48; s += 300) {
        transport.playAt(s, (s / 300) % 3 != 0);
        transport.jumpAt(s + 77, beats(static_cast<double>(s % 7) - 3.1));
        transport.flagAt(s + 150, engine::kTransportEventFlag);
    }
    const float rates[] = {std::numeric_limits<float>::quiet_NaN(), 1e-30f, -3.0f, 4.0f, 1e9f, 20000.0f};
    // Made ahead of the watched blocks, which then only pass the raw pointers on.
    const ArgumentsPtr delays[] = {Arguments::makeInt(0), Arguments::makeInt(100),
                                   Arguments::makeInt(std::numeric_limits<int32_t>::max()), Arguments::makeInt(-5)};
    // One block outside the scope.
    for (auto& p : processors)
        (void)ProcessCallback::invoke(p->processCallback(), &transport.block(128));
    // Declared last and so destroyed first: the processors, the ports and the bench are freed
    // after the scope has ended.
    const realtime_kit::RealtimeScope scope("the sequencing atoms' blocks");
    for (int block = 0; block < 48; ++block) {
        // Six rates against four delays: the pairs repeat after 12 blocks, so each one that occurs
        // is run four times.
        const float rate = rates[block % 6];
        // Every fifth frame differs from the rest, which keeps the block from being constant even
        // where the rate is.
        setFrames(controls, 128, [rate](int32_t k, uint32_t) { return k % 5 == 0 ? 1.25f : rate; });
        bench.beginBlock();
        for (const Source& source : sources)
            for (int32_t k = 0; k < 128; ++k) {
                switch (source.code) {
                case 8: pushTrigger(*source.port, at(k)); break;
                // Runs from -2 to 6, so negative numbers are among the values.
                case 24: pushInt(*source.port, at(k), k % 9 - 2); break;
                default: pushBool(*source.port, at(k), (k + block) % 3 == 0); break;
                }
            }
        Arguments* delay = delays[block % 4].get();
        BlockTimeInfo& time = transport.block(128);
        for (auto& p : processors) {
            // Both ids go to every processor with an integer, whether or not that processor has a
            // use for them.
            p->handleMessage(0, delay);
            p->handleMessage(1, delay);
            (void)ProcessCallback::invoke(p->processCallback(), &time);
        }
    }
}

} // namespace

// The event atoms' processors on the audio thread: once built and connected,
// their blocks and messages allocate, free, lock and block nothing, busy
// inputs and tiny or nonsense rates included.
#include "engine/model/common_atoms/events/EventAtomProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "engine/processors/EventProcessors.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::common_atoms;

// The work goes in three stages: build and wire the processors, run each once to settle, then
// repeat under a scope that watches the thread's behaviour. Whatever must be created has to be
// created before the scope opens.
TEST(EventAtomsRealtime, BlocksAllocateNothing)
{
    AtomBench bench(128);
    bench.time().tempo(120).beats(0, int64_t{1} << 20).perSampleBeats(true);
    std::vector<std::unique_ptr<Processor>> processors;
    // The numbers are port codes. Further down, event sources of code 8 are filled with triggers,
    // 13 with ints, 14 with notes, 25 with bools and 9 with floats.
    processors.push_back(DescriptionBuilder().in(0).in(25).in(0).in(0).out(8).makeWith<ClockAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(9).in(0).out(0).makeWith<HeldImpulseAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(9).in(0).in(0).out(9).makeWith<EventRepeaterAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0, 4).out(25).makeWith<GateDetectorAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(9).out(13).makeWith<IntEventProcessor>());
    processors.push_back(DescriptionBuilder().in(13).in(13).out(13).makeWith<IntCounterProcessor>());
    processors.push_back(DescriptionBuilder().in(9).out(9).makeWith<DecimalEventFilterAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(14).in(0).out(9, 2).makeWith<NoteEventToDecimalEventAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0).out(8).makeWith<engine::TimerProcessor>());
    processors.push_back(DescriptionBuilder().in(9).out(0).makeWith<engine::BandlimitedImpulseProcessor>());
    processors.push_back(DescriptionBuilder().in(8).in(25).out(8).makeWith<engine::EventSwitchProcessor>());

    // Every inport fed by a source of its kind; audio per sample, with the
    // rates of the first inports ranging from nonsense to very fast.
    struct Source {
        // Borrowed from the bench, which is declared before the vector of sources and so outlives
        // it.
        EventOutport* port;
        uint32_t code;
    };
    std::vector<Source> sources;
    // One outport feeds all the audio inports, signals and rates alike, so a single fill per block
    // changes them together.
    AudioOutport& controls = bench.audio(1);
    for (auto& p : processors) {
        for (uint32_t i = 0; i < p->getInportCount(); ++i) {
            if (dynamic_cast<EventInport*>(p->getInport(i)) == nullptr) {
                bench.connect(*p, i, controls);
                continue;
            }
            // Floats are the default; the processors whose event inports take another kind are
            // picked out by type. The event switch is the only one whose kind depends on the
            // inport: triggers on 0, bools on 1.
            uint32_t code = 9;
            if (dynamic_cast<IntCounterProcessor*>(p.get()))
                code = 13;
            else if (dynamic_cast<NoteEventToDecimalEventAtomProcessor*>(p.get()))
                code = 14;
            else if (dynamic_cast<engine::EventSwitchProcessor*>(p.get()))
                code = i == 0 ? 8 : 25;
            else if (dynamic_cast<ClockAtomProcessor*>(p.get()))
                code = 25;
            EventOutport& events = bench.events(code);
            sources.push_back({&events, code});
            bench.connect(*p, i, events);
        }
    }
    // Made ahead of the scope so that building the pack does not count against the blocks.
    const ArgumentsPtr value = Arguments::makeInt(3);
    const float rates[] = {std::numeric_limits<float>::quiet_NaN(), 1e-30f, 0.001f, 0.25f, 0.5f, 3000.0f};
    // One block outside the scope: the bench sizes its time record's arrays.
    for (auto& p : processors)
        (void)bench.run(*p);
    const realtime_kit::RealtimeScope scope("the event atoms' blocks");
    for (int block = 0; block < 24; ++block) {
        // With 24 blocks each of the six rates comes up four times. Rate 0 falls on blocks 0, 6,
        // 12 and 18, which are playing, stopped, playing, stopped, so each rate meets both
        // transport states.
        const float rate = rates[block % 6];
        setFrames(controls, 128, [rate](int32_t k, uint32_t) { return k % 3 == 0 ? 0.9f : rate; });
        bench.time().playing(block % 4 < 2);
        bench.beginBlock();
        // A busy block: an event on every sample of every source.
        for (const Source& source : sources)
            for (int32_t k = 0; k < 128; ++k) {
                // Ints run from -64 to 63, floats from 0 to 1.27, and bools and the notes' second
                // field flip on each sample.
                switch (source.code) {
                case 8: pushTrigger(*source.port, at(k)); break;
                case 13: pushInt(*source.port, at(k), k - 64); break;
                case 14: pushNoteTrigger(*source.port, {at(k), static_cast<uint8_t>(k % 2), 60, 100, 0, 0}); break;
                case 25: pushBool(*source.port, at(k), k % 2 == 0); break;
                default: pushFloat(*source.port, at(k), 0.01f * static_cast<float>(k)); break;
                }
            }
        for (auto& p : processors) {
            // Sent to all the processors, not just the int event's, so handling a foreign message
            // and refreshing the callback are held to the same rule as the blocks.
            p->handleMessage(int_event_messages::kEventValueMessage, value.get());
            p->refreshProcessCallback();
            (void)bench.run(*p);
        }
    }
}

} // namespace

// The noise, sine, phase-modulation, resonator and frequency-shifter
// processors on the audio thread: once built and connected, their blocks
// and messages allocate, free, lock and block nothing, nonsense inputs
// included.
#include "engine/model/common_atoms/oscillators/FrequencyShifterAtomProcessor.h"
#include "engine/model/common_atoms/oscillators/PhasemodAndResonatorProcessors.h"
#include "engine/model/common_atoms/oscillators/SineAndNoiseProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "engine/graph/EventBuffer.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::common_atoms;

// Drives six oscillator processors through 48 blocks inside a realtime scope. Whatever may
// allocate, such as building the processors, connecting ports, making message arguments and a
// first callback, is done before the scope opens. The event inputs share one strike port and the
// audio inputs one control port, so a single write per block reaches every connected processor.
TEST(OscillatorAtomsRealtime, BlocksAndMessagesAllocateNothing)
{
    AtomBench bench(128);
    std::vector<std::unique_ptr<Processor>> processors;
    processors.push_back(DescriptionBuilder().out(audioCode(2)).makeWith<NoiseProcessor>());
    processors.push_back(DescriptionBuilder().in(0).out(audioCode(2)).makeWith<SineOscillatorProcessor>());
    processors.push_back(DescriptionBuilder().in(0, 3).out(audioCode(2)).makeWith<PhasemodOscillatorAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0, 9).out(0, 4).makeWith<PhasemodOscillatorBankAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(9).in(0).in(0).out(0).makeWith<SineResonatorAtomProcessor>());
    processors.push_back(
        DescriptionBuilder().in(audioCode(2)).in(0).out(audioCode(2)).makeWith<FrequencyShifterAtomProcessor>());
    AudioOutport& controls = bench.audio(1);
    EventOutport& strikes = bench.events(9);
    for (auto& p : processors)
        for (uint32_t i = 0; i < p->getInportCount(); ++i) {
            if (dynamic_cast<EventInport*>(p->getInport(i)) != nullptr)
                bench.connect(*p, i, strikes);
            else
                bench.connect(*p, i, controls);
        }
    // Six values over 48 blocks make eight rounds. The message kind alternates with the block's
    // parity, so a value always meets the same kind: NaN comes with the bool, 1e-30 with the row.
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), 1e-30f, -3.0f, 440.0f, 1e9f, 20000.0f};
    const ArgumentsPtr flag = Arguments::makeBool(true);
    ArgumentsPtr row = Arguments::makeInt(2);
    for (int k = 0; k < 4; ++k)
        row->addFloat(0.5f);
    BlockTimeInfo& time = bench.time().build();
    // One callback each ahead of the scope, so that first-block work is not counted.
    for (auto& p : processors)
        (void)ProcessCallback::invoke(p->processCallback(), &time);
    const realtime_kit::RealtimeScope scope("the oscillator atoms' blocks");
    for (int block = 0; block < 48; ++block) {
        const float value = values[block % 6];
        setFrames(controls, 128, [value](int32_t k, uint32_t) { return k % 5 == 0 ? 0.25f : value; });
        strikes.buffer()->clear();
        // Two blocks in three carry strikes, at frames 0, 7 and so on up to 126; the third leaves
        // the event buffer empty, so blocks without events are covered too.
        if (block % 3 != 2)
            for (int32_t k = 0; k < 128; k += 7)
                pushFloat(strikes, at(k), value);
        for (auto& p : processors) {
            // Both argument shapes go to every processor under id 0, whatever it expects there.
            p->handleMessage(0, block % 2 == 0 ? flag.get() : row.get());
            (void)ProcessCallback::invoke(p->processCallback(), &time);
        }
    }
}

} // namespace

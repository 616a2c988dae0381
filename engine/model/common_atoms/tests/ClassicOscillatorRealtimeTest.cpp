// The classic oscillator's processor on the audio thread: once built and
// connected, its blocks allocate, free, lock and block nothing, with
// retriggers, voice-count changes, a restart and nonsense inputs included.
#include "engine/model/common_atoms/oscillators/ClassicOscillatorProcessor.h"

#include "testing/atoms/AtomBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "engine/dsp/OscillatorTables.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace atom_bench;
using zrv::common_atoms::ClassicOscillatorProcessor;

// Tables, ports and connections are made before the scope opens, because they may allocate; the 48
// measured blocks then reuse them and change only their frames and events.
TEST(ClassicOscillatorRealtime, BlocksAllocateNothing)
{
    (void)engine::createOscillatorTable();
    (void)engine::createPitchRatioTables();
    AtomBench bench(128);
    auto osc = DescriptionBuilder().in(0, 7).in(24).in(8).out(1).make<ClassicOscillatorProcessor>();
    AudioOutport& controls = bench.audio(1);
    for (uint32_t i = 0; i < 7; ++i)
        bench.connect(*osc, i, controls);
    EventOutport& voices = bench.events(24);
    EventOutport& retrigger = bench.events(8);
    bench.connect(*osc, 7, voices);
    bench.connect(*osc, 8, retrigger);
    // Uses up the restart that is pending after construction, so the measured restarts come from
    // deactivate alone.
    bench.run(*osc);
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), 60.0f, -1000.0f, 0.4f, 40.0f, 148.0f};
    const realtime_kit::RealtimeScope scope("the classic oscillator's blocks");
    for (int block = 0; block < 48; ++block) {
        const float v = values[block % 6];
        // One outport feeds all seven control inports, so each value reaches every control. Frame
        // 0 holds 0.5, while frames 32, 64 and 96 hold v.
        setFrames(controls, 128, [v](int32_t k, uint32_t) { return k % 7 == 0 ? 0.5f : v; });
        bench.beginBlock();
        // Runs through 0 to 17, so 0 and 17 also exercise the hold to 1 through 16 voices.
        pushInt(voices, at(3), block % 18);
        if (block % 3 == 0) {
            pushTrigger(retrigger, at(17));
            pushTrigger(retrigger, at(17));
            pushTrigger(retrigger, at(90));
        }
        // True at blocks 5, 16, 27 and 38; the run below then performs the restart inside the
        // scope.
        if (block % 11 == 5)
            osc->deactivate();
        bench.run(*osc);
    }
}

} // namespace

// The envelope, event, impulse and timer processors and the frequency
// shifter's blocks neither allocate, free, lock nor block once built.
#include "engine/dsp/SincTables.h"
#include "engine/processors/AnalogAdsrProcessor.h"
#include "engine/processors/EventProcessors.h"
#include "engine/processors/FrequencyShifting.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "engine/graph/EventBuffer.h"

#include "testing/realtime/RealtimeKit.h"

#include "gtest/gtest.h"

#include <vector>

namespace {

using namespace processor_harness;

// Everything that allocates (sinc table, ports, buffers, processors, the pointer list) is built
// first. Forty blocks then run inside the RealtimeScope, and the timer's output is read only after
// it has closed.
TEST(Realtime, EnvelopeEventAndShifterBlocksAreRealtimeSafe)
{
    (void)createSincInterpolationTable();
    Harness h;
    EventOutport& gate = h.events(25);
    EventOutport& triggers = h.events(8);
    EventOutport& amplitudes = h.events(9);
    AudioOutport& control = h.audio(1);
    AudioOutport& pitch = h.audio(1);
    setFrames(control, 256, [](int32_t i, uint32_t) { return static_cast<float>(i) / 256.0f; });
    setFrames(pitch, 256, [](int32_t i, uint32_t) { return 60.0f + static_cast<float>(i % 24); });

    auto adsr = h.build<AnalogAdsrProcessor>({25, 0, 0, 0, 0}, {0, 25});
    h.connect(*adsr, 0, gate);
    for (uint32_t i = 1; i < 5; ++i)
        h.connect(*adsr, i, control);
    auto eventSwitch = h.build<EventSwitchProcessor>({8, 25}, {8});
    h.connect(*eventSwitch, 0, triggers);
    h.connect(*eventSwitch, 1, gate);
    auto impulse = h.build<BandlimitedImpulseProcessor>({9}, {1});
    h.connect(*impulse, 0, amplitudes);
    auto timer = h.build<TimerProcessor>({0}, {8});
    h.connect(*timer, 0, pitch);
    const std::vector<Processor*> all = {adsr.get(), eventSwitch.get(), impulse.get(), timer.get()};

    QuadratureOscillator oscillator;
    HalfbandLowpass lowpass(256);
    AudioBufferPtr in = AudioBuffer::create(256, 2);
    AudioBufferPtr out1 = AudioBuffer::create(256, 2);
    AudioBufferPtr out2 = AudioBuffer::create(256, 2);
    in->mode = 2;
    for (int32_t i = 0; i < 512; ++i)
        in->samples()[i] = static_cast<float>(i % 17) * 0.05f;
    {
        realtime_kit::RealtimeScope scope("the envelope, event and shifter blocks");
        for (int32_t block = 0; block < 40; ++block) {
            h.beginBlock();
            // clear() drops whatever beginBlock() leaves in these two buffers, so each block
            // starts with just the 20 events pushed below.
            static_cast<EventBufferBase*>(triggers.buffer())->clear();
            static_cast<EventBufferBase*>(amplitudes.buffer())->clear();
            // The gate flips every fifth block: true at 0, 10, 20 and 30, false at 5, 15, 25 and
            // 35. The last change falls at frame 35 * 3 + 1 = 106, still inside the block.
            if (block % 5 == 0)
                pushBool(gate, at(block * 3 + 1), block % 10 == 0);
            // The last events land at frames 228 and 233.7, inside the 256. The step of 12.3 also
            // puts impulses between frames.
            for (int32_t i = 0; i < 20; ++i) {
                static_cast<EventBuffer<Event>*>(triggers.buffer())->push(Event{at(i * 12)});
                static_cast<EventBuffer<FloatEvent>*>(amplitudes.buffer())->push(FloatEvent{at(i * 12.3), 0.5f});
            }
            // Block 30 has just pushed a true gate, so the envelope is deactivated with a rise
            // waiting in its input.
            if (block == 30)
                adsr->deactivate();
            for (Processor* p : all)
                h.run(*p);
            oscillator.setShifts(0.01 * block, 0.02);
            oscillator.modulate(*in, *out1, *out2, 256);
            oscillator.modulateInPlace(*out1, *out2, 256);
            lowpass.process(out1->samples(), 256);
        }
    }
    // Shows that the timer still wrote events in the last block, so its part of the loop was not
    // idle.
    EXPECT_GT(times(timer->getOutport(0)).size(), 0u);
}

} // namespace

// Every processor's block path, messages and delay changes neither allocate,
// free, lock nor block once the processor is built.
#include "engine/processors/AudioSwitcherProcessor.h"
#include "engine/processors/BoolAttributeProcessor.h"
#include "engine/processors/BoolExpressionProcessor.h"
#include "engine/processors/MixerModuleProcessor.h"
#include "engine/processors/MuteProcessor.h"
#include "engine/processors/ParameterSmoother.h"
#include "engine/processors/PdcDelayProcessors.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventBuffer.h"

#include "testing/realtime/RealtimeKit.h"

#include "gtest/gtest.h"

#include <vector>

namespace {

using namespace processor_harness;

// Everything that may allocate is done first: processors, connections, messages and buffers. The
// scope then covers 40 blocks with messages in between, and the results are checked after it has
// closed.
TEST(Realtime, ProcessorBlocksAreRealtimeSafe)
{
    Harness h;
    AudioOutport& mono = h.audio(1);
    AudioOutport& stereo = h.audio(2);
    AudioOutport& gain = h.audio(1);
    AudioOutport& pan = h.audio(1);
    EventOutport& gate = h.events(25);
    EventOutport& other = h.events(25);
    EventOutport& assignment = h.events(24);
    EventOutport& notes = h.events(12);
    // These sources change from frame to frame, so they are not constant blocks. Pan runs from -1
    // through 0 at frame 128 to just below 1.
    setFrames(mono, 256, [](int32_t i, uint32_t) { return static_cast<float>(i % 7) * 0.1f; });
    setFrames(stereo, 256, [](int32_t i, uint32_t c) { return c == 0 ? 0.5f : static_cast<float>(i) / 256.0f; });
    setFrames(gain, 256, [](int32_t i, uint32_t) { return static_cast<float>(i) / 256.0f; });
    setFrames(pan, 256, [](int32_t i, uint32_t) { return static_cast<float>(i) / 128.0f - 1.0f; });
    // Pushed once; beginBlock keeps the last event, so the assignment holds for the whole test.
    pushInt(assignment, 0, 2);
    std::vector<float> crossfader(256, 0.3f);
    // Only the pointer is stored, so the vector has to live as long as the runs do.
    h.time().crossfader = crossfader.data();

    auto mixer = h.build<MixerModuleProcessor>({1, 0, 0, 24}, {1});
    h.connect(*mixer, 0, stereo);
    h.connect(*mixer, 1, gain);
    h.connect(*mixer, 2, pan);
    h.connect(*mixer, 3, assignment);
    // Its assignment inport stays unconnected, which covers the mixer's path without one.
    auto monoMixer = h.build<MixerModuleProcessor>({0, 0, 0, 24}, {1});
    h.connect(*monoMixer, 0, mono);
    h.connect(*monoMixer, 1, gain);
    h.connect(*monoMixer, 2, pan);
    auto switcher = h.build<AudioSwitcherProcessor>({1, 1, 25}, {1});
    auto fading = h.build<FadingAudioSwitcherProcessor>({1, 1, 25}, {1});
    for (Processor* p : {static_cast<Processor*>(switcher.get()), static_cast<Processor*>(fading.get())}) {
        h.connect(*p, 0, stereo);
        // Both switchers read the mixer's output, so the mixer has to run before them in a block.
        h.connect(*p, 1, *mixer->getOutport(0));
        h.connect(*p, 2, gate);
    }
    auto mute = h.build<MuteProcessor>({1, 25}, {1});
    h.connect(*mute, 0, stereo);
    h.connect(*mute, 1, gate);
    auto attribute = h.build<BoolAttributeProcessor>({}, {25});
    auto expression = h.build<BoolExpressionProcessor>({25, 25, 25}, {25});
    // The text is parsed here, outside the scope; the blocks just evaluate the result.
    expression->parse("!b&(a|c)");
    h.connect(*expression, 0, gate);
    h.connect(*expression, 1, other);
    h.connect(*expression, 2, *attribute->getOutport(0));
    auto audioDelay = h.build<FixedDelayProcessor>({1}, {1});
    h.connect(*audioDelay, 0, stereo);
    audioDelay->prepareDelay(1000);
    audioDelay->setInputActive(true);
    auto noteDelay = h.build<NotePdcDelayProcessor>({12}, {12});
    h.connect(*noteDelay, 0, notes);
    noteDelay->prepareDelay(300);
    auto boolDelay = h.build<BoolParameterPdcDelayProcessor>({25}, {25});
    h.connect(*boolDelay, 0, gate);
    ArgumentsPtr boolDelayMessage = BoolParameterPdcDelayProcessor::makeDelayArguments(64);
    // Typed as DelayArguments so that its store can be looked at after the run. It has 2 channels,
    // like the stereo source.
    std::unique_ptr<DelayArguments> longerLine = FixedDelayProcessor::makeDelayArguments(4000, 2);
    ArgumentsPtr invert = Arguments::makeBool(true);
    ArgumentsPtr value = Arguments::makeBool(true);
    ArgumentsPtr shorter = Arguments::makeInt(10);
    ParameterSmoother smoother;
    smoother.rate = 48000.0f;
    smoother.setRange(1.0f);
    smoother.target = 1.0f;
    AudioBufferPtr smoothed = AudioBuffer::create(256, 1);

    // The order is the data flow: the mixer before the switchers, the attribute before the
    // expression that reads it.
    std::vector<Processor*> all = {mixer.get(),     monoMixer.get(), switcher.get(),   fading.get(),
                                   mute.get(),      attribute.get(), expression.get(), audioDelay.get(),
                                   noteDelay.get(), boolDelay.get()};
    auto* noteBuffer = static_cast<EventBuffer<NoteEvent>*>(notes.buffer());
    {
        realtime_kit::RealtimeScope scope("the processors' block path");
        boolDelay->handleMessage(0, boolDelayMessage.get());
        for (int block = 0; block < 40; ++block) {
            h.beginBlock();
            // beginBlock keeps the last note; clearing drops that too, while the gate keeps its
            // value from block to block.
            noteBuffer->clear();
            // On every third block the gate flips: block 0 pushes true, 3 false, 6 true. The
            // latest time, 39 * 5.5 = 214.5, is still inside the block.
            if (block % 3 == 0) {
                pushBool(gate, at(block * 5.5), block % 2 == 0);
                pushBool(other, at(17.25), block % 4 == 0);
            }
            // The last note falls at 39 * 6.3 = 245.7, also inside the 256 frames.
            for (int32_t i = 0; i < 40; ++i)
                pushNote(notes, at(i * 6.3), i);
            if (block == 5) {
                mute->handleMessage(MuteProcessor::kInvertMessage, invert.get());
                attribute->handleMessage(BoolAttributeProcessor::kValueMessage, value.get());
            }
            // Swaps in the longer line while audio runs; the old one travels back in the message,
            // so nothing is freed in the scope.
            if (block == 9)
                audioDelay->handleMessage(0, longerLine.get());
            // The audio delay shrinks within its long line, and the note delay drops the notes it
            // still holds.
            if (block == 20) {
                audioDelay->handleMessage(0, shorter.get());
                noteDelay->setDelay(0);
            }
            // 700 is more than the 300 prepared earlier, yet the kept queue serves it without a
            // new one.
            if (block == 25)
                noteDelay->setDelay(700);
            // The 10 frames of tail fit in one block; after that the callback is empty and run
            // returns false, which the loop below ignores.
            if (block == 30)
                audioDelay->setInputActive(false);
            // Moves the counter without a run, so the processors also meet a gap between blocks.
            if (block == 12)
                h.skipBlock();
            for (Processor* p : all)
                h.run(*p);
            smoother.processBlock(*smoothed, 256);
        }
        // Still inside the scope, so deactivating is held to the same rule as the blocks.
        fading->deactivate();
    }
    // The last accepted settings: 10 replaced 4000 at block 20, 700 replaced 0 at block 25, and 64
    // came before the first block.
    EXPECT_EQ(audioDelay->getDelay(), 10);
    EXPECT_EQ(noteDelay->getDelay(), 700);
    EXPECT_EQ(boolDelay->getDelay(), 64);
    EXPECT_NE(longerLine->store, nullptr) << "the replaced line went back in the pack";
}

} // namespace

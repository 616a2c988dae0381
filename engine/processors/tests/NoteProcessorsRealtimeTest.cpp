// The note processors' and writers' block paths neither allocate, free,
// lock nor block once built.
#include "engine/processors/ArithmeticProcessors.h"
#include "engine/processors/ChannelNoteMapping.h"
#include "engine/processors/NoteFilterProcessor.h"
#include "engine/processors/NoteSwitchProcessors.h"
#include "engine/processors/NoteWriters.h"
#include "engine/processors/tests/NoteRecords.h"
#include "engine/processors/tests/ProcessorHarness.h"
#include "engine/processors/tests/VoiceTable.h"

#include "engine/graph/Arguments.h"

#include "testing/realtime/RealtimeKit.h"

#include "gtest/gtest.h"

namespace {

using namespace processor_harness;
using namespace note_records;

TEST(Realtime, NoteProcessorBlocksAreRealtimeSafe)
{
    Harness h;
    EventOutport& notes = h.events(12);
    EventOutport& other = h.events(12);
    EventOutport& selector = h.events(25);
    AudioOutport& stereo = h.audio(2);
    AudioOutport& gain = h.audio(1);
    // The two channels differ by 1 in each frame, so the signal is neither constant nor equal
    // across channels.
    setFrames(stereo, 256, [](int32_t i, uint32_t c) { return static_cast<float>(i + static_cast<int32_t>(c)); });
    setFrames(gain, 256, [](int32_t i, uint32_t) { return static_cast<float>(i) / 256.0f; });

    // Everything that allocates, from the processors to the argument object, is set up before the
    // realtime scope opens further down.
    auto sw = h.build<NoteSwitchProcessor>({12, 12, 25}, {12});
    h.connect(*sw, 0, notes);
    h.connect(*sw, 1, other);
    h.connect(*sw, 2, selector);
    auto mute = h.build<NoteMuteProcessor>({12, 25}, {12});
    h.connect(*mute, 0, notes);
    h.connect(*mute, 1, selector);
    auto filter = h.build<NoteFilterProcessor>({12}, {12});
    h.connect(*filter, 0, notes);
    auto add = h.build<AdditionProcessor22>({1, 1}, {1});
    h.connect(*add, 0, stereo);
    h.connect(*add, 1, stereo);
    auto mul = h.build<MultiplicationProcessor21>({1, 0}, {1});
    h.connect(*mul, 0, stereo);
    h.connect(*mul, 1, gain);
    // Borrowed pointers; the unique_ptrs above keep the processors alive. The vector is filled
    // here because growing it inside the scope would allocate.
    const std::vector<Processor*> all = {sw.get(), mute.get(), filter.get(), add.get(), mul.get()};

    EventBuffer<NoteEvent> written(64);
    NoteMidiWriter writer;
    // The writer is given a pointer to `written`, which is declared before it and so is destroyed
    // after it.
    writer.writer().setOutput(&written);
    writer.writer().setRepeatDelay(960);
    ChannelNoteMappingState mapping;
    ChannelNoteMappingSettings settings;
    // Turns on the path that makes expressions out of bends; without it the bends fed below would
    // just be passed on as wrapped MIDI.
    settings.convertBends = true;
    EventBuffer<NoteEvent> mapped(64);
    ArgumentsPtr invert = Arguments::makeBool(true);

    // The scope pushes into these buffers directly. The feed helper takes a std::vector, and
    // building one per block would allocate inside the scope.
    auto* source = static_cast<EventBuffer<NoteEvent>*>(notes.buffer());
    auto* otherSource = static_cast<EventBuffer<NoteEvent>*>(other.buffer());
    {
        // The scope ends with its block, before the expectations, so that the test framework's own
        // allocations do not count.
        realtime_kit::RealtimeScope scope("the note processors' block path");
        for (int32_t block = 0; block < 40; ++block) {
            h.beginBlock();
            source->clear();
            otherSource->clear();
            // A selector event comes every fourth block with alternating values: true in block 0,
            // false in block 4, true in block 8. The blocks between run on the value carried over.
            if (block % 4 == 0)
                pushBool(selector, at(3), block % 8 == 0);
            // Halfway through, the mute's meaning is flipped by a message, which puts the message
            // handling under the realtime check too.
            if (block == 20)
                mute->handleMessage(NoteMuteProcessor::kInvertMessage, invert.get());
            for (int32_t i = 0; i < 24; ++i) {
                // The modulo keeps keys in 0 to 127. Block 0 uses keys 0 to 23 and block 1 keys 7
                // to 30, so keys repeat from block to block while some may still be held.
                const int32_t key = (block * 7 + i) % 128;
                // Cycles through note-off, note-on and event type 2, the first of the expression
                // types.
                const int32_t type = i % 3 == 0 ? NoteEvent::NOTE_OFF : i % 3 == 1 ? NoteEvent::NOTE_ON : 2;
                source->push(NoteEvent(at(i * 10), i % 16, key, type, 0.7f, 0));
                // The other input presses keys and does not release them, which leaves the switch
                // with held notes to cut when the selector changes.
                otherSource->push(NoteEvent(at(i * 10), 0, key, NoteEvent::NOTE_ON, 0.5f, 0));
            }
            for (Processor* p : all)
                h.run(*p);

            // Both buffers hold 64 events, so they are emptied per block; the events of 40 blocks
            // would not fit.
            written.clear();
            mapped.clear();
            for (int32_t i = 0; i < 48; ++i) {
                const auto key = static_cast<uint32_t>((block + i) % 128);
                // The four status bytes are MIDI note-off, note-on, key pressure and pitch bend,
                // all on channel 0.
                const uint32_t status = i % 4 == 0 ? 0x80u : i % 4 == 1 ? 0x90u : i % 4 == 2 ? 0xa0u : 0xe0u;
                writer.writeNoteEvents(MidiEvent{at(i * 5), status | key << 8 | 100u << 16});
                writer.writeNoteEvents(MidiEvent{at(i * 5 + 1), 0xf0u | key << 8 | 33u << 16 | 5u << 24});
                NoteEvent event(at(i * 5), 1, static_cast<int32_t>(key), i % 2, 1.0f, 0);
                // Six of the 48 events become bends, at i = 7, 15 and so on up to 47. They are on
                // channel 1 like the notes, so held keys exist for them. With 64 as the high seven
                // bits the bend is 8192 plus the key, at or just above the centre.
                if (i % 8 == 7) {
                    event.eventType = NoteEvent::WRAPPED_MIDI_EVENT;
                    event.midiMessage = 0xe1 | key << 8 | 64u << 16;
                }
                mapChannelMidiToNoteEvents(mapping, settings, mapped, event);
            }
            writer.writer().endBlock(256);
        }
    }
    // These look at the last block's output and make sure that the checked paths really produced
    // events.
    EXPECT_GT(written.getCount(), 0);
    EXPECT_GT(mapped.getCount(), 0);
}

TEST(Realtime, TheVoiceExpandersBlockPathIsRealtimeSafe)
{
    Harness h;
    EventOutport& notes = h.events(12);
    const ProcessorDescription description = voice_table::describeTableVoices();
    std::unique_ptr<voice_table::TableVoices> expander(
        static_cast<voice_table::TableVoices*>(description.creator->create(description, VoiceInfo{16, 0})));
    expander->glideRate = 0.01f;
    expander->endAfterBlock = true;
    h.connect(*expander, 0, notes);
    // The arguments are created ahead of the scope; inside it they are only handed over.
    ArgumentsPtr voices = Arguments::makeInt(12);
    ArgumentsPtr limit = Arguments::makeInt(6);
    ArgumentsPtr stacking = Arguments::makeInt(2);
    ArgumentsPtr mono = Arguments::makeInt(1);
    auto* source = static_cast<EventBuffer<NoteEvent>*>(notes.buffer());
    {
        realtime_kit::RealtimeScope scope("the voice expander's block path");
        expander->handleMessage(NoteVoiceExpanderProcessor::kRequestedVoices, voices.get());
        expander->handleMessage(NoteVoiceExpanderProcessor::kSoftVoiceLimit, limit.get());
        // Three phases of 20 blocks: twelve voices with a soft limit of six, then stacks of two,
        // then a single requested voice. The changes arrive while notes are sounding.
        for (int32_t block = 0; block < 60; ++block) {
            if (block == 20)
                expander->handleMessage(NoteVoiceExpanderProcessor::kVoiceStacking, stacking.get());
            if (block == 40)
                expander->handleMessage(NoteVoiceExpanderProcessor::kRequestedVoices, mono.get());
            source->clear();
            for (int32_t i = 0; i < 16; ++i) {
                // The keys stay within 40 to 79 and overlap between blocks, so a key is often
                // pressed again.
                const int32_t key = 40 + (block * 5 + i * 3) % 40;
                // Each block has eight note-ons but four note-offs, which pushes the expander
                // beyond its soft limit of six. The expression types run from 2 to 6: i = 2 gives
                // 4, i = 10 gives 2 and i = 14 gives 6.
                const int32_t type = i % 4 == 3 ? NoteEvent::NOTE_OFF : i % 4 == 2 ? 2 + i % 5 : NoteEvent::NOTE_ON;
                source->push(NoteEvent(at(i * 15), i % 2, key, type, 0.6f, i % 3 == 0 ? 0 : 100));
            }
            NoteEvent pedal(at(200), 0, 0, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
            // Controller 0x40 is the sustain pedal on channel 0: down in every seventh block,
            // starting with block 0, and up in the others.
            pedal.midiMessage = block % 7 == 0 ? 0x7f40b0u : 0x0040b0u;
            source->push(pedal);
            h.run(*expander);
        }
    }
    EXPECT_GT(expander->getVoiceCount(), 0u);
}

} // namespace

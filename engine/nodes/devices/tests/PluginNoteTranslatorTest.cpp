// The plug-in note translator against a recording event list: notes and
// velocities, wrapped MIDI and raw bytes, polyphonic key pressure, a full
// list, beat positions; MPE's configuration, member channels and expression
// values; VST 3 note expressions; the note destination's release requests.
#include "engine/nodes/devices/tests/NoteTranslatorRig.h"

#include "engine/model/core/routing/EngineDeviceMidiNoteDestination.h"
#include "engine/nodes/routing/DestinationNodes.h"

#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace note_translator_test;

// ---- plain mode

TEST(PluginNoteTranslator, ARepeatedNoteOnEmitsNoteOffThenNoteOn)
{
    // A held note is known by channel and key together: key 60 on channel 3 leaves the one on
    // channel 2 alone, so the first block holds no note off.
    Rig rig;
    rig.noteOn(0, 2, 60);
    rig.noteOn(0, 3, 60);
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x92, 60, 127}, {0, 0x93, 60, 127}})) << "no set-up outside MPE";
    // Outside MPE the flag still turns true after a block, though that block wrote no
    // configuration.
    EXPECT_TRUE(rig.translator->isMpeSetupSent());
    rig.noteOn(5, 2, 60, 0.5f);
    // The off made for a repeated note has velocity 0. A note off from the source is never below
    // 1, as the next block shows: its 0.0 arrives as 1.
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{5, 0x82, 60, 0}, {5, 0x92, 60, 64}}));
    rig.noteOff(7, 2, 60, 0.0f);
    rig.noteOn(9, 2, 60);
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{7, 0x82, 60, 1}, {9, 0x92, 60, 127}})) << "released: no extra off";
}

TEST(PluginNoteTranslator, VelocitiesMapOntoOneTo127)
{
    // The results fit 1 + 126 x value, held to 1..127: 0.5 gives 1 + 63 = 64, and 1/126 gives 2.
    // The lower end is 1 because a MIDI note on with velocity 0 means note off; NaN lands there as
    // well.
    const struct {
        float value;
        int velocity;
    } cases[] = {{0.0f, 1},     {1.0f, 127}, {0.5f, 64},  {1.0f / 126.0f, 2},
                 {0.996f, 126}, {-0.25f, 1}, {3.0f, 127}, {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const auto& c : cases) {
        Rig rig;
        rig.noteOn(0, 0, 60, c.value);
        rig.noteOff(1, 0, 60, c.value);
        EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x90, 60, c.velocity}, {1, 0x80, 60, c.velocity}})) << c.value;
    }
}

TEST(PluginNoteTranslator, NotesOfOneOffsetWaitForTheNextOffset)
{
    Rig rig;
    // A wrapped message at a later offset goes out at once, after the
    // notes of earlier offsets; an offset past the block is held to its end.
    rig.noteOn(3, 0, 60);
    rig.wrapped(3, 0, 0x000140B0);
    rig.noteOn(10, 0, 62);
    rig.noteOn(500, 0, 64);
    // The control change of offset 3 was queued after key 60 yet comes out first: the note is
    // still waiting for a later offset when the wrapped message is written.
    EXPECT_EQ(
        rig.block(),
        (std::vector<Midi>{{3, 0xB0, 64, 1}, {3, 0x90, 60, 127}, {10, 0x90, 62, 127}, {kFrames - 1, 0x90, 64, 127}}));
}

TEST(PluginNoteTranslator, WrappedMidiTakesTheChannelUnlessItIsASystemMessage)
{
    // The word holds the status in its lowest byte, then the two data bytes: 0x00404093 is 0x93,
    // 64, 64. For a channel message the low half of the status is replaced by the event's channel;
    // from 0xF0 up the status stays whole. Data bytes are masked, not clamped: 0xFF becomes 127
    // but 0x80 becomes 0.
    const struct {
        uint32_t word;
        Midi expected;
    } cases[] = {
        {0x00404093, {4, 0x95, 64, 64}}, // note on, channel 3 in the word: the event's channel 5
        {0x000000F8, {4, 0xF8, 0, 0}},   // clock
        {0x00007FF2, {4, 0xF2, 127, 0}}, // song position
        {0x0080FFB0, {4, 0xB5, 127, 0}}, // data bytes held to 7 bits
        {0x00002AE0, {4, 0xE5, 42, 0}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.wrapped(4, 5, c.word);
        // Two messages are expected for the system words too, so equal ones from different
        // channels are not merged.
        rig.wrapped(4, 6, c.word); // another channel's pass
        const std::vector<Midi> seen = rig.block();
        ASSERT_EQ(seen.size(), 2u) << std::hex << c.word;
        EXPECT_EQ(seen[0], c.expected) << std::hex << c.word;
    }
}

TEST(PluginNoteTranslator, RawBytesBelowSixteenPassAsTheirOwnKind)
{
    const struct {
        int32_t count;
        bool passes;
    } cases[] = {{1, true}, {3, true}, {15, true}, {16, false}, {18, false}, {0, false}, {-1, false}};
    for (const auto& c : cases) {
        Rig rig;
        // Positions are fixed point with 32 fractional bits, so 3 << 32 is beat 3.0, which the
        // event must carry.
        rig.time.position = int64_t{3} << 32;
        rig.raw(6, 1, c.count);
        rig.run();
        ASSERT_EQ(rig.context->count, c.passes ? 1 : 0) << c.count;
        if (!c.passes)
            continue;
        const PluginEvent& e = rig.context->events[0];
        EXPECT_EQ(e.kind, pluginhost::PLUGIN_EVENT_RAW_MIDI);
        EXPECT_EQ(e.sampleOffset, 6);
        EXPECT_EQ(e.beatPosition, 3.0);
        EXPECT_EQ(e.byteCount, c.count);
        for (int32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(e.data[i], 0xF0 + i) << c.count << " byte " << i;
    }
}

TEST(PluginNoteTranslator, PressureBecomesPolyphonicKeyPressureOfHeldKeys)
{
    // An expression queued in one block shows up at offset 0 of the next, so each change here
    // needs a second block() before it can be checked.
    Rig rig;
    rig.noteOn(0, 1, 64);
    rig.add(0, 1, 64, NoteEvent::PRESSURE_EXPRESSION, 0.5f);
    rig.add(0, 1, 64, NoteEvent::TUNING_EXPRESSION, 2.0f);   // not sent in plain mode
    rig.add(0, 1, 70, NoteEvent::PRESSURE_EXPRESSION, 1.0f); // a key not held
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x91, 64, 127}}));
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0xA1, 64, 64}})) << "63.5 rounded up, at the next block's start";
    EXPECT_TRUE(rig.block().empty()) << "sent once";
    // A glide: 64 of its 127 steps of (1 - 0.5) / 128 per block.
    rig.add(0, 1, 64, NoteEvent::PRESSURE_EXPRESSION, 1.0f, 127);
    // The step is the distance divided by the duration plus one: 0.5 / 128. After 64 steps the
    // value is 0.75, or 95.25 as MIDI, sent as 95; after all 127 it is 0.99609, or 126.504, sent
    // as 127.
    EXPECT_TRUE(rig.block().empty());
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0xA1, 64, 95}})) << "0.75 x 127";
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0xA1, 64, 127}})) << "the last 63 steps: 0.996 x 127";
}

TEST(PluginNoteTranslator, AFullListDropsTheNewEventsAndCountsThem)
{
    // start is the event count the list already has when the block begins, and 256 is its
    // capacity. From 254 two of the three notes fit and one is dropped. A count out of range is
    // pulled in first: 100000 acts as a full list, -5 as an empty one.
    const struct {
        int32_t start;
        int32_t count;
        uint64_t dropped;
    } cases[] = {{254, 256, 1}, {256, 256, 3}, {100000, 256, 3}, {-5, 3, 0}};
    for (const auto& c : cases) {
        Rig rig;
        rig.noteOn(0, 0, 60);
        rig.noteOn(0, 0, 61);
        rig.noteOn(0, 0, 62);
        rig.run(c.start);
        EXPECT_EQ(rig.context->count, c.count) << c.start;
        EXPECT_EQ(rig.translator->droppedEvents(), c.dropped) << c.start;
    }
}

TEST(PluginNoteTranslator, EventsCarryTheBeatPositionOfTheirOffset)
{
    Rig rig;
    std::array<int64_t, kFrames> positions{};
    // Each sample advances by 2^28 / 2^32 = 1/16 beat, so offset 16 lies one whole beat after the
    // start at 10.
    for (int i = 0; i < kFrames; ++i)
        positions[static_cast<size_t>(i)] = (int64_t{10} << 32) + i * (int64_t{1} << 28);
    rig.time.positions = positions.data();
    rig.noteOn(16, 0, 60);
    rig.run();
    EXPECT_EQ(rig.context->events[0].beatPosition, 11.0) << "the per-sample position";

    // Without per-sample positions: the block's start and the tempo while
    // playing, the start alone while stopped.
    const double tempo = 120.0;
    rig.time.positions = nullptr;
    rig.time.position = int64_t{4} << 32;
    // The time structure takes the tempo's address, so the variable has to outlive the runs below.
    rig.time.tempo = &tempo;
    rig.time.playing = 1;
    rig.noteOn(24, 0, 61);
    // 120 beats a minute are 2 a second: 24 samples at 48000 Hz add 0.001 beat to the start at 4.
    rig.run();
    EXPECT_NEAR(rig.context->events[0].beatPosition, 4.0 + 24 * 2.0 / 48000.0, 1e-9);
    rig.time.playing = 0;
    rig.noteOn(24, 0, 62);
    rig.run();
    EXPECT_EQ(rig.context->events[0].beatPosition, 4.0);
}

TEST(PluginNoteTranslator, WithoutAContextNothingIsWritten)
{
    Rig rig;
    rig.translator->setAudioContext(nullptr);
    rig.noteOn(0, 0, 60);
    rig.run();
    EXPECT_EQ(rig.context->count, 0);
    // The context comes back so that the second half reaches the other case, a context present but
    // without an event list.
    rig.translator->setAudioContext(rig.context.get());
    rig.context->mInputEvents = nullptr; // not bound
    rig.noteOn(0, 0, 60);
    rig.run();
    EXPECT_EQ(rig.context->count, 0);
}

TEST(PluginNoteTranslator, ModesFollowTheFlags)
{
    // The VST 3 flag outranks the MPE flag: with both set, MPE stays off. The expression mode also
    // reads as on here although no key blocks were prepared.
    const struct {
        bool vst3;
        bool forceMpe;
        bool mpe;
        bool expressions;
    } cases[] = {{false, false, false, false},
                 {false, true, true, false},
                 {true, false, false, true},
                 {true, true, false, true}};
    for (const auto& c : cases) {
        zrv::core::PluginNoteTranslator translator;
        translator.reconfigure(c.vst3, c.forceMpe);
        EXPECT_EQ(translator.isMpeMode(), c.mpe) << c.vst3 << c.forceMpe;
        EXPECT_EQ(translator.isVst3ExpressionMode(), c.expressions) << c.vst3 << c.forceMpe;
        EXPECT_FALSE(translator.isMpeSetupSent());
    }
}

// ---- MPE mode

struct MpeRig : Rig {
    // The base class is constructed first, so the translator already exists here. Reconfiguring
    // leaves the configuration unsent, which is why the first block of an MpeRig starts with
    // mpeSetup(), at the default range of 48 unless a test changes it.
    MpeRig() { translator->reconfigure(false, true); }
};

TEST(PluginNoteTranslatorMpe, TheFirstBlockSendsTheConfigurationBeforeAnyNote)
{
    MpeRig rig;
    rig.noteOn(3, 0, 60);
    // The configuration goes out at the block's start, ahead of the note at offset 3, so the
    // receiver knows the member channels and the bend range before the note arrives.
    EXPECT_EQ(rig.block(), (mpeSetup(48) + std::vector<Midi>{{3, 0x91, 60, 127}}));
    rig.noteOn(0, 0, 62);
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x92, 62, 127}})) << "sent once";
    rig.translator->setPitchBendRange(24);
    EXPECT_EQ(rig.block(), mpeSetup(24)) << "again after a range change";
    // The flags are the same as before, yet the configuration is due again; the bend range of 24
    // survives the call.
    rig.translator->reconfigure(false, true);
    EXPECT_EQ(rig.block(), mpeSetup(24)) << "again after a reconfigure";
    rig.translator->setPitchBendRange(0);
    EXPECT_EQ(rig.translator->pitchBendRange(), 1) << "the bend is divided by it";
}

TEST(PluginNoteTranslatorMpe, EachNoteTakesAMemberChannel)
{
    MpeRig rig;
    (void)rig.block();
    // The steps share one rig and build on each other's channel assignments, so their order
    // matters. After the first three, members 3, 1 and 2 are busy; the off for key 62 frees member
    // 1, which the last step takes again. That step sends the resting values before its note: bend
    // 8192 (0, 64), pan 64, timbre 64 and pressure 0.
    const struct {
        bool on;
        int source;
        int key;
        std::vector<Midi> expected;
    } steps[] = {
        {true, 3, 60, {{0, 0x93, 60, 127}}},                   // its own channel, free
        {true, 3, 62, {{0, 0x91, 62, 127}}},                   // the lowest free one
        {true, 0, 60, {{0, 0x92, 60, 127}}},                   // channel 0 is never a member
        {true, 3, 60, {{0, 0x83, 60, 0}, {0, 0x93, 60, 127}}}, // the same note keeps its member
        {false, 3, 62, {{0, 0x81, 62, 127}}},                  // off on the member, which is freed
        {true, 5, 70, {{0, 0x95, 70, 127}}},                   // its own channel
        // Member 1 again: a freed channel sends its expressions anew.
        {true, 0, 71, {{0, 0xE1, 0, 64}, {0, 0xB1, 10, 64}, {0, 0xB1, 74, 64}, {0, 0xD1, 0, 0}, {0, 0x91, 71, 127}}},
    };
    for (const auto& s : steps) {
        if (s.on)
            rig.noteOn(0, s.source, s.key);
        else
            rig.noteOff(0, s.source, s.key);
        EXPECT_EQ(rig.block(), s.expected) << s.on << " " << s.source << " " << s.key;
    }
    EXPECT_EQ(rig.translator->keyOnChannel(1), 71);
    EXPECT_EQ(rig.translator->keyOnChannel(3), 60);
    EXPECT_EQ(rig.translator->keyOnChannel(4), -1);
}

TEST(PluginNoteTranslatorMpe, WithFifteenBusyChannelsANoteKeepsItsChannel)
{
    MpeRig rig;
    // All come from channel 0, which is no member, so each takes the lowest free channel: key 40
    // gets member 1 and key 54 gets member 15.
    for (int key = 40; key < 55; ++key)
        rig.noteOn(0, 0, key);
    (void)rig.block();
    for (int m = 1; m <= 15; ++m)
        EXPECT_EQ(rig.translator->keyOnChannel(m), 39 + m);
    // With no member free, the sixteenth note goes out on its source channel, and its off must
    // follow it there.
    rig.noteOn(0, 0, 55);
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x90, 55, 127}}));
    rig.noteOff(0, 0, 55);
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x80, 55, 127}}));
    // Key 47 sits on member 47 - 39 = 8, hence status 0x88.
    rig.noteOff(0, 0, 47);
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x88, 47, 127}}));
}

TEST(PluginNoteTranslatorMpe, ExpressionsBecomeChannelMessagesRoundedAtTheHalves)
{
    // A bend is semitones times 8191 upward or 8192 downward, rounded with halves away from zero,
    // then divided by the range as integers and added to 8192. It is sent low 7 bits first: 8192 +
    // 85 = 8277 is 64 x 128 + 85, so (85, 64). Pan and timbre round after the centre 64 is added:
    // 64 - 1.5 = 62.5 becomes 63, whereas rounding the offset first would give 62.
    const struct {
        int type;
        float value;
        int range;
        std::vector<Midi> sent; // before the note on
    } cases[] = {
        {NoteEvent::TUNING_EXPRESSION, 48.0f, 48, {{0, 0xE1, 127, 127}}}, // 8191 + 8192 held to 16383
        {NoteEvent::TUNING_EXPRESSION, -48.0f, 48, {{0, 0xE1, 0, 0}}},
        {NoteEvent::TUNING_EXPRESSION, 0.5f, 48, {{0, 0xE1, 85, 64}}},            // 4096 / 48 = 85
        {NoteEvent::TUNING_EXPRESSION, -0.5f, 48, {{0, 0xE1, 43, 63}}},           // -85, toward zero
        {NoteEvent::TUNING_EXPRESSION, -2.5f / 8192.0f, 1, {{0, 0xE1, 125, 63}}}, // -2.5 -> -3
        {NoteEvent::TUNING_EXPRESSION, 2.0f, 1, {{0, 0xE1, 127, 127}}},           // held to 8191
        {NoteEvent::PAN_EXPRESSION, -1.5f / 64.0f, 48, {{0, 0xB1, 10, 63}}},      // 62.5 -> 63
        {NoteEvent::PAN_EXPRESSION, 1.0f, 48, {{0, 0xB1, 10, 127}}},
        {NoteEvent::PAN_EXPRESSION, -1.0f, 48, {{0, 0xB1, 10, 0}}},
        {NoteEvent::TIMBRE_EXPRESSION, -1.5f / 64.0f, 48, {{0, 0xB1, 74, 63}}},
        {NoteEvent::TIMBRE_EXPRESSION, 10.0f, 48, {{0, 0xB1, 74, 127}}},
        {NoteEvent::TIMBRE_EXPRESSION, -10.0f, 48, {{0, 0xB1, 74, 0}}},
        {NoteEvent::PRESSURE_EXPRESSION, 0.5f, 48, {{0, 0xD1, 64, 0}}}, // 63.5 -> 64
        {NoteEvent::PRESSURE_EXPRESSION, 1.0f, 48, {{0, 0xD1, 127, 0}}},
        {NoteEvent::VOLUME_EXPRESSION, 5.0f, 48, {}}, // no MPE form
    };
    for (const auto& c : cases) {
        MpeRig rig;
        rig.translator->setPitchBendRange(c.range);
        rig.noteOn(0, 0, 60);
        // Queued after the note on, but at the same offset: the note is still waiting, so its
        // channel's expression can go out before it and the note starts at the right value.
        rig.add(0, 0, 60, c.type, c.value);
        EXPECT_EQ(rig.block(), (mpeSetup(c.range) + c.sent + std::vector<Midi>{{0, 0x91, 60, 127}}))
            << c.type << " " << c.value;
        EXPECT_TRUE(rig.block().empty()) << "sent once: " << c.type << " " << c.value;
    }
}

TEST(PluginNoteTranslatorMpe, RampsRunOverTheBlockAndSendAtItsStart)
{
    MpeRig rig;
    rig.noteOn(0, 0, 60);
    // The step is 48 / 64, so 63 steps end at 47.25, not 48. The bend of 8063 + 8192 = 16255
    // splits into 126 x 128 + 127.
    rig.add(0, 0, 60, NoteEvent::TUNING_EXPRESSION, 48.0f, 63); // 0.75 a sample for 63 samples
    EXPECT_EQ(rig.block(), (mpeSetup(48) + std::vector<Midi>{{0, 0x91, 60, 127}}));
    // 47.25 semitones: 387025 / 48 = 8063, + 8192.
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0xE1, 127, 126}}));
    EXPECT_TRUE(rig.block().empty()) << "at rest";
    // A jump queued at offset 32 is reached within the next block.
    rig.add(32, 0, 60, NoteEvent::TUNING_EXPRESSION, 12.0f);
    EXPECT_TRUE(rig.block().empty());
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0xE1, 127, 79}})) << "98292 / 48 = 2047, + 8192";
}

TEST(PluginNoteTranslatorMpe, ANoteOnSendsItsChannelsExpressionsAsFarAsItsOffset)
{
    MpeRig rig;
    rig.noteOn(0, 0, 60);
    rig.add(10, 0, 60, NoteEvent::TUNING_EXPRESSION, 12.0f);
    // By offset 20 the jump of offset 10 has been reached. The repeated note ends its old self
    // first, then sends the bend (10239 = 79 x 128 + 127), then starts again, so the old note
    // never hears the new bend.
    rig.noteOn(20, 0, 60);
    EXPECT_EQ(rig.block(),
              (mpeSetup(48) +
               std::vector<Midi>{{0, 0x91, 60, 127}, {20, 0x81, 60, 0}, {20, 0xE1, 127, 79}, {20, 0x91, 60, 127}}));
    EXPECT_TRUE(rig.block().empty()) << "the jump was used up";
}

TEST(PluginNoteTranslatorMpe, ANoteOffFreesTheChannelAndResetsItsExpressions)
{
    MpeRig rig;
    rig.noteOn(0, 0, 60);
    rig.add(0, 0, 60, NoteEvent::PRESSURE_EXPRESSION, 1.0f);
    (void)rig.block();
    rig.noteOff(0, 0, 60);
    // Both events have offset 0, so their queue order decides: once the off has freed member 1,
    // key 60 of channel 0 no longer leads to a member channel.
    rig.add(0, 0, 60, NoteEvent::PRESSURE_EXPRESSION, 0.5f); // after the off: channel 0's, never sent
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x81, 60, 127}}));
    EXPECT_EQ(rig.translator->keyOnChannel(1), -1);
    EXPECT_TRUE(rig.block().empty());
}

// ---- VST 3 note expressions

struct Vst3Rig : Rig {
    Vst3Rig()
    {
        // The key blocks must exist for expressions to come out in this mode; without them they
        // are dropped, as a later test shows. The MPE flag is set too, to show that it has no
        // effect here.
        translator->prepareKeyExpressions();
        translator->reconfigure(true, true);
    }
};

TEST(PluginNoteTranslatorVst3, ExpressionsOfHeldKeysBecomeNoteExpressionEvents)
{
    // Values pass unscaled and unclamped, unlike in MPE: a timbre of 3.0 arrives as 3.0. The last
    // column is the note expression type id expected for each kind.
    const struct {
        int type;
        float value;
        int typeId;
    } cases[] = {{NoteEvent::TUNING_EXPRESSION, 2.0f, 2},
                 {NoteEvent::VOLUME_EXPRESSION, 0.5f, 0},
                 {NoteEvent::PAN_EXPRESSION, -0.5f, 1},
                 {NoteEvent::TIMBRE_EXPRESSION, 3.0f, 3},
                 {NoteEvent::PRESSURE_EXPRESSION, 0.25f, 4}};
    for (const auto& c : cases) {
        Vst3Rig rig;
        rig.noteOn(0, 1, 60);
        rig.add(0, 1, 60, c.type, c.value);
        EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x91, 60, 127}})) << "no set-up, the note's own channel";
        rig.run();
        EXPECT_EQ(rig.expressions(), (std::vector<Expression>{{0, 1, 60, c.value, c.typeId}})) << c.type;
        EXPECT_TRUE(rig.midi().empty());
        rig.run();
        EXPECT_TRUE(rig.expressions().empty()) << "sent once: " << c.type;
    }
}

TEST(PluginNoteTranslatorVst3, RampsRunOverTheBlockAndANoteOffResetsThem)
{
    Vst3Rig rig;
    rig.noteOn(0, 0, 64);
    rig.add(0, 0, 64, NoteEvent::PRESSURE_EXPRESSION, 1.0f, 127);
    rig.run();
    rig.run();
    EXPECT_EQ(rig.expressions(), (std::vector<Expression>{{0, 0, 64, 0.5f, 4}})) << "64 of 128 steps";
    // The ramp is stopped halfway, with 63 steps left. If the off did not clear it, the new note
    // on the same key would show the rest of it in one of the blocks below.
    rig.noteOff(0, 0, 64);
    rig.run();
    rig.noteOn(0, 0, 64);
    rig.run();
    rig.run();
    EXPECT_TRUE(rig.expressions().empty()) << "the new note starts at rest";
}

TEST(PluginNoteTranslatorVst3, WithoutKeyBlocksNotesPassAndExpressionsAreDropped)
{
    Rig rig;
    // The mode is switched on without prepareKeyExpressions(), so there is nowhere to keep a key's
    // expression values; notes must still pass.
    rig.translator->reconfigure(true, false);
    ASSERT_FALSE(rig.translator->hasKeyExpressions());
    rig.noteOn(0, 0, 60);
    rig.add(0, 0, 60, NoteEvent::TUNING_EXPRESSION, 2.0f);
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x90, 60, 127}}));
    rig.noteOff(0, 0, 60);
    rig.run();
    EXPECT_TRUE(rig.expressions().empty());
    EXPECT_EQ(rig.midi(), (std::vector<Midi>{{0, 0x80, 60, 127}}));
}

// ---- release requests

struct DestinationRig {
    DestinationRig()
        : model(atom_bench::makeAtom<zrv::core::EngineDeviceMidiNoteDestination>(
              zrv::core::ZorvaCoreModule::instance()->getEngineDeviceMidiNoteDestinationClass())),
          node(dynamic_cast<zrv::core::EngineDeviceMidiNoteDestinationNode*>(&bench.attach(*model)))
    {
    }
    // Members are initialised in this order, whatever the constructor's list says: node is made
    // from both bench and model, so it has to stay last.
    atom_bench::NodeBench bench;
    base::core::SmartPtr<zrv::core::EngineDeviceMidiNoteDestination> model;
    // Not owned. It is null if the attached node is of another class, so the tests assert it
    // before use.
    zrv::core::EngineDeviceMidiNoteDestinationNode* node;
};

TEST(PluginNoteTranslator, AReleaseRequestEndsTheHeldKeysOfItsChannel)
{
    // Declared before the rig so that it is destroyed after it: the rig's translator is given a
    // pointer to this node.
    DestinationRig destination;
    ASSERT_NE(destination.node, nullptr);
    Rig rig;
    rig.translator->setNoteDestination(destination.node);
    rig.noteOn(0, 2, 64);
    rig.noteOn(0, 2, 60);
    rig.noteOn(0, 3, 60);
    (void)rig.block();
    destination.node->markChannel(2);
    rig.noteOn(4, 2, 67); // after the release
    // The request is served at the block's start, in key order rather than playing order, with
    // release velocity 64. Key 67 starts later, at offset 4, and so stays held.
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x82, 60, 64}, {0, 0x82, 64, 64}, {4, 0x92, 67, 127}}));
    EXPECT_EQ(destination.node->channelsToReset(), 0u) << "cleared";
    EXPECT_FALSE(rig.translator->isKeyHeld(2, 60));
    EXPECT_TRUE(rig.translator->isKeyHeld(2, 67));
    EXPECT_TRUE(rig.translator->isKeyHeld(3, 60));
    EXPECT_TRUE(rig.block().empty()) << "once";
}

TEST(PluginNoteTranslatorMpe, AReleaseRequestEndsTheMemberChannelsOfItsSource)
{
    DestinationRig destination;
    ASSERT_NE(destination.node, nullptr);
    MpeRig rig;
    rig.translator->setNoteDestination(destination.node);
    rig.noteOn(0, 0, 60);
    rig.noteOn(0, 0, 62);
    rig.noteOn(0, 4, 70);
    (void)rig.block();
    // The request names the source channel, not a member: both notes from channel 0 end on members
    // 1 and 2, while key 70 from channel 4 plays on.
    destination.node->markChannel(0);
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x81, 60, 64}, {0, 0x82, 62, 64}}));
    EXPECT_EQ(rig.translator->keyOnChannel(1), -1);
    EXPECT_EQ(rig.translator->keyOnChannel(2), -1);
    EXPECT_EQ(rig.translator->keyOnChannel(4), 70);
    rig.noteOff(0, 0, 60); // its note off, late: on the source channel, no member left
    EXPECT_EQ(rig.block(), (std::vector<Midi>{{0, 0x80, 60, 127}}));
}

} // namespace

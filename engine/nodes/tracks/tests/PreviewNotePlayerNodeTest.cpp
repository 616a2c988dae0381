// The preview note player's node made from its model object on the node
// bench: which block sees the events of a message, when the node goes idle,
// and the event each call builds. The bench applies a call's message at
// once, which stands for the start of the next block; the test, as owner,
// runs the node's step and then reads its outport.
#include "engine/nodes/tracks/PreviewNotePlayerNode.h"

#include "engine/model/core/track/PreviewNotePlayer.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventRecords.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using atom_bench::NodeBench;
using engine::NoteEvent;
using zrv::core::PreviewNotePlayer;
using zrv::core::PreviewNotePlayerNode;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// Keeps the model and its node together. The model is held by a smart pointer, while the node is a
// plain pointer got from attaching it.
struct Player {
    explicit Player(NodeBench& b)
        : bench(b), model(bench.object<PreviewNotePlayer>(core()->getPreviewNotePlayerClass()))
    {
        // The cast yields null if the model made another kind of node; the first test asserts
        // against that before using it.
        node = dynamic_cast<PreviewNotePlayerNode*>(&bench.attach(*model));
    }
    // One block as the owner runs it: the step, then the outport read.
    // ran: whether the node had a callback.
    std::vector<NoteEvent> block(bool* ran = nullptr)
    {
        // The outport is read below even when the node had no callback, so events left behind by
        // an idle node would show up in the result.
        const bool r = bench.run(*node);
        if (ran != nullptr)
            *ran = r;
        std::vector<NoteEvent> seen;
        const auto* buffer = static_cast<const engine::EventBufferBase*>(node->getOutport(0)->resolveBuffer());
        const auto& notes = *static_cast<const engine::EventBuffer<NoteEvent>*>(buffer);
        // Events are copied out because the buffer is reused by later blocks.
        for (uint16_t i = 0; i < notes.getCount(); ++i)
            seen.push_back(*notes.eventAt(i));
        return seen;
    }
    NodeBench& bench;
    base::core::SmartPtr<PreviewNotePlayer> model;
    PreviewNotePlayerNode* node = nullptr;
};

// The part of an event the ordering tests compare: type, key and value, with the float matched
// exactly.
struct Key {
    int32_t type;
    int32_t key;
    float value;
    bool operator==(const Key&) const = default;
};
// Lets a failed comparison print readable events instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Key& k)
{
    return os << "{type " << k.type << ", key " << k.key << ", " << k.value << "}";
}
std::vector<Key> keysOf(const std::vector<NoteEvent>& events)
{
    std::vector<Key> out;
    for (const NoteEvent& e : events)
        out.push_back({e.eventType, e.key, e.value});
    return out;
}

// Follows the node through a full cycle: one run when fresh, idle, woken by two messages, one run
// that shows them, one more that empties the outport, then idle again.
TEST(PreviewNotePlayerNode, TheEventsOfOneBlocksMessagesAreSeenInThatBlockOnly)
{
    NodeBench bench;
    Player p(bench);
    ASSERT_NE(p.node, nullptr);
    EXPECT_EQ(p.node->getNodeInportCount(), 0u);
    EXPECT_EQ(p.node->getOutport(3), p.node->getOutport(0)) << "one outport for every index";
    EXPECT_EQ(p.node->getNodeOutportType(0), 12u);

    bool ran = false;
    EXPECT_TRUE(p.block(&ran).empty());
    EXPECT_TRUE(ran) << "a fresh node runs once";
    EXPECT_TRUE(p.node->isDisabled());
    EXPECT_TRUE(p.node->processCallback().isEmpty()) << "then it is idle";
    // This second block finds no callback, so ran turns false and the messages below start from a
    // truly idle node.
    p.block(&ran);
    EXPECT_FALSE(ran);

    p.model->doStartPlayingNote(0, 60, 0.5f);
    p.model->doStartPlayingNote(0, 64, 0.75f);
    EXPECT_FALSE(p.node->processCallback().isEmpty()) << "a message wakes the node";
    EXPECT_EQ(keysOf(p.block()), (std::vector<Key>{{NoteEvent::NOTE_ON, 60, 0.5f}, {NoteEvent::NOTE_ON, 64, 0.75f}}))
        << "both, in the order sent";
    // The node has to run once more without messages. If it went idle straight after the block
    // with the notes, they would stay in the outport and be read again.
    EXPECT_TRUE(p.block(&ran).empty()) << "and not again in the next block";
    EXPECT_TRUE(ran);
    p.block(&ran);
    EXPECT_FALSE(ran) << "two blocks without messages: no process callback";
    EXPECT_TRUE(p.node->processCallback().isEmpty());
}

TEST(PreviewNotePlayerNode, AMessageAfterABlockEmptiesTheBufferFirst)
{
    NodeBench bench;
    Player p(bench);
    // Uses up the run a fresh node gets, so the note-on below has to wake an idle node.
    p.block();
    p.model->doStartPlayingNote(2, 60, 1.0f);
    EXPECT_EQ(keysOf(p.block()), (std::vector<Key>{{NoteEvent::NOTE_ON, 60, 1.0f}}));
    // The note-off arrives while the note-on still sits in the outport.
    p.model->doStopPlayingNote(2, 60, 0.25f);
    // A single event proves the old content was dropped before the note-off was added; appending
    // alone would give two.
    EXPECT_EQ(keysOf(p.block()), (std::vector<Key>{{NoteEvent::NOTE_OFF, 60, 0.25f}}))
        << "the note-on is never seen twice";
    EXPECT_TRUE(p.block().empty());
}

TEST(PreviewNotePlayerNode, EveryCallBuildsItsEvent)
{
    NodeBench bench;
    Player p(bench);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        // All the calls share this signature, so one loop can drive them through a member pointer.
        void (PreviewNotePlayer::*call)(int32_t, int32_t, float);
        float given;
        int32_t type;
        float sent;
    };
    // Note values pass unchanged, even 1.5, while expressions are held to their range: a transpose
    // of 200 is sent as 128 and one of -300 as -128. NaN ends at the lower bound, 0 for amplitude
    // and -1 for pan, so it never reaches the event.
    const Case cases[] = {
        {&PreviewNotePlayer::doStartPlayingNote, 1.5f, NoteEvent::NOTE_ON, 1.5f},
        {&PreviewNotePlayer::doStopPlayingNote, 1.5f, NoteEvent::NOTE_OFF, 1.5f},
        {&PreviewNotePlayer::doUpdateNoteTranspose, 200.0f, NoteEvent::TUNING_EXPRESSION, 128.0f},
        {&PreviewNotePlayer::doUpdateNoteTranspose, -300.0f, NoteEvent::TUNING_EXPRESSION, -128.0f},
        {&PreviewNotePlayer::doUpdateNoteTranspose, 12.25f, NoteEvent::TUNING_EXPRESSION, 12.25f},
        {&PreviewNotePlayer::doUpdateNoteAmplitude, 12.5f, NoteEvent::VOLUME_EXPRESSION, 10.0f},
        {&PreviewNotePlayer::doUpdateNoteAmplitude, nan, NoteEvent::VOLUME_EXPRESSION, 0.0f},
        {&PreviewNotePlayer::doUpdateNotePan, nan, NoteEvent::PAN_EXPRESSION, -1.0f},
        {&PreviewNotePlayer::doUpdateNotePan, 2.0f, NoteEvent::PAN_EXPRESSION, 1.0f},
        {&PreviewNotePlayer::doUpdateNoteTimbre, -11.0f, NoteEvent::TIMBRE_EXPRESSION, -10.0f},
        {&PreviewNotePlayer::doUpdateNoteTimbre, 0.5f, NoteEvent::TIMBRE_EXPRESSION, 0.5f},
        {&PreviewNotePlayer::doUpdateNotePressure, -0.2f, NoteEvent::PRESSURE_EXPRESSION, 0.0f},
        {&PreviewNotePlayer::doUpdateNotePressure, 1.25f, NoteEvent::PRESSURE_EXPRESSION, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", given " << c.given);
        (p.model.get()->*c.call)(9, 61, c.given);
        const std::vector<NoteEvent> seen = p.block();
        // Stops before seen[0] is read from an empty vector. Since no empty block runs between
        // cases, a size of one also shows that the previous case's event is gone.
        ASSERT_EQ(seen.size(), 1u);
        const NoteEvent& e = seen[0];
        // The unary plus passes a promoted copy to the macro, so narrow integer fields are
        // compared and printed as numbers.
        EXPECT_EQ(+e.time, 0);
        EXPECT_EQ(+e.eventType, c.type);
        EXPECT_EQ(+e.channel, 9);
        EXPECT_EQ(+e.key, 61);
        EXPECT_EQ(+e.value, c.sent);
        EXPECT_EQ(+e.noteId, 0);
        EXPECT_EQ(+e.midiMessage, 0u);
        // Joining both words with OR gives zero only if both are zero.
        EXPECT_EQ(e.extra[0] | e.extra[1], uint64_t{0});
        EXPECT_EQ(+e.marker, 1);
    }
}

// The three bytes are packed into one word with the status lowest, then data1, then data2: 0x93,
// 60, 100 becomes 0x643C93. The channel is the low four bits of the status, here 3.
TEST(PreviewNotePlayerNode, SendMidiWrapsTheMessageWithItsChannel)
{
    NodeBench bench;
    Player p(bench);
    struct Case {
        int32_t status, data1, data2;
        int32_t channel;
        uint64_t word;
    };
    // System statuses from 0xF0 up get channel 0, so 0xF8 does not become channel 8. Masking comes
    // first: 0x1B2 is cut to 0xB2 and gives channel 2, while -1 is cut to 0xFF and counts as
    // system.
    const Case cases[] = {
        {0x93, 60, 100, 3, 100u << 16 | 60u << 8 | 0x93u},
        {0xF8, 0, 0, 0, 0xF8u}, // system: channel 0
        {0xE5, 0x7F, 0x40, 5, 0x40u << 16 | 0x7Fu << 8 | 0xE5u},
        // Each value is held to its 8 bits, whatever the caller sent.
        {0x1B2, 0x107, -1, 2, 0xFFu << 16 | 0x07u << 8 | 0xB2u},
        {-1, 300, 256, 0, 0x00u << 16 | 0x2Cu << 8 | 0xFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << c.status);
        p.model->doSendMidi(c.status, c.data1, c.data2);
        const std::vector<NoteEvent> seen = p.block();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(+seen[0].eventType, NoteEvent::WRAPPED_MIDI_EVENT);
        EXPECT_EQ(+seen[0].channel, c.channel);
        // Key and value stay zero even for a wrapped note-on; its note and velocity travel in the
        // word alone.
        EXPECT_EQ(+seen[0].key, 0);
        EXPECT_EQ(+seen[0].value, 0.0f);
        EXPECT_EQ(+seen[0].midiMessage, c.word);
        EXPECT_EQ(+seen[0].marker, 1);
    }
}

// Packs that do not fit their id and unknown ids build nothing; the voice
// count message sets the voice count.
TEST(PreviewNotePlayerNode, OtherMessagesBuildNothing)
{
    NodeBench bench;
    Player p(bench);
    // Spends the fresh node's first run, so the final check looks at what the messages did.
    p.block();
    // A start needs channel, key and value, so this pair is one value short and must be turned
    // down by its shape, not read past its end.
    const auto two = engine::Arguments::makeIntPair(0, 60);
    const auto voices = engine::Arguments::makeInt(4);
    p.node->handleMessage(PreviewNotePlayer::kStartPlayingNote, two.get());
    // A missing pack has to be tolerated as well as a wrong one.
    p.node->handleMessage(PreviewNotePlayer::kSendMidi, nullptr);
    p.node->handleMessage(8, two.get());
    p.node->handleMessage(-1, two.get());
    p.node->handleMessage(zrv::core::ComponentNode::kVoiceCountMessage, voices.get());
    // The count is read before another block runs, so the message takes effect as it is handled.
    EXPECT_EQ(p.node->getVoiceCount(), 4);
    // One block covers all five messages: an event built by any of them would still be in the
    // outport here.
    EXPECT_TRUE(p.block().empty());
}

} // namespace

// The monophonic note voice's processor on the audio thread: blocks full of
// note-ons, note-offs, expressions, chokes (more than its rings hold) and
// wrapped messages, and keytrack messages between them, allocate, free,
// lock and block nothing.
#include "engine/model/common_atoms/voices/MonophonicNoteVoiceAtom.h"
#include "engine/model/common_atoms/voices/MonophonicNoteVoiceProcessor.h"

#include "testing/atoms/AtomBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "engine/graph/Arguments.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;

TEST(MonophonicNoteVoiceRealtime, BlocksAndMessagesAllocateNothing)
{
    constexpr int32_t kFrames = 128;
    AtomBench bench(kFrames);
    const std::unique_ptr<ca::MonophonicNoteVoiceAtomProcessor> p =
        DescriptionBuilder().in(12).out(14).out(0, 6).make<ca::MonophonicNoteVoiceAtomProcessor>();
    ASSERT_NE(p, nullptr);
    EventOutport& notes = bench.events(12);
    bench.connect(*p, 0, notes);
    ASSERT_TRUE(p->isReady());
    Arguments on;
    on.addBool(true);
    Arguments off;
    off.addBool(false);
    const float values[] = {0.5f, std::numeric_limits<float>::quiet_NaN(), -3.0f, 1e30f, 1.0f};
    (void)bench.run(*p); // the bench sizes its time record outside the scope
    const realtime_kit::RealtimeScope scope("the monophonic note voice's blocks");
    for (int block = 0; block < 48; ++block) {
        notes.buffer()->clear();
        for (int32_t k = 0; k < kFrames; ++k) {
            const int32_t key = (k * 5 + block) % 128;
            const float value = values[(k + block) % 5];
            const int32_t kind = (k + block) % 9;
            NoteEvent e = kind < 3   ? noteOn(at(k), key, value)
                          : kind < 5 ? noteOff(at(k), key, value)
                                     : NoteEvent(at(k), 0, key, kind == 8 ? NoteEvent::CHOKE : kind - 3, value, k % 40);
            pushNote(notes, e);
            if (block % 4 == 0)
                pushNote(notes, NoteEvent(at(k), 0, key, NoteEvent::CHOKE, 0.0f, 0));
        }
        (void)bench.run(*p);
        p->handleMessage(ca::MonophonicNoteVoiceAtom::kForwardedKeytrack, block % 2 == 0 ? &off : &on);
    }
    EXPECT_GT(p->droppedFadeTimes(), 0u);
}

} // namespace

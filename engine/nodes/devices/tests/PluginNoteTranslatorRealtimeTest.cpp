// The plug-in note translator's blocks in each mode, with every event kind,
// a full list and mode changes, neither allocate, free, lock nor block; the
// key blocks are made before, as the node's construction makes them.
#include "engine/nodes/devices/tests/NoteTranslatorRig.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

namespace {

using namespace note_translator_test;

void feed(Rig& rig, int round)
{
    for (int key = 40; key < 58; ++key) // more notes than member channels
        rig.noteOn(key - 40, round % 16, key);
    rig.add(20, round % 16, 41, NoteEvent::TUNING_EXPRESSION, 12.0f, 30);
    rig.add(0, round % 16, 42, NoteEvent::PAN_EXPRESSION, -0.5f);
    rig.add(30, round % 16, 43, NoteEvent::TIMBRE_EXPRESSION, 2.0f, 8);
    rig.add(0, round % 16, 44, NoteEvent::PRESSURE_EXPRESSION, 0.7f, 100);
    rig.add(5, round % 16, 45, NoteEvent::VOLUME_EXPRESSION, 2.0f);
    rig.wrapped(7, round % 16, 0x00407FB0);
    rig.raw(8, round % 16, 5);
    for (int key = 40; key < 50; ++key)
        rig.noteOff(50, round % 16, key);
}

TEST(PluginNoteTranslatorRealtime, BlocksOfEveryModeAreRealtimeSafe)
{
    Rig rig;
    rig.translator->prepareKeyExpressions();
    {
        realtime_kit::RealtimeScope scope("the note translator's blocks");
        const struct {
            bool vst3;
            bool mpe;
        } modes[] = {{false, false}, {false, true}, {true, false}, {false, true}};
        int round = 0;
        for (const auto& mode : modes) {
            rig.translator->reconfigure(mode.vst3, mode.mpe);
            rig.translator->setPitchBendRange(24);
            for (int block = 0; block < 8; ++block, ++round) {
                feed(rig, round);
                rig.run(block == 7 ? 250 : 0); // the last one nearly full
            }
        }
    }
    EXPECT_GT(rig.translator->droppedEvents(), 0u);
}

} // namespace

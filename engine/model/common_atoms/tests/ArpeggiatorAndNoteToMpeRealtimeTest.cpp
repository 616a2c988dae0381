// The arpeggiator's processor and the note-to-MPE node on the audio thread:
// once built and connected, their blocks and messages allocate, free, lock
// and block nothing, with busy note streams, expressions, jumps, play
// changes, nonsense rates, modes and ranges, and full pending rings.
#include "engine/model/common_atoms/notes/ArpeggiatorAtomProcessor.h"
#include "engine/model/common_atoms/notes/NoteToMpeMidiComponent.h"

#include "ArpeggiatorPorts.h"
#include "TransportRig.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_common_atoms/NoteToMpeMidiComponentClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::common_atoms;
using transport_rig::beats;
using transport_rig::TransportRig;

// Drives 64 blocks of 128 samples through one processor, with inputs that cycle at different
// periods so that their combinations vary from block to block.
TEST(ArpeggiatorRealtime, BlocksAllocateNothing)
{
    AtomBench bench(128);
    TransportRig transport(48000.0, 133.0);
    std::unique_ptr<ArpeggiatorAtomProcessor> arp =
        arpeggiator_ports::arpeggiatorPorts().make<ArpeggiatorAtomProcessor>();
    ASSERT_NE(arp, nullptr);
    EventOutport& notes = bench.events(12);
    AudioOutport& controls = bench.audio(1);
    EventOutport& mode = bench.events(24);
    EventOutport& octaves = bench.events(24);
    // Ports made with 24 are filled by pushInt() below and the one made with 25 by pushBool().
    EventOutport& count = bench.events(24);
    EventOutport& flags = bench.events(25);
    bench.connect(*arp, 0, notes);
    // One audio port feeds these three inports and the 32 from 6 to 37, so a single buffer reaches
    // 35 inputs with the same samples.
    for (uint32_t i : {1u, 39u, 40u})
        bench.connect(*arp, i, controls);
    for (uint32_t i = 6; i < 38; ++i)
        bench.connect(*arp, i, controls);
    bench.connect(*arp, 2, mode);
    bench.connect(*arp, 3, octaves);
    bench.connect(*arp, 5, count);
    bench.connect(*arp, 4, flags);
    bench.connect(*arp, 38, flags);
    // Spreads 12 play or stop entries over the 8192 samples of the run, with every third one,
    // starting at 0, a stop, and puts a jump 77 samples after each.
    for (int64_t s = 0; s < 128 * 64; s += 700) {
        transport.playAt(s, (s / 700) % 3 != 0);
        transport.jumpAt(s + 77, beats(static_cast<double>(s % 7) - 3.1));
    }
    const float rates[] = {4.0f, 100.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f, -3.0f, 0.0f, 37.0f, 4.4f};
    // Built before the loop, so that the measured scope only passes existing pointers.
    const ArgumentsPtr delays[] = {Arguments::makeInt(0), Arguments::makeInt(100),
                                   Arguments::makeInt(std::numeric_limits<int32_t>::max())};
    (void)ProcessCallback::invoke(arp->processCallback(), &transport.block(128));
    // The inputs are written outside the scope, the blocks run inside it.
    for (int block = 0; block < 64; ++block) {
        // Eight rates over 64 blocks: each is used eight times.
        const float rate = rates[block % 8];
        // Sample 0 carries the rate and the others rise from 0.31 to 1.57, so the inputs sharing
        // this buffer also see values above 1.
        setFrames(controls, 128, [rate](int32_t k, uint32_t) { return k == 0 ? rate : 0.3f + 0.01f * k; });
        bench.beginBlock();
        notes.buffer()->clear();
        // The ranges reach past both ends on purpose of coverage: mode runs from -1 to 8, octaves
        // from -1 to 3 and count from -2 to 17.
        pushInt(mode, at(0), block % 10 - 1);
        pushInt(octaves, at(0), block % 5 - 1);
        pushInt(count, at(0), block % 20 - 2);
        pushBool(flags, at(0), block % 3 == 0);
        for (int32_t k = 0; k < 128; k += 3) {
            const int32_t key = (block * 7 + k) % 128;
            // Each fourth step is a note-off and the rest are note-ons. With the expression after
            // each, a block holds 86 events in ascending time.
            pushNote(notes, (k / 3) % 4 == 3 ? noteOff(at(k), key) : noteOn(at(k), key, 0.8f, k % 16));
            pushNote(notes, noteExpression(at(k), 2 + k % 5, key, 0.5f, k % 40));
        }
        // Fetched before the scope opens, which keeps the rig's own work out of the measurement.
        BlockTimeInfo& time = transport.block(128);
        const realtime_kit::RealtimeScope scope("the arpeggiator's blocks");
        // Inside the scope because messages are held to the same rule as blocks; the delay changes
        // with every block.
        arp->handleMessage(0, delays[block % 3].get());
        (void)ProcessCallback::invoke(arp->processCallback(), &time);
    }
}

// Attaches a real component's node to a bench, so the callback is the node's own and not that of a
// separately built processor.
TEST(NoteToMpeRealtime, BlocksAllocateNothing)
{
    NodeBench bench(128);
    base::core::SmartPtr<NoteToMpeMidiComponent> component =
        bench.object<NoteToMpeMidiComponent>(commonAtoms()->getNoteToMpeMidiComponentClass());
    engine::EngineNode& node = bench.attach(*component);
    EventOutport& notes = bench.events(12);
    EventOutport& enable = bench.events(25);
    EventOutport& range = bench.events(24);
    bench.connect(node, 0, notes);
    bench.connect(node, 1, enable);
    bench.connect(node, 2, range);
    pushBool(enable, at(0), true);
    // The inputs are written outside the scope, the blocks run inside it;
    // the output grows from the event reserve.
    for (int block = 0; block < 64; ++block) {
        bench.beginBlock();
        notes.buffer()->clear();
        // Switches the node off in blocks 3, 10, 17 and so on, which puts enable changes in the
        // middle of a running note stream.
        pushBool(enable, at(0), block % 7 != 3);
        // Each fourth block sends a range from -300 at block 0 up to 2100 at block 60; the others
        // return to 48.
        pushInt(range, at(0), block % 4 == 0 ? block * 40 - 300 : 48);
        for (int32_t k = 0; k < 300; ++k) {
            const int32_t key = (block * 5 + k) % 128;
            // Each third step goes back to frame 0, so event times are deliberately not ascending:
            // k = 5 is at frame 5 and k = 6 at frame 0 again.
            const int32_t frame = k % 3 == 0 ? 0 : k % 128;
            // Note-ons and note-offs alternate over neighbouring keys, so many offs have no
            // matching on. With the expressions a block carries 600 events.
            pushNote(notes, k % 2 == 0 ? noteOn(at(frame), key, 0.6f, k % 3) : noteOff(at(frame), key, 0.2f, k % 3));
            pushNote(notes, noteExpression(at(frame), 2 + k % 5, key, 1.5f, k % 17, k % 3));
        }
        // Pending graph work is applied ahead of the scope, leaving only the node's callback to be
        // measured.
        bench.manager().applyPending();
        BlockTimeInfo& time = bench.time().frames(128).counter(block + 1).build();
        const realtime_kit::RealtimeScope scope("the note-to-MPE node's blocks");
        // The result is checked in each block, so the test also fails if the callback was not
        // invoked successfully.
        EXPECT_TRUE(ProcessCallback::invoke(node.processCallback(), &time));
    }
}

} // namespace

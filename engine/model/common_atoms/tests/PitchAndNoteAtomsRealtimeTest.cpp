// The note and pitch atoms' processors on the audio thread: once built and
// connected, their blocks allocate, free, lock and block nothing, with a
// note event on every sample, moving controls and hostile values.
#include "engine/model/common_atoms/notes/NoteGeneratorAtomProcessor.h"
#include "engine/model/common_atoms/notes/NoteRangeFilterAtomProcessor.h"
#include "engine/model/common_atoms/notes/NoteTriggerAtomProcessor.h"
#include "engine/model/common_atoms/notes/PitchAtomProcessors.h"
#include "engine/model/common_atoms/notes/VibratoDelaytimeModulationAtomProcessor.h"

#include "testing/atoms/AtomBench.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;

// Feeds ten processors with dense events and awkward control values for 24 blocks under a realtime
// scope. Setup gives each event input its own port, typed by a code, and connects all audio inputs
// to one shared control port. The ports and codes are kept in a list that the block loop walks to
// push matching events before running each processor. Setup and one warm-up block come before the
// scope, since they may allocate.
TEST(PitchAndNoteAtomsRealtime, BlocksAllocateNothing)
{
    constexpr int32_t kFrames = 128;
    AtomBench bench(kFrames);
    std::vector<std::unique_ptr<Processor>> processors;
    processors.push_back(DescriptionBuilder().in(25).in(13).in(0).out(12).makeWith<ca::NoteGeneratorAtomProcessor>());
    processors.push_back(std::make_unique<ca::NoteTriggerAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(12).in(13, 4).out(12).makeWith<ca::NoteRangeFilterAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(11).out(0).makeWith<ca::PitchBendInputProcessor>());
    processors.push_back(DescriptionBuilder().in(11).out(audioCode(2)).makeWith<ca::PitchBendInputProcessor>());
    processors.push_back(DescriptionBuilder()
                             .in(12)
                             .in(13)
                             .in(0, 7)
                             .in(13)
                             .in(13)
                             .out(12)
                             .makeWith<ca::DiatonicNoteTransposeAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(12).in(0).out(12).makeWith<ca::NotePitchAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(12).in(13, 14).out(12).makeWith<ca::PitchClassMappingAtomProcessor>());
    processors.push_back(
        DescriptionBuilder().in(0).in(0).out(0).makeWith<ca::VibratoDelaytimeModulationAtomProcessor>());

    struct Source {
        EventOutport* port;
        uint32_t code;
    };
    std::vector<Source> sources;
    AudioOutport& controls = bench.audio(1);
    for (auto& p : processors) {
        const bool generator = dynamic_cast<ca::NoteGeneratorAtomProcessor*>(p.get()) != nullptr;
        const bool bend = dynamic_cast<ca::PitchBendInputProcessor*>(p.get()) != nullptr;
        for (uint32_t i = 0; i < p->getInportCount(); ++i) {
            if (dynamic_cast<EventInport*>(p->getInport(i)) == nullptr) {
                bench.connect(*p, i, controls);
                continue;
            }
            // The code must match the type the input was built with: MIDI for the bend inputs,
            // bool for the generator's first input, notes for the first input of the others, and
            // ints for the remaining ones.
            const uint32_t code = bend ? 11 : generator ? (i == 0 ? 25 : 13) : i == 0 ? 12 : 13;
            EventOutport& events = bench.events(code);
            sources.push_back({&events, code});
            bench.connect(*p, i, events);
        }
        // Stops the test early if a processor is not ready, since its blocks would then prove
        // little.
        ASSERT_TRUE(p->isReady());
    }
    const float controlValues[] = {std::numeric_limits<float>::quiet_NaN(), -3.7f, 0.0f, 2.5f, 1e30f, 60.2f};
    // Both tables are indexed by the block modulo six, so each control value is always paired with
    // the same int: NaN with 0, 1e30 with the largest int32. Some ints lie outside the key range 0
    // to 127.
    const int32_t intValues[] = {0, -7, 127, 200, std::numeric_limits<int32_t>::max(), 2};
    // One block outside the scope: the bench sizes its time record's arrays.
    for (auto& p : processors)
        (void)bench.run(*p);
    const realtime_kit::RealtimeScope scope("the note and pitch atoms' blocks");
    for (int block = 0; block < 24; ++block) {
        const float control = controlValues[block % 6];
        // Only the first frame carries the odd value; the rest hold 0.5, so the control moves
        // within the block.
        setFrames(controls, kFrames, [control](int32_t k, uint32_t) { return k == 0 ? control : 0.5f; });
        bench.beginBlock();
        for (const Source& source : sources)
            for (int32_t k = 0; k < kFrames; ++k) {
                // 7 and 128 have no common factor, so the 128 frames of a block visit every key
                // once, and the block number shifts the order.
                const int32_t key = (k * 7 + block) % 128;
                switch (source.code) {
                case 11:
                    // The frame stays below 128 and the block below 24, so both are valid
                    // seven-bit data bytes.
                    pushMidi(*source.port, at(k), 0xE0, static_cast<uint8_t>(k), static_cast<uint8_t>(block));
                    break;
                case 12:
                    // Start, expression and end rotate by frame, but on different keys: in block 0
                    // frame 0 starts key 0, frame 1 sends an expression for key 7 and frame 2 ends
                    // key 14, which was never started.
                    pushNote(*source.port, k % 3 == 2   ? noteOff(at(k), key)
                                           : k % 3 == 1 ? noteExpression(at(k), 2, key, 0.25f)
                                                        : noteOn(at(k), key, 0.6f));
                    break;
                case 25: pushBool(*source.port, at(k), k % 2 == 0); break;
                default:
                    // Ints change once per block, at its first frame, unlike the other event
                    // types, which arrive on every sample.
                    if (k == 0)
                        pushInt(*source.port, at(k), intValues[block % 6]);
                    break;
                }
            }
        for (auto& p : processors)
            (void)bench.run(*p);
    }
}

} // namespace

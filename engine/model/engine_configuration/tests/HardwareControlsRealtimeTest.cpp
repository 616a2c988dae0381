// The direct MIDI input mappings' per-event path on a MIDI input's thread:
// matching, sequencing, decoding and posting to both rings neither
// allocates, frees, locks nor blocks.

#include "HardwareControlDoubles.h"
#include "HardwareDocuments.h"
#include "HardwareReading.h"

#include "engine/model/engine_configuration/DirectMidiInputMapping.h"
#include "engine/model/engine_configuration/EngineConfiguration.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using hwtest::mappingOf;
using hwtest::readDocument;
using namespace zrv::engine_configuration;

// Feeds 384 messages straight to three mappings inside a RealtimeScope, then compares the events
// taken with the records found in both rings. Reading the document, attaching the ring and binding
// the controls come before the scope, and the rings are emptied after it, so only processMidiEvent
// is measured.
TEST(HardwareRealtime, MatchingDecodingAndReportingAllocateNothing)
{
    const std::string sequenced =
        hwtest::sequencedMatcher(51, hwtest::singleMatcher(52, hwtest::controllerIs(7), 7),
                                 hwtest::singleMatcher(53, hwtest::controllerIs(39), 7), true);
    // Mappings 30 and 31 both listen to controller 7, and 31 needs controller 39 after it to
    // complete a value.
    const SmartPtr<EngineConfiguration> configuration = readDocument(
        {hwtest::relativeMapping(30, "2s_complement", hwtest::singleMatcher(50, hwtest::controllerIs(7), 7), 64),
         hwtest::absoluteMapping(31, sequenced), hwtest::buttonMapping(32, {0, 3, 23, 21, 0x90, 7, 25, 20}, true)});
    hwtest::TargetRing target(configuration.get());
    std::vector<DirectMidiInputMapping*> mappings;
    for (uint64_t i = 0; i < 3; ++i) {
        mappings.push_back(mappingOf(configuration.get(), i));
        mappings.back()->bindControl();
    }
    int32_t fired = 0;
    {
        realtime_kit::RealtimeScope scope("matching, decoding and reporting MIDI events");
        for (uint32_t value = 0; value < 128; ++value)
            for (const uint32_t message :
                 {hwtest::controllerChange(7, value), hwtest::controllerChange(39, value), hwtest::noteOn(60, value)})
                for (DirectMidiInputMapping* mapping : mappings)
                    fired += mapping->processMidiEvent(engine::MidiEvent{0, message}, value);
    }
    // The relative mapping takes 128 events, the sequenced one both halves of 128 pairs, the
    // button 127, as a note-on of velocity 0 means note-off.
    EXPECT_EQ(fired, 128 + 2 * 128 + 127) << "a matched event is taken, also when it sends nothing";
    int32_t drained = 0;
    while (const int32_t n = configuration->drainHardwareControlEvents())
        drained += n;
    // Fewer records than events taken: a relative value of 0 sends nothing, giving 127, and each
    // pair sends one value, giving 128.
    EXPECT_EQ(target.take().size(), 127u + 128u + 127u);
    EXPECT_EQ(drained, 127 + 128 + 127);
    EXPECT_EQ(configuration->getDroppedHardwareControlEventCount(), 0u);
}

} // namespace

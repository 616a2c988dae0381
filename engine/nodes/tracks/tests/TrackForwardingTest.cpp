// What the track sends its node, seen by a recording node that stands in
// for it: the forwarded values (always sent, also unchanged), the delays
// with both values, and the launcher's messages; nothing for a clip being
// removed that has no node, and nothing without a node at all.
#include "engine/nodes/tracks/TrackNode.h"

#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/model/core/track/Track.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineNode.h"

#include "testing/atoms/AtomModel.h"

#include "zorva_core/LaunchClipFromBeatTimeQueuedMatrixAction.h"
#include "zorva_core/LaunchClipQuantizedQueuedMatrixAction.h"
#include "zorva_core/RecordIntoSlotQueuedMatrixAction.h"
#include "zorva_core/StopTrackQueuedMatrixAction.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using atom_bench::RecordedMessage;
using zrv::core::TrackNode;

// Makes model atoms from the core module's classes, puts a recorder in the place of a track's
// node, calls the track's setters and compares the messages that arrive. Each test builds its
// atoms first, then calls standIn, then makes the calls, then takes the messages and checks first
// the list of ids and after that the arguments by index. The order of the calls therefore fixes
// the meaning of each index. Engine nodes for clips and slots are plain objects here, of which
// only the address matters.
zrv::core::ZorvaCoreModule* core() { return atom_bench::coreModule(); }

// Keeps the order of arrival and any duplicates, so one comparison with the expected ids shows a
// missing, extra or misplaced message. No messages give an empty list.
std::vector<int32_t> idsOf(const std::vector<RecordedMessage>& messages)
{
    std::vector<int32_t> ids;
    for (const RecordedMessage& m : messages)
        ids.push_back(m.id);
    return ids;
}

TEST(TrackForwarding, TheValuesReachTheNodeAsTheirMessages)
{
    base::core::initPoolAllocator();
    auto track = atom_bench::makeAtom<zrv::core::Track>(core()->getTrackClass());
    auto clip = atom_bench::makeAtom<zrv::core::InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass());
    atom_bench::NodeRecorder recorder;

    // Without a node the values are only stored.
    track->applyFilterNoteChannel(4);
    // This 100 is stored while nobody listens. It turns up again as the first value of the delays
    // message further down.
    track->applyDelayAtInputRelativeToSequencer(100);
    EXPECT_EQ(track->getFilterNoteChannel(), 4);
    EXPECT_TRUE(recorder.takeMessages().empty());

    // Nothing was recorded before this call, so index 0 of the messages belongs to the next
    // setter.
    recorder.standIn(*track);
    track->applyConvertPitchBendToPitchExpressions(false);
    track->applyPitchBendRangeUp(7);
    track->applyPitchBendRangeDown(-5);
    track->applyFilterNoteChannel(4); // unchanged, still sent
    track->applyOverrideNoteChannel(2);
    track->applyActive(false);
    // Only this delay is applied while the recorder listens, yet the message carries both: the 100
    // stored earlier and the 300 given here.
    track->applyTrackSequencerDelay(300);
    track->applyNoteOutputCompensationDelay(12);
    track->applyCompensationLatencyInSamples(64);
    // Taking also empties the recorder, which is why the second take below holds the launcher's
    // messages alone.
    std::vector<RecordedMessage> sent = recorder.takeMessages();
    // Nine setter calls give nine messages in the same order, so the message at index 6, for
    // example, is that of the seventh call, the sequencer delay.
    EXPECT_EQ(
        idsOf(sent),
        (std::vector<int32_t>{
            zrv::core::track_messages::kConvertPitchBendMessage, zrv::core::track_messages::kPitchBendRangeUpMessage,
            zrv::core::track_messages::kPitchBendRangeDownMessage, zrv::core::track_messages::kFilterNoteChannelMessage,
            zrv::core::track_messages::kOverrideNoteChannelMessage, zrv::core::track_messages::kActiveMessage,
            zrv::core::track_messages::kDelaysMessage, zrv::core::track_messages::kNoteOutputDelayMessage,
            zrv::core::track_messages::kCompensationLatencyMessage}));
    // An assert and not an expect: with fewer messages the indexing below would run past the end
    // of the vector.
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_FALSE(sent[0].boolAt(0));
    EXPECT_EQ(sent[1].intAt(0), 7);
    EXPECT_EQ(sent[2].intAt(0), -5);
    EXPECT_EQ(sent[3].intAt(0), 4);
    EXPECT_EQ(sent[4].intAt(0), 2);
    EXPECT_FALSE(sent[5].boolAt(0));
    EXPECT_EQ(sent[6].intAt(0), 100) << "a = delay_at_input_relative_to_sequencer";
    EXPECT_EQ(sent[6].intAt(1), 300) << "b = track_sequencer_delay";

    // The launcher: 6 only for true; a clip being removed goes as its node,
    // and one without a node sends nothing.
    track->applyIsArrangementActive(false);
    // Together with the call before it this must leave a single launch message. The false one adds
    // no id to the list checked below.
    track->applyIsArrangementActive(true);
    track->aboutToRemoveLauncherClip(clip.get());
    auto clipNode = std::make_unique<engine::EngineNode>();
    clip->setNode(clipNode.get());
    track->aboutToRemoveLauncherClip(clip.get());
    // The clip holds a plain pointer, and clipNode, being declared later, is destroyed before the
    // clip. Without this reset the clip would be left pointing at a dead node.
    clip->setNode(nullptr);
    sent = recorder.takeMessages();
    EXPECT_EQ(idsOf(sent), (std::vector<int32_t>{zrv::core::track_messages::kLaunchArrangementMessage,
                                                 zrv::core::track_messages::kClipRemovedMessage}));
    ASSERT_EQ(sent.size(), 2u);
    // A node travels as its address in a 64-bit integer. The check compares the number and does
    // not follow it.
    EXPECT_EQ(sent[1].values.at(0), reinterpret_cast<int64_t>(clipNode.get()));
}

// Queued matrix actions by their exact class: 0 and 1 with the clip's node
// (1 with the beats and the quantize flag), 3 for a stop, 2 with the slot's
// node, 7 when cleared.
TEST(TrackForwarding, QueuedActionsBecomeMessagesByTheirExactClass)
{
    base::core::initPoolAllocator();
    auto track = atom_bench::makeAtom<zrv::core::Track>(core()->getTrackClass());
    auto clip = atom_bench::makeAtom<zrv::core::InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass());
    auto slot = atom_bench::makeAtom<zrv::core::MatrixSlot>(core()->getMatrixSlotClass());
    auto quantized = atom_bench::makeAtom<zrv::core::LaunchClipQuantizedQueuedMatrixAction>(
        core()->getLaunchClipQuantizedQueuedMatrixActionClass());
    auto fromBeat = atom_bench::makeAtom<zrv::core::LaunchClipFromBeatTimeQueuedMatrixAction>(
        core()->getLaunchClipFromBeatTimeQueuedMatrixActionClass());
    auto stop =
        atom_bench::makeAtom<zrv::core::StopTrackQueuedMatrixAction>(core()->getStopTrackQueuedMatrixActionClass());
    auto record = atom_bench::makeAtom<zrv::core::RecordIntoSlotQueuedMatrixAction>(
        core()->getRecordIntoSlotQueuedMatrixActionClass());
    atom_bench::NodeRecorder recorder;
    recorder.standIn(*track);
    auto clipNode = std::make_unique<engine::EngineNode>();
    auto slotNode = std::make_unique<engine::EngineNode>();
    clip->setNode(clipNode.get());
    slot->setNode(slotNode.get());
    // Both launch actions name the same clip, so messages 0 and 1 carry the same address and
    // differ in their id and in the extra values of the second.
    quantized->setClipRaw(clip.get());
    fromBeat->setClipRaw(clip.get());
    fromBeat->setBeatTimeRaw(8.5);
    fromBeat->setShouldQuantizeRaw(true);
    record->setSlotRaw(slot.get());

    // The elements are base class pointers, so the track has to find the exact class at run time.
    // The order gives the indexes used below: 0 quantized launch, 1 launch from a beat, 2 stop, 3
    // record, 4 the null that clears the action.
    for (zrv::core::QueuedMatrixAction* action : std::vector<zrv::core::QueuedMatrixAction*>{
             quantized.get(), fromBeat.get(), stop.get(), record.get(), nullptr})
        track->setQueuedMatrixAction(action);
    const std::vector<RecordedMessage> sent = recorder.takeMessages();
    EXPECT_EQ(idsOf(sent), (std::vector<int32_t>{zrv::core::track_messages::kLaunchClipMessage,
                                                 zrv::core::track_messages::kLaunchFromBeatTimeMessage,
                                                 zrv::core::track_messages::kStopMessage,
                                                 zrv::core::track_messages::kRecordIntoSlotMessage,
                                                 zrv::core::track_messages::kCancelActionMessage}));
    ASSERT_EQ(sent.size(), 5u);
    const auto address = [](const void* p) { return reinterpret_cast<int64_t>(p); };
    EXPECT_EQ(sent[0].values.at(0), address(clipNode.get()));
    EXPECT_EQ(sent[1].values.at(0), address(clipNode.get()));
    // In this message index 0 is the node, 1 the beat time and 2 the quantize flag.
    EXPECT_DOUBLE_EQ(sent[1].doubleAt(1), 8.5);
    EXPECT_TRUE(sent[1].boolAt(2));
    EXPECT_EQ(sent[3].values.at(0), address(slotNode.get()));
    // Both nodes die before the clip and the slot, which are declared above them, so the pointers
    // are taken back first.
    clip->setNode(nullptr);
    slot->setNode(nullptr);
}

} // namespace

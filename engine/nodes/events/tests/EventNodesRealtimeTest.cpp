// Once made, the event nodes take every message, notify their container's
// observers and swap fade-record lists without allocating, freeing or
// locking on the audio thread.
#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/events/tests/EventTestSupport.h"

#include "engine/model/core/events/AudioNoteClipEvent.h"
#include "engine/model/core/events/TimeSignatureEvent.h"

#include "engine/graph/Arguments.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace event_tests;
using namespace zrv::core;

TEST(EventNodesRealtime, MessagesNotificationsAndFadeSwapsTouchNoHeap)
{
    atom_bench::NodeBench bench;
    FakeEventContainer container;
    auto clip = bench.object<AudioNoteClipEvent>(core()->getAudioNoteClipEventClass());
    auto signature = bench.object<TimeSignatureEvent>(core()->getTimeSignatureEventClass());
    auto& audio = nodeUnder<AudioNoteClipEventNode>(container, *clip);
    auto& sig = nodeUnder<TimeSignatureEventNode>(container, *signature);
    auto plain = std::make_unique<EventNode>(nullptr, EventTiming{});
    plain->setParent(&container);

    // Every pack made before the audio thread's scope opens.
    std::vector<engine::ArgumentsPtr> doubles;
    for (double beats : {1.0, -0.5, 1e300, 0.25})
        doubles.push_back(engine::Arguments::makeDouble(beats));
    const engine::ArgumentsPtr word = engine::Arguments::makeInt(0x0304);
    const engine::ArgumentsPtr position = engine::Arguments::makeInt64(3 * kBeat);
    const engine::ArgumentsPtr flag = engine::Arguments::makeBool(true);
    std::vector<std::unique_ptr<FadeRecordsArguments>> fades;
    for (size_t records : {2u, 0u, 5u})
        fades.push_back(std::make_unique<FadeRecordsArguments>(
            FadeRecordList::fromBytes(std::vector<int8_t>(records * FadeRecord::kBytes, 1))));
    {
        const realtime_kit::RealtimeScope scope("event node messages");
        for (const engine::ArgumentsPtr& beats : doubles) {
            for (int32_t id : {0, 1, 5, 9})
                audio.handleMessage(id, beats.get());
            plain->handleMessage(EventNode::kTimeMessage, beats.get());
            sig.handleMessage(EventNode::kTimeMessage, beats.get());
        }
        for (int32_t id : {4, 6, 10})
            audio.handleMessage(id, word.get());
        audio.handleMessage(ClipEventNode::kUseLoopStartMessage, flag.get());
        for (const auto& swap : fades)
            audio.handleMessage(NoteClipEventNode::kFadeRecordsMessage, swap.get());
        for (int32_t id : {4, 6, 7})
            sig.handleMessage(id, word.get());
        sig.handleMessage(TimeSignatureEventNode::kPositionMessage, position.get());
    }
    EXPECT_EQ(audio.fadeRecords().size(), 5u);
    EXPECT_EQ(sig.position(), 3 * kBeat);
    // 4 x 2 timing changes of the clip, 4 of the plain node, 4 of the
    // signature, then its four value messages.
    EXPECT_EQ(container.observers[3].count(), 8u + 4u + 4u + 4u);
    fades.clear(); // the old lists go here, off the audio thread
}

} // namespace

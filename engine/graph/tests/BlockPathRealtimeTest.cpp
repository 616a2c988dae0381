// The block path and the node manager's audio-thread side neither allocate,
// free, lock nor block.
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/ParameterRamp.h"

#include "base/core/threads/SmallObjectPool.h"

#include "engine/graph/tests/NodeFakes.h"
#include "testing/realtime/RealtimeKit.h"

#include "gtest/gtest.h"

#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace engine;

// A processor that writes note events and a ramp, and goes idle on request.
class Writer : public DynamicPortsProcessor {
public:
    ParameterRamp ramp;
    AudioBufferPtr rampOut = AudioBuffer::create(256, 1);
    bool goIdle = false;

    explicit Writer(const ProcessorDescription& description) { setup(description); }

    void handleMessage(int32_t, Arguments* arguments) noexcept override
    {
        // The value of the message reaches process() only through this segment, which the next
        // render() call turns into samples.
        ramp.pushSegment(0, arguments->getFloat(0), 32);
    }
    ProcessCallback getProcessCallback() noexcept override { return ProcessCallback::make<&Writer::process>(this); }

    void process(BlockTimeInfo* time) noexcept
    {
        // The downcast holds because the description used below gives outport 0 type code 12, the
        // code of note events. Another code there would make this read the buffer with the wrong
        // stride.
        auto* notes = static_cast<EventBuffer<NoteEvent>*>(static_cast<EventOutport*>(getOutport(0))->buffer());
        notes->clear();
        // Enough to grow the buffer twice, written out of order.
        for (int32_t i = 0; i < 200; ++i)
            notes->push(NoteEvent(((199 - i) % 256) << 8, i & 15, i & 127, NoteEvent::NOTE_ON, 0.5f, i));
        // The times run from 199 << 8 down to 0, so the sort has to move every event rather than
        // find the list already in order.
        notes->sortByTime();
        // Trimming before the push keeps the port from gathering one more event with every block.
        static_cast<EventOutport*>(getOutport(1))->keepLastEventOnly();
        // Event times carry eight fraction bits, so frames << 7 is the middle of the block: 256 <<
        // 7 equals 128 << 8, sample 128.
        static_cast<EventOutport*>(getOutport(1))->pushBoolEvent(time->frames << 7, true);
        ramp.render(time, *rampOut);
        if (goIdle) {
            // The processor disables itself from inside its own callback, so the refresh replaces
            // the stored callback while it is still running. The test then expects an empty one.
            setDisabled(true);
            refreshAndNotifyParent();
        }
    }
};

TEST(Realtime, TheBlockPathIsRealtimeSafe)
{
    base::core::initPoolAllocator();
    // The note buffer grows from this reserve inside the checked scope. With the reserve empty,
    // push() would drop events and the final count of 200 would not be reached.
    EventStorageReserve::shared().refill();
    setCurrentEngineBlockSize(256);
    AudioOutport::createSilentPorts();
    (void)EventOutport::emptyPort();

    ProcessorDescription description;
    // Inport 0 and outport 0 share code 12, so that the writer's note port can feed the reader's.
    description.inportTypes = PortTypeList(2);
    description.inportTypes[0] = 12;
    description.inportTypes[1] = 1;
    description.outportTypes = PortTypeList(2);
    description.outportTypes[0] = 12;
    description.outportTypes[1] = 25;
    Writer writer(description);
    Writer reader(description);
    double tempo = 128.0;
    // One entry more than there are frames, because a range that ends at 256 << 8 reads index 256.
    std::vector<int64_t> cumulative(257);
    for (size_t i = 0; i < cumulative.size(); ++i)
        cumulative[i] = static_cast<int64_t>(i) * 11930464;
    BlockTimeInfo time;
    time.frames = 256;
    time.sampleRate = 48000.0;
    time.tempo = &tempo;
    time.playing = 1;
    time.cumulativePositions = cumulative.data();
    BlockTimeInfo oversampled;

    // The optional lets the scope end at reset(), ahead of the closing checks, while everything
    // built above stays outside it.
    std::optional<realtime_kit::RealtimeScope> scope(std::in_place, "the block path");
    // Wiring between blocks.
    reader.connectInport(0, writer.getOutport(0));
    reader.connectInport(1, AudioOutport::silentPort(2));
    writer.connectInport(0, EventOutport::emptyPort());
    writer.connectInport(1, AudioOutport::silentPort(2));
    writer.refreshProcessCallback();
    // Messages both ways.
    ArgumentsPtr message = Arguments::makeFloat(0.8f);
    // The message is only lent to the handler. Its release on the next line still falls inside the
    // scope, so making and releasing arguments are both checked.
    writer.handleMessage(1, message.get());
    message.reset();
    ArgumentsPtr answer = Arguments::makeTimeSignatureEvent(TimeSignatureEntry::defaultEntry());
    answer.reset();
    // Blocks.
    for (int block = 0; block < 4; ++block) {
        time.blockCounter = block;
        // Exponent 1 doubles the frames to 512 in the copy and also stores the copy's address in
        // time, so oversampled has to live as long as time is used.
        time.makeOversampledCopy(oversampled, 1);
        ProcessCallback::invoke(writer.processCallback(), &time);
        EventInport* in = static_cast<EventInport*>(reader.getInport(0));
        int64_t sum = 0;
        for (uint16_t i = 0; i < in->getEventCount(); ++i)
            sum += static_cast<const NoteEvent*>(in->eventAt(i))->getKey();
        // The cumulative entries make these results checkable by hand: 90 x 11930464 is
        // 1073741760, 64 short of 1 << 30, so offsetOfBeat answers 91 << 8.
        sum += time.beatsBetween(0, 100 << 8) + time.offsetOfBeat(1 << 30, 0, 256 << 8) + time.beatPositionAt(17) +
               time.applyGrooveShuffle(sum);
        EXPECT_NE(sum, 0);
    }
    writer.goIdle = true;
    ProcessCallback::invoke(writer.processCallback(), &time);
    EXPECT_TRUE(writer.processCallback().isEmpty());
    scope.reset();
    EXPECT_TRUE(reader.isReady());
    // The idle block cleared and rewrote the notes before it disabled the writer, so the full 200
    // are still there.
    EXPECT_EQ(static_cast<EventOutport*>(writer.getOutport(0))->getEventCount(), 200);
    // The block size is global state, so it is put back for the tests that follow.
    setCurrentEngineBlockSize(0);
}

// Applying transactions neither allocates nor locks, whatever they hold: child edits
// whose room was planned on the model thread (from an empty container to
// many children), messages, clears and disposals, with the return ring too
// small so that the pending list takes over; nor do node-to-model posts.
TEST(Realtime, ApplyingTransactionsAndPostingToTheModelAreRealtimeSafe)
{
    base::core::initPoolAllocator();
    NodeManager::Capacities small;
    small.returned = 4;
    small.pendingReturns = 64;
    NodeManager nodes(nullptr, small);
    engine::testing::ParentNode parent;
    engine::testing::FakeObject receiver;
    // Sized once and not resized afterwards, since the manager is handed pointers to the elements.
    std::vector<engine::testing::RecordingNode> children(40);
    std::vector<engine::testing::FakeObject*> leaving;
    // The Transaction object lives for one call of the lambda, so each call forms one transaction.
    auto transaction = [&](const std::function<void()>& queue) {
        const NodeManager::Transaction open(nodes);
        queue();
    };
    transaction([&] {
        for (size_t i = 0; i < children.size(); ++i) {
            nodes.addChild(&parent, 0, &children[i], 0);
            nodes.sendMessage(&children[i], 1, Arguments::makeInt(static_cast<int32_t>(i)));
        }
    });
    transaction([&] {
        for (size_t i = 0; i < children.size(); i += 2)
            nodes.removeChild(&parent, 0, &children[i], 0);
        for (int i = 0; i < 8; ++i) {
            leaving.push_back(new engine::testing::FakeObject());
            auto* node = new engine::testing::RecordingNode(leaving.back());
            leaving.back()->setNode(node);
            // Added, removed and disposed within a single transaction, so these eight nodes leave
            // no trace in the parent's children.
            nodes.addChild(&parent, 0, node, 0);
            nodes.removeChild(&parent, 0, node, 0);
            nodes.disposeNode(node, leaving.back());
        }
    });
    transaction([&] { nodes.clearChildren(&parent, 0); });
    transaction([&] { nodes.addChild(&parent, 0, &children[1], 0); });
    // The null entry checks that a message without arguments is posted and delivered like the
    // others.
    ArgumentsPtr answers[3] = {Arguments::makeInt(1), Arguments::makeInt(2), nullptr};
    int posted = 0;
    {
        const realtime_kit::RealtimeScope scope("applying transactions and posting to the model");
        nodes.applyPending();
        for (ArgumentsPtr& answer : answers)
            posted += nodes.postToModel(&receiver, 3, std::move(answer)) ? 1 : 0;
        nodes.applyPending(); // hands back what waited
    }
    EXPECT_EQ(posted, 3);
    // Forty children go in, the twenty even ones come out, the clear removes the twenty odd ones,
    // and children[1] is added again: one is left.
    EXPECT_EQ(parent.children[0].size(), 1u);
    EXPECT_EQ(children[39].count(), 1u);
    // Four come back per drain; the rest wait a block each time.
    for (int block = 0; block < 3; ++block) {
        nodes.drainOnModelThread();
        nodes.applyPending();
    }
    // One more drain is needed because the last applyPending() may have filled the return ring
    // again.
    nodes.drainOnModelThread();
    EXPECT_EQ(receiver.received.size(), 3u);
    EXPECT_EQ(nodes.getBeingRemovedCount(), 0u);
    EXPECT_EQ(nodes.getLostCount(), 0u);
}

} // namespace

// The transport's automation lanes processor: made by its creator, run
// without a lane and with a lane that has no chain (nothing happens), and
// with one lane beside a track's processor with the same lane, fed the same
// script of arrangement and clip events: block by block both send the same
// commands to the lane and give the value node the same value.
#include "engine/nodes/values/TransportAutomationLanesProcessor.h"
#include "engine/nodes/values/AutomationLaneNode.h"
#include "engine/nodes/values/AutomationLanesProcessor.h"
#include "engine/nodes/values/tests/LaneRig.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/ProcessorDescription.h"

#include "testing/atoms/NodeBench.h"

#include "base/core/threads/SmallObjectPool.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace atom_bench;
using engine::ClipEventKind;
using lane_rig::Automation;
using lane_rig::Clip;
using lane_rig::Clock;
using lane_rig::Commands;
using zrv::core::AutomationLaneNode;
using zrv::core::AutomationLanesProcessor;
using zrv::core::DecimalValueAtomNode;
using zrv::core::TrackAutomationLanesProcessor;
using zrv::core::TransportAutomationLanesProcessor;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

TEST(TransportAutomationLanesProcessor, ItsCreatorMakesItWithTwoInportsAndNoLane)
{
    auto& creator = engine::ProcessorCreatorSingleton<TransportAutomationLanesProcessor>::instance();
    EXPECT_STREQ(creator.typeName(), "zrv::core::TransportAutomationLanesProcessor");
    const engine::ProcessorDescription description;
    // create() returns a raw pointer that the caller must own, hence the unique_ptr. The checks
    // below go through a cast to the concrete type.
    std::unique_ptr<engine::Processor> made(creator.create(description, engine::VoiceInfo{}));
    auto* processor = dynamic_cast<TransportAutomationLanesProcessor*>(made.get());
    ASSERT_NE(processor, nullptr);
    // The processor needs 64-byte alignment on the heap too, which a plain allocation would not
    // promise; the storage further down asks for the same.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(processor) % 64, 0u);
    EXPECT_EQ(processor->getInportCount(), 2u);
    EXPECT_EQ(processor->getOutportCount(), 0u);
    EXPECT_NE(processor->getInport(0), processor->getInport(1));
    EXPECT_EQ(processor->getLane(), nullptr);

    // In place, on storage of the caller's.
    alignas(64) unsigned char storage[sizeof(TransportAutomationLanesProcessor)];
    engine::Processor* inPlace = creator.construct(storage, description, engine::VoiceInfo{});
    // The cast goes back to the concrete type before comparing, because a base pointer need not
    // have the address of the whole object.
    ASSERT_EQ(static_cast<void*>(dynamic_cast<TransportAutomationLanesProcessor*>(inPlace)), storage);
    // The storage is a local array, so only the destructor is run and nothing is freed. The call
    // through the base reaches the concrete destructor because it is virtual.
    inPlace->~Processor();
}

// One automated decimal value, its arrangement automation (0.2 from beat
// 0, 0.8 from beat 2), a lane on it, and the processor P over that lane.
template <typename P>
struct Side {
    // The order matters: the range and the permission to automate are set before the atom is
    // attached, and the arrangement has its points and the node exists before the lane is bound to
    // both.
    explicit Side(NodeBench& bench)
        : atom(bench.object<zrv::core::DecimalValueAtom>(core()->getDecimalValueAtomClass())),
          type(bench.object<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass()))
    {
        type->setMinRaw(0.0);
        type->setMaxRaw(1.0);
        atom->setValueTypeRaw(type.get());
        atom->setAllowAutomationRaw(true);
        node = dynamic_cast<DecimalValueAtomNode*>(&bench.attach(*atom));
        arrangement.decimal(0.0, 0.2);
        arrangement.decimal(2.0, 0.8);
        lane = new AutomationLaneNode(nullptr);
        lane->bind(arrangement.node.get(), node);
        // Only the branch for P is instantiated, so P needs just its own way of taking a lane. The
        // track's processor takes over the lane and owned stays empty; in the other branch owned
        // keeps it.
        if constexpr (std::is_same_v<P, TrackAutomationLanesProcessor>) {
            processor.insertLane(lane, 0);
        } else {
            owned.reset(lane);
            processor.setLane(lane);
        }
        // Port 0 carries clip events and port 1 arrangement events. The callback is refreshed
        // after both are connected, since block() invokes whatever processCallback() returns.
        processor.connectInport(0, &clips.port);
        processor.connectInport(1, &arrangementEvents.port);
        processor.refreshProcessCallback();
    }
    // This runs before the members go, while the lane, its target node and the arrangement still
    // exist. It has to be here because the track's lane goes with its processor.
    ~Side() { lane->unbindTarget(); }

    // The commands the lanes got in a block, as "lane:kind@time" words,
    // read before the next block clears them.
    std::string sent() const
    {
        // Without a chain the result is an empty string. Otherwise each command adds one word with
        // a trailing space, so lane 0 getting kind K at time 0 gives "0:K@0 ", and expected
        // strings need that space as well.
        std::string words;
        auto* chain = lane->getChain();
        for (uint32_t l = 0; chain != nullptr && l < chain->getLaneCount(); ++l) {
            const engine::EventBufferBase* buffer = chain->laneOutport(l).buffer();
            for (uint16_t i = 0; i < buffer->getCount(); ++i) {
                const auto* c = static_cast<const engine::ClipEvent*>(buffer->at(i));
                words += std::to_string(l) + ":" + std::to_string(c->kind) + "@" + std::to_string(c->time) + " ";
            }
        }
        return words;
    }
    void block(double start, bool playing)
    {
        engine::ProcessCallback::invoke(processor.processCallback(), &clock.block(start, playing));
        // The inputs are cleared after the run so that an event is seen in one block only. The
        // lane's output is left alone, which lets sent() read it afterwards.
        clips.clear();
        arrangementEvents.clear();
    }

    base::core::SmartPtr<zrv::core::DecimalValueAtom> atom;
    base::core::SmartPtr<zrv::core::DecimalValueType> type;
    DecimalValueAtomNode* node = nullptr;
    Automation<> arrangement;
    AutomationLaneNode* lane = nullptr;
    // Declared before the processor and so destroyed after it: the processor never outlives the
    // lane it points to.
    std::unique_ptr<AutomationLaneNode> owned; // the transport's processor owns no lane
    P processor;
    Commands clips;
    Commands arrangementEvents;
    Clock clock;
};

TEST(TransportAutomationLanesProcessor, ItsLaneGetsWhatATracksLaneGets)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    // The sides share the bench but have their own atom, node, lane and clock, so equal results
    // cannot come from shared state.
    Side<TrackAutomationLanesProcessor> track(bench);
    Side<TransportAutomationLanesProcessor> transport(bench);
    const double absolute = 0.6, add = 0.1, factor = 0.5;
    // A clip is tied to one value node, so each side needs its own, though both take the same
    // three numbers. The numbers are passed by address and stay in scope for the whole test.
    Clip trackClip(track.node, &absolute, &add, &factor);
    Clip transportClip(transport.node, &absolute, &add, &factor);

    // One block's events, sent to either side with that side's clip.
    struct Step {
        const char* name;
        double start;
        bool playing;
        // The clip is a parameter because the events must name the clip of the side they go to;
        // this lets one script drive both sides.
        std::function<void(Commands& clips, Commands& arrangement, engine::EngineNode* clip)> send;
    };
    // From the second step on, the blocks follow each other one beat apart from beat 0. That takes
    // the arrangement over its second point at beat 2 while the launcher clip is playing.
    const std::vector<Step> script = {
        {"a Locate while stopped", 1.0, false,
         [](Commands&, Commands& a, engine::EngineNode*) {
             a.send(ClipEventKind::Locate, 0, nullptr, 0, true, 1.0, 1.0);
         }},
        {"the arrangement starts", 0.0, true,
         [](Commands&, Commands& a, engine::EngineNode*) { a.send(ClipEventKind::ArrangementStart, 10); }},
        {"plain block", 1.0, true, [](Commands&, Commands&, engine::EngineNode*) {}},
        {"a launcher clip starts", 2.0, true,
         [](Commands& c, Commands&, engine::EngineNode* clip) {
             c.send(ClipEventKind::Start, 0, clip);
             c.send(ClipEventKind::LaunchPoint, 5, clip);
         }},
        {"past the arrangement's second value", 3.0, true, [](Commands&, Commands&, engine::EngineNode*) {}},
        {"the clip stops, the arrangement stops", 4.0, true,
         [](Commands& c, Commands& a, engine::EngineNode* clip) {
             // The two stops arrive on different ports in the same block, the clip's at 20 and the
             // arrangement's at 30, so in between the arrangement is still running without the
             // clip.
             c.send(ClipEventKind::Stop, 20, clip);
             a.send(ClipEventKind::ArrangementStop, 30);
         }},
        {"stopped", 5.0, false, [](Commands&, Commands&, engine::EngineNode*) {}},
    };
    int commandsSeen = 0;
    for (const Step& step : script) {
        step.send(track.clips, track.arrangementEvents, trackClip.node.get());
        step.send(transport.clips, transport.arrangementEvents, transportClip.node.get());
        track.block(step.start, step.playing);
        transport.block(step.start, step.playing);
        EXPECT_EQ(transport.sent(), track.sent()) << step.name;
        // This counts steps in which the track's lane got something, not single commands. The
        // final check for at least 4 of the 7 steps keeps the comparison from passing on empty
        // strings alone.
        commandsSeen += track.sent().empty() ? 0 : 1;
        EXPECT_FLOAT_EQ(transport.node->getAppliedValue(), track.node->getAppliedValue()) << step.name;
        EXPECT_EQ(transport.processor.isArrangementActive(), track.processor.isArrangementActive()) << step.name;
        // The clip pointers differ by design, one clip per side, so only the presence of a current
        // clip can be compared.
        EXPECT_EQ(transport.processor.getCurrentClip() != nullptr, track.processor.getCurrentClip() != nullptr)
            << step.name;
    }
    EXPECT_GE(commandsSeen, 4) << "the script reached the lanes";
}

// Without a lane, and with a lane that has no chain (bound to no value),
// the blocks do nothing; the bound lane attached later joins the playing
// arrangement in its first block.
TEST(TransportAutomationLanesProcessor, WithoutALaneOrAChainNothingHappens)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    Side<TransportAutomationLanesProcessor> side(bench);
    AutomationLaneNode unbound(nullptr);
    ASSERT_EQ(unbound.getChain(), nullptr);
    const float before = side.node->getAppliedValue();
    // The cast gives both list elements the same type; a bare nullptr beside a lane pointer would
    // leave the list's type undeducible.
    for (AutomationLaneNode* lane : {static_cast<AutomationLaneNode*>(nullptr), &unbound}) {
        // This replaces the lane set by the constructor. That lane stays alive in owned and can be
        // attached again below.
        side.processor.setLane(lane);
        side.arrangementEvents.send(ClipEventKind::ArrangementStart, 0);
        side.block(0.0, true);
        // sent() reads the side's own bound lane, which must stay silent while the processor has
        // no lane or another one.
        EXPECT_EQ(side.sent(), "") << (lane ? "unbound lane" : "no lane");
        EXPECT_FLOAT_EQ(side.node->getAppliedValue(), before) << (lane ? "unbound lane" : "no lane");
    }
    // Attaching the bound lane also stops the processor pointing at the unbound one, which is
    // destroyed before the side.
    side.processor.setLane(side.lane);
    side.block(1.0, true);
    // No event is sent for this block. The Start at time 0 comes from the processor itself, which
    // has kept the arrangement as playing since the earlier blocks.
    EXPECT_EQ(side.sent(), "0:" + std::to_string(static_cast<int32_t>(ClipEventKind::Start)) + "@0 ");
    // The block starts at beat 1 and lasts one beat, so its end falls on the point at 2.0, whose
    // value is 0.8.
    EXPECT_FLOAT_EQ(side.node->getAppliedValue(), 0.8f) << "the arrangement at the block's end, beat 2";
}

} // namespace

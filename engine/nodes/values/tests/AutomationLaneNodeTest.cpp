// The automation lane node made from its permanent automation lane on the
// node bench: late binding, rebinding with a new chain (the old one handed
// back in the message's pack), unbinding, and the timeline it tells its
// chain.
#include "engine/nodes/values/AutomationLaneNode.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/timeline/ArrangementAutomationTimeline.h"
#include "engine/model/core/track/PermanentAutomationLane.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"

#include "testing/atoms/NodeBench.h"

#include "base/core/threads/SmallObjectPool.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace atom_bench;
using zrv::core::AutomationLaneNode;
using zrv::core::DecimalValueAtomNode;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// Holds a decimal value atom and its type but makes no node until attach() is called, so a test
// decides whether the value's node exists before or after the lane's node. That order decides when
// the lane can bind.
struct Decimal {
    explicit Decimal(NodeBench& bench)
        : atom(bench.object<zrv::core::DecimalValueAtom>(core()->getDecimalValueAtomClass())),
          type(bench.object<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass()))
    {
        // The type is set before any node exists, so the value node is made from an atom that
        // already has it.
        atom->setValueTypeRaw(type.get());
    }
    // The cast gives null if the bench made a node of another class.
    DecimalValueAtomNode* attach(NodeBench& bench) { return dynamic_cast<DecimalValueAtomNode*>(&bench.attach(*atom)); }
    base::core::SmartPtr<zrv::core::DecimalValueAtom> atom;
    base::core::SmartPtr<zrv::core::DecimalValueType> type;
};

// The lane and its timeline start unlinked. A link set with a Raw setter before attach() is found
// when the node is made; one set later with the plain setter reaches the running node as a change.
struct Lane {
    explicit Lane(NodeBench& bench)
        : lane(bench.object<zrv::core::PermanentAutomationLane>(core()->getPermanentAutomationLaneClass())),
          timeline(
              bench.object<zrv::core::ArrangementAutomationTimeline>(core()->getArrangementAutomationTimelineClass()))
    {
    }
    AutomationLaneNode* attach(NodeBench& bench) { return dynamic_cast<AutomationLaneNode*>(&bench.attach(*lane)); }
    base::core::SmartPtr<zrv::core::PermanentAutomationLane> lane;
    base::core::SmartPtr<zrv::core::ArrangementAutomationTimeline> timeline;
};

// The lane's node is made while the atom has none, so the target and the chain have to wait, while
// the timeline is taken at once. Binding then goes in two steps: documentAttached() builds the
// chain, attach() installs it in the target.
TEST(AutomationLaneNode, ALaneMadeBeforeItsAtomsNodeBindsAtDocumentAttached)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    Decimal value(bench);
    Lane l(bench);
    l.lane->setValueAtomRaw(value.atom.get());
    l.lane->setArrangementTrackAutomationTimelineRaw(l.timeline.get());
    AutomationLaneNode* node = l.attach(bench);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getTargetNode(), nullptr) << "no node is made for the atom";
    EXPECT_EQ(node->getChain(), nullptr);
    ASSERT_NE(node->getTimelineNode(), nullptr) << "the timeline's node is made";
    EXPECT_EQ(node->getTimelineNode(), l.timeline->getNode());

    DecimalValueAtomNode* target = value.attach(bench);
    // Making the value's node does not itself bind the lane; this call makes it look for the
    // atom's node again.
    node->documentAttached();
    EXPECT_EQ(node->getTargetNode(), target);
    ASSERT_NE(node->getChain(), nullptr);
    EXPECT_EQ(node->getChain()->getKind(), 0);
    EXPECT_EQ(node->getChain()->getArrangementSource(), node->getTimelineNode());
    EXPECT_EQ(target->getAutomationChain(), nullptr) << "the target may run: installed on the audio thread";
    EXPECT_TRUE(node->isAttachPending());
    node->attach(); // what the lanes processor does
    EXPECT_EQ(target->getAutomationChain(), node->getChain());
    EXPECT_FALSE(node->isAttachPending());

    auto* chain = node->getChain();
    // The target already holds this chain, so building another here would replace one in use.
    node->documentAttached();
    EXPECT_EQ(node->getChain(), chain) << "a bound lane is left alone";
    // The track's timeline list holds its timelines; here the lane is the
    // last holder, so the timeline goes (with its node) before the lane.
    l.lane->setArrangementTrackAutomationTimeline(nullptr);
}

TEST(AutomationLaneNode, RebindingBuildsANewChainAndADifferentAtomLeavesTheOldOneUnbound)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    Decimal first(bench);
    Decimal second(bench);
    // Both value nodes exist before the lane's node, so the lane binds as soon as it is attached,
    // with no documentAttached().
    DecimalValueAtomNode* a = first.attach(bench);
    DecimalValueAtomNode* b = second.attach(bench);
    Lane l(bench);
    l.lane->setValueAtomRaw(first.atom.get());
    AutomationLaneNode* node = l.attach(bench);
    ASSERT_NE(node->getChain(), nullptr);
    EXPECT_EQ(node->getChain()->getArrangementSource(), nullptr) << "bound without timeline";
    EXPECT_EQ(a->getAutomationChain(), nullptr) << "initialize leaves the running value node alone";
    EXPECT_TRUE(node->isAttachPending());
    // Kept only to compare addresses. Once the atom is set again the old chain has been handed
    // back, so it must not be dereferenced.
    auto* old = node->getChain();

    // Setting the same atom still rebinds. Unlike the first binding, the change also installs the
    // chain in the target, with no call to attach().
    l.lane->setValueAtom(first.atom.get());
    EXPECT_EQ(node->getTargetNode(), a);
    EXPECT_NE(node->getChain(), nullptr);
    EXPECT_NE(node->getChain(), old) << "a new chain for the same node";
    EXPECT_EQ(a->getAutomationChain(), node->getChain());

    l.lane->setValueAtom(second.atom.get());
    EXPECT_EQ(node->getTargetNode(), b);
    // Were it still set, the first node would point to a chain the lane no longer holds.
    EXPECT_EQ(a->getAutomationChain(), nullptr) << "the previous node follows nothing";
    EXPECT_EQ(b->getAutomationChain(), node->getChain());

    // The timeline, then none: the chain plays it, then nothing.
    l.lane->setArrangementTrackAutomationTimeline(l.timeline.get());
    // Nothing here attaches the timeline; its node comes with the link to the lane.
    ASSERT_NE(l.timeline->getNode(), nullptr);
    EXPECT_EQ(node->getChain()->getArrangementSource(), l.timeline->getNode());
    l.lane->setArrangementTrackAutomationTimeline(nullptr);
    EXPECT_EQ(node->getTimelineNode(), nullptr);
    EXPECT_EQ(node->getChain()->getArrangementSource(), nullptr);

    // A cleared atom unbinds: no target, no chain.
    l.lane->setValueAtom(nullptr);
    EXPECT_EQ(node->getTargetNode(), nullptr);
    EXPECT_EQ(node->getChain(), nullptr);
    EXPECT_EQ(b->getAutomationChain(), nullptr);
}

TEST(AutomationLaneNode, AMessageWithoutAChainUnbindsButDeletesNothingOnTheAudioThread)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    Decimal first(bench);
    Decimal second(bench);
    DecimalValueAtomNode* a = first.attach(bench);
    // The returned node is not needed, but it must exist: the message below names it as the new
    // target.
    second.attach(bench);
    Lane l(bench);
    l.lane->setValueAtomRaw(first.atom.get());
    AutomationLaneNode* node = l.attach(bench);
    // Makes sure there is a chain to lose, or the null check after the message would prove
    // nothing.
    ASSERT_NE(node->getChain(), nullptr);
    // A plain pack naming another node carries no chain: the held one (made
    // for the first node) is not given to the second.
    node->handleMessage(zrv::core::automation_lane_messages::kValueAtomMessage,
                        engine::Arguments::makeObject(second.atom->getNode()).get());
    EXPECT_EQ(node->getChain(), nullptr);
    EXPECT_EQ(a->getAutomationChain(), nullptr);
    // The target changes even though no chain came with it, so a lane can have a target and no
    // chain; code that finds a target must still check the chain.
    EXPECT_EQ(node->getTargetNode(), second.atom->getNode());
}

TEST(AutomationLaneNode, ATimelineGivenWhileUnboundIsPlayedByTheNextBindingAndDisposalUnbinds)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    Decimal value(bench);
    DecimalValueAtomNode* target = value.attach(bench);
    Lane l(bench);
    // Neither link is set yet, so the node starts with no target, chain or timeline.
    AutomationLaneNode* node = l.attach(bench);
    l.lane->setArrangementTrackAutomationTimeline(l.timeline.get());
    EXPECT_EQ(node->getTimelineNode(), l.timeline->getNode()) << "only stored";
    EXPECT_EQ(node->getChain(), nullptr);

    // The timeline came first and there was no chain to tell, so the chain built here has to take
    // it from the node.
    l.lane->setValueAtom(value.atom.get());
    ASSERT_NE(node->getChain(), nullptr);
    EXPECT_EQ(node->getChain()->getArrangementSource(), l.timeline->getNode());
    EXPECT_EQ(target->getAutomationChain(), node->getChain());

    // Disposed on its own, the lane node leaves its target following nothing.
    node->onDispose();
    // The target outlives the lane node's binding, so it has to drop its pointer to the chain at
    // disposal.
    EXPECT_EQ(target->getAutomationChain(), nullptr);
    EXPECT_EQ(node->getTargetNode(), nullptr);
    // Unlinked while the lane still exists, for the reason given at the end of the first test.
    l.lane->setArrangementTrackAutomationTimeline(nullptr);
}

} // namespace

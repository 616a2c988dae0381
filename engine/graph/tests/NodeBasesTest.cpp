// The node bases: child edits and containers, the two ways of running
// children, the defaults and "Not implemented" sites, and what component
// nodes take from their model objects.
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/NodeChildContainer.h"

#include "engine/graph/tests/NodeFakes.h"

#include "base/core/object/Assert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace engine;
using engine::testing::FakeObject;
using engine::testing::ParentNode;
using engine::testing::RecordingNode;
using zrv::core::ComponentNode;
using zrv::core::NodeChildContainerBase;
using zrv::core::StepList;

std::vector<EngineNode*> childrenOf(const NodeChildContainerBase& container)
{
    return {container.begin(), container.end()};
}

// Reduces a step list to its nodes in run order, so that a test can compare it with an expected
// sequence.
std::vector<EngineNode*> stepNodes(const StepList& list)
{
    std::vector<EngineNode*> nodes;
    for (const zrv::core::Step& step : list)
        nodes.push_back(step.node);
    return nodes;
}

// Turns assertions on for one test and puts the earlier setting back afterwards. The flag is
// global, so without the restore it would leak into the tests that run later in the same process.
class AssertionsOn : public ::testing::Test {
protected:
    void SetUp() override { mWas = base::core::assertionsEnabled.exchange(true); }
    void TearDown() override { base::core::assertionsEnabled = mWas; }
    bool mWas = true;
};

TEST(NodeChildContainer, InsertsAtPositionsAndRemovesByPositionOrIdentity)
{
    NodeChildContainerBase container;
    RecordingNode a, b, c, d;
    container.insertChild(&a, 0);
    container.insertChild(&c, 1);
    // Inserting at an occupied position shifts the later entries: a, c becomes a, b, c.
    container.insertChild(&b, 1);
    container.insertChild(&d, 99); // past the end: appended
    EXPECT_EQ(childrenOf(container), (std::vector<EngineNode*>{&a, &b, &c, &d}));
    container.insertChild(&a, 4); // the same node twice
    container.removeChild(&a, 4);
    EXPECT_EQ(childrenOf(container), (std::vector<EngineNode*>{&a, &b, &c, &d})) << "the entry at the position";
    // Position 0 holds a, not c, so the position does not match and the container searches for c,
    // which it finds at index 2.
    container.removeChild(&c, 0);
    EXPECT_EQ(childrenOf(container), (std::vector<EngineNode*>{&a, &b, &d})) << "else the first entry that is it";
    container.removeChild(&c, 1);
    EXPECT_EQ(container.size(), 3u) << "an absent child";
    EXPECT_EQ(container.indexOf(&d), 2u);
    // An absent node gives the size as its index, here 3, so callers must compare with size()
    // before they use the result.
    EXPECT_EQ(container.indexOf(&c), 3u);
    container.clear();
    EXPECT_TRUE(container.isEmpty());
}

// Planned room arrives with the edits; inserts then find room and never grow
// on their own. The replaced arrays come back in the room records.
TEST(NodeChildContainer, PlannedRoomIsSwappedInAndTheOldArrayComesBack)
{
    NodeChildContainerBase container;
    std::vector<RecordingNode> nodes(9);
    container.insertChild(&nodes[0], 0); // built before joining: grows itself
    const uint32_t built = container.capacity();
    std::vector<NodeChildContainerBase::Room> rooms;
    // All eight inserts are planned before the first one happens, so each plan has to count the
    // earlier ones: 1 present + 8 planned = 9. Only a plan that outgrows the room planned so far
    // carries a new array; the others have null items.
    for (int i = 1; i < 9; ++i)
        rooms.push_back(container.planInsert());
    EXPECT_EQ(container.plannedSize(), 9u);
    for (size_t i = 0; i < rooms.size(); ++i) {
        const uint32_t before = container.capacity();
        const bool planned = rooms[i].items != nullptr;
        // The room must be adopted before its insert. Afterwards the record holds the replaced
        // array, which is why freeRoom() comes last in the loop and not before the swap.
        container.adoptRoom(rooms[i]);
        EXPECT_EQ(container.capacity() > before, planned);
        if (!planned) {
            EXPECT_LT(container.size(), container.capacity()) << "room for every planned insert";
        }
        container.insertChild(&nodes[i + 1], 0);
        NodeChildContainerBase::freeRoom(rooms[i]);
    }
    EXPECT_GT(container.capacity(), built);
    EXPECT_EQ(container.size(), 9u);
    // Each insert went to position 0, so the nodes stand in reverse: the last one inserted is
    // first.
    EXPECT_EQ(container.at(0), &nodes[8]);
    EXPECT_EQ(container.at(8), &nodes[0]);

    // Plans change the planned size, not the room: after the clear it is 0, and one more planned
    // insert needs no new array because the earlier capacity still covers it.
    container.planRemove();
    container.planClear();
    EXPECT_EQ(container.plannedSize(), 0u);
    EXPECT_EQ(container.planInsert().items, nullptr) << "room planned before is kept";
}

TEST(NodeChildContainer, AnOwnedContainerDeletesItsChildren)
{
    // The counter is static and other tests delete nodes too, so the check compares against its
    // value at the start. The inner scope ends the container's life, which is what deletes both
    // children.
    const int deleted = RecordingNode::deleted.load();
    {
        zrv::core::OwnedNodeChildContainerBase owned;
        owned.insertChild(new RecordingNode(), 0);
        owned.insertChild(new RecordingNode(), 1);
    }
    EXPECT_EQ(RecordingNode::deleted.load(), deleted + 2);
}

TEST(ComponentNodeWithChildren, ChildEditsSetTheParentAroundTheContainerEdit)
{
    ParentNode parent;
    parent.containers = 2;
    // ParentNode refuses adoption for the container index stored here, so container 0 adopts its
    // children and container 1 does not.
    parent.noAdoption = 1;
    RecordingNode a, b, foster;
    parent.addChild(0, &a, 0);
    parent.addChild(0, &b, 1);
    EXPECT_EQ(a.getParent(), &parent);
    EXPECT_EQ(a.attachedTo, &parent);

    // A container that does not adopt: the child keeps its parent, no hook.
    ParentNode other;
    foster.setParent(&other);
    parent.addChild(1, &foster, 0);
    EXPECT_EQ(foster.getParent(), &other);
    EXPECT_EQ(foster.attachedTo, nullptr);
    EXPECT_EQ(childrenOf(parent.children[1]), std::vector<EngineNode*>{&foster});
    parent.removeChild(1, &foster, 0);
    EXPECT_EQ(foster.getParent(), &other);
    EXPECT_EQ(foster.detachedFrom, nullptr);

    parent.removeChild(0, &a, 0);
    EXPECT_EQ(a.getParent(), nullptr);
    EXPECT_EQ(a.detachedFrom, &parent);
    // Reset so that the check after clearChildren() sees the hook call made by the clear and not
    // the one left over from removeChild().
    a.detachedFrom = nullptr;
    parent.addChild(0, &a, 0);
    parent.clearChildren(0);
    EXPECT_TRUE(parent.children[0].isEmpty());
    for (RecordingNode* n : {&a, &b}) {
        EXPECT_EQ(n->getParent(), nullptr);
        EXPECT_EQ(n->detachedFrom, &parent);
    }
    // Index 5 is beyond the two containers, so getChildContainer() returns null. The child still
    // gets its parent, but no container lists it.
    parent.addChild(5, &a, 0); // a container index without a container
    EXPECT_EQ(a.getParent(), &parent);
    EXPECT_TRUE(parent.children[0].isEmpty());
}

TEST(ComponentNodeWithChildren, GroupByGroupRunsEveryChildInContainerOrder)
{
    ParentNode parent;
    parent.containers = 2;
    RecordingNode a, b, idle;
    // A RecordingNode offers a callback only while processing is set; idle leaves it unset and so
    // must be passed over.
    for (RecordingNode* n : {&a, &b})
        n->processing = true;
    parent.addChild(1, &a, 0);
    parent.addChild(0, &idle, 0);
    parent.addChild(0, &b, 1);
    // The parent's callback is refreshed once its children are in place, before it is invoked
    // below.
    parent.refreshProcessCallback();
    BlockTimeInfo time;
    EXPECT_TRUE(ProcessCallback::invoke(parent.processCallback(), &time));
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(b.runs, 1);
    EXPECT_EQ(idle.runs, 0);
}

// A step list holds the children with callbacks; a composite child that uses
// a step list appears as its own steps, or not at all when it does not
// flatten; one that does not use a step list appears as itself.
TEST(ComponentNodeWithChildren, StepListsFlattenNestedStepLists)
{
    ParentNode root;
    root.stepList = true;
    // The root fills its own step list when it runs and the list does not grow by itself, so room
    // is reserved beforehand. 16 is ample for the five steps expected.
    root.reserveSteps(16);
    RecordingNode silent, first, last, innerA, innerB, hidden;
    ParentNode flattened, closed, grouped;
    flattened.stepList = true;
    closed.stepList = true;
    closed.flatten = false;
    for (RecordingNode* n : {&first, &last, &innerA, &innerB, &hidden})
        n->processing = true;
    flattened.addChild(0, &innerA, 0);
    flattened.addChild(0, &innerB, 1);
    closed.addChild(0, &hidden, 0);
    for (ParentNode* p : {&flattened, &closed, &grouped})
        p->refreshProcessCallback();
    root.addChild(0, &silent, 0);
    root.addChild(0, &first, 1);
    root.addChild(0, &flattened, 2);
    root.addChild(0, &closed, 3);
    root.addChild(0, &grouped, 4);
    root.addChild(0, &last, 5);

    StepList steps;
    steps.reserve(16);
    BlockTimeInfo time;
    // Of the six children, silent has no callback and closed uses a step list but does not
    // flatten, so both vanish. flattened is replaced by innerA and innerB, and grouped, which uses
    // no step list, stays as one step. That gives five steps.
    root.collectSteps(&time, steps);
    EXPECT_EQ(stepNodes(steps), (std::vector<EngineNode*>{&first, &innerA, &innerB, &grouped, &last}));
    for (const zrv::core::Step& step : steps)
        EXPECT_EQ(step.time, &time);

    root.refreshProcessCallback();
    ProcessCallback::invoke(root.processCallback(), &time);
    // Running the root builds the same list in its own storage. innerA has run once although steps
    // were collected twice, so collecting does not run anything.
    EXPECT_EQ(stepNodes(root.getSteps()), stepNodes(steps));
    EXPECT_EQ(innerA.runs, 1);
    EXPECT_EQ(hidden.runs, 0);
    EXPECT_EQ(silent.runs, 0);

    // Callbacks that are all empty: no steps.
    ParentNode quiet;
    RecordingNode x, y;
    quiet.addChild(0, &x, 0);
    quiet.addChild(0, &y, 1);
    steps.clear();
    quiet.collectSteps(&time, steps);
    EXPECT_EQ(steps.size(), 0u);
}

TEST(ComponentNodeWithChildren, StepsBeyondTheReservedRoomAreLeftOutAndCounted)
{
    ParentNode root;
    std::vector<RecordingNode> children(5);
    for (size_t i = 0; i < children.size(); ++i) {
        children[i].processing = true;
        root.addChild(0, &children[i], static_cast<uint32_t>(i));
    }
    StepList steps;
    steps.reserve(3);
    BlockTimeInfo time;
    // Five children offer steps but there is room for three: the first three fit, and the other
    // two raise the overflow count instead of making the list allocate.
    root.collectSteps(&time, steps);
    EXPECT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps.getOverflowCount(), 2u);
    EXPECT_EQ(steps.capacity(), 3u) << "no growth";
}

TEST(ComponentNode, TakesVoicesAndSettingsFromItsModelObject)
{
    // A minimal owner whose node the component node should pick up as its settings node;
    // createNode() supplies it.
    struct Settings final : NodeOwner {
        ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
        EngineNodePtr createNode() override { return std::make_unique<RecordingNode>(this); }
    };
    struct Owner final : NodeOwner {
        ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
        int32_t getPolyphony() const override { return voices; }
        NodeOwner* getSettingsOwner() const override { return settings; }
        int32_t voices = 3;
        NodeOwner* settings = nullptr;
    };
    Settings settings;
    Owner owner;
    owner.settings = &settings;
    ComponentNode node(&owner);
    // The constructor does not consult the owner: the count is 1 until initialize() reads the
    // polyphony of 3 and attaches the settings node.
    EXPECT_EQ(node.getVoiceCount(), 1);
    node.initialize();
    EXPECT_EQ(node.getVoiceCount(), 3);
    EXPECT_NE(node.getSettingsNode(), nullptr);
    EXPECT_EQ(node.getSettingsNode(), settings.getNode());
    node.attachSettingsNode();
    EXPECT_EQ(node.getSettingsNode(), settings.getNode()) << "the same node is kept";

    const ArgumentsPtr voices = Arguments::makeInt(8);
    node.handleMessage(ComponentNode::kVoiceCountMessage, voices.get());
    EXPECT_EQ(node.getVoiceCount(), 8);
    // Neither another message id nor a voice count message without arguments may change the count,
    // so it stays at 8.
    node.handleMessage(ComponentNode::kVoiceCountMessage + 1, voices.get());
    node.handleMessage(ComponentNode::kVoiceCountMessage, nullptr);
    EXPECT_EQ(node.getVoiceCount(), 8);
    // The shift is limited on the way in: 7 is stored as 4.
    node.setOversamplingShift(7);
    EXPECT_EQ(node.getOversamplingShift(), 4);
}

TEST(EngineNode, DefaultsOfANodeWithoutPortsOrChildren)
{
    ParentNode root;
    RecordingNode leaf;
    root.addChild(0, &leaf, 0);
    EXPECT_EQ(leaf.getParentNode(), &root);
    EXPECT_EQ(leaf.getParentContainer(), &root);
    EXPECT_EQ(leaf.requestProcessing(), nullptr) << "up to a root that answers null";
    // Starts at -1 to show that getDependencies() writes the count even when it returns null.
    int32_t count = -1;
    EXPECT_EQ(leaf.getDependencies(count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(leaf.getNodeInportType(0), 29u);
    EXPECT_EQ(leaf.getNodeOutportCount(), 0u);
    EXPECT_FALSE(leaf.isComposite());
    EXPECT_TRUE(root.isComposite());
    EXPECT_FALSE(leaf.hasPolyphonicInput());

    ::testing::internal::CaptureStdout();
    // Each level indents by three spaces: the root at level 1 gets three and its child six.
    root.dump(1);
    const std::string dump = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(dump, "   engine::testing::ParentNode\n      engine::testing::RecordingNode\n");
}

TEST(EngineNode, WithoutAssertionsUnimplementedOperationsDoNothing)
{
    // With assertions off the same calls must return null or leave things unchanged. The old
    // setting is kept and put back at the end, as this test does not use the fixture.
    const bool was = base::core::assertionsEnabled.exchange(false);
    ParentNode parent;
    RecordingNode child;
    ComponentNode component(nullptr);
    EXPECT_EQ(component.getOutport(0), nullptr);
    component.connectInport(0, nullptr);
    component.connectVoiceInport(0, 1, nullptr);
    EXPECT_EQ(component.getVoiceOutport(0, 1), nullptr);
    // A node without containers ignores the child edit entirely: it does not even set itself as
    // the parent.
    child.addChild(0, &parent, 0);
    child.clearChildren(0);
    EXPECT_EQ(parent.getParent(), nullptr);
    base::core::assertionsEnabled = was;
}

using EngineNodeDeathTest = AssertionsOn;

// EXPECT_DEATH runs each statement in a child process and matches the text against its stderr, so
// the nodes here stay usable from one check to the next. The fixture is needed because the
// messages appear only with assertions on.
TEST_F(EngineNodeDeathTest, UnimplementedOperationsAreFatalAssertions)
{
    ComponentNode component(nullptr);
    RecordingNode child;
    // Derives straight from EngineNode to reach the base class's port messages, which differ from
    // those of ComponentNode.
    struct PlainNode final : EngineNode {
    } plain;
    EXPECT_DEATH(component.getOutport(0), "Not implemented: This component has no overridden outport!");
    EXPECT_DEATH(component.connectInport(0, nullptr), "Not implemented: This component has no ports!");
    EXPECT_DEATH(component.connectVoiceInport(0, 0, nullptr), "Not implemented: This component has no ports!");
    EXPECT_DEATH(plain.getOutport(0), "Not implemented: This object is not connectable!");
    EXPECT_DEATH(plain.connectInport(0, nullptr), "Not implemented: This object is not connectable!");
    EXPECT_DEATH(component.addChild(0, &child, 0), "Not implemented");
    EXPECT_DEATH(component.removeChild(0, &child, 0), "Not implemented");
    EXPECT_DEATH(component.clearChildren(0), "Not implemented");
}

} // namespace

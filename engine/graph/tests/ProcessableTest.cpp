/*
 * Checks how a ProcessCallback binds an object to a member function, how a Processable caches such
 * a callback and reports changes to its parent, and how a Processor turns connections into hook
 * calls. Node separates the answer a test sets from the callback the base class caches: a new
 * answer becomes visible only after a refresh, through refreshProcessCallback,
 * refreshAndNotifyParent or setParent. Parents are told only when the cached value really changed,
 * which is what ends the climb through a tree. Counters in the test classes show how often each
 * hook ran.
 */
#include "engine/graph/Processable.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"

#include "gtest/gtest.h"

#include <cstdint>

namespace {

using engine::BlockTimeInfo;
using engine::ProcessCallback;

// --- process callbacks -------------------------------------------------------

struct Counter {
    int calls = 0;
    // The address the member function actually ran on, compared with the Counter subobject to
    // prove the pointer adjustment.
    const void* self = nullptr;
    BlockTimeInfo* seen = nullptr;
    int run(BlockTimeInfo* time)
    {
        ++calls;
        self = this;
        seen = time;
        return 7; // ignored
    }
    // Returns nothing and is noexcept, unlike run, so binding it shows that both signatures are
    // accepted.
    void other(BlockTimeInfo*) noexcept { ++calls; }
};

struct Padding {
    int64_t pad[3] = {};
    virtual ~Padding() = default;
};

// Counter sits at a fixed displacement in Plain and behind virtual bases in
// Diamond, so its address differs from the complete object's.
struct Plain : Padding, Counter {};
struct Left : Padding, virtual Counter {
    int32_t left = 1;
};
struct Right : virtual Counter {
    int32_t right = 2;
};
// Left and Right inherit Counter virtually, so there is a single Counter here, and its offset is
// known only through the object.
struct Diamond : Left, Right {
    int32_t own = 3;
};

TEST(ProcessCallback, TheEmptyCallbackCallsNothing)
{
    BlockTimeInfo time;
    const ProcessCallback empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(ProcessCallback::invoke(empty, &time));
}

TEST(ProcessCallback, MembersOfBasesAreCalledOnTheirSubobject)
{
    BlockTimeInfo time;
    Plain plain;
    Diamond diamond;
    const ProcessCallback a = ProcessCallback::make<&Counter::run>(&plain);
    const ProcessCallback b = ProcessCallback::make<&Counter::run>(&diamond);
    // Guards the premise of the test: if both addresses were equal, a callback that skipped the
    // adjustment would pass unnoticed.
    ASSERT_NE(static_cast<void*>(static_cast<Counter*>(&diamond)), static_cast<void*>(&diamond));

    EXPECT_TRUE(ProcessCallback::invoke(a, &time));
    EXPECT_EQ(plain.calls, 1);
    EXPECT_EQ(plain.self, static_cast<Counter*>(&plain));
    EXPECT_EQ(plain.seen, &time);

    EXPECT_TRUE(ProcessCallback::invoke(b, &time));
    EXPECT_TRUE(ProcessCallback::invoke(b, &time));
    EXPECT_EQ(diamond.calls, 2);
    EXPECT_EQ(diamond.self, static_cast<Counter*>(&diamond));
    // The callback stores the address of the Counter, not that of the Diamond, so the conversion
    // is done when it is made and not at each call.
    EXPECT_EQ(b.object(), static_cast<Counter*>(&diamond));
    // Reached through either path, the virtual base is the same subobject.
    EXPECT_EQ(ProcessCallback::make<&Counter::run>(static_cast<Left*>(&diamond)), b);
    EXPECT_EQ(ProcessCallback::make<&Counter::run>(static_cast<Right*>(&diamond)), b);
}

TEST(ProcessCallback, EqualWhenObjectAndMemberAre)
{
    Counter x, y;
    const ProcessCallback xRun = ProcessCallback::make<&Counter::run>(&x);
    EXPECT_EQ(xRun, ProcessCallback::make<&Counter::run>(&x));
    EXPECT_FALSE(xRun == ProcessCallback::make<&Counter::run>(&y));
    // The object is the same and only the member differs, so comparing objects alone would not be
    // enough.
    EXPECT_FALSE(xRun == ProcessCallback::make<&Counter::other>(&x));
    EXPECT_FALSE(xRun == ProcessCallback());
    EXPECT_EQ(ProcessCallback(), ProcessCallback());

    BlockTimeInfo time;
    EXPECT_TRUE(ProcessCallback::invoke(ProcessCallback::make<&Counter::other>(&x), &time));
    EXPECT_EQ(x.calls, 1);
}

// --- processables --------------------------------------------------------------

// A processable whose answer the test sets, counting the hooks it sees. The
// hooks are audio-thread functions: they record without allocating.
class Node : public engine::Processable {
public:
    ProcessCallback answer;
    bool followChild = false; // answer whatever the first child's cached callback is
    Node* child = nullptr;
    int changes = 0;
    ProcessCallback lastChange;
    int childChanges = 0;
    Processable* lastChild = nullptr;

    // The two empty members exist to give callbacks that compare unequal; no test invokes them.
    void run(BlockTimeInfo*) {}
    void other(BlockTimeInfo*) {}

    engine::Outport* getOutport(uint32_t) noexcept override { return nullptr; }
    void connectInport(uint32_t, engine::Outport*) noexcept override {}
    void handleMessage(int32_t, engine::Arguments*) noexcept override {}
    void processCallbackChanged(const ProcessCallback& callback) noexcept override
    {
        ++changes;
        lastChange = callback;
    }
    void childCallbackChanged(Processable* from) noexcept override
    {
        ++childChanges;
        lastChild = from;
        // The base class does the refresh and passes a change on to the next parent. With the
        // counting alone, a change would stop at this node.
        Processable::childCallbackChanged(from);
    }
    ProcessCallback getProcessCallback() noexcept override
    {
        // Reads what the child has cached, not its answer, so the child must have been refreshed
        // before its parent asks.
        return followChild && child ? child->processCallback() : answer;
    }
};

TEST(Processable, StartsEmptyActiveAndWithoutParent)
{
    Node node;
    EXPECT_TRUE(node.processCallback().isEmpty());
    EXPECT_EQ(node.getParent(), nullptr);
    EXPECT_FALSE(node.isDisabled());
    EXPECT_TRUE(node.isActive());
    node.deactivate();
    EXPECT_FALSE(node.isActive());
    node.activate();
    EXPECT_TRUE(node.isActive());
    // The heap is tested apart from the stack because an object aligned to 64 bytes needs an
    // allocation that honours it.
    auto* onHeap = new Node();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(onHeap) % 64, 0u);
    delete onHeap;
}

TEST(Processable, RefreshStoresAChangeOnceAndTellsTheHookOnce)
{
    Node node;
    node.answer = ProcessCallback::make<&Node::run>(&node);
    node.refreshProcessCallback();
    // The second refresh gets the same answer and must neither store it nor call the hook again.
    node.refreshProcessCallback();
    EXPECT_EQ(node.changes, 1);
    EXPECT_EQ(node.lastChange, node.answer);
    EXPECT_EQ(node.processCallback(), node.answer);
}

TEST(Processable, DisabledGivesTheEmptyCallbackUntilCleared)
{
    Node node;
    node.answer = ProcessCallback::make<&Node::run>(&node);
    node.refreshProcessCallback();
    node.setDisabled(true);
    // The answer is still set while the node is disabled, so the empty callback comes from the
    // flag. The three changes counted at the end are bound, empty and bound again.
    node.refreshProcessCallback();
    EXPECT_TRUE(node.processCallback().isEmpty());
    node.setDisabled(false);
    node.refreshProcessCallback();
    EXPECT_EQ(node.processCallback(), node.answer);
    EXPECT_EQ(node.changes, 3);
}

TEST(Processable, SetParentRefreshesWithoutTellingTheParent)
{
    Node parent, child;
    child.answer = ProcessCallback::make<&Node::run>(&child);
    // Joining a parent brings the child's cached callback up to date but leaves the parent untold,
    // so whoever builds a tree has to refresh the parent separately.
    child.setParent(&parent);
    EXPECT_EQ(child.getParent(), &parent);
    EXPECT_EQ(child.processCallback(), child.answer);
    EXPECT_EQ(parent.childChanges, 0);
}

TEST(Processable, ParentsHearOfChangesOnlyWhenTheCachedCallbackChanged)
{
    Node orphan;
    orphan.answer = ProcessCallback::make<&Node::run>(&orphan);
    orphan.refreshAndNotifyParent(); // nothing to tell
    EXPECT_EQ(orphan.processCallback(), orphan.answer);

    Node parent, child;
    child.setParent(&parent);
    child.refreshAndNotifyParent();
    EXPECT_EQ(parent.childChanges, 0) << "no change";
    child.answer = ProcessCallback::make<&Node::run>(&child);
    child.refreshAndNotifyParent();
    EXPECT_EQ(parent.childChanges, 1);
    EXPECT_EQ(parent.lastChild, &child);
    child.answer = ProcessCallback::make<&Node::other>(&child);
    child.refreshAndNotifyParent();
    // Repeats the notification without a new answer; the count stays at 2, one for run and one for
    // other.
    child.refreshAndNotifyParent();
    EXPECT_EQ(parent.childChanges, 2);
}

TEST(Processable, AChangeTravelsUpUntilACallbackStaysTheSame)
{
    // leaf -> follower (answers the leaf's callback) -> steady (own answer) -> top
    Node top, steady, follower, leaf;
    steady.answer = ProcessCallback::make<&Node::run>(&steady);
    follower.followChild = true;
    follower.child = &leaf;
    // This call also caches the answer of steady. Had its cache still been empty when the leaf
    // changed, steady itself would have changed and told top.
    steady.setParent(&top);
    follower.setParent(&steady);
    leaf.setParent(&follower);

    leaf.answer = ProcessCallback::make<&Node::run>(&leaf);
    // The leaf tells follower, whose callback changes with it and is reported to steady; steady
    // refreshes to the same callback, so the climb ends there.
    leaf.refreshAndNotifyParent();
    EXPECT_EQ(follower.processCallback(), leaf.answer);
    EXPECT_EQ(steady.childChanges, 1) << "the follower changed";
    EXPECT_EQ(top.childChanges, 0) << "the steady node did not";
}

// --- processors ----------------------------------------------------------------

class OneInport : public engine::Processor {
public:
    engine::AudioInport in;
    int connected = 0, disconnected = 0;

    engine::Outport* getOutport(uint32_t) noexcept override { return nullptr; }
    void handleMessage(int32_t, engine::Arguments*) noexcept override {}
    engine::Inport* getInport(uint32_t index) noexcept override { return index == 0 ? &in : nullptr; }
    uint32_t getInportCount() const noexcept override { return 1; }
    uint32_t getOutportCount() const noexcept override { return 0; }
    // A wrong index adds 100 instead of 1, so one counter checks both the number of calls and the
    // index.
    void inportConnected(uint32_t index) noexcept override { connected += index == 0 ? 1 : 100; }
    void inportDisconnected(uint32_t index) noexcept override { disconnected += index == 0 ? 1 : 100; }
};

TEST(Processor, ConnectingCallsTheHookOnlyForAChange)
{
    engine::AudioOutport a(64, 2), b(64, 2);
    OneInport p;
    // Ready without any connection: unlike the dynamic-ports processor, the base class does not
    // wait for its inports.
    EXPECT_TRUE(p.isReady());
    EXPECT_FALSE(p.isVoiceExpander());
    EXPECT_FALSE(p.isVoiceReducer());
    EXPECT_FALSE(p.canRunWithoutInport(0));

    p.connectInport(0, &a);
    p.connectInport(0, &a); // the same source and buffer
    EXPECT_EQ(p.connected, 1);
    EXPECT_EQ(p.in.buffer(), a.buffer());

    p.connectInport(0, &b);
    EXPECT_EQ(p.connected, 2);
    EXPECT_EQ(p.in.buffer(), b.buffer());

    // getInport gives null for index 3, and the call must then pass without effect.
    p.connectInport(3, &a); // no such inport
    EXPECT_EQ(p.connected, 2);

    p.connectInport(0, nullptr);
    // Nothing is connected any more, so the second disconnection does not reach the hook.
    p.connectInport(0, nullptr);
    EXPECT_EQ(p.disconnected, 1);
    EXPECT_FALSE(p.in.isConnected());
}

// Derived from Node and not from Processor, which shows that the source of a connection need only
// be a Processable.
class OneOutport : public Node {
public:
    engine::AudioOutport out{32, 1};
    engine::Outport* getOutport(uint32_t index) noexcept override { return index == 0 ? &out : nullptr; }
};

TEST(Processor, ConnectPortsJoinsAnOutportToAnInport)
{
    OneOutport source;
    OneInport destination;
    engine::connectPorts(source, 0, destination, 0);
    EXPECT_EQ(destination.in.source(), &source.out);
    EXPECT_EQ(destination.in.buffer(), source.out.buffer());
}

} // namespace

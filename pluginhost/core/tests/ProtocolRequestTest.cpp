// Requests on the host side against a scripted instance and a recording
// handler: the order of execution, answers and their absence, the edge of
// run, notifications leaving before a reply; the context-menu hand-over;
// instance and IO states built from an instance, bus renames, remote-control
// resolution, pending state changes and the exception kinds.

#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequest.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/RemoteControls.h"

#include "FakePlugins.h"
#include "ProtocolBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using fakes::ScriptedInstance;
using namespace pluginhost;
using protocol_bytes::reader;
using protocol_bytes::written;

using RecordingHandler = standin_plugin::RecordingProxyHandler;

// Carries no data. Its text is what the recording handler logs, as "reply TestReply".
class TestReply final : public PluginHostReply {
public:
    int32_t getType() const override { return 0; }
    void write(base::core::OutputStream&) const override {}
    String toString() const override { return String("TestReply"); }
};

// An instance request whose effect is a function of the test.
class TestRequest : public PluginInstanceRequest {
public:
    using Effect = std::function<void(TestRequest&, PluginInstance&)>;
    TestRequest(int32_t instanceId, bool expects, Effect effect)
        : PluginInstanceRequest(instanceId), mExpects(expects), mEffect(std::move(effect))
    {
    }
    int32_t getType() const override { return 18; }
    bool expectsReply() const override { return mExpects; }
    bool processesStateChangesBeforeReply() const override { return processesStateChanges; }
    // The effect gets the request too, since sending a reply or an error is the request's job, not
    // the instance's.
    void executeOnInstance(PluginInstance& instance) override { mEffect(*this, instance); }
    // This text turns up in the trace lines and failure messages that the tests compare, for
    // instance "Test(5)".
    String toString() const override { return String("Test(") + String::valueOf(mInstanceId) + String(")"); }

    // Public so that a test can change it between making the request and running it.
    bool processesStateChanges = true;

private:
    bool mExpects;
    Effect mEffect;
};

// Derives from the destroying base class, whose handling of the handler and of the notification
// queue is what the test looks at. The effect is not given the instance.
class TestDestroyRequest final : public AbstractDestroyPluginRequest {
public:
    TestDestroyRequest(int32_t instanceId, std::function<void(TestDestroyRequest&)> effect)
        : AbstractDestroyPluginRequest(instanceId), mEffect(std::move(effect))
    {
    }
    int32_t getType() const override { return 19; }
    bool expectsReply() const override { return true; }
    void executeOnInstance(PluginInstance&) override { mEffect(*this); }

private:
    std::function<void(TestDestroyRequest&)> mEffect;
};

// Gives each test a host with one ready instance under id 5, whose handler records what would
// leave for the other side. No loop runs, so a test drives deferred work itself with
// runDeferredCalls.
class RequestFixture : public ::testing::Test {
protected:
    // The fake API is installed before the instance is created, or the real VST 3 entry would be
    // asked to load "fake.vst3".
    RequestFixture() : mFakeApi(PluginApi::VST3), handler(makeRef<RecordingHandler>(host))
    {
        auto created = host.createPluginInstance(5, PluginApi::VST3, String("fake.vst3"), String());
        // The new pointer takes its own reference while created still holds one. The cast needs
        // the fake API to make ScriptedInstance objects.
        instance = SmartPtr<ScriptedInstance>(dynamic_cast<ScriptedInstance*>(created.get()));
        instance->setHandler(handler);
        // Needed before any test queues a notification, because an instance that is not ready
        // drops them.
        instance->makeReady();
    }

    // Sets the handler by hand, since answers go to it and the request types' constructors do not
    // take one.
    template <typename R, typename... A>
    SmartPtr<R> request(A&&... args)
    {
        auto made = makeRef<R>(std::forward<A>(args)...);
        made->mHandler = handler;
        return made;
    }

    // The order matters: the host needs the installed API, and the handler needs the host.
    // Destruction runs the other way, so the instance and handler pointers are released before the
    // host, and the fake goes last.
    fakes::FakeApi mFakeApi;
    PluginHost host;
    SmartPtr<RecordingHandler> handler;
    SmartPtr<ScriptedInstance> instance;
};

// Both ids are unknown, so neither effect may run. Just 42 expects an answer and gets the error;
// 43 fails silently, as nobody waits for it.
TEST_F(RequestFixture, ARequestForAMissingInstanceAnswersTheErrorWhenItExpectsAnAnswer)
{
    bool ran = false;
    const auto effect = [&](TestRequest&, PluginInstance&) { ran = true; };
    request<TestRequest>(42, true, effect)->run();
    request<TestRequest>(43, false, effect)->run();
    EXPECT_FALSE(ran);
    EXPECT_EQ(handler->events, std::vector<std::string>{"error No plugin instance found with id 42"});
}

// The effect queues the notification and then replies, and the reply must not overtake it. The
// later runDeferredCalls would expose a second delivery of the same notification.
TEST_F(RequestFixture, NotificationsQueuedDuringARequestLeaveBeforeItsReply)
{
    auto r = request<TestRequest>(5, true, [](TestRequest& self, PluginInstance& on) {
        on.queueNotification(makeRef<PluginModifiedNotification>());
        self.sendReply(makeRef<TestReply>());
    });
    r->run();
    host.runDeferredCalls();
    EXPECT_EQ(handler->events, (std::vector<std::string>{"batch PluginModifiedNotification\n", "reply TestReply"}));
    EXPECT_TRUE(instance->getQueuedNotifications().empty());
}

TEST_F(RequestFixture, StateChangesBeforeAReplyAreProcessedUnlessTheRequestSaysNot)
{
    for (const bool processes : {true, false}) {
        handler->events.clear();
        bool pendingAtReply = false;
        // Reads the flag at the very moment the reply reaches the handler, as the recorded events
        // alone cannot tell the two cases apart.
        handler->onReply = [&] { pendingAtReply = instance->mParameterValuesChanged; };
        auto r = request<TestRequest>(5, true, [](TestRequest& self, PluginInstance& on) {
            auto& scripted = dynamic_cast<ScriptedInstance&>(on);
            scripted.mParameterValuesChanged = true;
            self.sendReply(makeRef<TestReply>());
        });
        r->processesStateChanges = processes;
        r->run();
        // With processing on, the flag has been turned into a notification and cleared by the time
        // of the reply. With it off, the flag is still set and is handled afterwards.
        EXPECT_EQ(pendingAtReply, !processes) << processes;
        // Either way the state went out after the reply, once.
        host.runDeferredCalls();
        EXPECT_EQ(handler->events,
                  (std::vector<std::string>{"reply TestReply", "batch UpdateAllParameterNotification\n"}))
            << processes;
        EXPECT_FALSE(instance->mParameterValuesChanged);
    }
}

// Queued notifications stay in the queue, unlike with an ordinary request. The handler hears of
// the destruction before the reply, and also for id 77, which does not exist and is then answered
// with the error.
TEST_F(RequestFixture, ADestroyingRequestTellsTheHandlerFirstAndFlushesNothing)
{
    instance->queueNotification(makeRef<PluginModifiedNotification>());
    request<TestDestroyRequest>(5, [](TestDestroyRequest& self) { self.sendReply(makeRef<TestReply>()); })->run();
    request<TestDestroyRequest>(77, [](TestDestroyRequest&) {})->run();
    EXPECT_EQ(handler->events, (std::vector<std::string>{"instance destroyed", "reply TestReply", "instance destroyed",
                                                         "error No plugin instance found with id 77"}));
    EXPECT_EQ(instance->getQueuedNotifications().size(), 1u);
}

// Four cases: an exception with an answer due gives an error, one with no answer due gives
// nothing, one after the reply adds no second answer, and one that is no exception class gets a
// generic text. After each of them the next request still runs.
TEST_F(RequestFixture, AnEscapingExceptionIsAnsweredOnceAndEndsNothing)
{
    const auto boom = [](TestRequest&, PluginInstance&) { throw PluginException(String("boom")); };
    request<TestRequest>(5, true, boom)->run();
    request<TestRequest>(5, false, boom)->run();
    request<TestRequest>(5, true, [](TestRequest& self, PluginInstance&) {
        self.sendReply(makeRef<TestReply>());
        throw std::runtime_error("after the reply");
    })->run();
    // An int has no message and matches no exception type, so it takes a catch-all to stop it from
    // leaving run.
    request<TestRequest>(5, true, [](TestRequest&, PluginInstance&) { throw 7; })->run();
    EXPECT_EQ(handler->events, (std::vector<std::string>{"error Request Test(5) failed: boom", "reply TestReply",
                                                         "error Request Test(5) failed: unknown exception"}));
}

// The parts are joined with ": " even when the exception's message is empty, which leaves the
// separator at the end of the second error.
TEST_F(RequestFixture, SendErrorJoinsTheTextAndTheExceptionsMessage)
{
    request<TestRequest>(5, true, [](TestRequest& self, PluginInstance&) {
        self.sendError(String("Could not load preset"), PluginException(String("bad file")));
    })->run();
    request<TestRequest>(5, true, [](TestRequest& self, PluginInstance&) {
        self.sendError(String("Could not save preset"), PluginException(String()));
    })->run();
    EXPECT_EQ(handler->events,
              (std::vector<std::string>{"error Could not load preset: bad file", "error Could not save preset: "}));
}

TEST_F(RequestFixture, TracingWritesOneRunAndOneReplyLinePerRequestAndNothingWhenOff)
{
    base::core::SmartPtr<base::core::VectorOutputStream> trace(new base::core::VectorOutputStream());
    // Setting the output does not switch tracing on. The first request must leave the stream
    // empty, so the text checked below comes from the second one alone.
    host.setTraceOutput(trace);
    const auto reply = [](TestRequest& self, PluginInstance&) { self.sendReply(makeRef<TestReply>()); };
    request<TestRequest>(5, true, reply)->run();
    EXPECT_TRUE(trace->bytes().empty());
    host.setTracing(true);
    request<TestRequest>(5, true, reply)->run();
    const std::string text(trace->bytes().begin(), trace->bytes().end());
    EXPECT_EQ(text, "PluginHost: Run Test(5)\nPluginHost: <<<< TestReply\n");
}

TEST_F(RequestFixture, AsyncExecRunsTheRequestOnTheHostsLoop)
{
    std::thread::id ranOn;
    // The loop may start before or after the request is posted. The test holds either way, because
    // quit comes after the post and the request must still be run before the loop ends.
    std::thread loop([&] { host.run(); });
    request<TestRequest>(5, true, [&](TestRequest& self, PluginInstance&) {
        ranOn = std::this_thread::get_id();
        self.sendReply(makeRef<TestReply>());
    })->asyncExec(host);
    host.quit();
    // Taken before the join, since a joined thread no longer has an id.
    const std::thread::id loopId = loop.get_id();
    // The join also makes it correct to read ranOn and the events here without a lock.
    loop.join();
    EXPECT_EQ(ranOn, loopId);
    EXPECT_EQ(handler->events, std::vector<std::string>{"reply TestReply"});
}

TEST_F(RequestFixture, ARequestTheFullQueueRefusesIsAnsweredAsAnError)
{
    // No loop takes actions out, so exactly the capacity fits and the next post is refused.
    for (int32_t i = 0; i < PluginHost::ACTION_QUEUE_CAPACITY; ++i)
        ASSERT_TRUE(host.postAction(makeRef<LambdaPluginHostAction>([] {})));
    request<TestRequest>(5, true, [](TestRequest&, PluginInstance&) {})->asyncExec(host);
    request<TestRequest>(5, false, [](TestRequest&, PluginInstance&) {})->asyncExec(host);
    EXPECT_EQ(handler->events, std::vector<std::string>{"error The plug-in host's action queue is full"});
    // Both refused requests are counted, though only the one that expects an answer caused an
    // error event. The error is sent by asyncExec itself, as the loop will not see the request.
    EXPECT_EQ(host.getRefusedActionCount(), 2);
}

SmartPtr<ContextMenuInfo> menuTitled(const char* title)
{
    return makeRef<ContextMenuInfo>(
        std::vector<SmartPtr<ContextMenuItemInfo>>{makeRef<TitleContextMenuItemInfo>(String(title))});
}

// An empty menu or another kind of item makes this throw, so a wrong menu ends the test instead of
// being misread.
String titleOf(const SmartPtr<ContextMenuInfo>& menu)
{
    return dynamic_cast<const TitleContextMenuItemInfo&>(*menu->mItems.at(0)).mTitle;
}

// Nothing runs the host's loop here, so the menu can arrive only if asyncExec stores it on the
// calling thread. That lets a thread blocked in the wait for a menu receive it.
TEST_F(RequestFixture, ACreatedMenuIsHandedOverWithoutTheQueue)
{
    auto first = makeRef<CreatedContextMenuRequest>(5, menuTitled("first"));
    auto second = makeRef<CreatedContextMenuRequest>(5, menuTitled("second"));
    first->asyncExec(host);
    second->asyncExec(host);
    // Only the second is stored; the semaphore was released twice.
    EXPECT_TRUE(host.getContextMenuReady().tryWait());
    EXPECT_TRUE(host.getContextMenuReady().tryWait());
    EXPECT_FALSE(host.getContextMenuReady().tryWait());
    const auto taken = host.takeCreatedContextMenu();
    ASSERT_TRUE(taken);
    EXPECT_EQ(titleOf(taken), String("second"));
    // Taking the menu empties the store, so it cannot be delivered twice.
    EXPECT_FALSE(host.takeCreatedContextMenu());
    host.runDeferredCalls();
    EXPECT_TRUE(handler->events.empty());
}

TEST_F(RequestFixture, TheMenuWaiterTakesItsOwnMenuIgnoresStaleReleasesAndGivesUp)
{
    // Two hand-overs before the wait: the second menu, once.
    makeRef<CreatedContextMenuRequest>(5, menuTitled("first"))->asyncExec(host);
    makeRef<CreatedContextMenuRequest>(5, menuTitled("second"))->asyncExec(host);
    // The arguments are the instance id and a limit in milliseconds. One release is used up here
    // and the other stays behind.
    auto menu = host.waitForCreatedContextMenu(5, 50);
    ASSERT_TRUE(menu);
    EXPECT_EQ(titleOf(menu), String("second"));
    // The second release is stale: the next wait gives up.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(host.waitForCreatedContextMenu(5, 50));
    // The stale release wakes the waiter at once with nothing stored. It must go on waiting for
    // the rest of its 50 ms, which the elapsed time shows.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    // A menu for another instance is dropped.
    makeRef<CreatedContextMenuRequest>(6, menuTitled("other"))->asyncExec(host);
    EXPECT_FALSE(host.waitForCreatedContextMenu(5, 20));
    // The menu for instance 6 was taken out and dropped, so it cannot surface in a later wait.
    EXPECT_FALSE(host.takeCreatedContextMenu());

    // One that arrives during the wait from another thread.
    std::thread engine([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The foreign menu comes first, so the waiter has to carry on after it. If both arrive
        // before it wakes, the second has replaced the first and the result is the same.
        makeRef<CreatedContextMenuRequest>(6, menuTitled("late other"))->asyncExec(host);
        makeRef<CreatedContextMenuRequest>(5, menuTitled("mine"))->asyncExec(host);
    });
    // The long limit is there for slow machines; the wait ends as soon as the menu for 5 is found.
    menu = host.waitForCreatedContextMenu(5, 10000);
    // Joined before the assertion, because a failed ASSERT returns from the test and destroying a
    // running thread object ends the process.
    engine.join();
    ASSERT_TRUE(menu);
    EXPECT_EQ(titleOf(menu), String("mine"));
}

TEST(CreatedContextMenuRequestBody, IsTheInstanceIdAndTheMenu)
{
    const CreatedContextMenuRequest sent(9, menuTitled("T"));
    const auto bytes = written([&](auto& out) { sent.writeBody(out); });
    // The id comes first, then the menu with its one item and the title as a byte count and text:
    // 4 * 4 + 1 = 17 bytes.
    EXPECT_EQ(bytes, protocol_bytes::Builder().i32(9).i32(1).i32(3).ascii("T").bytes);
    auto in = reader(bytes);
    // Starts out default-constructed and gets both its id and its menu from readBody, so the
    // checks below see values that came through the bytes.
    CreatedContextMenuRequest back;
    back.readBody(in);
    EXPECT_EQ(back.mInstanceId, 9);
    EXPECT_EQ(titleOf(back.mMenuInfo), String("T"));
    EXPECT_EQ(back.getType(), 21);
    EXPECT_EQ(back.toString(), String("CreatedContextMenuRequest"));
    EXPECT_TRUE(back.isForInstance(9));
    EXPECT_FALSE(back.isForInstance(8));
}

// Building a state reads each parameter's display text from the plug-in, and such a read may
// itself raise notifications. They are suppressed for that time, and the instance records at each
// read whether that was so.
TEST_F(RequestFixture, AStateIsBuiltFromTheInstanceWithItsNotificationsSuppressed)
{
    instance->addTestParameter(2, 20);
    instance->addTestParameter(0, 10);
    instance->programs = {String("A"), String("B")};
    // Key names sit in one flat array, channel * 128 + key. 15 * 128 + 127 = 2047 is the last of
    // 2048 entries, so an error in the index would show here.
    instance->keyNames[15 * 128 + 127] = String("Last");
    instance->mpe = true;
    instance->notAutomatable =
        makeRef<NotAutomatableParameterValues>(std::vector<NotAutomatableParameterValues::Value>{{99, 1.0f}});

    const PluginInstanceState state(*instance);
    EXPECT_FALSE(instance->areNotificationsSuppressed());
    EXPECT_EQ(instance->displayReadSuppressed, (std::vector<bool>{true, true}));
    ASSERT_EQ(state.mParameters.size(), 2u);
    // The state shares the instance's parameter objects instead of copying them. The order is the
    // one in which they were added, so id 20 comes before 10.
    EXPECT_EQ(state.mParameters[0]->mInfo.get(), instance->getParameters()[0].get());
    EXPECT_EQ(state.mParameters[0]->mText, String("display 2"));
    EXPECT_EQ(state.mParameters[0]->mValue, 0.5);
    EXPECT_EQ(state.mParameters[1]->mValue, 0.0);
    EXPECT_EQ(state.mNotAutomatableValues.get(), instance->notAutomatable.get());
    ASSERT_EQ(state.mPrograms.size(), 2u);
    EXPECT_EQ(state.mPrograms[1]->mName, String("B"));
    EXPECT_TRUE(state.mHasKeyNames);
    EXPECT_EQ(state.getKeyName(15, 127), String("Last"));
    EXPECT_TRUE(state.mSupportsMpe);
    EXPECT_FALSE(state.mSupportsNoteExpressions);

    ScriptedInstance& bare = *instance;
    // The constructor must put the earlier setting back and not simply clear it. Otherwise
    // building a state inside a suppressed section would end the suppression too early.
    bare.setNotificationsSuppressed(true);
    const PluginInstanceState again(bare);
    EXPECT_TRUE(bare.areNotificationsSuppressed());
}

TEST_F(RequestFixture, AnEmptyParameterNameBecomesParamAndTheId)
{
    instance->addTestParameter(0, 17);
    // The name is made from the id 17, not from the index 0, which still finds the same parameter
    // by its own lookup.
    EXPECT_EQ(instance->getParameters()[0]->mName, String("Param 17"));
    EXPECT_EQ(instance->getParameters()[0]->mListPosition, 0);
    EXPECT_EQ(instance->findParameterById(17), instance->getParameters()[0].get());
    EXPECT_EQ(instance->findParameterByIndex(0), instance->getParameters()[0].get());
    // Ids and indexes are separate number spaces: 0 is this parameter's index, but no parameter
    // has it as id.
    EXPECT_EQ(instance->findParameterById(0), nullptr);
}

TEST_F(RequestFixture, AnIOStateIsBuiltFromTheInstanceWithItsAudioContext)
{
    instance->inputs = {makeRef<PluginAudioBus>(String("In"), 0, 2)};
    // A bus is given by its first channel and its channel count, so Aux with 2 and 2 covers
    // channels 2 and 3.
    instance->outputs = {makeRef<PluginAudioBus>(String("Out"), 0, 2), makeRef<PluginAudioBus>(String("Aux"), 2, 2)};
    instance->noteInput = true;
    instance->latency = 32;
    instance->refreshIOState();
    const PluginIOState& state = *instance->getIOState();
    // One refresh asks the handler for one audio context and attaches it once. The state and the
    // instance then refer to the same object.
    EXPECT_EQ(handler->audioContexts, 1);
    EXPECT_EQ(instance->attached, 1);
    ASSERT_TRUE(state.mAudioContext);
    EXPECT_EQ(instance->getAudioContext(), state.mAudioContext.get());
    ASSERT_EQ(state.mOutputBuses.size(), 2u);
    EXPECT_EQ(state.mOutputBuses[1]->mChannels, (std::vector<int32_t>{2, 3}));
    EXPECT_TRUE(state.mHasNoteInput);
    EXPECT_FALSE(state.mHasNoteOutput);
    EXPECT_EQ(state.mLatency, 32);

    auto in = reader(written([&](auto& out) { state.write(out); }));
    const PluginIOState back(in);
    // The audio context is not part of the bytes, so a state read back has none. The layout
    // comparison must not depend on it.
    EXPECT_FALSE(back.mAudioContext);
    EXPECT_TRUE(PluginIOState::sameLayout(state, back));
}

TEST(PluginIOStateLayout, ComparesChannelsAndNotePortsButNotNamesOrLatency)
{
    const auto state = [](const std::vector<std::vector<int32_t>>& outputs, bool noteInput, int32_t latency,
                          const char* name) {
        // Reading zero bytes gives a blank state without needing an instance; the lambda then
        // fills in what a case is about.
        auto in = reader(protocol_bytes::Builder().zeros(14).bytes);
        auto made = makeRef<PluginIOState>(in);
        made->mInputBuses.push_back(makeRef<PluginAudioBus>(String(name), 0, 2));
        for (const auto& channels : outputs) {
            // Made with no channels and then given a list, since the constructor's first channel
            // and count can express only consecutive numbers and one case needs {2, 4}.
            auto bus = makeRef<PluginAudioBus>(String(name), 0, 0);
            bus->mChannels = channels;
            made->mOutputBuses.push_back(bus);
        }
        made->mHasNoteInput = noteInput;
        made->mLatency = latency;
        return made;
    };
    const auto base = state({{0, 1}, {2, 3}}, false, 0, "a");
    struct Case {
        const char* what;
        SmartPtr<PluginIOState> other;
        bool same;
    };
    const std::vector<Case> cases = {
        {"names differ", state({{0, 1}, {2, 3}}, false, 0, "b"), true},
        {"latency differs", state({{0, 1}, {2, 3}}, false, 512, "a"), true},
        {"one channel number differs", state({{0, 1}, {2, 4}}, false, 0, "a"), false},
        {"a bus is shorter", state({{0, 1}, {2}}, false, 0, "a"), false},
        {"a bus fewer", state({{0, 1}}, false, 0, "a"), false},
        {"note input differs", state({{0, 1}, {2, 3}}, true, 0, "a"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PluginIOState::sameLayout(*base, *c.other), c.same) << c.what;
        // Compared in both directions, because a loop over just one side's buses or channels would
        // miss the extra ones on the other side.
        EXPECT_EQ(PluginIOState::sameLayout(*c.other, *base), c.same) << c.what;
    }
}

TEST_F(RequestFixture, ARenamedBusIsReportedOnlyWhenNothingElseChanged)
{
    instance->outputs = {makeRef<PluginAudioBus>(String("Out"), 0, 2), makeRef<PluginAudioBus>(String("Aux"), 2, 2)};
    instance->refreshIOState();

    // Renames the bus object the plug-in side reports. The state built by the refresh keeps its
    // own name, and the difference between the two is what the check finds.
    instance->outputs[1]->mName = String("Aux 2");
    instance->checkIOBusNames();
    ASSERT_EQ(instance->getQueuedNotifications().size(), 1u);
    const auto& renamed = dynamic_cast<const BusNamesChangedNotification&>(*instance->getQueuedNotifications()[0]);
    EXPECT_TRUE(renamed.getInputs().empty());
    ASSERT_EQ(renamed.getOutputs().size(), 1u);
    // A report names the bus by its index within its direction, so Aux is output 1, and unchanged
    // buses are left out.
    EXPECT_EQ(renamed.getOutputs()[0]->mBusIndex, 1);
    EXPECT_EQ(renamed.getOutputs()[0]->mName, String("Aux 2"));
    // The current state keeps its names.
    EXPECT_EQ(instance->getIOState()->mOutputBuses[1]->mName, String("Aux"));
    // Sends the first report, so that the empty queue checked at the end speaks for the two later
    // checks.
    host.runDeferredCalls();

    // The name still differs from the state, but now the latency does too, so nothing is reported.
    // The layout comparison ignores latency, while this check does not.
    instance->latency = 10;
    instance->checkIOBusNames();
    instance->latency = 0;
    // Back to what the state holds, so there is no difference and again no report.
    instance->outputs[1]->mName = String("Aux");
    instance->checkIOBusNames();
    EXPECT_TRUE(instance->getQueuedNotifications().empty());
    EXPECT_EQ(handler->events, std::vector<std::string>{"batch BusNamesChangedNotification(0, 1)\n"});
}

TEST_F(RequestFixture, RemoteControlsKeepOnlyControlsOfKnownParametersInSlots0To8)
{
    instance->addTestParameter(0, 10);
    instance->addTestParameter(1, 11);
    instance->addTestParameter(2, 12);
    RemoteControls controls;
    auto kept = makeRef<RemoteControlsPage>(String("Kept"));
    kept->mTags = {String("t1")};
    for (const auto& [slot, id] :
         std::vector<std::pair<int32_t, int32_t>>{{0, 10}, {9, 11}, {-1, 11}, {2, 99}, {8, 12}})
        kept->mControls.push_back(makeRef<RemoteControl>(slot, id));
    auto emptied = makeRef<RemoteControlsPage>(String("Emptied"));
    emptied->mControls.push_back(makeRef<RemoteControl>(1, 99));
    // One page has no controls from the start, and the other loses its only one during resolution.
    // Both must go, so emptiness is judged after the filtering.
    controls.mPages = {makeRef<RemoteControlsPage>(String("Empty")), kept, emptied};

    controls.resolveParameters(*instance);
    ASSERT_EQ(controls.mPages.size(), 1u);
    const RemoteControlsPage& page = *controls.mPages[0];
    EXPECT_EQ(page.mName, String("Kept"));
    EXPECT_EQ(page.mTags, std::vector<String>{String("t1")});
    ASSERT_EQ(page.mControls.size(), 2u);
    EXPECT_EQ(page.mControls[0]->mSlot, 0);
    EXPECT_EQ(page.mControls[0]->mParameterPosition, 0);
    EXPECT_EQ(page.mControls[1]->mSlot, 8);
    // Resolution turns the parameter id into the position in the instance's list: id 12 was added
    // third and gets 2.
    EXPECT_EQ(page.mControls[1]->mParameterPosition, 2);
}

TEST_F(RequestFixture, PendingListAndLatencyChangesAskForOneRestartAndDropQueuedUpdates)
{
    instance->addTestParameter(0, 10);
    // Must not be sent any more: the parameter list is about to change, and the restart replaces
    // the single update.
    instance->queueNotification(makeRef<UpdateParameterNotification>(0, 0.5));
    instance->mParameterListChanged = true;
    instance->mLatencyChanged = true;
    instance->processPendingStateChanges();
    // A second call while the restart is pending must not ask again, so the log holds one request
    // for two flags and two calls.
    instance->processPendingStateChanges();
    host.runDeferredCalls();
    EXPECT_EQ(handler->events, std::vector<std::string>{"batch RequestRestartProcessingNotification\n"});
    EXPECT_TRUE(instance->isRestartRequested());
    // Asking for the restart does not carry it out, so both flags stay set for whoever does.
    EXPECT_TRUE(instance->mParameterListChanged && instance->mLatencyChanged);
}

TEST_F(RequestFixture, NotificationsBeforeReadinessAreDropped)
{
    // Made directly and without makeReady, unlike the fixture's instance. The notification is
    // dropped and not kept for later, as the empty queue shows.
    auto fresh = makeRef<ScriptedInstance>(host, 9, 1);
    fresh->setHandler(handler);
    fresh->queueNotification(makeRef<PluginModifiedNotification>());
    EXPECT_TRUE(fresh->getQueuedNotifications().empty());
}

TEST(PluginExceptionKinds, TellTheLoadersFailuresApart)
{
    const PluginException plain(String("x"));
    const NotAPluginException notAPlugin;
    const WrongPluginArchitectureException wrong;
    EXPECT_EQ(plain.getErrorKind(), 0);
    EXPECT_EQ(notAPlugin.getErrorKind(), 1);
    EXPECT_EQ(wrong.getErrorKind(), 2);
    EXPECT_EQ(notAPlugin.getMessage(), String("Not a plug-in file"));
    EXPECT_EQ(wrong.getMessage(), String("Wrong architecture"));
    const std::unique_ptr<base::core::Exception> copy(wrong.clone());
    // The clone must keep the derived kind; a copy cut down to the base type would answer 0. The
    // caller owns the clone, hence the unique_ptr.
    EXPECT_EQ(dynamic_cast<const PluginException&>(*copy).getErrorKind(), 2);
    try {
        throw NotAPluginException();
    } catch (const PluginException& e) {
        // Caught by reference to the base, which is how callers can tell the kinds apart without
        // one handler for each class.
        EXPECT_EQ(e.getErrorKind(), 1);
    }
}

} // namespace

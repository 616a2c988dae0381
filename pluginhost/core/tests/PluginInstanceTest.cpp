// The instance base on a real host loop, with the scripted adapter and a
// handler that records every batch: readiness, the pending state changes and
// the restart handshake with its no-op detector, vendor quirks, parameter
// edits and values, the parameter list's debug forms, remote controls,
// thread hops, processing calls and the destroy sequence, the debug actions
// that crash or hang, and the editor window with a scripted window.

#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/RemoteControls.h"

#include "base/core/io/Streams.h"
#include "base/core/threads/Thread.h"

#include "FakePlugins.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using fakes::FakeInstance;
using standin_plugin::RecordingProxyHandler;
using standin_plugin::ScriptedPluginWindow;
using standin_plugin::ScriptedWindowFactory;
using namespace pluginhost;
using Lines = std::vector<std::string>;

// Compared whole by the no-op detector's test, where it must follow the restart request inside the
// same batch, so its trailing newline is part of the expected text.
const char* const kNoOpMessage =
    "PluginMisbehaving(Plug-in reported that IO bus or latency changed 10 times in 5 seconds but in all cases "
    "nothing actually changed. This notification will be ignored in the future to prevent audio drop outs.)\n";

// A host whose loop runs on a thread of its own, an instance made through
// it (the fake's idle does nothing, so no timer tick processes anything) and
// the creation request's order up to readiness.
class InstanceFixture : public ::testing::Test {
protected:
    // The handler takes a reference to the host, which works here because members are built in
    // declaration order and host is declared above handler.
    InstanceFixture() : mApi(PluginApi::VST3), handler(makeRef<RecordingProxyHandler>(host))
    {
        // The clock reads a plain field that the tests move by hand, so a window of five seconds
        // passes without waiting. It is set before the loop's thread starts.
        host.setMonotonicClock([this] { return now; });
        mLoop = std::thread([this] { host.run(); });
        // onMain blocks until the action has run, so instance is set when the constructor returns.
        // The cast gives null if the host made anything but a FakeInstance.
        onMain([this] {
            instance = SmartPtr<FakeInstance>(dynamic_cast<FakeInstance*>(
                host.createPluginInstance(7, PluginApi::VST3, String("x.vst3"), String()).get()));
        });
    }
    ~InstanceFixture() override
    {
        // Called from the test's thread, quit returns once the loop has ended. The join must come
        // before the members go: the loop's thread uses host, and destroying a joinable
        // std::thread ends the process.
        host.quit();
        mLoop.join();
    }

    // Runs f on the main thread and waits until the calls it deferred (the
    // flushes) have run too.
    template <typename F>
    void onMain(F f)
    {
        // Deferred calls of one action run before the next action starts. The promise is therefore
        // set by a second action, after whatever f deferred. The wait keeps f and done alive for
        // the lambdas that refer to them, but it also means that calling onMain from the main
        // thread would block the loop for good.
        std::promise<void> done;
        host.asyncExec([&] { f(); });
        host.asyncExec([&] { done.set_value(); });
        done.get_future().wait();
    }

    // The creation request's steps around the reply; before runs just
    // before the reply.
    template <typename F>
    void create(F before)
    {
        onMain([&] {
            FakeInstance& in = *instance;
            // Suppressed during the setup, so that resuming and building the list and the IO state
            // queue nothing for the handler.
            in.setNotificationsSuppressed(true);
            in.resume();
            in.rebuildParameterList();
            in.setHandler(handler);
            in.refreshIOState();
            // Changes flagged by the setup steps are dropped here, so that later processing of
            // pending changes sees just what a test marks itself.
            in.mIOBusesChanged = in.mIOBusNamesChanged = in.mParameterListChanged = false;
            in.mParameterValuesChanged = in.mLatencyChanged = false;
            in.setNotificationsSuppressed(false);
            before(in);
            // A marker in the handler's own event list: what a test finds after it was sent by
            // readiness or later, not ahead of the reply.
            handler->events.push_back("reply Create");
            in.onInstanceReady();
        });
    }
    void createReady()
    {
        // Readiness publishes a set of remote controls even when there are none. That batch is
        // cleared, so the tests that follow start from empty lists.
        create([](FakeInstance&) {});
        handler->events.clear();
        handler->batches.clear();
    }
    // Leaves the list empty, so a second check in one test sees new events only. The handler fills
    // the list on the main thread, so call this after an onMain has returned.
    Lines takeEvents() { return std::exchange(handler->events, {}); }

    // One restart the engine answered at once: the adapter's report, the
    // request, the answer; now moves on by stepMillis.
    void restart(int64_t stepMillis)
    {
        // Report, request and answer run in one action, so what they queue reaches the handler as
        // one batch.
        onMain([this] {
            instance->reportIOChanged();
            instance->processPendingStateChanges();
            // Starts as true so that the check below proves the call wrote false, and did not just
            // leave the variable alone.
            bool parametersChanged = true;
            instance->readyToRestartProcessing(parametersChanged);
            EXPECT_FALSE(parametersChanged);
        });
        // Moved after the restart is complete, so the step separates this restart from the next.
        // With restart(555) twice, the first is at 0 ms and the second at 555 ms.
        now += stepMillis;
    }
    // Goes through the single notifications because one batch can hold several. Counts from the
    // last time batches was cleared.
    int misbehavingCount() const
    {
        int count = 0;
        for (const auto& batch : handler->batches)
            for (const auto& notification : batch->mNotifications)
                count += notification->getType() == PluginMisbehavingNotification::TYPE;
        return count;
    }

    // The order matters: handler and instance are made with host, so they are declared after it
    // and destroyed before it.
    fakes::FakeApi mApi;
    PluginHost host;
    SmartPtr<RecordingProxyHandler> handler;
    SmartPtr<FakeInstance> instance;
    // In milliseconds. The host's clock reads it on the loop's thread, and restart() moves it
    // between two waits for that thread.
    int64_t now = 1000000;

private:
    std::thread mLoop;
};

// ---- readiness

TEST_F(InstanceFixture, BeforeTheReplyNotificationsAreDroppedAndReportsAndControlsWait)
{
    // Four things happen before readiness. The modified notification and the page selection are
    // lost, while the misbehaviour report and the controls are kept and go out together in one
    // batch after the reply.
    instance->parameterScript = {{0, 100, String("Gain")}};
    create([](FakeInstance& in) {
        in.queueNotification(makeRef<PluginModifiedNotification>());
        in.reportMisbehaviour(String("early"));
        in.beginRemoteControls();
        in.addRemoteControl(0, 100);
        in.endRemoteControls();
        in.selectRemoteControlsPage(0);
        EXPECT_TRUE(in.getQueuedNotifications().empty());
    });
    EXPECT_EQ(handler->events,
              (Lines{"reply Create", "batch PluginMisbehaving(early)\nSetRemoteControlsNotification\n"}));
    ASSERT_EQ(handler->batches.size(), 1u);
    // Element 1, because the stored report comes first in the batch.
    const auto& set = dynamic_cast<const SetRemoteControlsNotification&>(*handler->batches[0]->mNotifications[1]);
    ASSERT_EQ(set.getRemoteControls()->mPages.size(), 1u);
    // No page was added by hand, yet the control lands in one. Its parameter id 100 has been
    // resolved to position 0 of the list.
    EXPECT_EQ(set.getRemoteControls()->mPages[0]->mControls[0]->mParameterPosition, 0);
}

TEST_F(InstanceFixture, ReadinessWithoutStoredControlsPublishesAnEmptySet)
{
    // Nothing describes controls here, and the engine is still told so by a set without pages.
    create([](FakeInstance&) {});
    ASSERT_EQ(handler->batches.size(), 1u);
    const auto& set = dynamic_cast<const SetRemoteControlsNotification&>(*handler->batches[0]->mNotifications[0]);
    EXPECT_TRUE(set.getRemoteControls()->mPages.empty());
}

TEST_F(InstanceFixture, AReportFromAnotherThreadIsOnlyLoggedBeforeReadinessAndPostedAfter)
{
    // Joined before readiness begins, so the order of the two is fixed. On another thread the
    // early report is not stored for later, unlike one made on the main thread.
    std::thread([this] { instance->reportMisbehaviour(String("too early")); }).join();
    createReady();
    std::thread([this] { instance->reportMisbehaviour(String("late")); }).join();
    // An empty round trip: the posted report was queued earlier, so it and the flush it deferred
    // have run when this returns.
    onMain([] {});
    EXPECT_EQ(takeEvents(), Lines{"batch PluginMisbehaving(late)\n"});
}

// ---- pending state changes

TEST_F(InstanceFixture, ListAndLatencyChangesAskForOneRestartAndDropQueuedUpdates)
{
    // Two flags, one request. The queued value update disappears because the list it refers to is
    // about to be rebuilt, while the modified notification stays. The request ends up ahead of it
    // although it was made later.
    instance->parameterScript = {{0, 100, String()}};
    createReady();
    host.setTracing(true);
    SmartPtr<base::core::VectorOutputStream> trace(new base::core::VectorOutputStream());
    onMain([&] {
        host.setTraceOutput(trace);
        instance->queueNotification(makeRef<UpdateParameterNotification>(0, 0.5));
        instance->mParameterListChanged = true;
        instance->mLatencyChanged = true;
        instance->queueNotification(makeRef<PluginModifiedNotification>());
        instance->processPendingStateChanges();
    });
    EXPECT_EQ(takeEvents(), Lines{"batch RequestRestartProcessingNotification\nPluginModifiedNotification\n"});
    // The trace names the pending changes on one line, the list before the latency, and then the
    // request itself.
    const std::string text(trace->bytes().begin(), trace->bytes().end());
    EXPECT_NE(text.find("PluginHost: Processing plugin state changes: param-list latency\n"), std::string::npos);
    EXPECT_NE(text.find("PluginHost: Requesting restart of audio processing\n"), std::string::npos);
}

// Changed values need no restart. The single update of 0.5 is dropped because the notification for
// the whole state covers it.
TEST_F(InstanceFixture, ChangedValuesReplaceQueuedUpdatesByTheWholeState)
{
    instance->parameterScript = {{0, 100, String()}};
    createReady();
    onMain([&] {
        instance->queueNotification(makeRef<UpdateParameterNotification>(0, 0.5));
        instance->mParameterValuesChanged = true;
        instance->processPendingStateChanges();
    });
    EXPECT_EQ(takeEvents(), Lines{"batch UpdateAllParameterNotification\n"});
}

TEST_F(InstanceFixture, ReadyToRestartRebuildsWhatChangedAndClearsTheFlagsItSaw)
{
    instance->parameterScript = {{0, 100, String()}};
    createReady();
    onMain([&] {
        // The script is what the adapter reports, so adding a line changes nothing in the instance
        // until its list is rebuilt. That happens in readyToRestartProcessing, which is why the
        // size is checked after it.
        instance->parameterScript.push_back({1, 101, String()});
        instance->mParameterListChanged = true;
        instance->processPendingStateChanges();
        EXPECT_TRUE(instance->isRestartRequested());
        // Starts as false, the opposite of restart() above, so that true can only have come from
        // the call.
        bool changed = false;
        instance->readyToRestartProcessing(changed);
        EXPECT_TRUE(changed);
        EXPECT_FALSE(instance->isRestartRequested());
        EXPECT_FALSE(instance->mParameterListChanged);
        EXPECT_EQ(instance->getParameters().size(), 2u);
        EXPECT_EQ(instance->restarts, 1);
        // The restart leaves the instance with an audio context, ready for processing to begin
        // again.
        EXPECT_NE(instance->getAudioContext(), nullptr);
    });
}

// ---- the no-op detector

TEST_F(InstanceFixture, TenNoOpRestartsWithinFiveSecondsAreReportedOnceAndLaterReportsIgnored)
{
    // The nine restarts fall at 0, 555, up to 4440 ms and move the clock to 4995. The tenth is
    // then still inside the 5000 ms window that began with the first.
    createReady();
    for (int i = 0; i < 9; ++i)
        restart(555); // the tenth at 4995 ms
    EXPECT_EQ(misbehavingCount(), 0);
    restart(0);
    EXPECT_EQ(misbehavingCount(), 1);
    ASSERT_FALSE(handler->events.empty());
    // The tenth restart still asks for its restart. The report follows in the same batch because
    // the detector runs when the restart is answered, within the same action.
    EXPECT_EQ(handler->events.back(), std::string("batch RequestRestartProcessingNotification\n") + kNoOpMessage);
    onMain([&] {
        EXPECT_TRUE(instance->areIOChangesIgnored());
        // A real change this time, from which the flags must still stay clear: once reports are
        // ignored, the instance no longer looks at what they would have shown.
        instance->latency = 128;
        instance->reportIOChanged();
        EXPECT_FALSE(instance->mIOBusesChanged || instance->mLatencyChanged);
    });
    // Ten more would be enough for a second report if the count went on.
    for (int i = 0; i < 10; ++i)
        restart(1);
    EXPECT_EQ(misbehavingCount(), 1);
}

TEST_F(InstanceFixture, TheTenthNoOpRestartAfterFiveSecondsStartsTheCountAgain)
{
    // Eight steps of 625 ms put the ninth restart at 5000 ms, and its step of 0 leaves the tenth
    // there too. Exactly 5000 ms is already outside the window, so nothing is reported.
    createReady();
    for (int i = 0; i < 9; ++i)
        restart(i < 8 ? 625 : 0);
    restart(1); // the tenth, exactly 5000 ms after the first
    EXPECT_EQ(misbehavingCount(), 0);
    // The tenth restart above cleared the count without being counted itself: nine more stay
    // silent and the one after them reports.
    for (int i = 0; i < 9; ++i)
        restart(1);
    EXPECT_EQ(misbehavingCount(), 0);
    restart(1);
    EXPECT_EQ(misbehavingCount(), 1);
}

TEST_F(InstanceFixture, ALatencyOrLayoutChangeResetsTheCount)
{
    // Each case has nine no-op restarts on record when the real change arrives, so without a reset
    // the next no-op would be reported.
    for (const bool layout : {false, true}) {
        SCOPED_TRACE(layout ? "layout" : "latency");
        createReady();
        for (int i = 0; i < 9; ++i)
            restart(1);
        onMain([&] {
            if (layout)
                instance->outputs.push_back(makeRef<PluginAudioBus>(String("Out"), 0, 2));
            else
                instance->latency += 32;
        });
        // This restart finds a difference and sets the count to zero. It takes ten further no-ops,
        // nine in the loop and one after it, to reach the report.
        restart(1); // a real change
        for (int i = 0; i < 9; ++i)
            restart(1);
        EXPECT_EQ(misbehavingCount(), 0);
        restart(1);
        EXPECT_EQ(misbehavingCount(), 1);
        // A fresh instance for the next case.
        onMain([&] {
            // The reported instance ignores IO changes from now on and could not serve the second
            // case. It is removed first so that id 7 is free for its successor.
            host.removePluginInstance(7);
            instance = SmartPtr<FakeInstance>(dynamic_cast<FakeInstance*>(
                host.createPluginInstance(7, PluginApi::VST3, String("x.vst3"), String()).get()));
        });
        // misbehavingCount looks at these batches, so the report of this case must not be counted
        // in the next.
        handler->batches.clear();
    }
}

// ---- vendor quirks

TEST_F(InstanceFixture, TheUheQuirkTakesAnUnchangedLatencyForNoChange)
{
    // The vendor is matched without regard to case. With the quirk, a report with latency still 0
    // leaves the latency flag clear and one with 64 sets it. For another vendor the flag is set
    // even at an unchanged 0.
    struct Case {
        const char* vendor;
        int32_t latencyNow;
        bool latencyFlag;
    };
    for (const Case& c :
         {Case{"u-he", 0, false}, Case{"U-HE", 0, false}, Case{"u-he", 64, true}, Case{"Fakes", 0, true}}) {
        SCOPED_TRACE(std::string(c.vendor) + " " + std::to_string(c.latencyNow));
        onMain([&] {
            instance->vendor = String(c.vendor);
            instance->latency = 0;
            instance->detectVendorQuirks();
            // Records latency 0 as the known value that the report below is compared with. The
            // flags are cleared afterwards so that they show the effect of reportIOChanged alone.
            instance->refreshIOState();
            instance->mIOBusesChanged = instance->mLatencyChanged = false;
            instance->latency = c.latencyNow;
            instance->reportIOChanged();
            EXPECT_TRUE(instance->mIOBusesChanged);
            EXPECT_EQ(instance->mLatencyChanged, c.latencyFlag);
        });
    }
}

TEST_F(InstanceFixture, TheAcquaQuirkDropsValueChangesOutsideEditsAndEditsFromOtherThreads)
{
    instance->parameterScript = {{0, 100, String()}};
    instance->vendor = String("ACQUA");
    createReady();
    onMain([&] {
        instance->detectVendorQuirks();
        // No edit is open on the parameter, so with the quirk this change is dropped.
        instance->parameterValueChanged(0, 100, 0.25);
    });
    // The same call that works on the main thread further down. From here it is dropped and not
    // posted, which the empty round trip after it confirms.
    std::thread([&] { instance->beginEditFromPlugin(0, 100); }).join();
    onMain([] {});
    EXPECT_TRUE(takeEvents().empty());
    // Inside an edit begun on the main thread the value goes through. Both calls are in one action
    // and so share a batch.
    onMain([&] {
        instance->beginEditFromPlugin(0, 100);
        instance->parameterValueChanged(0, 100, 0.5);
    });
    EXPECT_EQ(takeEvents(), Lines{"batch BeginParameterEditNotification(0)\nUpdateParameterNotification(0, 0.5)\n"});
}

// ---- parameters

TEST_F(InstanceFixture, NestedBeginsAndUnmatchedEndsAreReportedOncePerInstance)
{
    // The second begin is reported and the third is not. The same goes for the two ends without a
    // begin on parameter 1. One end closes parameter 0 despite its three begins, and a begin for
    // an index that does not exist sends nothing.
    instance->parameterScript = {{0, 100, String()}, {1, 101, String()}};
    createReady();
    onMain([&] {
        instance->beginParameterEdit(0, 100);
        instance->beginParameterEdit(0, 100);
        instance->beginParameterEdit(0, 100);
        instance->endParameterEdit(1, 101);
        instance->endParameterEdit(1, 101);
        instance->endParameterEdit(0, 100);
        instance->beginParameterEdit(7, 0); // no such index
    });
    EXPECT_EQ(takeEvents(), Lines{"batch BeginParameterEditNotification(0)\n"
                                  "PluginMisbehaving(Sent nested begin parameter edits)\n"
                                  "PluginMisbehaving(Sent end parameter edit without a begin)\n"
                                  "EndParameterEdit(0)\n"});
}

TEST_F(InstanceFixture, AValueChangeOutsideAnEditWaitsOutAPendingChange)
{
    instance->parameterScript = {{0, 100, String()}};
    createReady();
    // Outside an edit, a pending list or value change holds the update back, since the rebuild or
    // the full state will carry the value. An open edit lets it through even with the list
    // pending, but suppression wins over an open edit.
    struct Case {
        bool inEdit, listPending, valuesPending, suppressed, sent;
    };
    // The last case asks for a restart, which the others must not see.
    for (const Case& c : {Case{false, false, false, false, true}, Case{false, true, false, false, false},
                          Case{false, false, true, false, false}, Case{true, false, false, true, false},
                          Case{true, true, false, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.inEdit << c.listPending << c.valuesPending << c.suppressed);
        onMain([&] {
            // Set directly and not through beginParameterEdit, which would queue a notification of
            // its own.
            instance->getParameters()[0]->mInEdit = c.inEdit;
            instance->mParameterListChanged = c.listPending;
            instance->mParameterValuesChanged = c.valuesPending;
            instance->setNotificationsSuppressed(c.suppressed);
            instance->parameterValueChanged(0, 100, 0.75);
            // Looked at within the action, before the deferred flush empties the queue. Counting
            // by type leaves out the restart request of the last case.
            const auto& queued = instance->getQueuedNotifications();
            EXPECT_EQ(std::count_if(queued.begin(), queued.end(),
                                    [](const auto& n) { return n->getType() == UpdateParameterNotification::TYPE; }),
                      c.sent ? 1 : 0);
            // Put back before the action ends, so that no case hands a pending change or the
            // suppression on to the next.
            instance->mParameterListChanged = instance->mParameterValuesChanged = false;
            instance->setNotificationsSuppressed(false);
        });
    }
}

TEST_F(InstanceFixture, ReversedParametersRunBackwardsAndAreStillFoundByIndexAndId)
{
    // Reversed, positions 0 to 4 hold the plug-in's indexes 4 to 0. Position and index are
    // separate numbers, and the lookups must go by the index and the id, not by the place in the
    // list.
    for (int32_t i = 0; i < 5; ++i)
        instance->parameterScript.push_back({i, 100 + i, String()});
    createReady();
    onMain([&] {
        instance->invokeDebugAction(String("reverse-parameters"));
        EXPECT_TRUE(instance->mParameterListChanged);
        instance->rebuildParameterList();
        // A reference to the instance's own list, so it also shows the result of the second
        // rebuild below.
        const auto& list = instance->getParameters();
        ASSERT_EQ(list.size(), 5u);
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(list[static_cast<size_t>(i)]->mIndex, 4 - i);
            EXPECT_EQ(list[static_cast<size_t>(i)]->mListPosition, i);
            ASSERT_NE(instance->findParameterByIndex(i), nullptr);
            EXPECT_EQ(instance->findParameterByIndex(i)->mIndex, i);
            EXPECT_EQ(instance->findParameterById(100 + i)->mIndex, i);
        }
        // First means first in the list as it now stands. With the order reversed that is index 4
        // with id 104, which leaves index 3 in front.
        instance->invokeDebugAction(String("simulate-delete-first-param"));
        instance->rebuildParameterList();
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(list[0]->mIndex, 3);
        EXPECT_EQ(instance->findParameterByIndex(4), nullptr);
        EXPECT_EQ(instance->findParameterById(104), nullptr);
    });
}

TEST_F(InstanceFixture, ReAddingTheFirstParameterWithoutADeleteMarksNothing)
{
    // The re-add action undoes an earlier delete and marks the list only if there was one. The
    // flag is reset by hand before each step, since rebuilding the list directly is no full
    // restart.
    instance->parameterScript = {{0, 100, String()}, {1, 101, String()}};
    createReady();
    onMain([&] {
        instance->invokeDebugAction(String("simulate-re-add-first-param"));
        EXPECT_FALSE(instance->mParameterListChanged);
        instance->invokeDebugAction(String("simulate-delete-first-param"));
        instance->rebuildParameterList();
        EXPECT_EQ(instance->getParameters().size(), 1u);
        instance->mParameterListChanged = false;
        instance->invokeDebugAction(String("simulate-re-add-first-param"));
        EXPECT_TRUE(instance->mParameterListChanged);
        instance->mParameterListChanged = false;
        instance->rebuildParameterList();
        EXPECT_EQ(instance->getParameters().size(), 2u);
    });
}

TEST_F(InstanceFixture, ThePluginsCallbacksFromAnyThreadArriveOnTheMainThread)
{
    instance->parameterScript = {{0, 100, String()}};
    createReady();
    // The calls return at once on this thread and each posts a task. The main thread runs the
    // tasks in the order they were posted, so begin, value and end keep their sequence.
    std::thread([&] {
        instance->beginEditFromPlugin(0, 100);
        instance->parameterValueChangedFromPlugin(0, 100, 0.5);
        instance->endEditFromPlugin(0, 100);
        instance->markModified();
        instance->requestTransportPlay();
    }).join();
    onMain([] {});
    // One batch per posted task: each runs as an action of its own.
    EXPECT_EQ(takeEvents(), (Lines{"batch BeginParameterEditNotification(0)\n",
                                   "batch UpdateParameterNotification(0, 0.5)\n", "batch EndParameterEdit(0)\n",
                                   "batch PluginModifiedNotification\n", "batch TransportPlayRequest()\n"}));
    // With this action on, begins and ends from the plug-in are swallowed, whether they come from
    // another thread or from the main one.
    onMain([&] { instance->invokeDebugAction(String("simulate-missing-begin-end-edit")); });
    std::thread([&] { instance->beginEditFromPlugin(0, 100); }).join();
    onMain([&] { instance->endEditFromPlugin(0, 100); });
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(InstanceFixture, TasksPostedBeforeTheDestroySequenceDoNothing)
{
    createReady();
    onMain([&] {
        // The thread is started and joined inside an action, so its tasks are queued behind that
        // action and cannot run before destroyPlugin. Joining here does not block the loop for
        // good because posting does not wait.
        std::thread([&] {
            instance->markModified();
            instance->parameterValueChangedFromPlugin(0, 100, 0.5);
        }).join();
        instance->destroyPlugin();
        EXPECT_EQ(instance->getProcessingState(), PluginInstance::STATE_DESTROYED);
    });
    // Gives the two late tasks their turn. They find the instance destroyed and send nothing.
    onMain([] {});
    EXPECT_TRUE(takeEvents().empty());
    // Processing was never started, so the sequence closes the plug-in without a stop.
    EXPECT_EQ(instance->calls, Lines{"close"});
}

// ---- processing calls and destruction

TEST_F(InstanceFixture, ProcessingCallsRecordTheirThreadAndTheDestroySequenceStopsFirst)
{
    createReady();
    uint32_t audioThread = 0;
    // Plays the audio thread. It ends without a stop, so the instance is still in the processing
    // state when the destroy sequence begins.
    std::thread([&] {
        audioThread = base::core::currentThreadId();
        instance->callStartProcessing();
        EXPECT_EQ(instance->callProcess(64, true, true), 1);
    }).join();
    EXPECT_EQ(instance->getProcessingState(), PluginInstance::STATE_PROCESSING);
    // The thread id is held during a processing call only, and is 0 again once the call has
    // returned.
    EXPECT_EQ(instance->getProcessingThreadId(), 0u);
    uint32_t mainThread = 0;
    onMain([&] {
        mainThread = base::core::currentThreadId();
        // The plug-in must not be closed while it is processing, so the sequence makes the stop
        // call itself, on the main thread. That is why the recorded threads are the audio thread
        // for the start and the main thread for the stop.
        instance->destroyPlugin();
        EXPECT_TRUE(instance->isDestroying());
        EXPECT_EQ(instance->getAudioContext(), nullptr);
    });
    EXPECT_EQ(instance->calls, (Lines{"startProcessing", "stopProcessing", "close"}));
    EXPECT_EQ(instance->processingThreads, (std::vector<uint32_t>{audioThread, mainThread}));
    EXPECT_EQ(instance->getProcessingState(), PluginInstance::STATE_DESTROYED);
}

// ---- remote controls

TEST_F(InstanceFixture, ControlsOutsideSlots0To8AndASecondControlInASlotAreIgnored)
{
    instance->parameterScript = {{0, 100, String()}, {1, 101, String()}};
    createReady();
    // Captures what the whole process writes, including the loop's thread. It is read after onMain
    // has returned, when all the lines are out.
    testing::internal::CaptureStderr();
    onMain([&] {
        instance->beginRemoteControls();
        instance->addRemoteControlsPage(String("P"));
        // Slots 9 and -1 both lie outside 0 to 8 and give the same message. In slot 3 the first
        // control, id 100, stays and id 101 is refused.
        instance->addRemoteControl(9, 100);
        instance->addRemoteControl(-1, 100);
        instance->addRemoteControl(3, 100);
        instance->addRemoteControl(3, 101);
        instance->endRemoteControls();
    });
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Ignoring remote control in slot >= 9\nIgnoring remote control in slot >= 9\n"
                      "Ignoring multiple remote controls in the same slot\n");
    ASSERT_EQ(handler->batches.size(), 1u);
    const auto& set = dynamic_cast<const SetRemoteControlsNotification&>(*handler->batches[0]->mNotifications[0]);
    ASSERT_EQ(set.getRemoteControls()->mPages.size(), 1u);
    const auto& controls = set.getRemoteControls()->mPages[0]->mControls;
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0]->mSlot, 3);
    EXPECT_EQ(controls[0]->mParameterId, 100);
}

TEST_F(InstanceFixture, ControlsBuiltOnAnotherThreadArePublishedOnTheMainThread)
{
    instance->parameterScript = {{0, 100, String()}};
    createReady();
    // The page is put together on this thread, and endRemoteControls hands the finished set to the
    // main thread. Ids are matched to list positions on the way, here 100 to position 0.
    std::thread([&] {
        instance->beginRemoteControls();
        instance->addRemoteControlsPage(String("Mix"));
        instance->addRemoteControl(0, 100);
        instance->endRemoteControls();
    }).join();
    onMain([] {});
    ASSERT_EQ(handler->batches.size(), 1u);
    const auto& set = dynamic_cast<const SetRemoteControlsNotification&>(*handler->batches[0]->mNotifications[0]);
    ASSERT_EQ(set.getRemoteControls()->mPages.size(), 1u);
    EXPECT_EQ(set.getRemoteControls()->mPages[0]->mName, String("Mix"));
    EXPECT_EQ(set.getRemoteControls()->mPages[0]->mControls[0]->mParameterPosition, 0);
}

TEST_F(InstanceFixture, SimulatedControlsMakePagesOfTheGivenSizeOverTheList)
{
    for (int32_t i = 0; i < 10; ++i)
        instance->parameterScript.push_back({i, 200 + i, String()});
    createReady();
    onMain([&] {
        // The number at the end of the action's name is the page size. Ten parameters at 8 a page
        // give pages of 8 and 2 controls.
        instance->invokeDebugAction(String("simulate-remote-controls-for-all-params8"));
        instance->invokeDebugAction(String("simulate-select-first-remote-controls-page"));
    });
    EXPECT_EQ(takeEvents(),
              Lines{"batch SetRemoteControlsNotification\nSetSelectedRemoteControlsPageIndexNotification(0)\n"});
    ASSERT_EQ(handler->batches.size(), 1u);
    const auto& set = dynamic_cast<const SetRemoteControlsNotification&>(*handler->batches[0]->mNotifications[0]);
    const auto& pages = set.getRemoteControls()->mPages;
    ASSERT_EQ(pages.size(), 2u);
    const std::array<size_t, 2> counts{8, 2};
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(pages[p]->mName, String("Page ") + String::valueOf(static_cast<int32_t>(p + 1)));
        EXPECT_EQ(pages[p]->mTags, std::vector<String>{String("tag") + String::valueOf(static_cast<int32_t>(p + 1))});
        ASSERT_EQ(pages[p]->mControls.size(), counts[p]);
        for (size_t s = 0; s < counts[p]; ++s) {
            const auto& control = *pages[p]->mControls[s];
            // Slots start again on each page while positions run on: slot 1 of the second page is
            // position 1 * 8 + 1 = 9, so its parameter id is 209.
            const auto position = static_cast<int32_t>(p * 8 + s);
            EXPECT_EQ(control.mSlot, static_cast<int32_t>(s));
            EXPECT_EQ(control.mParameterId, 200 + position);
            EXPECT_EQ(control.mParameterPosition, position);
            EXPECT_EQ(control.mName, String("Param ") + String::valueOf(200 + position));
        }
    }
}

// ---- debug actions that crash or hang

TEST_F(InstanceFixture, InTheEngineTheCrashAndHangActionsLogAndReturn)
{
    // An assertion and not an expectation: in a host process the actions below would take the test
    // program down or hang it.
    ASSERT_FALSE(PluginHost::isPluginHostProcess());
    createReady();
    testing::internal::CaptureStderr();
    onMain([&] {
        for (const char* action : {"simulate-crash", "simulate-audio-crash", "simulate-hang"})
            instance->invokeDebugAction(String(action));
    });
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Ignoring the debug action simulate-crash"), std::string::npos);
    EXPECT_NE(errors.find("Ignoring the debug action simulate-audio-crash"), std::string::npos);
    EXPECT_NE(errors.find("Ignoring the debug action simulate-hang"), std::string::npos);
    // The audio crash would strike in a processing call, not in the debug action. A start and a
    // process call that still returns 1 show that nothing was left armed.
    instance->callStartProcessing();
    EXPECT_EQ(instance->callProcess(64, true, true), 1);
    instance->callStopProcessing();
}

// A crash: the signal itself, or a sanitizer's report of it.
bool crashed(int status)
{
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

TEST(PluginInstanceDebugActions, InAHostProcessCrashAndHangActReally)
{
    // In this style the child runs the test program anew up to the statement, and does not carry
    // on from a fork taken while other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto inHost = [&](auto&& body) {
        // Runs in the child process of the death test, so the setting does not reach the other
        // tests.
        PluginHost::setPluginHostProcess(true);
        PluginHost host;
        auto instance = makeRef<standin_plugin::ScriptedPluginInstance>(host, 1, PluginApi::VST3);
        body(*instance);
        // Reached when the action returned. Exit code 0 satisfies neither crashed nor the expected
        // 42, so an action that does nothing fails the test.
        std::_Exit(0);
    };
    EXPECT_EXIT(inHost([](PluginInstance& in) { in.invokeDebugAction(String("simulate-crash")); }), crashed, "");
    EXPECT_EXIT(inHost([](PluginInstance& in) {
                    in.invokeDebugAction(String("simulate-audio-crash"));
                    // Part of the case: the action alone need not crash, it takes effect in the
                    // processing calls.
                    in.callStartProcessing();
                }),
                crashed, "");
    // The hang outlasts a watchdog that ends the process with 42.
    EXPECT_EXIT(inHost([](PluginInstance& in) {
                    // Detached because the hanging thread never gets to join it. _Exit ends the
                    // process from here without running destructors, which could wait on the
                    // thread that hangs.
                    std::thread([] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        std::_Exit(42);
                    }).detach();
                    in.invokeDebugAction(String("simulate-hang"));
                }),
                testing::ExitedWithCode(42), "");
}

// ---- editor window

class EditorFixture : public InstanceFixture {
protected:
    EditorFixture()
    {
        // Set before the creation steps run. The window factory is a member, so it already exists
        // when this body starts.
        instance->editor = true;
        createReady();
    }
    // openEditor with the engine's area at (100, 50) 1000 x 800.
    void open(bool hasPosition = false, int32_t x = 0, int32_t y = 0, bool hasSize = false, int32_t w = 0,
              int32_t h = 0)
    {
        // Without the has flags, the position and size passed here do not count: the editor is
        // centred in the area at its own size.
        onMain([&] {
            instance->openEditor(77, true, String("Title"), hasPosition, x, y, hasSize, w, h, 1.0, 100, 50, 1000, 800);
        });
    }
    ScriptedPluginWindow* window() const { return instance->getScriptedWindow(); }

    ScriptedWindowFactory windows;
};

TEST_F(EditorFixture, AnEditorOpensCentredAtItsOwnSizeOnceOnly)
{
    // Centred in the area: (1000 - 400) / 2 = 300 from its left edge and (800 - 200) / 2 = 300
    // from its top.
    instance->editorSize = std::array<int32_t, 2>{400, 200};
    open();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(windows.parent, 77u);
    EXPECT_EQ(window()->x, 100 + 300);
    EXPECT_EQ(window()->y, 50 + 300);
    EXPECT_EQ(window()->getWidth(), 400);
    EXPECT_EQ(window()->getHeight(), 200);
    EXPECT_EQ(window()->calls, (Lines{"setTitle Title", "show", "activate"}));
    EXPECT_EQ(instance->calls,
              (Lines{"prepareEditor", "setEditorScale 1.000000", "setEditorScale 1.000000", "attachEditor"}));
    ScriptedPluginWindow* first = window();
    // A second open while the window exists makes no new one and does not touch the first: it
    // still has its three calls.
    open();
    EXPECT_EQ(windows.made, 1);
    EXPECT_EQ(window(), first);
    EXPECT_EQ(window()->calls.size(), 3u);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(EditorFixture, AnEditorWithoutASizeOpensAt400By300)
{
    testing::internal::CaptureStderr();
    // The size is asked for before the window is made and again after attaching, and both fail
    // here, hence two messages. The given position is used as it is, relative to neither the area
    // nor its centre.
    open(true, 5, 6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not get initial size of plugin before opening window\n"
                                                      "Could not get plugin size after attaching to window\n");
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->getWidth(), 400);
    EXPECT_EQ(window()->getHeight(), 300);
    EXPECT_EQ(window()->x, 5);
    EXPECT_EQ(window()->y, 6);
}

TEST_F(EditorFixture, CentringNeverPutsTheEditorLeftOfOrAboveTheArea)
{
    // Wider than the area: (1000 - 1500) / 2 = -250 is raised to 0, so x stays at 100. The height
    // still fits and leaves (800 - 700) / 2 = 50 above.
    instance->editorSize = std::array<int32_t, 2>{1500, 700};
    open();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->x, 100);
    EXPECT_EQ(window()->y, 50 + 50);
}

TEST_F(EditorFixture, AGivenSizeCountsOnlyForAResizableEditor)
{
    // The given 640 x 480 wins over the editor's own 300 x 300, and the adapter is told to resize
    // the editor to it.
    instance->resizable = true;
    instance->editorSize = std::array<int32_t, 2>{300, 300};
    open(true, 0, 0, true, 640, 480);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->getWidth(), 640);
    EXPECT_EQ(instance->calls.back(), "resizeEditor 640x480");
}

TEST_F(EditorFixture, AnEditorThatWantsAnotherSizeAfterAttachingIsResizedAndCentredAgain)
{
    instance->editorSize = std::array<int32_t, 2>{400, 300};
    instance->editorSizeAttached = std::array<int32_t, 2>{600, 500};
    open();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->getWidth(), 600);
    EXPECT_EQ(window()->getHeight(), 500);
    // Centred anew for 600 x 500: 100 + (1000 - 600) / 2 = 300 and 50 + (800 - 500) / 2 = 200.
    // Both corrections come before show, so the window does not jump on screen.
    EXPECT_EQ(window()->calls, (Lines{"setSize 600x500", "setPosition 300,200", "setTitle Title", "show", "activate"}));
    // The resize while opening was not reported.
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(EditorFixture, AnEditorThatDoesNotAttachLeavesNoWindow)
{
    // The window is made but refuses to attach. The instance must let go of it, or a later open
    // would take the editor for open already.
    windows.onMade = [](ScriptedPluginWindow& made) { made.attached = false; };
    open();
    EXPECT_EQ(windows.made, 1);
    EXPECT_EQ(instance->getWindow(), nullptr);
}

TEST_F(EditorFixture, OnlySizesOf10To16000AreReported)
{
    instance->resizable = true;
    instance->editorSize = std::array<int32_t, 2>{400, 300};
    // Makes the scripted window report its new size from inside setSize, as a real window may. The
    // resize from the plug-in below depends on this loop back.
    windows.onMade = [this](ScriptedPluginWindow& made) {
        made.onSetSize = [this](int32_t w, int32_t h) { instance->onWindowResized(w, h); };
    };
    open();
    // Discards what opening sent, so the cases see their own events.
    takeEvents();
    struct Case {
        int32_t w, h;
        bool reported;
    };
    // Both limits belong to the range: 10 and 16000 are reported, 9 and 16001 are not, and one
    // side out of range is enough to drop the size.
    for (const Case& c : {Case{9, 100, false}, Case{100, 9, false}, Case{16001, 100, false}, Case{100, 16001, false},
                          Case{10, 10, true}, Case{16000, 16000, true}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        onMain([&] { instance->onWindowResized(c.w, c.h); });
        const Lines events = takeEvents();
        EXPECT_EQ(events.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(events[0], "batch PluginWindowSizedNotification(" + std::to_string(c.w) + ", " +
                                     std::to_string(c.h) + ", true)\n");
        }
    }
    instance->calls.clear();
    // The window answers this with its own size report, which must not become a second
    // notification. The one that is sent ends in false, since the plug-in and not the window's
    // user asked for the size.
    onMain([&] { instance->resizeWindowFromPlugin(500, 400); });
    EXPECT_EQ(takeEvents(), Lines{"batch PluginWindowSizedNotification(500, 400, false)\n"});
    EXPECT_TRUE(instance->calls.empty()); // the adapter is not told of its own resize
}

TEST_F(EditorFixture, ANonResizableEditorSendsNoSizesButHearsOfOutsideResizes)
{
    instance->editorSize = std::array<int32_t, 2>{400, 300};
    open();
    instance->calls.clear();
    // The engine hears nothing as the editor is not resizable, but the adapter must learn the size
    // its window now has.
    onMain([&] { instance->onWindowResized(500, 400); });
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(instance->calls, Lines{"editorSizeChanged 500x400"});
}

TEST_F(EditorFixture, AMoveWhileHiddenByTheHostIsNotReported)
{
    instance->editorSize = std::array<int32_t, 2>{400, 300};
    open();
    window()->calls.clear();
    onMain([&] {
        // Hiding twice hides the window once. The move that follows may come from the hiding
        // itself and is not the user's, so it is held back until the editors are shown again.
        host.hideAllEditors();
        host.hideAllEditors();
        instance->onWindowMoved(10, 20);
    });
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(instance->isHiddenByHost());
    onMain([&] {
        host.showAllEditors();
        instance->onWindowMoved(30, 40);
    });
    EXPECT_EQ(window()->calls, (Lines{"hide", "show"}));
    EXPECT_EQ(takeEvents(), Lines{"batch PluginWindowMovedNotification(30, 40)\n"});
}

// This fixture has no scripted window factory, unlike the editor tests. The open fails with a
// message, leaves no window behind and sends the engine nothing.
TEST_F(InstanceFixture, WithoutAWindowFactoryNoEditorOpens)
{
    instance->editor = true;
    instance->editorSize = std::array<int32_t, 2>{400, 300};
    createReady();
    testing::internal::CaptureStderr();
    onMain([&] { instance->openEditor(77, true, String("T"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 800, 600); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PluginHost: Could not create a window for the plugin editor\n");
    EXPECT_EQ(instance->getWindow(), nullptr);
    EXPECT_TRUE(takeEvents().empty());
}

// Halves on the way to logical pixels, doubles on the way back.
const DpiFunctions kHalvingDpi{
    [] { return true; },
    [](DpiWindowHandle window, int32_t& x, int32_t& y) {
        // The conversions are called with window 0, also for a move reported while an editor is
        // open.
        EXPECT_EQ(window, 0u);
        x /= 2;
        y /= 2;
        return true;
    },
    [](DpiWindowHandle window, int32_t& x, int32_t& y) {
        EXPECT_EQ(window, 0u);
        x *= 2;
        y *= 2;
        return true;
    },
};

TEST_F(EditorFixture, CoordinatesAreConvertedWhenTheHelperSupportsItAndTheHostIsNotDpiAware)
{
    EXPECT_FALSE(host.convertsDpi()); // the library's helper on X11
    // The editor's own size is taken as logical already and is not halved, so the window is
    // centred with (500 - 100) / 2 = 200 and (400 - 100) / 2 = 150.
    instance->editorSize = std::array<int32_t, 2>{100, 100};
    onMain([&] {
        host.setDpiFunctions(kHalvingDpi);
        // The area (100, 50) 1000 x 800 is (50, 25) 500 x 400 logical.
        instance->openEditor(77, false, String("T"), false, 0, 0, false, 0, 0, 1.0, 100, 50, 1000, 800);
        instance->onWindowMoved(10, 20);
    });
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->x, 50 + 200);
    EXPECT_EQ(window()->y, 25 + 150);
    // A move goes the other way: the window's logical (10, 20) is doubled before it is sent.
    EXPECT_EQ(takeEvents(), Lines{"batch PluginWindowMovedNotification(20, 40)\n"});
    onMain([&] {
        // Closed first, since opening an editor that has a window does nothing. The given position
        // (400, 300) is then halved too, and the empty area plays no part.
        instance->closeEditor();
        instance->openEditor(77, false, String("T"), true, 400, 300, false, 0, 0, 1.0, 0, 0, 0, 0);
    });
    EXPECT_EQ(window()->x, 200);
    EXPECT_EQ(window()->y, 150);
    onMain([&] { host.setDpiFunctions(DpiFunctions::library()); });
}

TEST(PluginInstanceDpi, ADpiAwareHostConvertsNothing)
{
    // The constructor's argument declares the host DPI aware, which rules out conversion even with
    // a helper that supports it. A host made without it converts as soon as such a helper is set.
    PluginHost host(true);
    host.setDpiFunctions(kHalvingDpi);
    EXPECT_FALSE(host.convertsDpi());
    PluginHost unaware;
    unaware.setDpiFunctions(kHalvingDpi);
    EXPECT_TRUE(unaware.convertsDpi());
}

} // namespace

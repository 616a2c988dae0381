// The remote proxy against fake-plugin-host, started as the real plug-in
// host program would be: argument vector, pipes, replies, notification
// batches, workers over the shared audio memory, and every way the host can
// fail.
#include "pluginhost/core/RemotePluginHostProxy.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/RemotePluginAudioContext.h"
#include "testing/fake-plugin-host/FakePluginHostRun.h"

#include "base/core/ipc/NamedPipe.h"
#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using pluginhost::RemotePluginHostProxy;
using standin::RecordingDeathManager;
using standin::RecordingNotificationsHandler;
using standin::RecordingReplyHandler;

// Both values reach the host's argument vector, and the expected argv strings below spell them out
// as [48000] [256], so a change here has to be made there too. The process calls in these tests
// ask for 64 or 16 frames, well inside one block.
constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 256;

// Shared ground for the proxy tests: a new run, log and death recorder for each test. Test bodies
// hold their proxies in local variables, so those references are dropped before the members here
// are destroyed.
class RemoteProxyTest : public ::testing::Test {
protected:
    // Sets the worker limit, which the host sees as the [2] in its arguments. It is read in SetUp
    // and not in a constructor, because a virtual call during construction would not reach the
    // override in OneWorkerTest.
    virtual int32_t blocks() const { return 2; }
    void SetUp() override { run = std::make_unique<standin::FakePluginHostRun>(blocks()); }

    // A started proxy for the script; null when starting failed (the
    // exception's message in startError).
    SmartPtr<RemotePluginHostProxy> start(const std::string& script, int connectTimeoutMillis = 10000)
    {
        // The script has to be in place before startHostProcess launches the program. One run can
        // serve several starts in a row, each with its own script.
        run->setScript(script);
        auto proxy = makeRef<RemotePluginHostProxy>();
        proxy->setLog(log.sink());
        proxy->setConnectTimeoutMillis(connectTimeoutMillis);
        proxy->setExitTimeoutMillis(5000);
        try {
            // Only an IOException counts as a failed start; any other exception leaves start() and
            // fails the test.
            proxy->startHostProcess(deaths, String(standin::fakePluginHostProgram()), String("my group"), kRate, kBlock,
                                    false, 8, String("device-id"), String("Device Name"));
        } catch (const base::core::IOException& e) {
            startError = e.getMessage().toStdString();
            // The proxy goes away when this branch returns, so its process id is saved here for
            // tests that check that the failed host was reaped.
            lastPid = proxy->getHostProcessId();
            return {};
        }
        return proxy;
    }

    // Creates an instance and waits for its answer.
    int32_t create(RemotePluginHostProxy& proxy, const SmartPtr<RecordingReplyHandler>& handler,
                   const SmartPtr<RecordingNotificationsHandler>& notifications = {})
    {
        // The id comes back from the call itself, while the host's answer reaches the handler
        // later. Waiting for it lets callers rely on the instance having been answered.
        const int32_t id =
            proxy.createPluginInstance(1, String("/plugins/p.vst3"), String("id"), String(), handler, notifications);
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and so cannot be
        // used in a function that returns an id.
        EXPECT_TRUE(handler->waitForAnswer());
        return id;
    }

    // Tells whether the proxy has already collected its child. For such a pid waitpid gives -1
    // with ECHILD; a child still running gives 0, and an uncollected dead one gives its pid, both
    // of which yield false. The latter case also collects the child, so a second call would then
    // answer true.
    static bool reaped(pid_t pid)
    {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
    }

    static bool pipeDirectoryExists(const RemotePluginHostProxy& proxy)
    {
        // Builds the main pipe's path from the proxy's base name, then cuts it at the last slash:
        // a path ending in "/x/main" becomes one ending in "/x", the directory that holds the
        // pipe.
        std::string path = base::core::namedPipePath(
            String(RemotePluginHostProxy::PIPE_PREFIX) + proxy.getBaseName() + "/main", false);
        path.erase(path.rfind('/'));
        struct stat st {};
        // Any stat failure counts as absent, not just a missing directory.
        return ::stat(path.c_str(), &st) == 0;
    }

    std::unique_ptr<standin::FakePluginHostRun> run;
    standin::LogRecorder log;
    SmartPtr<RecordingDeathManager> deaths = makeRef<RecordingDeathManager>();
    // Written only when a start fails and not cleared by a later success, so a test that starts
    // several hosts has to empty it itself.
    std::string startError;
    pid_t lastPid = -1;
};

// Reads the number after the first dash: for "4711-12" the dash is at index 4, the rest is "12"
// and the result is 12. std::stoi throws if no digits follow.
int32_t counterOf(const String& baseName)
{
    const std::string text = baseName.toStdString();
    return std::stoi(text.substr(text.find('-') + 1));
}

// Follows one host through its whole life in order: arguments, first reply and notification,
// worker growth, orderly exit, then a refused request and a second host. Later steps build on
// earlier ones, such as the worker counts on the instance created first.
TEST_F(RemoteProxyTest, NormalRunFromCommandLineToShutdown)
{
    auto proxy = start("");
    ASSERT_TRUE(proxy) << startError;
    const std::string base = proxy->getBaseName().toStdString();
    // The part before the dash is the process id of this test program, not that of the host.
    EXPECT_EQ(base.substr(0, base.find('-')), std::to_string(::getpid()));
    EXPECT_TRUE(run->recordHas("argv [host] [my group] [48000] [256] [" + base +
                               "] [2] [not-dpi-aware] [8] [device-id] [Device Name]"));

    // The batch before the create reply has no handler yet and is dropped.
    auto handler = makeRef<RecordingReplyHandler>();
    auto notifications = makeRef<RecordingNotificationsHandler>();
    EXPECT_EQ(create(*proxy, handler, notifications), 1);
    ASSERT_EQ(handler->replies().size(), 1u);
    EXPECT_EQ(handler->replies()[0]->getType(), pluginhost::CreatePluginInstanceReply::TYPE);
    // Notifications arrive on their own, separate from the create reply, so the test has to wait
    // for the batch before it looks at it.
    ASSERT_TRUE(standin::waitFor([&] { return !notifications->batches().empty(); }));
    // Ping after the asynchronous frames: the main pipe is in step.
    proxy->ping();
    EXPECT_FALSE(proxy->isDead());
    // Exactly one batch shows that the early one was not kept and delivered once the handler was
    // known.
    ASSERT_EQ(notifications->batches().size(), 1u);
    const auto& batch = *notifications->batches()[0];
    ASSERT_EQ(batch.mNotifications.size(), 1u);
    // The cast gives null for any other notification type, so the assertion after it is the type
    // check.
    const auto* moved = dynamic_cast<const pluginhost::PluginWindowMovedNotification*>(batch.mNotifications[0].get());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->getX(), 2);
    EXPECT_TRUE(proxy->hasNotificationsHandler(1));
    EXPECT_EQ(proxy->getPendingRequestCount(), 0u);

    // One worker per instance up to the limit of 2.
    EXPECT_EQ(proxy->getWorkerCount(), 1);
    // Three instances give worker counts of 1, 2 and 2: the third has to share, as the limit from
    // blocks() is reached.
    create(*proxy, makeRef<RecordingReplyHandler>());
    EXPECT_EQ(proxy->getWorkerCount(), 2);
    create(*proxy, makeRef<RecordingReplyHandler>());
    EXPECT_EQ(proxy->getWorkerCount(), 2);
    EXPECT_TRUE(log.has("Creating plugin audio thread proxy 0"));
    EXPECT_TRUE(log.has("Creating plugin audio thread proxy 1"));
    EXPECT_FALSE(log.has("Creating plugin audio thread proxy 2"));

    const pid_t pid = proxy->getHostProcessId();
    proxy->shutdown();
    EXPECT_TRUE(log.has("Sending a shutdown request to the plugin host"));
    EXPECT_TRUE(log.has("Plugin host process exited with code: 0"));
    EXPECT_TRUE(run->recordHas("shutdown"));
    EXPECT_TRUE(run->recordHas("command 3"));
    EXPECT_TRUE(reaped(pid));
    EXPECT_FALSE(pipeDirectoryExists(*proxy));
    // A requested shutdown is not a death, so the manager hears nothing.
    EXPECT_TRUE(deaths->deaths().empty());

    // A dead proxy refuses requests; its next host has the next counter.
    auto late = makeRef<RecordingReplyHandler>();
    proxy->loadPreset(1, String("/tmp/p"), late);
    // Checked without waiting: the refusal is delivered inside the loadPreset call itself.
    ASSERT_EQ(late->errors().size(), 1u);
    EXPECT_EQ(late->errors()[0],
              "Plugin host died: Error sending request to plug-in host: Communication lost with plugin host process");

    auto next = start("exit-code-7");
    ASSERT_TRUE(next) << startError;
    // The counter runs on across proxies in this process, so the next start takes the following
    // number. Starting another proxy between the two would break this check.
    EXPECT_EQ(counterOf(next->getBaseName()), counterOf(proxy->getBaseName()) + 1);
    next.reset(); // the last reference shuts the host down
    EXPECT_TRUE(log.has("Plugin host process exited with code: 7"));
}

TEST_F(RemoteProxyTest, DebugSwitchesEndTheCommandLine)
{
    // Each pair joins the two switches to the single word expected at the end of the command line.
    // Both together give one combined word, not two.
    const std::pair<pluginhost::PluginHostDebugSwitches, std::string> cases[] = {
        {{true, false}, " [trace]"}, {{true, true}, " [debug-trace]"}, {{false, true}, " [debug]"}};
    for (const auto& [switches, word] : cases) {
        auto proxy = makeRef<RemotePluginHostProxy>();
        proxy->setLog(log.sink());
        // Called directly because start() takes no switches. The true and the 1 passed here are
        // what turn into [dpi-aware] and [1] in the expected line.
        proxy->startHostProcess(deaths, String(standin::fakePluginHostProgram()), String("g"), kRate, kBlock, true, 1,
                                String("a"), String("b"), switches);
        const std::string expected = "argv [host] [g] [48000] [256] [" + proxy->getBaseName().toStdString() +
                                     "] [2] [dpi-aware] [1] [a] [b]" + word;
        EXPECT_TRUE(run->recordHas(expected)) << expected;
        proxy->shutdown();
    }
}

// Sends ten blocks through the shared memory and expects every sample back doubled, then checks
// that the host saw the commands and the worker was left free.
TEST_F(RemoteProxyTest, ProcessRunsThroughTheSharedBlock)
{
    auto proxy = start("");
    ASSERT_TRUE(proxy) << startError;
    auto handler = makeRef<RecordingReplyHandler>();
    const int32_t id = create(*proxy, handler);
    // The cast relies on the creation having succeeded; with no reply, at(0) throws instead of
    // reading past the end. The reply's IO state is what the context is built from.
    const auto& created = static_cast<const pluginhost::CreatePluginInstanceReply&>(*handler->replies().at(0));
    const auto context = proxy->createAudioContext(id, *created.mIOState);

    // A test thread stands in for an engine audio thread: one call every 5 ms.
    std::atomic<int32_t> calls{0};
    std::atomic<bool> wrong{false};
    std::thread audio([&] {
        for (int32_t call = 0; call < 10; ++call) {
            // A fatal assertion in a lambda ends only this thread's function, not the test. The
            // count of ten calls checked after the join catches such an early end.
            ASSERT_TRUE(context->beginProcessing(0));
            // Start and stop are each sent once and while the worker is claimed: start after the
            // first claim, stop before the last release.
            if (call == 0)
                context->startProcessing();
            for (int32_t i = 0; i < 64; ++i) {
                // The first channel changes with every call, so output left over from an earlier
                // block would be noticed. Call 3, sample 5 writes 305 and expects 610; the second
                // channel writes -5 and expects -10. Such small whole numbers are exact in a
                // float, so plain comparison works.
                context->mInputs[0][i] = static_cast<float>(call * 100 + i);
                context->mInputs[1][i] = -static_cast<float>(i);
            }
            if (context->process(64, true, true) != 64)
                wrong = true;
            for (int32_t i = 0; i < 64; ++i)
                if (context->mOutputs[0][i] != 2.0f * static_cast<float>(call * 100 + i) ||
                    context->mOutputs[1][i] != -2.0f * static_cast<float>(i))
                    wrong = true;
            if (call == 9)
                context->stopProcessing();
            context->endProcessing();
            ++calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    audio.join();
    EXPECT_EQ(calls.load(), 10);
    EXPECT_FALSE(wrong.load());
    EXPECT_TRUE(run->recordHas("command 0 0 1"));
    EXPECT_TRUE(run->recordHas("command 2 0 1"));
    EXPECT_TRUE(run->recordHas("command 1 0 1"));
    // The worker is free again after every call.
    EXPECT_TRUE(proxy->tryClaimWorker(0));
    proxy->releaseWorker(0);
    proxy->shutdown();
    EXPECT_TRUE(deaths->deaths().empty());
}

class OneWorkerTest : public RemoteProxyTest {
protected:
    int32_t blocks() const override { return 1; }
};

// With one worker for two instances, the first context holds it while the second tries to begin on
// another thread. That attempt has to wait, neither failing nor sharing, and succeed once the
// first lets go.
TEST_F(OneWorkerTest, ASecondThreadWaitsForTheWorker)
{
    auto proxy = start("");
    ASSERT_TRUE(proxy) << startError;
    EXPECT_EQ(proxy->getWorkerLimit(), 1);
    create(*proxy, makeRef<RecordingReplyHandler>());
    create(*proxy, makeRef<RecordingReplyHandler>());
    EXPECT_EQ(proxy->getWorkerCount(), 1);
    const auto state = standin::fakeInstanceIOState();
    const auto first = proxy->createAudioContext(1, *state);
    const auto second = proxy->createAudioContext(2, *state);

    ASSERT_TRUE(first->beginProcessing(0));
    std::atomic<bool> begun{false};
    std::thread other([&] {
        begun = second->beginProcessing(0);
        if (begun)
            second->endProcessing();
    });
    // Gives the other thread time to reach its wait. A slow machine cannot fail the check below,
    // since a thread that has not yet begun leaves the flag false as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(begun.load());
    EXPECT_EQ(first->process(16, true, true), 16);
    // Must come before the join: the other thread is waiting for this release, and joining first
    // would wait on it in turn.
    first->endProcessing();
    other.join();
    EXPECT_TRUE(begun.load());
    proxy->shutdown();
}

// No instance was created, so there is no worker to wait for. Unlike the busy worker in the test
// above, this has to be refused promptly, here within 100 ms.
TEST_F(RemoteProxyTest, AContextWithoutWorkerRefusesAtOnce)
{
    auto proxy = start("");
    ASSERT_TRUE(proxy) << startError;
    const auto context = proxy->createAudioContext(5, *standin::fakeInstanceIOState());
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(context->beginProcessing(0));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100));
    EXPECT_EQ(context->process(16, true, true), 0); // not begun: nothing sent
    proxy->shutdown();
}

// Forgetting an instance cancels its handler at once but keeps the request on the books, because
// the host will still send that answer. Dropping the entry early would leave the reply in the
// stream with nothing to match it.
TEST_F(RemoteProxyTest, AForgottenInstancesLateReplyIsReadAndDropped)
{
    auto proxy = start("hold-text-replies");
    ASSERT_TRUE(proxy) << startError;
    create(*proxy, makeRef<RecordingReplyHandler>());
    auto forgotten = makeRef<RecordingReplyHandler>();
    proxy->computeParameterTextFromNormalizedValue(1, 3, 0.5, forgotten);
    proxy->forgetPluginInstance(1);
    EXPECT_EQ(forgotten->cancels(), 1);
    EXPECT_FALSE(proxy->hasNotificationsHandler(1));
    EXPECT_EQ(proxy->getPendingRequestCount(), 1u); // its answer is still awaited

    // The next request releases the held answer first; the stream stays in step.
    auto next = makeRef<RecordingReplyHandler>();
    proxy->computeParameterTextFromNormalizedValue(1, 4, 0.5, next);
    proxy->setWindowTitle(1, String("release the held reply"));
    ASSERT_TRUE(next->waitForAnswer());
    ASSERT_EQ(next->replies().size(), 1u);
    const auto& reply = static_cast<const pluginhost::ParameterRelatedReply&>(*next->replies()[0]);
    // Index 4 shows that the new handler got its own answer and not the held one for parameter 3.
    EXPECT_EQ(reply.mParameterIndex, 4);
    EXPECT_TRUE(forgotten->replies().empty());
    EXPECT_TRUE(forgotten->errors().empty());
    EXPECT_EQ(proxy->getPendingRequestCount(), 0u);
    EXPECT_FALSE(proxy->isDead());
    proxy->shutdown();
}

// An error answer is an ordinary reply: the handler gets the host's text without the "Plugin host
// died: " prefix, and the proxy stays usable.
TEST_F(RemoteProxyTest, AnErrorAnswerReachesItsHandler)
{
    auto proxy = start("");
    ASSERT_TRUE(proxy) << startError;
    create(*proxy, makeRef<RecordingReplyHandler>());
    auto handler = makeRef<RecordingReplyHandler>();
    proxy->loadPreset(1, String("/no/such/preset"), handler);
    ASSERT_TRUE(handler->waitForAnswer());
    ASSERT_EQ(handler->errors().size(), 1u);
    EXPECT_EQ(handler->errors()[0], "Could not load preset: no such file");
    EXPECT_FALSE(proxy->isDead());
    proxy->shutdown();
}

// A host that breaks the async pipe's protocol is killed; every pending
// handler hears why, the manager is told off the model thread.
struct BrokenHostCase {
    const char* script;
    const char* death; // the start of the manager's message
};

class BrokenHostTest : public RemoteProxyTest, public ::testing::WithParamInterface<BrokenHostCase> {};

TEST_P(BrokenHostTest, IsKilledAndEveryPendingHandlerHearsWhy)
{
    auto proxy = start(GetParam().script);
    ASSERT_TRUE(proxy) << startError;
    proxy->ping();
    auto late = makeRef<RecordingReplyHandler>();
    auto created = makeRef<RecordingReplyHandler>();
    proxy->createPluginInstance(1, String("/plugins/p.vst3"), String("id"), String(), created, {});
    ASSERT_TRUE(deaths->waitForDeath());
    const auto death = deaths->deaths().at(0);
    EXPECT_EQ(death.proxy, proxy.get());
    EXPECT_FALSE(death.onModelThread);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message open.
    EXPECT_EQ(death.message.rfind(GetParam().death, 0), 0u) << death.message;
    EXPECT_TRUE(proxy->isDead());
    EXPECT_TRUE(log.has("Killing pluginhost process"));
    // The manager may hear of the death before the pending handler does.
    ASSERT_TRUE(created->waitForAnswer());
    // The creation may have been answered before the host was killed, and then there is no error
    // to check. Otherwise the handler must have received one error, carrying the same text as the
    // manager's message.
    if (created->replies().empty()) {
        ASSERT_EQ(created->errors().size(), 1u);
        EXPECT_EQ(created->errors()[0], "Plugin host died: " + death.message);
    }

    // Later requests fail at once; pending ones hear of it.
    proxy->loadPreset(1, String("/tmp/p"), late);
    ASSERT_EQ(late->errors().size(), 1u);
    EXPECT_EQ(late->errors()[0],
              "Plugin host died: Error sending request to plug-in host: Communication lost with plugin host process");
    // The refused request does not report the death a second time.
    EXPECT_EQ(deaths->deaths().size(), 1u);
    const pid_t pid = proxy->getHostProcessId();
    proxy->shutdown();
    // Only the prefix is checked, as the exit code of a killed host is not what this test is
    // about.
    EXPECT_TRUE(log.hasPrefix("Plugin host process exited with code: "));
    EXPECT_TRUE(reaped(pid));
}

// Each script is paired with the start of the message it must cause. A bad request id has its own
// text, while the other three fail in reading the reply and share its prefix.
INSTANTIATE_TEST_SUITE_P(
    Scripts, BrokenHostTest,
    ::testing::Values(BrokenHostCase{"bad-async-id", "Invalid async request id 99"},
                      BrokenHostCase{"truncated-reply", "Could not read async reply: End of stream"},
                      BrokenHostCase{"bad-bool", "Could not read async reply: Unexpected value for bool"},
                      BrokenHostCase{"bad-notification", "Could not read async reply: Unknown notification type"}));

TEST_F(RemoteProxyTest, AHostThatNeverConnectsFailsWithinTheBound)
{
    struct Case {
        const char* script;
        int bound;
        std::chrono::milliseconds within;
    };
    // The first host exits early, and failing within 3 seconds despite a 10 second bound shows
    // that the exit itself ends the wait. The second stays silent, so its 500 ms bound has to end
    // it.
    const Case cases[] = {{"exit-before-connect", 10000, std::chrono::milliseconds(3000)},
                          {"never-connect", 500, std::chrono::milliseconds(3000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Cleared so that a message from the previous script cannot satisfy this one's check.
        startError.clear();
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(start(c.script, c.bound));
        EXPECT_LT(std::chrono::steady_clock::now() - begin, c.within);
        EXPECT_EQ(startError.rfind("Plugin host process did not connect", 0), 0u) << startError;
        EXPECT_TRUE(reaped(lastPid));
    }
    // After the loop this holds the last case's message, so never-connect has to stay last in the
    // table.
    EXPECT_NE(startError.find("exit code 1"), std::string::npos) << startError; // killed
}

TEST_F(RemoteProxyTest, AConnectionFromAnotherProcessIsRefused)
{
    auto proxy = start("foreign-connect");
    ASSERT_TRUE(proxy) << startError;
    EXPECT_TRUE(run->recordHas("foreign connection made"));
    proxy->ping();
    // Creating an instance after the ping shows that requests and their asynchronous replies both
    // still reach the real host after the refused connection.
    create(*proxy, makeRef<RecordingReplyHandler>());
    EXPECT_FALSE(proxy->isDead());
    proxy->shutdown();
    EXPECT_TRUE(log.has("Plugin host process exited with code: 0"));
}

// The host fails under a process call: the call answers the failure (no
// exception), the engine thread runs on, the host is killed and the manager
// told off the model thread, with the failed command's text.
TEST_F(RemoteProxyTest, AHostFailingInProcessIsKilledAndTheCallerRunsOn)
{
    for (const char* script : {"crash-in-process", "hang-in-process"}) {
        SCOPED_TRACE(script);
        // A new recorder for each script, or the first script's death would satisfy the wait and
        // be the one read at index 0.
        deaths = makeRef<RecordingDeathManager>();
        auto proxy = start(script);
        ASSERT_TRUE(proxy) << startError;
        create(*proxy, makeRef<RecordingReplyHandler>());
        const auto context = proxy->createAudioContext(1, *standin::fakeInstanceIOState());
        std::atomic<int32_t> failures{0};
        std::atomic<int32_t> refused{0};
        std::atomic<int32_t> thrown{0};
        const auto begin = std::chrono::steady_clock::now();
        std::thread audio([&] {
            for (int32_t call = 0; call < 20; ++call) {
                // Of the 20 rounds, the first gets the worker and fails in process(); after that
                // the context refuses to begin, giving 1 failure and 19 refusals.
                if (!context->beginProcessing(0)) {
                    ++refused;
                } else {
                    try {
                        if (context->process(64, true, true) == pluginhost::PluginAudioContext::PROCESS_FAILED)
                            ++failures;
                    } catch (...) {
                        ++thrown;
                    }
                    // The claim is still held after a failed call, so it is released on that path
                    // too.
                    context->endProcessing();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        audio.join();
        // The sleeps add up to about 100 ms and the answer bound for this rate and block is 250
        // ms, so 5 seconds leaves ample room even for the hanging host.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
        EXPECT_EQ(thrown.load(), 0);
        EXPECT_EQ(failures.load(), 1);
        EXPECT_EQ(refused.load(), 19);
        EXPECT_TRUE(context->hasFailed());
        EXPECT_TRUE(proxy->hasAudioFailure());
        // The death is reported from another thread, so it may come after the audio thread has
        // finished.
        ASSERT_TRUE(deaths->waitForDeath());
        EXPECT_FALSE(deaths->deaths()[0].onModelThread);
        if (std::string(script) == "hang-in-process") { // the host lives on: the failure's text kills it
            EXPECT_EQ(deaths->deaths()[0].message.rfind("Could not process audio on client audio thread 0 ", 0), 0u)
                << deaths->deaths()[0].message;
        }
        EXPECT_TRUE(proxy->isDead());
        proxy->shutdown();
        EXPECT_TRUE(log.hasPrefix("Could not process audio on client audio thread 0 using remote audio thread 0: "));
    }
}

// The bound grows with the block's duration but is held between 250 and 2000 ms. 4096 frames at
// 44100 Hz last 92.88 ms, and sixteen such blocks make 1486 ms. 256 frames at 48000 Hz would give
// only about 85 ms and are raised to 250, while 8192 at 8000 Hz would give 16384 and are cut to
// 2000.
TEST(RemoteProxyBound, ProcessAnswerBoundIsAFewBlocksWithinLimits)
{
    EXPECT_EQ(RemotePluginHostProxy::processAnswerBoundMillis(48000, 256), 250);
    EXPECT_EQ(RemotePluginHostProxy::processAnswerBoundMillis(44100, 4096), 1486);
    EXPECT_EQ(RemotePluginHostProxy::processAnswerBoundMillis(8000, 8192), 2000);
    // A rate of zero has no block duration, so the upper limit is the answer.
    EXPECT_EQ(RemotePluginHostProxy::processAnswerBoundMillis(0, 256), 2000);
}

} // namespace
